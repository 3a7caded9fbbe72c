#include "app/shell/heap.hpp"

#include <malloc.h>

namespace zepo::shell {

void tuneHeapForLongRun() {
  static const bool tuned = [] {
    // Fixing the threshold also stops the allocator from raising the heap's
    // trim threshold with it: free space above 128 KiB at the heap's top
    // goes back at once.
    mallopt(M_MMAP_THRESHOLD, kHeapMapThreshold);
    mallopt(M_ARENA_MAX, kHeapArenas);
    return true;
  }();
  (void)tuned;
}

}  // namespace zepo::shell
