/*
 * Keeps one process-wide flag and a coroutine that waits by looking at it repeatedly.
 */
#include "capture/TakeInProgress.h"

#include <atomic>
#include <chrono>

#include <QCoro/QCoroTimer>

namespace brevanto {

namespace {

std::atomic<bool> gTakeInProgress{false};

}  // namespace

// Relaxed order covers the flag alone; it must not be used to publish other data.
bool takeInProgress() { return gTakeInProgress.load(std::memory_order_relaxed); }

void setTakeInProgress(bool inProgress) { gTakeInProgress.store(inProgress, std::memory_order_relaxed); }

QCoro::Task<> waitWhileRecording(std::stop_token stop) {
  using namespace std::chrono_literals;
  while (takeInProgress() && !stop.stop_requested()) co_await QCoro::sleepFor(1s);
}

}  // namespace brevanto
