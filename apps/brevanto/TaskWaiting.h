#pragma once
// Thread: the caller's, which must have no event loop running yet. A coroutine run
// to its end from a command, on a nested event loop of this thread.

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include <QCoro/QCoroTask>

namespace brevanto::cli {

// The task's result; its failure is thrown here. QCoro's own waitFor never hears of
// a task that throws and would wait for good: the failure is caught inside the
// coroutine it waits for, and thrown again once that has ended.
template <class T>
T awaited(QCoro::Task<T> task) {
  std::exception_ptr failure;
  if constexpr (std::is_void_v<T>) {
    QCoro::waitFor([](QCoro::Task<T> running, std::exception_ptr& failed) -> QCoro::Task<void> {
      try {
        co_await std::move(running);
      } catch (...) {
        failed = std::current_exception();
      }
    }(std::move(task), failure));
    if (failure) std::rethrow_exception(failure);
  } else {
    std::optional<T> result;
    QCoro::waitFor([](QCoro::Task<T> running, std::optional<T>& out, std::exception_ptr& failed) -> QCoro::Task<void> {
      try {
        out.emplace(co_await std::move(running));
      } catch (...) {
        failed = std::current_exception();
      }
    }(std::move(task), result, failure));
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
  }
}

}  // namespace brevanto::cli
