/*
 * Follows background jobs on a JobBoard from start to end: reports, cancelling, listeners, and how
 * long finished records are kept. The owner changes a job through its JobHandle, while others look
 * it up on the board by id or by kind and key, ask it to cancel, or subscribe to changes. A job
 * ends once, and what is reported after that is ignored. Time limits are tested with a clock moved
 * by hand, and two tests report from other threads.
 */
#include "foundation/Jobs.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace brevanto {
namespace {

using namespace std::chrono_literals;

// A board whose clock the test moves.
struct ClockedBoard {
  // Declared before the board, so it is already set should the board ask for the time while it is
  // being built.
  std::chrono::steady_clock::time_point now{};
  // Finished jobs are answered for ten minutes. The clock callback holds this, so a ClockedBoard
  // must stay where it was made.
  JobBoard board{10min, [this] { return now; }};
};

TEST(Jobs, ARecordGoesFromItsStartThroughItsReportsToOneEnd) {
  ClockedBoard c;
  JobHandle job = c.board.start("export", "Demo.mp4", "/x/Demo.mp4", "waiting");
  ASSERT_TRUE(c.board.job(job.id()));
  EXPECT_EQ(c.board.job(job.id())->phase, "waiting");
  EXPECT_FALSE(c.board.job(job.id())->fraction);

  job.report("rendering", 0.25);
  job.setFraction(1.7);  // clamped
  // A copy, which later changes do not reach; it has to be fetched again after the end.
  Job now = *c.board.job(job.id());
  EXPECT_EQ(now.phase, "rendering");
  EXPECT_EQ(now.fraction, 1.0);
  EXPECT_TRUE(now.running());

  job.succeed("/x/Demo.mp4");
  job.fail("too late");  // the first end wins
  // Ignored because the job has ended, so the phase below is still the one from before.
  job.report("after", 0.1);
  now = *c.board.job(job.id());
  EXPECT_EQ(now.state, Job::State::succeeded);
  EXPECT_EQ(now.result, "/x/Demo.mp4");
  EXPECT_EQ(now.failure, "");
  EXPECT_EQ(now.phase, "rendering");
  EXPECT_TRUE(now.finished);
  EXPECT_EQ(job.record(), now);
}

// Counted work keeps its counts beside the fraction they make; a count without a
// total leaves the fraction as it was.
TEST(Jobs, CountedStepsGiveTheFractionTheyMake) {
  JobBoard board;
  JobHandle job = board.start("dub", "Talk (Hindi)", "/x/Talk.brevn#hi");
  // A total of zero gives no fraction, which also avoids dividing zero by zero.
  job.report("Translating", Job::Steps{0, 0});
  EXPECT_EQ(job.record().steps, (Job::Steps{0, 0}));
  EXPECT_FALSE(job.record().fraction);
  // 3 of 4 makes 0.75.
  job.report("Speaking", Job::Steps{3, 4});
  Job now = *board.job(job.id());
  EXPECT_EQ(now.phase, "Speaking");
  EXPECT_EQ(now.steps, (Job::Steps{3, 4}));
  EXPECT_EQ(now.fraction, 0.75);
  job.report("Mixing", Job::Steps{0, 1});
  EXPECT_EQ(board.job(job.id())->fraction, 0.0) << "a new step starts from nothing";
  job.report("Mixing", std::optional<double>(0.5));
  EXPECT_EQ(board.job(job.id())->steps, (Job::Steps{0, 1})) << "a fraction alone leaves the counts";
}

TEST(Jobs, EachWayOfEndingIsKeptWithItsSentence) {
  struct Ending {
    const char* name;
    std::function<void(JobHandle&)> end;
    Job::State state;
    std::string failure;
  };
  // The last row moves the handle into a local that is destroyed while the job still runs; the
  // board then records a failure with the kAbandoned sentence.
  const std::vector<Ending> cases = {
      {"failed", [](JobHandle& j) { j.fail("The disk is full."); }, Job::State::failed, "The disk is full."},
      {"cancelled", [](JobHandle& j) { j.cancelled("The export was stopped."); }, Job::State::cancelled,
       "The export was stopped."},
      {"let go", [](JobHandle& j) { JobHandle gone = std::move(j); }, Job::State::failed,
       std::string(JobHandle::kAbandoned)},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    JobBoard board;
    JobHandle job = board.start("dub", "Talk");
    // Taken before the end, because one of the rows moves the handle away.
    const auto id = job.id();
    test.end(job);
    const auto kept = board.job(id);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->state, test.state);
    EXPECT_EQ(kept->failure, test.failure);
    EXPECT_TRUE(kept->result.is_null());
  }
}

