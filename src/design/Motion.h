#pragma once
// Thread: main. How things move: the six motion tokens, the person's Reduce Motion
// choice, and one helper that runs a token's curve over time.

#include <functional>

#include <QObject>
#include <QPointer>
#include <QVariantAnimation>

namespace brevanto {

// A timing curve: a cubic Bézier over a fixed duration (the ease curves), or a
// damped spring from 0 to 1 given by its response (the period of the undamped
// spring, seconds) and damping fraction (1 is critical; below overshoots).
struct MotionCurve {
  enum class Kind { bezier, spring };

  Kind kind = Kind::bezier;
  double duration = 0;                       // bezier: seconds
  double x1 = 0, y1 = 0, x2 = 1, y2 = 1;     // bezier: the two control points
  double response = 0, dampingFraction = 1;  // spring

  static constexpr MotionCurve bezierCurve(double seconds, double x1, double y1, double x2, double y2) {
    return {Kind::bezier, seconds, x1, y1, x2, y2, 0, 1};
  }
  static constexpr MotionCurve easeOut(double seconds) { return bezierCurve(seconds, 0, 0, 0.58, 1); }
  static constexpr MotionCurve easeInOut(double seconds) { return bezierCurve(seconds, 0.42, 0, 0.58, 1); }
  static constexpr MotionCurve spring(double response, double dampingFraction) {
    return {Kind::spring, 0, 0, 0, 1, 1, response, dampingFraction};
  }

  // How far the motion is after `seconds`: 0 at the start, 1 at the end (a spring
  // may pass 1 on the way).
  double progress(double seconds) const;
  // How long the motion runs: the duration, or for a spring the time after which it
  // stays within a thousandth of its end.
  double totalDuration() const;
};

namespace Motion {

inline constexpr MotionCurve press = MotionCurve::easeOut(0.12);        // pressed states
inline constexpr MotionCurve hover = MotionCurve::easeOut(0.15);        // hover, small changes
inline constexpr MotionCurve appear = MotionCurve::spring(0.28, 0.88);  // things that open or appear
inline constexpr MotionCurve dismiss = MotionCurve::easeOut(0.18);      // things that close or leave
inline constexpr MotionCurve settle = MotionCurve::spring(0.35, 0.85);
inline constexpr MotionCurve snappy = MotionCurve::bezierCurve(0.2, 0.23, 1.0, 0.32, 1.0);

// Runs `curve`, calling `apply` with its progress on every frame and with exactly 1
// at the end, then `finished` once. The animation belongs to `owner` and deletes
// itself when it stops; stopping it ends the motion where it is, without `finished`.
QVariantAnimation* run(QObject* owner, const MotionCurve& curve, std::function<void(double)> apply,
                       std::function<void()> finished = {});

}  // namespace Motion

// A number a view draws with that moves to each new target along a curve, starting
// from wherever it is; a new target stops the motion under way.
class AnimatedValue {
 public:
  explicit AnimatedValue(double value = 0) : value_(value), target_(value) {}
  ~AnimatedValue() {
    if (animation_) animation_->stop();
  }
  AnimatedValue(const AnimatedValue&) = delete;
  AnimatedValue& operator=(const AnimatedValue&) = delete;

  double value() const { return value_; }
  double target() const { return target_; }
  bool isMoving() const { return !animation_.isNull(); }

  // Moves to `target`, calling `changed` (usually the owner's update()) on every
  // step; jumps there when `instantly` is set.
  void moveTo(double target, const MotionCurve& curve, QObject* owner, const std::function<void()>& changed,
              bool instantly = false);

 private:
  double value_;
  double target_;
  QPointer<QVariantAnimation> animation_;
};

// The person's Reduce Motion choice, an application setting: when on, motions jump
// or only fade, as each view says.
class ReduceMotion : public QObject {
  Q_OBJECT
 public:
  static ReduceMotion& shared();
  static bool isOn() { return shared().on_; }
  void set(bool on);

 signals:
  void changed(bool on);

 private:
  ReduceMotion() = default;
  bool on_ = false;
};

}  // namespace brevanto
