/*
 * Replaces the global operator new and delete with malloc and free wrappers that keep shared
 * atomic totals for benchmarks to read.
 */
#include "AllocationCounter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> count{0};
std::atomic<std::size_t> inUse{0};
std::atomic<std::size_t> peak{0};

void* allocate(std::size_t n) {
  // malloc(0) may return null, which would look like exhaustion below.
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  count.fetch_add(1, std::memory_order_relaxed);
  // fetch_add returns the old total, so the size is added again: 100 in use plus 24 gives 124.
  std::size_t now = inUse.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
  std::size_t seen = peak.load(std::memory_order_relaxed);
  // A failed exchange reloads seen, so a higher peak from another thread ends the loop.
  while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
  return p;
}

void release(void* p) {
  if (!p) return;
  // Read before the free, in the same usable size that allocate added.
  inUse.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
  std::free(p);
}
}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace brevanto::bench {
long allocationCount() { return count.load(); }
std::size_t bytesInUse() { return inUse.load(); }
std::size_t peakBytes() { return peak.load(); }
// Blocks still held count towards the new peak, so subtract bytesInUse taken beforehand.
void resetPeak() { peak.store(inUse.load()); }
}  // namespace brevanto::bench