TEST(Jobs, ACancelReachesTheOwnerOnceAndOnlyWhileItRuns) {
  JobBoard board;
  JobHandle job = board.start("compaction", "Take 1");
  std::atomic<int> calls = 0;
  // The callback ends the job from inside board.cancel, so that call has to allow the board to be
  // entered again without a deadlock.
  auto reaction = job.onCancel([&] {
    ++calls;
    job.cancelled("Stopped.");
  });
  EXPECT_FALSE(job.cancelRequested());
  EXPECT_TRUE(board.cancel(job.id()));
  EXPECT_TRUE(job.cancelRequested());
  EXPECT_TRUE(job.stopToken().stop_requested());
  // Checked without waiting, so the callback must have run by the time cancel returned.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(board.job(job.id())->state, Job::State::cancelled);
  EXPECT_TRUE(board.job(job.id())->cancelRequested);
  // Ended: nothing more to stop, and unknown ids are refused.
  EXPECT_FALSE(board.cancel(job.id()));
  EXPECT_FALSE(board.cancel(9999));
  EXPECT_EQ(calls, 1);

  // An owner stopping its own work asks the same way.
  JobHandle own = board.start("export", "Demo.mp4");
  // Asking is not ending: the job stays running until its owner reports an end.
  own.requestCancel();
  EXPECT_TRUE(own.stopToken().stop_requested());
  EXPECT_TRUE(board.job(own.id())->cancelRequested);
  EXPECT_TRUE(board.job(own.id())->running());

  // A call asked for after the cancel runs at once.
  bool late = false;
  auto lateReaction = job.onCancel([&] { late = true; });
  EXPECT_TRUE(late);
}

TEST(Jobs, ReportsFromOtherThreadsReachListenersInTheirOrder) {
  JobBoard board;
  std::mutex seenMutex;
  std::vector<Job> seen;
  // The worker's reports may call this on another thread, so the list is guarded by its own mutex.
  auto subscription = board.subscribe([&](const Job& job) {
    std::lock_guard lock(seenMutex);
    seen.push_back(job);
  });
  JobHandle job = board.start("transcription", "Take 1");
  std::thread worker([&] {
    for (int i = 1; i <= 100; ++i) job.report("transcribing", i / 100.0);
    job.succeed({{"words", 3}});
  });
  worker.join();

  std::lock_guard lock(seenMutex);
  ASSERT_EQ(seen.size(), 102u);  // the start, a hundred reports, the end
  // Revisions must rise strictly, which shows both that none is heard twice and that they arrive
  // in the order they were made.
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i].revision, seen[i - 1].revision);
  EXPECT_EQ(seen.back().state, Job::State::succeeded);
  EXPECT_EQ(seen.back().result, (nlohmann::json{{"words", 3}}));
  // Index 0 is the start, so index 50 is the fiftieth report, 50 / 100.
  EXPECT_EQ(seen[50].fraction, 0.5);
}

