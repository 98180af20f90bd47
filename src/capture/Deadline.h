#pragma once
// Thread: the caller's, which needs a Qt event loop; the operation must finish on
// that thread too (as QCoro tasks do). Bounds a wait: the first of an operation
// and a time limit wins.

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include <QCoro/QCoroTask>
#include <QTimer>

namespace brevanto::Deadline {

// Resumes the waiting caller once, with what came first; later calls do nothing.
template <class T>
class Race {
 public:
  using Outcome = std::variant<std::optional<T>, std::exception_ptr>;

  void resume(Outcome outcome) {
    std::coroutine_handle<> waiting;
    {
      const std::lock_guard lock(mutex_);
      if (outcome_) return;
      outcome_ = std::move(outcome);
      waiting = std::exchange(waiting_, {});
    }
    if (waiting) waiting.resume();
  }

  // The awaitable the caller suspends on.
  auto wait() {
    struct Awaiter {
      Race* race;
      bool await_ready() {
        const std::lock_guard lock(race->mutex_);
        return race->outcome_.has_value();
      }
      bool await_suspend(std::coroutine_handle<> caller) {
        const std::lock_guard lock(race->mutex_);
        if (race->outcome_) return false;
        race->waiting_ = caller;
        return true;
      }
      std::optional<T> await_resume() {
        auto& outcome = *race->outcome_;
        if (auto* error = std::get_if<std::exception_ptr>(&outcome)) std::rethrow_exception(*error);
        return std::move(std::get<std::optional<T>>(outcome));
      }
    };
    return Awaiter{this};
  }

 private:
  std::mutex mutex_;
  std::optional<Outcome> outcome_;
  std::coroutine_handle<> waiting_;
};

namespace detail {

template <class T>
QCoro::Task<> finish(std::shared_ptr<Race<T>> race, QCoro::Task<T> operation) {
  try {
    race->resume(std::optional<T>(co_await std::move(operation)));
  } catch (...) {
    race->resume(std::current_exception());
  }
}

}  // namespace detail

// The operation's result, or none when `limit` passed first. The loser is not
// cancelled: an operation that overran keeps running and its result is dropped.
// An exception of the operation reaches the caller when the operation wins.
template <class T>
QCoro::Task<std::optional<T>> run(std::chrono::milliseconds limit, QCoro::Task<T> operation) {
  auto race = std::make_shared<Race<T>>();
  QTimer::singleShot(limit, Qt::PreciseTimer, [race] { race->resume(std::optional<T>()); });
  detail::finish(race, std::move(operation));  // runs on by itself
  co_return co_await race->wait();
}

}  // namespace brevanto::Deadline
