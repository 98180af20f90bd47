#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QTimer>

#include "capture/Deadline.h"
#include "capture/TakeInProgress.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;

// The event loop that QCoro's timers need; made once and kept for the process.
void ensureApplication() {
  static int argc = 1;
  static char name[] = "test_capture";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

QCoro::Task<int> slowAnswer(std::chrono::milliseconds delay, bool* finished) {
  co_await QCoro::sleepFor(delay);
  *finished = true;
  co_return 42;
}

QCoro::Task<int> immediateAnswer() { co_return 7; }

QCoro::Task<int> failing() {
  co_await QCoro::sleepFor(5ms);
  throw std::runtime_error("the device went away");
}

// The operation's failure, caught inside a coroutine: QCoro::waitFor itself never
// returns when the task it waits for throws.
QCoro::Task<std::string> errorOf(QCoro::Task<std::optional<int>> task) {
  try {
    co_await std::move(task);
  } catch (const std::exception& e) {
    co_return e.what();
  }
  co_return "";
}

TEST(Deadline, GivesNothingOnceTheLimitPasses) {
  ensureApplication();
  bool finished = false;
  QElapsedTimer clock;
  clock.start();
  const auto result = QCoro::waitFor(Deadline::run(50ms, slowAnswer(300ms, &finished)));
  EXPECT_EQ(result, std::nullopt);
  EXPECT_GE(clock.elapsed(), 50);
  EXPECT_FALSE(finished);
  // The operation is not cancelled: it runs to its end and its result is dropped.
  QCoro::waitFor(QCoro::sleepFor(400ms));
  EXPECT_TRUE(finished);
}

TEST(Deadline, GivesTheResultWhenTheOperationIsFirst) {
  ensureApplication();
  bool finished = false;
  EXPECT_EQ(QCoro::waitFor(Deadline::run(200ms, slowAnswer(10ms, &finished))), 42);
  EXPECT_TRUE(finished);
  EXPECT_EQ(QCoro::waitFor(Deadline::run(200ms, immediateAnswer())), 7);
  EXPECT_EQ(QCoro::waitFor(errorOf(Deadline::run(200ms, failing()))), "the device went away");
  // The timers that lost fire later and change nothing.
  QCoro::waitFor(QCoro::sleepFor(300ms));
}

TEST(Deadline, ARaceResumesOnce) {
  Deadline::Race<int> race;
  race.resume(std::optional<int>(1));
  race.resume(std::optional<int>(2));
  race.resume(std::optional<int>());
  EXPECT_EQ(race.wait().await_resume(), 1);
}

TEST(TakeInProgress, WaitingEndsWithTheTakeOrWhenStopped) {
  ensureApplication();
  setTakeInProgress(false);
  auto idle = waitWhileRecording();
  EXPECT_TRUE(idle.isReady()) << "no take: returns at once";

  setTakeInProgress(true);
  std::stop_source stop;
  QTimer::singleShot(50ms, [&] { stop.request_stop(); });
  QCoro::waitFor(waitWhileRecording(stop.get_token()));
  EXPECT_TRUE(takeInProgress()) << "stopping the wait does not end the take";

  QTimer::singleShot(50ms, [] { setTakeInProgress(false); });
  QCoro::waitFor(waitWhileRecording());
  EXPECT_FALSE(takeInProgress());
}

}  // namespace
}  // namespace brevanto
