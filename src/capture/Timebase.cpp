/*
 * Turns host times into take times by subtracting the start and the closed pauses. Starting,
 * pausing and resuming change the state; the two queries only read it.
 */
#include "capture/Timebase.h"

#include <algorithm>
#include <ctime>

namespace brevanto {

HostTime hostTimeNow() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

void Timebase::startAt(HostTime t) {
  start = t;
  pauses.clear();
  pausedAt.reset();
}

void Timebase::pauseAt(HostTime t) {
  if (start && !pausedAt) pausedAt = t;
}

void Timebase::resumeAt(HostTime t) {
  if (!pausedAt) return;
  if (t > *pausedAt) pauses.push_back({*pausedAt, t});
  pausedAt.reset();
}

TakeTime Timebase::time(HostTime now) const {
  if (!start) return TakeTime::zero();
  const HostTime t = pausedAt ? *pausedAt : now;
  TakeTime paused{};
  for (const auto& p : pauses) paused += p.upper - p.lower;
  // The clamp covers host times before the start.
  return std::max(TakeTime::zero(), t - *start - paused);
}

std::optional<TakeTime> Timebase::sampleTime(HostTime t) const {
  if (!start || t < *start) return std::nullopt;
  if (pausedAt && t >= *pausedAt) return std::nullopt;
  TakeTime paused{};
  for (const auto& p : pauses) {
    // With a start at 0 and a pause from 10 to 15 s, a sample at 12 s gives none and one at 18 s
    // gives 13 s. Pauses later than the sample subtract nothing.
    if (t >= p.upper)
      paused += p.upper - p.lower;
    else if (t >= p.lower)
      return std::nullopt;
  }
  return t - *start - paused;
}

}  // namespace brevanto
