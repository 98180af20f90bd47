/*
 * Maps take times to slot numbers in whole-number arithmetic. The first frame placed sets the
 * origin; until then advancing gives an empty range. Placing and advancing share one mark, the
 * last slot used, and start from the slot after it, so their ranges never overlap.
 */
#include "capture/FrameGrid.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace brevanto {

namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;

// Integer division rounding toward minus infinity.
std::int64_t floorDivide(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  // Division in C++ truncates toward zero: for -7 / 2, q is -3 with a remainder, so this returns
  // -4.
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Integer division to the nearest whole number, halves away from zero (b > 0).
std::int64_t roundDivide(std::int64_t a, std::int64_t b) { return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b); }

}  // namespace

FrameGrid::FrameGrid(int framesPerSecond) : framesPerSecond_(framesPerSecond) {
  assert(framesPerSecond > 0 && "a frame grid needs a positive frame rate");
}

std::int64_t FrameGrid::intervalsInNanoseconds(std::int64_t k) const {
  return roundDivide(k * kNanosecondsPerSecond, framesPerSecond_);
}

TakeTime FrameGrid::slotTime(std::int64_t k) const {
  return origin_.value_or(TakeTime::zero()) + TakeTime(intervalsInNanoseconds(k));
}

FrameGrid::Placement FrameGrid::place(TakeTime t) {
  // Counting in nanoseconds times frames per second keeps the arithmetic exact.
  if (!origin_) {
    // At 30 fps a first frame at 50 ms gives n = 1, an origin at 16,666,667 ns and slot 1.
    std::int64_t n = floorDivide(t.count() * framesPerSecond_, kNanosecondsPerSecond);
    n = std::clamp<std::int64_t>(n, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    origin_ = t - TakeTime(intervalsInNanoseconds(n));
  }
  const std::int64_t k = roundDivide((t - *origin_).count() * framesPerSecond_, kNanosecondsPerSecond);
  if (lastSlot_ < k) {
    const std::int64_t first = lastSlot_ < 0 ? k : lastSlot_ + 1;
    lastSlot_ = k;
    return {{first, k}, k, false};
  }
  return {{lastSlot_ + 1, lastSlot_ + 1}, k, true};
}

FrameGrid::SlotRange FrameGrid::advance(TakeTime t) {
  const SlotRange none{lastSlot_ + 1, lastSlot_ + 1};
  if (!origin_ || lastSlot_ < 0 || t < *origin_) return none;
  // Rounding down leaves a slot whose time has not come free for a real frame: 60 ms at 30 fps is
  // 1.8 intervals, so f is 1.
  const std::int64_t f = floorDivide((t - *origin_).count() * framesPerSecond_, kNanosecondsPerSecond);
  if (lastSlot_ >= f) return none;
  const SlotRange range{lastSlot_ + 1, f + 1};
  lastSlot_ = f;
  return range;
}

}  // namespace brevanto
