#include "capture/RecordingClock.h"

namespace brevanto {

RecordingClock::RecordingClock(std::function<HostTime()> now) : now_(std::move(now)) {}

// "Now" is read under the lock, so two calls take effect in the order of their times.
void RecordingClock::start() {
  const std::lock_guard lock(mutex_);
  timebase_.startAt(now_());
}

void RecordingClock::pause() {
  const std::lock_guard lock(mutex_);
  timebase_.pauseAt(now_());
}

void RecordingClock::resume() {
  const std::lock_guard lock(mutex_);
  timebase_.resumeAt(now_());
}

TakeTime RecordingClock::time() const {
  const std::lock_guard lock(mutex_);
  return timebase_.time(now_());
}

TakeTime RecordingClock::time(HostTime at) const {
  const std::lock_guard lock(mutex_);
  return timebase_.time(at);
}

std::optional<TakeTime> RecordingClock::sampleTime(HostTime t) const {
  const std::lock_guard lock(mutex_);
  return timebase_.sampleTime(t);
}

Timebase RecordingClock::timebase() const {
  const std::lock_guard lock(mutex_);
  return timebase_;
}

}  // namespace brevanto
