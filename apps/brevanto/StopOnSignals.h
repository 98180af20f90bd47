#pragma once
// Ctrl+C, a closing terminal or a termination request stop the long work of a
// command (an export, giving space back) through its stop source, while it runs;
// the previous handlers come back afterwards. One at a time in a process.

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <iterator>
#include <stop_token>
#include <thread>

namespace brevanto::cli {

class StopOnSignals {
 public:
  explicit StopOnSignals(std::stop_source& stop) {
    interrupted().store(false);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &previous_[i]);
    watcher_ = std::jthread([&stop](std::stop_token done) {
      while (!done.stop_requested()) {
        if (interrupted().load()) stop.request_stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  ~StopOnSignals() {
    watcher_.request_stop();
    watcher_.join();
    for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &previous_[i], nullptr);
  }
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;

 private:
  // Set by the handler, read by the watcher: the only thing a handler may touch.
  static std::atomic<bool>& interrupted() {
    static std::atomic<bool> flag{false};
    static_assert(std::atomic<bool>::is_always_lock_free);
    return flag;
  }
  static void onSignal(int) { interrupted().store(true); }

  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction previous_[std::size(kSignals)]{};
  std::jthread watcher_;
};

}  // namespace brevanto::cli
