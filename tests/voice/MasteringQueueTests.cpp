// The mastering queue: one pass per take under concurrent loads, later askers
// sharing the running pass, a failed take not tried again while unchanged, and
// masterAll skipping mastered takes and stopping when asked.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include <QTest>

#include "generate/SongTakes.h"
#include "support/MediaFiles.h"
#include "support/ScratchTest.h"
#include "support/TaskTesting.h"
#include "support/qt/ViewTesting.h"
#include "voice/MasteringQueue.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
class MasteringQueueTest : public testing::ScratchTest {
 protected:
  // Qt's event loop is turned while tasks are waited for, so the application has to exist before a
  // test body starts.
  void SetUp() override { testing::ensureOffscreenApplication(); }
};

void touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "x";
}

// A pass that waits until the test opens the gate, then writes its output.
struct GatedPass {
  // Atomic, so that a pass on another thread can spin on it while the test sets it.
  std::atomic<bool> open{false};
  std::atomic<int> runs{0};
  // The operation captures this object, so the GatedPass must outlive every pass started with it.
  // It ignores the stop token: only opening the gate ends the wait.
  MasteringQueue::Operation operation() {
    return [this](fs::path, fs::path output, std::stop_token) {
      ++runs;
      while (!open) std::this_thread::yield();
      std::ofstream(output) << "m";
      return SongMaster::Report{-20, -3, -14, -1.2, false};
    };
  }
};

// Asks twice for one take before the gate opens, so the second request comes while the first pass
// can't have finished. Returns 2 when both askers get equal reports, otherwise 0.
QCoro::Task<int> both(MasteringQueue& queue, fs::path take, fs::path first, fs::path second,
                      MasteringQueue::Operation op, GatedPass& gate) {
  auto a = queue.master(take, first, op);
  auto b = queue.master(take, second, op);
  // Must come before the first co_await, or the pass would wait for the gate and this coroutine
  // for the pass.
  gate.open = true;
  const SongMaster::Report ra = co_await std::move(a);
  const SongMaster::Report rb = co_await std::move(b);
  co_return ra == rb ? 2 : 0;
}

TEST_F(MasteringQueueTest, ConcurrentRequestsForOneTakeShareOnePass) {
  MasteringQueue queue;
  GatedPass gate;
  const fs::path take = dir / "job" / "take-a.wav";
  touch(take);
  const auto same = testing::runTask(
      both(queue, take, dir / "job" / "take-a-mastered.m4a", dir / "job" / "other.m4a", gate.operation(), gate));
  ASSERT_TRUE(std::holds_alternative<int>(same)) << std::get<std::string>(same);
  EXPECT_EQ(std::get<int>(same), 2) << "both get the one pass's report";
  EXPECT_EQ(gate.runs, 1);
  EXPECT_EQ(queue.passesStarted(), 1);
  EXPECT_TRUE(fs::exists(dir / "job" / "take-a-mastered.m4a"));
  // The second asker's output path is not used: the file lies where the first asker wanted it.
  EXPECT_FALSE(fs::exists(dir / "job" / "other.m4a"));
}

