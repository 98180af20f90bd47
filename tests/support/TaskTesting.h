#pragma once
// Running a coroutine's task to its end on the test's event loop.

#include <optional>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

namespace brevanto::testing {

template <class T>
QCoro::Task<> taskInto(QCoro::Task<T> task, std::optional<T>& out, std::string& error) {
  try {
    out = co_await std::move(task);
  } catch (const std::exception& e) {
    error = e.what();
  }
}

enum class Waiting {
  polled,      // events handled in slices with short sleeps between (QTest::qWaitFor)
  throughout,  // an event loop that runs until the task ends: for tasks that move many
               // megabytes, which the sleeps would slow down many times over
};

// The task's value, or its failure's sentence.
template <class T>
std::variant<T, std::string> runTask(QCoro::Task<T> task, Waiting waiting = Waiting::polled) {
  std::optional<T> out;
  std::string error;
  taskInto(std::move(task), out, error);
  if (waiting == Waiting::polled) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return out || !error.empty(); }, 20000));
  } else {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
      if (out || !error.empty()) loop.quit();
    });
    QTimer patience;
    patience.setSingleShot(true);
    QObject::connect(&patience, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (!out && error.empty()) {
      check.start(1);
      patience.start(20000);
      loop.exec();
    }
    EXPECT_TRUE(out || !error.empty()) << "the task ends within 20 s";
  }
  if (out) return std::move(*out);
  return error;
}

}  // namespace brevanto::testing
