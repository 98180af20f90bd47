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

// The test program's QCoreApplication, made on first use and kept to the end.
inline void ensureCoreApplication() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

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