// One pass is one job on the board however many ask for it, holding the mastered
// file and the report; a failed pass holds its sentence.
TEST_F(MasteringQueueTest, EachPassIsOneJobOnTheBoardWithItsReportOrItsFailure) {
  // Declared before the queue that is given its address, so it is destroyed after it.
  JobBoard board;
  MasteringQueue queue;
  queue.setBoard(&board);
  GatedPass gate;
  const fs::path take = dir / "job" / "take-a.wav";
  touch(take);
  const auto same = testing::runTask(
      both(queue, take, dir / "job" / "take-a-mastered.m4a", dir / "job" / "other.m4a", gate.operation(), gate));
  ASSERT_TRUE(std::holds_alternative<int>(same)) << std::get<std::string>(same);
  const auto jobs = board.jobs("mastering");
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].title, "take-a.wav");
  // Jobs are keyed by the take's absolute, normalised path; a lookup on the board has to build the
  // key the same way.
  EXPECT_EQ(jobs[0].key, fs::absolute(take).lexically_normal().string());
  EXPECT_EQ(jobs[0].state, Job::State::succeeded);
  EXPECT_EQ(jobs[0].result, (Json{{"file", (dir / "job" / "take-a-mastered.m4a").string()},
                                  {"report", SongMaster::Report{-20, -3, -14, -1.2, false}.toJson()}}));

  const fs::path bad = dir / "job" / "take-b.wav";
  touch(bad);
  const MasteringQueue::Operation failing = [](fs::path, fs::path, std::stop_token) -> SongMaster::Report {
    throw SongMaster::MasterError::unreadable();
  };
  // The outcome is dropped here because the failure is read from the board below.
  testing::runTask(queue.master(bad, dir / "job" / "take-b-mastered.m4a", failing));
  const auto failed = board.latest("mastering", fs::absolute(bad).lexically_normal().string());
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->state, Job::State::failed);
  EXPECT_EQ(failed->failure, "The take couldn't be read for mastering.");
}

// A cancel on the board reaches the running pass through its stop token: the pass ends,
// its job is cancelled with the sentence its asker hears, and the take is mastered when
// next asked for rather than held as failed.
TEST_F(MasteringQueueTest, ACancelOnTheBoardStopsTheRunningPass) {
  JobBoard board;
  MasteringQueue queue;
  queue.setBoard(&board);
  const fs::path take = dir / "job" / "take-a.wav";
  touch(take);
  const std::string key = fs::absolute(take).lexically_normal().string();
  std::atomic<int> runs{0};
  const MasteringQueue::Operation endless = [&runs](fs::path, fs::path, std::stop_token stop) -> SongMaster::Report {
    ++runs;
    // The time limit makes a cancel that never arrives fail the test instead of hanging it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!stop.stop_requested() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    if (stop.stop_requested()) throw Error("Mastering was stopped.");
    return SongMaster::Report{};
  };
  const auto stopped = testing::runTask([&]() -> QCoro::Task<bool> {
    auto pass = queue.master(take, dir / "job" / "take-a-mastered.m4a", endless);
    // The job is on the board as soon as master returns, before anything is awaited, so it can be
    // cancelled from here.
    const auto running = board.latest("mastering", key);
    EXPECT_TRUE(running && running->running());
    EXPECT_EQ(running ? running->phase : "", "mastering");
    EXPECT_TRUE(running && board.cancel(running->id));
    // The stopped pass throws here, so the co_return below is not reached and runTask hands back
    // the error's sentence.
    co_await std::move(pass);
    co_return true;
  }());
  ASSERT_TRUE(std::holds_alternative<std::string>(stopped));
  EXPECT_EQ(std::get<std::string>(stopped), "Mastering was stopped.");
  const auto cancelled = board.latest("mastering", key);
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->state, Job::State::cancelled);
  EXPECT_EQ(cancelled->failure, "Mastering was stopped.");
  EXPECT_EQ(runs, 1);

  GatedPass gate;
  // Opened beforehand, so this pass finishes without waiting.
  gate.open = true;
  const auto again = testing::runTask(queue.master(take, dir / "job" / "take-a-mastered.m4a", gate.operation()));
  ASSERT_TRUE(std::holds_alternative<SongMaster::Report>(again)) << std::get<std::string>(again);
  EXPECT_EQ(gate.runs, 1) << "a stopped take is not held as failed";
  EXPECT_EQ(board.latest("mastering", key)->state, Job::State::succeeded);

  // The real pass takes the token too: stopped at its first checkpoint, it leaves no file.
  const fs::path tone = testing::makeTone(dir / "tone.wav", 1, 48000, 2, "pcm_s16le");
  std::stop_source stop;
  // Requested before the pass starts, so its first check already finds the stop.
  stop.request_stop();
  EXPECT_THROW(
      {
        try {
          MasteringQueue::pass()(tone, dir / "tone-mastered.m4a", stop.get_token());
        } catch (const Error& e) {
          EXPECT_STREQ(e.what(), "Mastering was stopped.");
          // Thrown again so that EXPECT_THROW still sees the error once its sentence has been
          // checked.
          throw;
        }
      },
      Error);
  EXPECT_FALSE(fs::exists(dir / "tone-mastered.m4a"));
}

