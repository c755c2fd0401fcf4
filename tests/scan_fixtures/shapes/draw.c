#include <stdio.h>
#include "geom.h"
#include "geom.h"

struct canvas {
  point_t origin;
  enum color ink;
};

static int clamp(int v)
{
  if (v < 0)
    return 0;
  return v;
}

void paint(struct canvas *c, enum color col)
{
  c->ink = col;
  printf("%d\n", clamp(c->origin.x));
}
