/*
 * Moves a rectangle towards its target as four independent springs, for x, y, width and height.
 * start sets the state and forgets the last timestamp; each step then integrates from the previous
 * target time and reports the frame to show.
 */
#include "design/SpringMotion.h"

#include <algorithm>
#include <cmath>

namespace brevanto {

namespace {

// One coordinate: first the speed, then the position from the new speed.
void integrate(double& x, double& v, double target, double h) {
  // For example 100 points past the target, at rest, with h = 1/240: the speed becomes -125 and
  // the position 99.48.
  v += (-SpringMotion::kStiffness * (x - target) - SpringMotion::kDamping * v) * h;
  x += v * h;
}

}  // namespace

void SpringMotion::start(const QRectF& from, const QRectF& to, QPointF velocity) {
  current_ = from;
  target_ = to;
  velocity_ = {velocity.x(), velocity.y(), 0, 0};
  lastTimestamp_.reset();
}

SpringMotion::Step SpringMotion::step(double targetTimestamp, double currentTimestamp) {
  const double previous = lastTimestamp_.value_or(currentTimestamp);
  // The cap keeps a substep to at most 1/120 second, so a long stall cannot throw the spring far
  // past its target.
  const double dt = std::min(targetTimestamp - previous, kLongestStep);
  lastTimestamp_ = targetTimestamp;

  double x = current_.x(), y = current_.y(), w = current_.width(), hgt = current_.height();
  const double h = dt / kSubsteps;
  for (int i = 0; i < kSubsteps; ++i) {
    integrate(x, velocity_.x, target_.x(), h);
    integrate(y, velocity_.y, target_.y(), h);
    integrate(w, velocity_.width, target_.width(), h);
    integrate(hgt, velocity_.height, target_.height(), h);
  }
  current_ = QRectF(x, y, w, hgt);

  const bool near = std::abs(current_.x() - target_.x()) < kRestDistance &&
                    std::abs(current_.y() - target_.y()) < kRestDistance &&
                    std::abs(current_.width() - target_.width()) < kRestDistance &&
                    std::abs(current_.height() - target_.height()) < kRestDistance;
  const double speed =
      std::abs(velocity_.x) + std::abs(velocity_.y) + std::abs(velocity_.width) + std::abs(velocity_.height);
  // Nearness alone is not enough: an overshooting frame crosses its target at speed and would be
  // stopped there.
  if (near && speed < kRestSpeed) return {target_, true};
  // Only the reported frame is rounded; current_ keeps its fractions, so rounding never feeds back
  // into the motion.
  return {QRectF(current_.toAlignedRect()), false};
}

}  // namespace brevanto
