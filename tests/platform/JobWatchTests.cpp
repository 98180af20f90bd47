/*
 * Changes made to jobs through a JobHandle on one thread reach a JobWatch's callback on another,
 * and these tests pin down when. Reports wait until the watching thread handles its events, then
 * arrive in order of revision. Destroying the watch drops what still waits. Each test makes sure
 * of a core application first.
 */
#include "platform/async/JobWatch.h"

#include <thread>

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include "support/EventWait.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;

TEST(JobWatch, ReportsFromAWorkerArriveOnTheWatchingThreadInOrder) {
  testing::ensureCoreApplication();
  JobBoard board;
  std::vector<Job> heard;
  bool onWatchingThread = true;
  JobWatch watch(board, [&](const Job& job) {
    onWatchingThread = onWatchingThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    heard.push_back(job);
  });

  std::thread worker([&] {
    JobHandle job = board.start("export", "Demo.mp4");
    for (int i = 1; i <= 10; ++i) job.setFraction(i / 10.0);
    job.succeed("/out/Demo.mp4");
  });
  worker.join();
  EXPECT_TRUE(heard.empty());  // nothing is told on the worker's thread
  // Twelve reports are due: one for the start, ten for the fractions 0.1 to 1.0 and one for the
  // success.
  ASSERT_TRUE(testing::waitHandlingEvents([&] { return heard.size() == 12; }, 10s));
  EXPECT_TRUE(onWatchingThread);
  for (std::size_t i = 1; i < heard.size(); ++i) EXPECT_GT(heard[i].revision, heard[i - 1].revision);
  EXPECT_EQ(heard.back().state, Job::State::succeeded);
  EXPECT_EQ(heard.back().result, "/out/Demo.mp4");
}

TEST(JobWatch, AWatchThatIsGoneHearsNothingOfWhatWasQueued) {
  testing::ensureCoreApplication();
  JobBoard board;
  int heard = 0;
  // Declared outside the block so that the job outlives the watch and can still report after it.
  JobHandle job;
  {
    JobWatch watch(board, [&](const Job&) { ++heard; });
    std::thread worker([&] { job = board.start("dub", "Talk"); });
    worker.join();
  }
  QCoreApplication::processEvents();
  job.report("speaking", 0.5);
  QCoreApplication::processEvents();
  EXPECT_EQ(heard, 0);
}

}  // namespace
}  // namespace brevanto
