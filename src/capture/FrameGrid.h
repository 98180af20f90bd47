#pragma once
// Thread: the owning track's queue only. Turns irregular frame arrival times into
// the slots of a constant frame rate: slot k stands for take time
// origin + k / framesPerSecond. Neither place() nor advance() hands out a slot twice.

#include <cstdint>
#include <optional>

#include "capture/Timebase.h"

namespace brevanto {

class FrameGrid {
 public:
  // Slots first..end, end excluded.
  struct SlotRange {
    std::int64_t first = 0;
    std::int64_t end = 0;
    bool empty() const { return first >= end; }
    bool operator==(const SlotRange&) const = default;
  };

  struct Placement {
    SlotRange skipped;  // the slots passed over since the last frame
    std::int64_t slot = 0;
    bool skip = false;  // the slot is taken: drop the frame
    bool operator==(const Placement&) const = default;
  };

  // `framesPerSecond` is positive (1/fps is the interval); take times stay far
  // below the 64-bit range (hours at most).
  explicit FrameGrid(int framesPerSecond);

  // Places a frame at its take time on the nearest slot (halves away from zero).
  // The first frame fixes the origin within one interval after take time zero, so
  // slot numbers count whole intervals since the take's start.
  Placement place(TakeTime t);

  // The slots after the last one used up to the slot at or below `t`, marked used:
  // the caller writes its last frame again into each, so the track keeps its rate
  // through stretches without new frames. Empty before the first frame.
  SlotRange advance(TakeTime t);

  // The take time of slot k; needs an origin (after the first frame).
  TakeTime slotTime(std::int64_t k) const;

  int framesPerSecond() const { return framesPerSecond_; }
  std::optional<TakeTime> origin() const { return origin_; }
  std::int64_t lastSlot() const { return lastSlot_; }

 private:
  // Nanoseconds of k intervals, rounded to the nearest nanosecond.
  std::int64_t intervalsInNanoseconds(std::int64_t k) const;

  int framesPerSecond_;
  std::optional<TakeTime> origin_;
  std::int64_t lastSlot_ = -1;
};

}  // namespace brevanto
