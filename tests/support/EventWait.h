#pragma once
// Waiting for a state in a test whose thread also runs the Qt event loop (a stand-in
// server answering on another thread, replies arriving here): the predicate is asked
// every few milliseconds while events keep being handled.

#include <chrono>
#include <functional>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace brevanto::testing {

inline bool waitHandlingEvents(const std::function<bool()>& done, std::chrono::milliseconds patience) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > patience.count()) return false;
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return true;
}

}  // namespace brevanto::testing
