#pragma once
// Thread: any. A serial queue: tasks run one at a time, in the order they were
// given, on one thread of the queue's own; delayed tasks run once their time has
// come. Capture work that must never overlap (a camera's session, its frame
// delivery, the microphone meter) runs on one of these.

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include <QFuture>
#include <QPromise>

#include "foundation/Error.h"

namespace brevanto {

class SerialQueue {
 public:
  // The name is given to the thread (the system shows its first 15 characters).
  explicit SerialQueue(std::string name);
  // Drops the tasks not begun and waits for the running one; from a task of the
  // queue itself it only lets the thread end after that task.
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  const std::string& name() const { return name_; }
  // Whether the caller runs on this queue.
  bool isCurrent() const;

  void async(std::function<void()> task);
  void asyncAfter(std::chrono::nanoseconds delay, std::function<void()> task);

  // Runs `fn` on the queue; the future holds its result or the exception it threw.
  template <class F>
  auto run(F fn) -> QFuture<std::invoke_result_t<F>>;

 private:
  struct State;
  std::string name_;
  std::shared_ptr<State> state_;
};

// Runs `tick` on `queue` every `interval`, the first time now. Each run is due one
// interval after the one before, not after it ran, so the rate does not drift; the
// runs end when `tick` returns false or the queue goes away.
void repeatOn(SerialQueue& queue, std::chrono::nanoseconds interval, std::function<bool()> tick);

// Work given to a queue that went away before running it.
class QueueStopped : public Error {
 public:
  QueueStopped() : Error("The work was stopped before it could run.") {}
};

template <class F>
auto SerialQueue::run(F fn) -> QFuture<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  // A task dropped unrun still finishes its future, with an error, so that no one
  // waits on it for ever.
  std::shared_ptr<QPromise<R>> promise(new QPromise<R>(), [](QPromise<R>* p) {
    if (!p->future().isFinished()) {
      p->setException(std::make_exception_ptr(QueueStopped()));
      p->finish();
    }
    delete p;
  });
  promise->start();
  QFuture<R> future = promise->future();
  async([promise, fn = std::move(fn)]() mutable {
    try {
      if constexpr (std::is_void_v<R>)
        fn();
      else
        promise->addResult(fn());
    } catch (...) {
      promise->setException(std::current_exception());
    }
    promise->finish();
  });
  return future;
}

}  // namespace brevanto
