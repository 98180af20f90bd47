/*
 * Turns a Qt timer into a source of frame stamps: start sets the interval from a screen's refresh
 * rate, and each timeout hands the callback the seconds counted since construction.
 */
#include "prompter/FrameClock.h"

#include <algorithm>
#include <cmath>

#include <QScreen>

namespace brevanto {

FrameClock::FrameClock(std::function<void(double)> onFrame, QObject* parent)
    : QObject(parent), onFrame_(std::move(onFrame)) {
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] { tick(now()); });
  started_.start();
}

void FrameClock::start(const QScreen* screen) {
  double rate = screen ? screen->refreshRate() : 60;
  if (!std::isfinite(rate) || rate < 20 || rate > 360) rate = 60;
  // A rate of 60 gives 1000 / 60 = 16.67, rounded to 17 ms; 144 gives 7 ms.
  timer_.setInterval(std::max(1, static_cast<int>(std::lround(1000 / rate))));
  if (!timer_.isActive()) timer_.start();
}

void FrameClock::stop() { timer_.stop(); }

void FrameClock::tick(double now) {
  if (onFrame_) onFrame_(now);
}

double FrameClock::now() const {
  // Never 0: a stamp of 0 means "no frame yet" to the prompter.
  return 1 + static_cast<double>(started_.nsecsElapsed()) / 1e9;
}

}  // namespace brevanto
