/* Shapes of the plane. */
#ifndef GEOM_H
#define GEOM_H

struct canvas;

typedef struct point {
  int x;
  int y;
} point_t;

typedef struct {
  point_t from;
  point_t to;
} segment_t;

enum color { RED, GREEN, BLUE };

union value {
  int i;
  double d;
};

struct handle;
typedef struct handle handle_t;

int length(const segment_t *s);
void paint(struct canvas *c, enum color col);

#endif
