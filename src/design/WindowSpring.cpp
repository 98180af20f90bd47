/*
 * Drives a window's geometry with a spring: a timer calls tick, which passes clock times to step,
 * and step writes each frame until the motion rests.
 */
#include "design/WindowSpring.h"

#include "design/Motion.h"

namespace brevanto {

WindowSpring::WindowSpring(QWidget* window, QObject* parent) : QObject(parent), window_(window) {
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(kFrameMilliseconds);
  connect(&timer_, &QTimer::timeout, this, &WindowSpring::tick);
  clock_.start();
}

void WindowSpring::animateTo(const QRectF& target, QPointF velocity) {
  if (!window_) return;
  if (ReduceMotion::isOn()) {
    // A run under way ends here without settled being emitted; only a spring that comes to rest
    // emits it.
    stop();
    write(target);
    return;
  }
  if (running_) {
    // The velocity argument is not used in this case, since the running spring keeps its own
    // speed.
    motion_.retarget(target);
    return;
  }
  motion_.start(QRectF(window_->geometry()), target, velocity);
  running_ = true;
  timer_.start();
}

void WindowSpring::tick() {
  const double now = static_cast<double>(clock_.nsecsElapsed()) / 1e9;
  step(now + kFrameMilliseconds / 1000.0, now);
}

void WindowSpring::step(double targetTimestamp, double currentTimestamp) {
  if (!running_) return;
  const auto frame = motion_.step(targetTimestamp, currentTimestamp);
  write(frame.frame);
  if (frame.atRest) {
    // Stopped before the signal, so a slot that calls animateTo starts a new run instead of
    // retargeting the finished one.
    stop();
    emit settled();
  }
}

void WindowSpring::stop() {
  timer_.stop();
  running_ = false;
}

void WindowSpring::write(const QRectF& frame) {
  if (!window_) return;
  window_->setGeometry(frame.toRect());
  emit frameWritten(frame);
}

}  // namespace brevanto
