#pragma once
// Thread: any (a plain value). Take time: zero when the take starts, standing still
// while it is paused. Every track of a take and its event log map their host times
// through one Timebase, so the files line up without editing and hold no paused
// stretches. Host time is CLOCK_MONOTONIC in nanoseconds (the clock the capture
// sources stamp their samples with).

#include <chrono>
#include <optional>
#include <vector>

namespace brevanto {

using HostTime = std::chrono::nanoseconds;  // since CLOCK_MONOTONIC's epoch
using TakeTime = std::chrono::nanoseconds;  // since the take's start, pauses left out

// The current host time.
HostTime hostTimeNow();

struct Timebase {
  // A closed pause: lower included, upper excluded.
  struct Pause {
    HostTime lower{};
    HostTime upper{};
    bool operator==(const Pause&) const = default;
  };

  std::optional<HostTime> start;  // none before the take starts
  std::vector<Pause> pauses;      // in the order they happened
  std::optional<HostTime> pausedAt;

  bool operator==(const Timebase&) const = default;

  // Starts the take at `t`, forgetting earlier pauses.
  void startAt(HostTime t);
  // Begins a pause when started and not paused; otherwise nothing.
  void pauseAt(HostTime t);
  // Closes the current pause at `t`; a resume at or before the pause's start adds
  // no range. Nothing when not paused.
  void resumeAt(HostTime t);

  // The take time at host time "now", never negative: zero before the start; while
  // paused, the time at which the pause began.
  TakeTime time(HostTime now) const;
  // The take time of a sample or event stamped `t`, or none when it must not be
  // recorded: before the start, inside any pause, or at or after a pause under way.
  std::optional<TakeTime> sampleTime(HostTime t) const;
};

}  // namespace brevanto
