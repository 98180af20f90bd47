#pragma once
// A coroutine's task run to its end on the test's event loop, its failure thrown as
// it was; Qt Core only.

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>

namespace brevanto::testing {

// The task's value, its failure thrown here as it was (of its own type), so that a
// test can tell one failure from another. Runs an event loop until the task ends.
template <class T>
T awaitedThrowing(QCoro::Task<T> task) {
  std::exception_ptr failure;
  bool ended = false;
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> out;
  auto run = [](QCoro::Task<T> running, auto& into, std::exception_ptr& failed, bool& done) -> QCoro::Task<> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(running);
        into.emplace(true);
      } else {
        into.emplace(co_await std::move(running));
      }
    } catch (...) {
      failed = std::current_exception();
    }
    done = true;
  };
  auto runner = run(std::move(task), out, failure, ended);
  if (!ended) {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
      if (ended) loop.quit();
    });
    check.start(1);
    loop.exec();
  }
  if (failure) std::rethrow_exception(failure);
  if constexpr (!std::is_void_v<T>) return std::move(*out);
}

}  // namespace brevanto::testing