TEST_F(MasteringQueueTest, TwoLoadsOfAJobMasterEachTakeOnce) {
  MasteringQueue queue;
  const fs::path job = dir / "job";
  for (const char* name : {"take-a_1.flac", "take-b_1.flac", "take-c_1.flac"}) touch(job / name);
  // Take C already has its mastered file beside it, so only A and B are left to do.
  touch(job / "take-c_1-mastered.m4a");
  std::atomic<int> runs{0};
  const MasteringQueue::Operation op = [&runs](fs::path, fs::path output, std::stop_token) {
    ++runs;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a pass takes a while
    std::ofstream(output) << "m";
    return SongMaster::Report{};
  };
  // Both loads are created before either is awaited, so they overlap on the same takes.
  auto first = masterAll(job, op, queue);
  auto second = masterAll(job, op, queue);
  bool done1 = false;
  bool done2 = false;
  // Wraps a load so that its end sets a flag qWaitFor can poll. The flag is held by reference and
  // must outlive the task.
  auto finish = [](QCoro::Task<> t, bool& flag) -> QCoro::Task<> {
    co_await std::move(t);
    flag = true;
  };
  auto f1 = finish(std::move(first), done1);
  auto f2 = finish(std::move(second), done2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return done1 && done2; }, 20000));
  EXPECT_EQ(runs, 2) << "A and B once each; C was mastered already";
  // The folder now holds six files, three takes and three mastered ones, but the list has one
  // entry per letter and prefers the mastered file.
  EXPECT_EQ(SongTakes::files(job).size(), 3u);
  for (const auto& [letter, file] : SongTakes::files(job)) EXPECT_TRUE(file.stem().string().ends_with("-mastered"));
}

TEST_F(MasteringQueueTest, AFailingTakeIsNotMasteredAgainUntilItChanges) {
  MasteringQueue queue;
  const fs::path job = dir / "job";
  touch(job / "take-a.wav");
  std::atomic<int> runs{0};
  const MasteringQueue::Operation failing = [&runs](fs::path, fs::path, std::stop_token) -> SongMaster::Report {
    ++runs;
    throw SongMaster::MasterError::unreadable();
  };
  // Three loads of the same job each end without an error, since masterAll doesn't pass on a
  // take's failure; only the first runs the operation.
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(std::holds_alternative<bool>(testing::runTask([&]() -> QCoro::Task<bool> {
      co_await masterAll(job, failing, queue);
      co_return true;
    }())));
  EXPECT_EQ(runs, 1);
  // Asking for the take directly, even with another output path, repeats the remembered failure
  // without a new run.
  const auto again = testing::runTask(queue.master(job / "take-a.wav", job / "x.m4a", failing));
  ASSERT_TRUE(std::holds_alternative<std::string>(again));
  EXPECT_EQ(std::get<std::string>(again), "The take couldn't be read for mastering.");
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(fs::exists(SongTakes::masteredFile(job / "take-a.wav")));

  // Only the modification time moves, by 5 s; the bytes stay the same, and that is enough to count
  // as a change.
  fs::last_write_time(job / "take-a.wav", fs::last_write_time(job / "take-a.wav") + std::chrono::seconds(5));
  testing::runTask([&]() -> QCoro::Task<bool> {
    co_await masterAll(job, failing, queue);
    co_return true;
  }());
  EXPECT_EQ(runs, 2) << "a changed file is tried again";

  std::stop_source stop;
  stop.request_stop();
  // A new take with no failure on record would be tried, so an unchanged count shows that the stop
  // held it back.
  touch(job / "take-b.wav");
  testing::runTask([&]() -> QCoro::Task<bool> {
    co_await masterAll(job, failing, queue, stop.get_token());
    co_return true;
  }());
  EXPECT_EQ(runs, 2) << "nothing starts once stopped";
}

}  // namespace
}  // namespace brevanto
