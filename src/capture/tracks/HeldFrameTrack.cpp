/*
 * Maps pictures onto grid slots and appends them to the writer: frame() fills the slots passed
 * over before it writes the new picture, fill() covers the time without one, and both count on the
 * grid moving forward.
 */
#include "capture/tracks/HeldFrameTrack.h"

#include <algorithm>

namespace brevanto {

HeldFrameTrack::HeldFrameTrack(TrackWriter& writer, int framesPerSecond, std::int64_t mostRepeats)
    : writer_(writer), grid_(framesPerSecond), mostRepeats_(mostRepeats) {}

void HeldFrameTrack::frame(PixelBufferRef picture, std::optional<TakeTime> t) {
  // The old picture is kept aside because held_ already has the new one when the skipped slots are
  // filled.
  PixelBufferRef previous = std::exchange(held_, std::move(picture));
  if (!t) return;
  const auto placed = grid_.place(*t);
  if (previous) repeat(previous, placed.skipped);
  if (!placed.skip) write(held_, placed.slot);
}

void HeldFrameTrack::fill(TakeTime upTo) {
  if (!held_) return;
  // The file's first picture lies at take time zero, even when the last picture
  // came before the take began.
  if (grid_.lastSlot() < 0 && upTo.count() >= 0) {
    const auto placed = grid_.place(TakeTime(0));
    if (!placed.skip) write(held_, placed.slot);
  }
  repeat(held_, grid_.advance(upTo));
}

void HeldFrameTrack::repeat(const PixelBufferRef& picture, FrameGrid::SlotRange range) {
  // With mostRepeats_ 100, a range from 10 to 500 writes slots 10 to 109.
  const std::int64_t end = std::min(range.end, range.first + mostRepeats_);
  for (std::int64_t k = range.first; k < end; ++k) write(picture, k);
}

void HeldFrameTrack::write(const PixelBufferRef& picture, std::int64_t slot) {
  writer_.append(picture, grid_.slotTime(slot));
}

}  // namespace brevanto
