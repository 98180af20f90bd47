#pragma once
// Thread: any (a value). The damped spring that carries a window's frame to its
// target: position and size integrated frame by frame with semi-implicit Euler, at
// unit mass with stiffness 300 and damping 26 (slightly under-damped, so the frame
// overshoots a little before it settles).

#include <optional>

#include <QPointF>
#include <QRectF>

namespace brevanto {

class SpringMotion {
 public:
  static constexpr double kStiffness = 300;
  static constexpr double kDamping = 26;
  static constexpr double kLongestStep = 1.0 / 30;  // a late frame advances only this far
  static constexpr int kSubsteps = 4;
  static constexpr double kRestDistance = 0.5;  // points, each edge of the frame
  static constexpr double kRestSpeed = 20;      // points per second, all four speeds together

  // Speeds of the origin (x, y) and of the size (width, height), points per second.
  struct Velocity {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Velocity&) const = default;
  };

  struct Step {
    QRectF frame;  // what the window is set to: the target at rest, else the present
                   // frame rounded outward to whole points
    bool atRest = false;
  };

  // A new run from `from`, with the origin moving at `velocity` and the size still.
  void start(const QRectF& from, const QRectF& to, QPointF velocity);
  // A new target for the run under way: position and speed carry on.
  void retarget(const QRectF& to) { target_ = to; }

  // One frame: `targetTimestamp` is when it will be seen, `currentTimestamp` now
  // (seconds). The first frame of a run measures from now; later ones from the
  // previous frame's target time.
  Step step(double targetTimestamp, double currentTimestamp);

  const QRectF& current() const { return current_; }
  const QRectF& target() const { return target_; }
  const Velocity& velocity() const { return velocity_; }
  const std::optional<double>& lastTimestamp() const { return lastTimestamp_; }

 private:
  QRectF current_;
  QRectF target_;
  Velocity velocity_;
  std::optional<double> lastTimestamp_;
};

}  // namespace brevanto
