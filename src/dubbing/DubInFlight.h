#pragma once
// Thread: main. What the dub jobs share: the stop a job looks at, a signal its
// waiters resume on, and steps run a few at a time with their results applied
// one by one as they arrive.

#include <atomic>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QCoro/QCoroTask>
#include <QObject>

#include "foundation/Error.h"

namespace brevanto {

// A job that was stopped: what() is the sentence shown.
class DubStopped : public Error {
 public:
  DubStopped() : Error("The dub was stopped; what was made so far is kept.") {}
};

// Set by DubCenter::cancel; a job looks at it at every wait.
struct DubCancel {
  std::atomic<bool> cancelled = false;
  void check() const {
    if (cancelled) throw DubStopped();
  }
};

// Tells the coroutines waiting on it that one step, or one job, has ended. They
// resume from the event loop, never inside notify(); once the signal is gone no
// waiter is resumed.
class DubSignal : public QObject {
 public:
  struct Awaiter {
    DubSignal* signal;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) { signal->waiting_.push_back(waiting); }
    void await_resume() const noexcept {}
  };
  Awaiter wait() { return {this}; }
  void notify() {
    for (auto waiting : std::exchange(waiting_, {}))
      QMetaObject::invokeMethod(
          this, [waiting] { waiting.resume(); }, Qt::QueuedConnection);
  }

 private:
  std::vector<std::coroutine_handle<>> waiting_;
};

// How a run of steps ended: its first failure, or none.
struct InFlightOutcome {
  std::exception_ptr failure;
};

// Runs steps 0 ..< count with at most `most` in flight. Each result is applied on
// the main thread as it arrives (in the order they finish); after a failure, or
// once `stop` says so, no further step starts, and those in flight still finish
// and are applied. Gives the first failure, or none.
template <class R>
QCoro::Task<InFlightOutcome> runInFlight(std::size_t count, int most, std::function<QCoro::Task<R>(std::size_t)> start,
                                         std::function<void(std::size_t, R&)> apply, std::function<bool()> stop) {
  struct Finished {
    std::size_t index;
    std::optional<R> value;
    std::exception_ptr error;
  };
  struct State {
    std::deque<Finished> finished;
    DubSignal signal;
    int running = 0;
  };
  auto state = std::make_shared<State>();
  const auto launch = [state, start](std::size_t index) {
    ++state->running;
    auto step = [](std::shared_ptr<State> s, std::function<QCoro::Task<R>(std::size_t)> begin,
                   std::size_t i) -> QCoro::Task<> {
      Finished f{i, std::nullopt, nullptr};
      try {
        QCoro::Task<R> running = begin(i);
        f.value.emplace(co_await std::move(running));
      } catch (...) {
        f.error = std::current_exception();
      }
      s->finished.push_back(std::move(f));
      s->signal.notify();
    };
    QCoro::connect(step(state, start, index), &state->signal, [] {});
  };
  std::size_t next = 0;
  std::exception_ptr first;
  while (next < count && state->running < most && !stop()) launch(next++);
  while (state->running > 0) {
    if (state->finished.empty()) co_await state->signal.wait();
    while (!state->finished.empty()) {
      Finished f = std::move(state->finished.front());
      state->finished.pop_front();
      --state->running;
      if (f.error) {
        if (!first) first = f.error;
      } else {
        apply(f.index, *f.value);
      }
      if (!first && !stop() && next < count) launch(next++);
    }
  }
  co_return InFlightOutcome{first};
}

}  // namespace brevanto