TEST(Jobs, ManyThreadsReportingTogetherLeaveEveryJobWhole) {
  JobBoard board;
  std::atomic<int> heard = 0;
  auto subscription = board.subscribe([&](const Job&) { ++heard; });
  std::vector<std::thread> workers;
  for (int t = 0; t < 8; ++t)
    workers.emplace_back([&, t] {
      // The handle lives and ends inside its thread, so the eight threads meet only at the board
      // and at the shared counter.
      JobHandle job = board.start("export", "file " + std::to_string(t));
      for (int i = 1; i <= 200; ++i) job.setFraction(i / 200.0);
      job.succeed(t);
    });
  for (auto& w : workers) w.join();
  const auto all = board.jobs("export");
  ASSERT_EQ(all.size(), 8u);
  for (const auto& job : all) {
    EXPECT_EQ(job.state, Job::State::succeeded);
    EXPECT_EQ(job.fraction, 1.0);
  }
  // Each job is heard 202 times: its start, 200 fractions and its end.
  EXPECT_EQ(heard, 8 * 202);
}

TEST(Jobs, AFinishedJobIsAnsweredForAWhileAndItsHandleKeepsItLonger) {
  ClockedBoard c;
  JobHandle job = c.board.start("flow", "Portrait", "run-1");
  job.fail("The server went away.");
  // Nine minutes is inside the ten-minute limit; the two added below make eleven and pass it.
  c.now += 9min;
  ASSERT_TRUE(c.board.job(job.id()));
  EXPECT_EQ(c.board.latest("flow", "run-1")->failure, "The server went away.");
  // Kind and key must both match, so the same key under another kind finds nothing.
  EXPECT_FALSE(c.board.latest("export", "run-1"));

  c.now += 2min;
  EXPECT_FALSE(c.board.job(job.id()));
  EXPECT_TRUE(c.board.jobs().empty());
  // The handle still answers with the record after the board has dropped it.
  EXPECT_EQ(job.record().failure, "The server went away.");
}

TEST(Jobs, ARunningJobIsNeverDroppedHoweverOldOrManyFinishedOnesAre) {
  ClockedBoard c;
  JobHandle longRun = c.board.start("offload", "Take 1");
  // Each of these ends at once through a temporary handle. The hour that follows then ages them
  // all out, leaving the running job alone.
  for (std::size_t i = 0; i < JobBoard::kMostFinishedKept + 5; ++i) c.board.start("import", "file").succeed();
  c.now += 1h;
  const auto listed = c.board.jobs();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed.front().id, longRun.id());

  // No time passes after this batch, so the limit on their number alone decides how many stay.
  for (std::size_t i = 0; i < JobBoard::kMostFinishedKept + 5; ++i) c.board.start("import", "file").succeed();
  EXPECT_EQ(c.board.jobs("import").size(), JobBoard::kMostFinishedKept);
  EXPECT_TRUE(c.board.job(longRun.id()));
}

TEST(Jobs, LatestFindsTheNewestJobOfAKey) {
  JobBoard board;
  JobHandle first = board.start("transcription", "Take", "/p/Take.brevn");
  first.fail("No audio.");
  JobHandle second = board.start("transcription", "Take", "/p/Take.brevn", "Waiting");
  // Both jobs share kind and key, and the finished first one must not hide the second.
  EXPECT_EQ(board.latest("transcription", "/p/Take.brevn")->id, second.id());
}

TEST(Jobs, AListenerThatIsGoneHearsNothingMore) {
  JobBoard board;
  int heard = 0;
  auto subscription = board.subscribe([&](const Job&) { ++heard; });
  JobHandle job = board.start("dub", "Talk");
  // Assigning an empty subscription ends the old one, so the single call counted is the one for
  // the start.
  subscription = {};
  job.report("speaking", 0.5);
  EXPECT_EQ(heard, 1);

  // One that ends itself from inside its call.
  JobBoard::Subscription self;
  int selfHeard = 0;
  // The listener drops its own subscription while it is still being called, so the board must not
  // depend on that entry once the call returns. The first report reaches it and the second must
  // not.
  self = board.subscribe([&](const Job&) {
    ++selfHeard;
    self = {};
  });
  job.report("mixing", 0.6);
  job.report("mixing", 0.7);
  EXPECT_EQ(selfHeard, 1);
}

}  // namespace
}  // namespace brevanto
