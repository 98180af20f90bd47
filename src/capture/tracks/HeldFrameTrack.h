#pragma once
// Thread: the owning track's queue only. A video track kept at a constant frame
// rate from pictures that come when they come: each new picture lands in its slot
// of the track's frame grid, the slots it passed over get the picture held before
// it, and the held picture is written again into every slot that time reaches
// without a new one. Cameras (which stall) and the screen (which may not change
// for minutes) both keep their files' rate this way.

#include <cstdint>
#include <optional>

#include "capture/FrameGrid.h"
#include "capture/tracks/TrackWriter.h"

namespace brevanto {

class HeldFrameTrack {
 public:
  // At most `mostRepeats` slots are filled in one go; the grid moves past the rest.
  HeldFrameTrack(TrackWriter& writer, int framesPerSecond, std::int64_t mostRepeats);

  // A new picture becomes the held one; with a take time it is also placed and
  // written, after the held one fills the slots passed over. Without (before the
  // take, in a pause) it is only held.
  void frame(PixelBufferRef picture, std::optional<TakeTime> t);
  // The held picture written into every slot through take time `upTo`; the first
  // slot, when nothing was placed yet, is at take time zero.
  void fill(TakeTime upTo);
  // Forgets the held picture.
  void drop() { held_.reset(); }

  const PixelBufferRef& held() const { return held_; }
  const FrameGrid& grid() const { return grid_; }

 private:
  void write(const PixelBufferRef& picture, std::int64_t slot);
  void repeat(const PixelBufferRef& picture, FrameGrid::SlotRange range);

  TrackWriter& writer_;
  FrameGrid grid_;
  const std::int64_t mostRepeats_;
  PixelBufferRef held_;
};

}  // namespace brevanto
