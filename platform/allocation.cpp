#include "platform/allocation.h"

#include <cstdlib>  // says which C library this is

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void tune_allocation() {
#if defined(__GLIBC__)
  constexpr int kStep = 32 << 20;
  // Each area is extended by this much beyond the request, and blocks below
  // this size come from the areas rather than from mappings of their own.
  mallopt(M_TOP_PAD, kStep);
  mallopt(M_MMAP_THRESHOLD, kStep);
#endif
}
