#pragma once
// What the capture tests share: one Qt application for the whole test program
// (offscreen, so views draw without a screen), waiting on futures while the event
// loop runs, and catching what a log category writes.

#include <chrono>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include <qcoro/qcorotask.h>
#include <QApplication>
#include <QByteArray>
#include <QElapsedTimer>
#include <QFuture>
#include <QThread>

namespace brevanto::testing {

inline void ensureQtApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "capture-tests";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

// Waits here are for what must happen: their limits are generous, since a loaded
// machine may take many times as long, and waits for what must not happen pass
// short limits of their own.

// Runs the event loop until the future finishes or the time is up; its value, or
// nothing when the time ran out.
// A wait that runs out cancels the future, so that whatever it stood for goes to
// the next one waiting.
template <class T>
std::optional<T> waitFor(QFuture<T> future, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  QElapsedTimer timer;
  timer.start();
  while (!future.isFinished()) {
    if (timer.elapsed() > limit.count()) {
      future.cancel();
      return std::nullopt;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return future.result();
}

inline bool waitFor(QFuture<void> future, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  QElapsedTimer timer;
  timer.start();
  while (!future.isFinished()) {
    if (timer.elapsed() > limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  future.waitForFinished();  // rethrows what the work threw
  return true;
}

// Runs the event loop until the condition holds or the time is up.
template <class Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}

namespace detail {
template <class T>
QCoro::Task<void> settle(QCoro::Task<T>& task, std::optional<T>& value, std::exception_ptr& error, bool& done) {
  try {
    value = co_await task;
  } catch (...) {
    error = std::current_exception();
  }
  done = true;
}
inline QCoro::Task<void> settle(QCoro::Task<void>& task, std::exception_ptr& error, bool& done) {
  try {
    co_await task;
  } catch (...) {
    error = std::current_exception();
  }
  done = true;
}
}  // namespace detail

// Runs the event loop until the coroutine is done; its value, or what it threw.
// (QCoro::waitFor never returns from a coroutine that threw.)
template <class T>
T finish(QCoro::Task<T>& task, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  std::exception_ptr error;
  bool done = false;
  if constexpr (std::is_void_v<T>) {
    auto settling = detail::settle(task, error, done);
    if (!waitUntil([&] { return done; }, limit)) throw std::runtime_error("the coroutine did not finish in time");
    if (error) std::rethrow_exception(error);
  } else {
    std::optional<T> value;
    auto settling = detail::settle(task, value, error, done);
    if (!waitUntil([&] { return done; }, limit)) throw std::runtime_error("the coroutine did not finish in time");
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
}

template <class T>
T finish(QCoro::Task<T>&& task, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  return finish(task, limit);
}

// Collects the lines written through one log category while it lives.
class LogCapture {
 public:
  explicit LogCapture(const char* category) : category_(category) {
    std::lock_guard lock(mutex());
    current() = this;
    previous_ = qInstallMessageHandler(&LogCapture::handle);
  }
  ~LogCapture() {
    std::lock_guard lock(mutex());
    qInstallMessageHandler(previous_);
    current() = nullptr;
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex());
    return lines_;
  }
  int count(const std::string& line) const {
    int n = 0;
    for (const auto& l : lines())
      if (l == line) ++n;
    return n;
  }

 private:
  static void handle(QtMsgType, const QMessageLogContext& context, const QString& message) {
    std::lock_guard lock(mutex());
    if (current() != nullptr && context.category != nullptr && current()->category_ == context.category)
      current()->lines_.push_back(message.toStdString());
  }
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static LogCapture*& current() {
    static LogCapture* c = nullptr;
    return c;
  }

  std::string category_;
  QtMessageHandler previous_ = nullptr;
  std::vector<std::string> lines_;
};

}  // namespace brevanto::testing
