// Calls that must never overlap (the setup coach letting a camera go before the next
// call opens one) run one after another in the order given, also when one fails.
#include "director/SerialTasks.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <QCoro/QCoroTimer>

#include "foundation/Error.h"

namespace brevanto {
namespace {

TEST(SerialTasks, EachCallStartsOnceTheOneBeforeHasFinished) {
  if (!QCoreApplication::instance()) {
    static int argc = 1;
    static char name[] = "test_director";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
  }
  std::vector<std::string> log;
  int running = 0, most = 0;
  const auto call = [&](std::string name, int ms, bool fails = false) {
    return [&, name, ms, fails]() -> QCoro::Task<void> {
      log.push_back("start " + name);
      most = std::max(most, ++running);
      co_await QCoro::sleepFor(std::chrono::milliseconds(ms));
      --running;
      log.push_back("end " + name);
      if (fails) throw Error("The camera is busy.");
    };
  };
  SerialTasks tasks;
  tasks.add(call("restart", 30));
  tasks.add(call("start", 5, true));
  tasks.add(call("stop", 1));
  EXPECT_TRUE(tasks.busy());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !tasks.busy(); }, 5000));
  EXPECT_EQ(most, 1) << "never two at once";
  EXPECT_EQ(log, (std::vector<std::string>{"start restart", "end restart", "start start", "end start", "start stop",
                                           "end stop"}));
  // A call given once the queue is idle runs at once.
  tasks.add(call("again", 1));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !tasks.busy(); }, 5000));
  EXPECT_EQ(log.back(), "end again");
}

}  // namespace
}  // namespace brevanto
