/*
 * Adjusts glibc's malloc through mallopt: a once_flag fixes both thresholds a single time per
 * process, while the heap limit gives way to any non-empty MALLOC_ARENA_MAX.
 */
#include "foundation/Allocator.h"

#include <malloc.h>

#include <cstdlib>
#include <mutex>

namespace brevanto {

void fixAllocatorThresholds() {
  static std::once_flag fixed;
  std::call_once(fixed, [] {
    constexpr int kLargestPooledBlock = 1 << 20;
    ::mallopt(M_MMAP_THRESHOLD, kLargestPooledBlock);
    ::mallopt(M_TRIM_THRESHOLD, kLargestPooledBlock);
  });
}

void limitAllocatorHeaps(int count) {
  const char* chosen = std::getenv("MALLOC_ARENA_MAX");
  if (chosen == nullptr || *chosen == '\0') ::mallopt(M_ARENA_MAX, count);
}

}  // namespace brevanto
