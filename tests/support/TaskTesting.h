#pragma once
// Running a coroutine's task to its end on the test's event loop.

#include <optional>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QTest>

namespace brevanto::testing {

template <class T>
QCoro::Task<> taskInto(QCoro::Task<T> task, std::optional<T>& out, std::string& error) {
  try {
    out = co_await std::move(task);
  } catch (const std::exception& e) {
    error = e.what();
  }
}

// The task's value, or its failure's sentence.
template <class T>
std::variant<T, std::string> runTask(QCoro::Task<T> task) {
  std::optional<T> out;
  std::string error;
  taskInto(std::move(task), out, error);
  EXPECT_TRUE(QTest::qWaitFor([&] { return out || !error.empty(); }, 20000));
  if (out) return std::move(*out);
  return error;
}

}  // namespace brevanto::testing
