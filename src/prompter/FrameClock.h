#pragma once
// Thread: main. The prompter's display link: a precise timer at the screen's refresh
// that hands each frame's time stamp (seconds of a steady clock) to its callback. It
// fires on every frame while it runs, whatever the window does; tests leave it
// stopped and call tick(now) themselves.

#include <functional>

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QScreen;

namespace brevanto {

class FrameClock : public QObject {
  Q_OBJECT
 public:
  explicit FrameClock(std::function<void(double)> onFrame, QObject* parent = nullptr);

  // Runs at the refresh rate of `screen` (60 a second when none or unknown).
  void start(const QScreen* screen = nullptr);
  void stop();
  bool isRunning() const { return timer_.isActive(); }
  // One frame at `now` seconds, as the timer gives it.
  void tick(double now);
  // Seconds of the clock the timer stamps its frames with.
  double now() const;

 private:
  std::function<void(double)> onFrame_;
  QTimer timer_;
  QElapsedTimer started_;
};

}  // namespace brevanto
