#include "support/memory_arenas.hpp"

#include <malloc.h>

#include <cstdlib>

namespace tessaly {

void limitAllocatorArenas() {
  if (std::getenv("MALLOC_ARENA_MAX")) return;  // the user's own setting stays
  ::mallopt(M_ARENA_MAX, 2);
}

void returnFreeMemory() {
  ::malloc_trim(0);
}

}  // namespace tessaly
