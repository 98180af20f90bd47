#pragma once
// Thread: the session's. The session's waits on the sources' futures: the futures
// as tasks that Deadline::run can race against a time limit, what is kept alive
// until an overrunning operation ends after all, and the flag of an operation under
// way.

#include <exception>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QUnhandledException>

namespace brevanto::session {

// Sets a flag for as long as an operation runs, however it ends.
struct BusyWhile {
  bool& flag;
  explicit BusyWhile(bool& f) : flag(f) { flag = true; }
  ~BusyWhile() { flag = false; }
  BusyWhile(const BusyWhile&) = delete;
  BusyWhile& operator=(const BusyWhile&) = delete;
};

// The future's value, or the error its work threw (work run by QtConcurrent comes
// wrapped: the original error is rethrown).
template <class T>
QCoro::Task<T> awaited(QFuture<T> future) {
  try {
    co_return co_await future;
  } catch (const QUnhandledException& e) {
    if (e.exception()) std::rethrow_exception(e.exception());
    throw;
  }
}

// True once the work finished; its error reaches the caller.
inline QCoro::Task<bool> completed(QFuture<void> future) {
  co_await future;
  co_return true;
}

// Holds `kept` until the future has finished, however it finishes.
template <class T, class Kept>
void keepUntilFinished(QFuture<T> future, Kept kept) {
  future.then(QtFuture::Launch::Sync, [kept = std::move(kept)](QFuture<T>) {});
}

}  // namespace brevanto::session
