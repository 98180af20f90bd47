/*
 * Exercises the two pieces that carry work and values between threads in capture: a queue that
 * runs tasks one by one, and a stream that holds only its latest value. Both hand results back
 * through futures, so the tests wait on those rather than poll. The queue's order is checked with
 * real delays, so the sleeps must stay longer than the delays they cover.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/NewestValueStream.h"
#include "capture/SerialQueue.h"
#include "foundation/Error.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;

TEST(SerialQueue, RunsTasksOneAtATimeInOrderAndDelayedOnesWhenDue) {
  SerialQueue queue("test-queue");
  std::mutex mutex;
  std::vector<std::string> ran;
  std::atomic<int> running{0};
  std::atomic<int> overlapped{0};
  // The text is captured by value because it is gone once `note` returns. The counters and list
  // are captured by reference and are destroyed before the queue, so every task must have run
  // before the test ends.
  const auto note = [&](std::string what) {
    return [&, what] {
      // A count above 1 means another task is still inside; the sleep widens the window for
      // catching that.
      if (++running > 1) ++overlapped;
      std::this_thread::sleep_for(1ms);
      {
        std::lock_guard lock(mutex);
        ran.push_back(what);
      }
      --running;
    };
  };
  // Submitted latest first, so due time must decide the order; the two tasks at 30 ms keep the
  // order they were submitted in.
  queue.asyncAfter(60ms, note("late"));
  queue.asyncAfter(30ms, note("soon"));
  queue.asyncAfter(30ms, note("soon again"));
  for (int i = 0; i < 5; ++i) queue.async(note(std::to_string(i)));
  queue.asyncAfter(100ms, [] {});
  queue.run([] {}).waitForFinished();
  // Outlasts the longest delay, 100 ms; the empty task after it then waits for anything still
  // running.
  std::this_thread::sleep_for(150ms);
  queue.run([] {}).waitForFinished();
  EXPECT_EQ(ran, (std::vector<std::string>{"0", "1", "2", "3", "4", "soon", "soon again", "late"}));
  EXPECT_EQ(overlapped, 0);
  EXPECT_TRUE(queue.run([&] { return queue.isCurrent(); }).result());
  EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueue, FuturesCarryResultsAndErrorsAndWorkNeverRunFails) {
  auto queue = std::make_unique<SerialQueue>("test-queue");
  EXPECT_EQ(queue->run([] { return 42; }).result(), 42);
  auto failing = queue->run([]() -> int { throw Error("That didn't work."); });
  EXPECT_THROW(failing.waitForFinished(), Error);

  // Work still waiting when the queue goes away ends with an error, not a hang.
  queue->async([] { std::this_thread::sleep_for(50ms); });
  auto dropped = queue->run([] { return 1; });
  queue.reset();
  EXPECT_THROW(dropped.waitForFinished(), QueueStopped);
}

TEST(NewestValueStream, KeepsOnlyTheNewestUnreadValue) {
  NewestValueStream<int> stream;
  stream.publish(1);
  stream.publish(2);
  EXPECT_EQ(stream.next().result(), 2);

  auto waiting = stream.next();
  stream.publish(3);
  EXPECT_EQ(waiting.result(), 3);

  // A reader that gave up takes nothing away from the next one.
  auto abandoned = stream.next();
  abandoned.cancel();
  stream.publish(4);
  EXPECT_EQ(stream.take(), 4);

  auto open = stream.next();
  stream.finish();
  EXPECT_EQ(open.result(), std::nullopt);
  // A value published after the finish is dropped, so the stream stays ended.
  stream.publish(5);
  EXPECT_EQ(stream.next().result(), std::nullopt);
}

}  // namespace
}  // namespace brevanto
