/*
 * Captures one category of Qt log messages by replacing the process-wide message handler for the
 * object's lifetime. The static handler finds the object through a shared pointer, set on
 * construction and cleared on destruction, and one mutex guards both that pointer and the lines.
 * Lifetimes must not overlap, since a second object would take over the pointer.
 */
#pragma once
// The lines the program logs in its "ai" category while one of these lives.

#include <mutex>
#include <string>
#include <vector>

#include <QLoggingCategory>
#include <QString>

#include "log/Log.h"

namespace brevanto::testing {

class BrainLog {
 public:
  BrainLog() {
    std::lock_guard lock(mutex());
    current() = this;
    previous_ = qInstallMessageHandler(&BrainLog::handle);
  }
  ~BrainLog() {
    std::lock_guard lock(mutex());
    qInstallMessageHandler(previous_);
    current() = nullptr;
  }
  BrainLog(const BrainLog&) = delete;
  BrainLog& operator=(const BrainLog&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex());
    return lines_;
  }
  // Whether some line begins with `start`.
  bool has(const std::string& start) const {
    // Works on a copy from lines(), which takes the lock itself; the mutex is not recursive, so
    // holding it here would deadlock.
    for (const auto& line : lines())
      if (line.starts_with(start)) return true;
    return false;
  }

 private:
  static void handle(QtMsgType, const QMessageLogContext& context, const QString& message) {
    std::lock_guard lock(mutex());
    if (current() != nullptr && context.category != nullptr &&
        std::string(context.category) == Log::ai().categoryName())
      current()->lines_.push_back(message.toStdString());
  }
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static BrainLog*& current() {
    static BrainLog* c = nullptr;
    return c;
  }
  QtMessageHandler previous_ = nullptr;
  std::vector<std::string> lines_;
};

}  // namespace brevanto::testing
