#include "support/memory_arenas.hpp"

#include <malloc.h>

#include <cstdlib>

namespace tessaly {

void limitAllocatorArenas() {
  if (std::getenv("MALLOC_ARENA_MAX")) return;  // the user's own setting stays
  ::mallopt(M_ARENA_MAX, 2);
}

void keepLargeBlocksApart() {
  if (std::getenv("MALLOC_MMAP_THRESHOLD_")) return;  // the user's own setting stays
  ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

void returnFreeMemory() {
  ::malloc_trim(0);
}

}  // namespace tessaly
