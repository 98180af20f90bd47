#pragma once
// Thread: main (the awaiting side). Blocking work (file locks, renders, measures)
// run on a worker and awaited without holding the main thread; its exception comes
// back to the awaiting coroutine as it was thrown.

#include <exception>
#include <optional>
#include <utility>

#include <qcoro/qcorofuture.h>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace brevanto {

template <class Result>
struct WorkOutcome {
  std::optional<Result> value;
  std::exception_ptr error;
};

// The outcome is moved out of the future, not copied: a long take's transcript
// copied and freed twice would hold the main loop up for as long as reading it.
template <class Result>
QCoro::Task<Result> awaitWork(QFuture<WorkOutcome<Result>> future) {
  co_await QFuture<void>(future);
  WorkOutcome<Result> outcome = future.takeResult();
  if (outcome.error) std::rethrow_exception(outcome.error);
  co_return std::move(*outcome.value);
}

// Not a coroutine itself: the work is moved onto the worker before anything waits.
template <class F>
QCoro::Task<std::invoke_result_t<F&>> offMainThread(F work) {
  using Result = std::invoke_result_t<F&>;
  QFuture<WorkOutcome<Result>> future = QtConcurrent::run([work = std::move(work)]() mutable {
    WorkOutcome<Result> o;
    try {
      o.value.emplace(work());
    } catch (...) {
      o.error = std::current_exception();
    }
    return o;
  });
  return awaitWork<Result>(std::move(future));
}

}  // namespace brevanto
