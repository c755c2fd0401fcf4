#include "geom.h"

static int clamp(int v) { return v > 9 ? 9 : v; }

int length(const segment_t *s)
{
  /* Manhattan length. */
  int dx = s->to.x - s->from.x;
  int dy = s->to.y - s->from.y;
  return clamp(dx < 0 ? -dx : dx) + clamp(dy < 0 ? -dy : dy);
}

int main(void)
{
  struct point p = {1, 2};
  segment_t s = {{0, 0}, {3, 4}};
  union value v;
  handle_t *h = 0;
  int (*measure)(const segment_t *) = length;
  v.i = p.x;
  (void)h;
  paint(0, RED);
  return measure(&s) + v.i;
}
