#pragma once
// Thread: main. Moves and resizes one window with a damped spring (SpringMotion),
// stepped by a precise 16 ms timer with the measured time between steps, so that a
// floating panel glides to a new frame and can carry the speed of a fling. Under
// Reduce Motion it jumps straight to the target. It never keeps the window alive:
// when the window goes mid-run the spring settles without moving anything.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "design/SpringMotion.h"

namespace brevanto {

class WindowSpring : public QObject {
  Q_OBJECT
 public:
  static constexpr int kFrameMilliseconds = 16;

  explicit WindowSpring(QWidget* window, QObject* parent = nullptr);

  // Sends the window toward `target` (its geometry, in screen coordinates). From
  // rest the run starts at the window's present frame with the origin moving at
  // `velocity` (points per second); during a run only the target changes and the
  // velocity given is not used.
  void animateTo(const QRectF& target, QPointF velocity = {});
  bool isRunning() const { return running_; }
  const SpringMotion& motion() const { return motion_; }

  // One frame, as the timer calls it: exposed so that tests can drive the spring
  // with chosen timestamps (seconds).
  void step(double targetTimestamp, double currentTimestamp);

 signals:
  // Each frame written to the window, the final one included.
  void frameWritten(const QRectF& frame);
  void settled();

 private:
  void tick();
  void stop();
  void write(const QRectF& frame);

  QPointer<QWidget> window_;
  SpringMotion motion_;
  bool running_ = false;
  QTimer timer_;
  QElapsedTimer clock_;
};

}  // namespace brevanto
