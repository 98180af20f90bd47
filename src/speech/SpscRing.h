#pragma once
// Thread: one producer thread and one consumer thread. A fixed ring of values
// handed from one thread to another without a lock or a wait: push() refuses when
// the ring is full, pop() when it is empty.

#include <array>
#include <atomic>
#include <cstddef>
#include <new>

namespace brevanto {

template <class T, std::size_t Capacity>
class SpscRing {
  static_assert(Capacity > 0 && (Capacity & (Capacity - 1)) == 0, "a power of two");

 public:
  // Producer only. False, and nothing taken, when the ring is full.
  bool push(const T& value) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) == Capacity) return false;
    slots_[tail & (Capacity - 1)] = value;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }

  // Consumer only. False when the ring is empty.
  bool pop(T& value) {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return false;
    value = slots_[head & (Capacity - 1)];
    head_.store(head + 1, std::memory_order_release);
    return true;
  }

 private:
  // The two counters on lines of their own, so that the threads do not fight over one.
  alignas(64) std::atomic<std::size_t> head_ = 0;  // next to pop; written by the consumer
  alignas(64) std::atomic<std::size_t> tail_ = 0;  // next to push; written by the producer
  std::array<T, Capacity> slots_{};
};

}  // namespace brevanto
