#pragma once
// Thread: any; the lock is held only for one Timebase step. The one clock of a
// take, shared by every source of it (screen, audio, cameras, event log).

#include <functional>
#include <mutex>
#include <optional>

#include "capture/Timebase.h"

namespace brevanto {

class RecordingClock {
 public:
  // `now` reads the host clock; tests give their own.
  explicit RecordingClock(std::function<HostTime()> now = hostTimeNow);

  HostTime now() const { return now_(); }

  // Starts the take now, forgetting any earlier pauses.
  void start();
  void pause();
  void resume();

  // The take time now; never none.
  TakeTime time() const;
  // The take time at a host time; never none.
  TakeTime time(HostTime at) const;
  // The take time of a sample or event stamped `t`, or none when it must not be
  // recorded.
  std::optional<TakeTime> sampleTime(HostTime t) const;

  Timebase timebase() const;

 private:
  std::function<HostTime()> now_;
  mutable std::mutex mutex_;
  Timebase timebase_;
};

}  // namespace brevanto
