/*
 * Turns elapsed seconds into progress and progress into values that views draw with. MotionCurve
 * is plain arithmetic; Motion::run samples it from a Qt animation and reports each step;
 * AnimatedValue maps those steps onto the way from its current value to a target and calls the
 * view back. ReduceMotion only holds the choice and announces changes, so each caller must ask it.
 */
#include "design/Motion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QVariantAnimation>

namespace brevanto {

namespace {

// One coordinate of a cubic Bézier from 0 to 1 with control values a and b.
double bezier(double t, double a, double b) {
  const double u = 1 - t;
  return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
}

// The derivative of bezier in t, which the Newton steps divide by.
double bezierSlope(double t, double a, double b) {
  const double u = 1 - t;
  return 3 * u * u * a + 6 * u * t * (b - a) + 3 * t * t * (1 - b);
}

// The curve's y at x: x(t) is monotonic for control x values within [0, 1], so a
// few Newton steps from a good start and bisection as the fallback find t.
double bezierAt(double x, const MotionCurve& c) {
  double t = x;
  for (int i = 0; i < 8; ++i) {
    const double error = bezier(t, c.x1, c.x2) - x;
    if (std::abs(error) < 1e-7) return bezier(t, c.y1, c.y2);
    const double slope = bezierSlope(t, c.x1, c.x2);
    // On a nearly flat stretch the division would throw t far off, so bisection takes over.
    if (std::abs(slope) < 1e-6) break;
    t = std::clamp(t - error / slope, 0.0, 1.0);
  }
  double lo = 0, hi = 1;
  t = x;
  // x grows with t, so each halving keeps the answer between lo and hi; 40 of them exhaust any
  // useful precision.
  for (int i = 0; i < 40; ++i) {
    if (bezier(t, c.x1, c.x2) < x)
      lo = t;
    else
      hi = t;
    t = (lo + hi) / 2;
  }
  return bezier(t, c.y1, c.y2);
}

// The undamped angular frequency; the response is a divisor, so a spring needs one above 0.
double omega(const MotionCurve& c) { return 2 * std::numbers::pi / c.response; }

}  // namespace

double MotionCurve::progress(double seconds) const {
  if (kind == Kind::bezier) {
    // Tested before the start, so a curve without a duration is at its end even at 0 seconds.
    if (!(duration > 0) || seconds >= duration) return 1;
    if (seconds <= 0) return 0;
    return bezierAt(seconds / duration, *this);
  }
  if (seconds <= 0) return 0;
  const double w = omega(*this), zeta = dampingFraction;
  if (zeta < 1) {
    const double wd = w * std::sqrt(1 - zeta * zeta);
    // A damped oscillation around 1, released from 0 at rest; the sine term makes the starting
    // speed 0.
    return 1 - std::exp(-zeta * w * seconds) * (std::cos(wd * seconds) + zeta * w / wd * std::sin(wd * seconds));
  }
  return 1 - std::exp(-w * seconds) * (1 + w * seconds);  // critical (and stiffer) springs
}

double MotionCurve::totalDuration() const {
  if (kind == Kind::bezier) return std::max(duration, 0.0);
  const double w = omega(*this), zeta = std::min(dampingFraction, 1.0);
  const double envelope = zeta < 1 ? 1 / std::sqrt(1 - zeta * zeta) : 1;
  // Solves for the time when the decaying envelope falls to 0.001. For the spring 0.28, 0.88 the
  // envelope starts at about 2.1, which gives about 0.39 s.
  return std::log(1000 * envelope) / (zeta * w) + (zeta < 1 ? 0 : 1 / w);
}

QVariantAnimation* Motion::run(QObject* owner, const MotionCurve& curve, std::function<void(double)> apply,
                               std::function<void()> finished) {
  auto* animation = new QVariantAnimation(owner);
  const double total = curve.totalDuration();
  animation->setStartValue(0.0);
  // The animated value is the elapsed time in seconds, running linearly; the curve alone does the
  // easing.
  animation->setEndValue(total);
  animation->setDuration(std::max(1, static_cast<int>(std::lround(total * 1000))));
  QObject::connect(animation, &QVariantAnimation::valueChanged, animation,
                   [curve, apply, total](const QVariant& value) {
                     if (value.toDouble() < total)
                       apply(curve.progress(value.toDouble()));  // the end is applied once, below
                   });
  QObject::connect(animation, &QVariantAnimation::finished, animation, [apply, finished] {
    apply(1);
    if (finished) finished();
  });
  animation->start(QAbstractAnimation::DeleteWhenStopped);
  return animation;
}

void AnimatedValue::moveTo(double target, const MotionCurve& curve, QObject* owner,
                           const std::function<void()>& changed, bool instantly) {
  // Asking again for the target already being approached must not restart the motion.
  if (target == target_ && (isMoving() || value_ == target)) return;
  // The old motion has to stop first, or both would write value_.
  if (animation_) animation_->stop();
  target_ = target;
  if (instantly) {
    value_ = target;
    if (changed) changed();
    return;
  }
  const double from = value_;
  // The callback holds this, which is why the destructor stops the animation.
  animation_ = Motion::run(owner, curve, [this, from, target, changed](double progress) {
    value_ = from + (target - from) * progress;
    if (changed) changed();
  });
}

ReduceMotion& ReduceMotion::shared() {
  static ReduceMotion* instance = new ReduceMotion;  // lives as long as the process
  return *instance;
}

void ReduceMotion::set(bool on) {
  if (on == on_) return;
  // Stored before the signal, so a slot that asks isOn gets the new choice.
  on_ = on;
  emit changed(on);
}

}  // namespace brevanto
