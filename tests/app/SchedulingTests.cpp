/*
 * Checks work that runs by itself: a daily pass that keeps its rhythm across restarts, the search
 * for interrupted takes, and their recovery at launch and after a mount. The scheduler gets a
 * fixed clock and stores its last run in the settings, from which the next run is worked out.
 * Recovery gets a fake repair function that records its folders and cutoff. Both start their work
 * from the event loop, so tests check that nothing has happened yet and then wait for a signal.
 */
#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>
#include <QSignalSpy>
#include <QTest>

#include "app/DailyScheduler.h"
#include "app/LaunchRecovery.h"
#include "app/StorageSetup.h"
#include "capture/TakeInProgress.h"
#include "capture/session/TakeRecovery.h"
#include "foundation/Files.h"
#include "library/LibraryModel.h"
#include "storage/LocationStore.h"
#include "support/qt/AppFixture.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class DailySchedule : public testing::AppFixture {
 protected:
  // The scheduler's clock. It is read through a callback, so expected times can be compared
  // exactly.
  QDateTime now = QDateTime(QDate(2026, 3, 5), QTime(9, 0), Qt::UTC);
  int runs = 0;
  std::unique_ptr<DailyScheduler> make() {
    return std::make_unique<DailyScheduler>(
        *settings, "test.pass", 24h, 4h, [this] { ++runs; }, nullptr, [this] { return now; });
  }
};

TEST_F(DailySchedule, RunsOncePerIntervalAcrossRestarts) {
  struct Case {
    const char* name;
    std::optional<QDateTime> lastRun;
    QDateTime expectedNext;
  };
  // With a 24-hour interval, a run one hour ago leaves 23 hours. A run 25 hours ago was due an
  // hour ago, which is moved up to now. A last run in the future would otherwise put the next one
  // four days off.
  const Case cases[] = {
      {"never ran: a day from now", std::nullopt, now.addDays(1)},
      {"ran an hour ago", now.addSecs(-3600), now.addSecs(23 * 3600)},
      {"overdue: at once", now.addSecs(-25 * 3600), now},
      {"a last run in the future counts as now", now.addDays(3), now.addDays(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // start() stores a last run even where there was none, so each case has to clear the one
    // before it.
    settings->remove("scheduler.test.pass.lastRun");
    if (c.lastRun) settings->set("scheduler.test.pass.lastRun", c.lastRun->toString(Qt::ISODate));
    auto scheduler = make();
    scheduler->start();
    EXPECT_EQ(scheduler->nextRun(), c.expectedNext);
    EXPECT_TRUE(scheduler->isScheduled());
    EXPECT_TRUE(settings->contains("scheduler.test.pass.lastRun"));
  }
}

TEST_F(DailySchedule, AnOverdueRunHappensOnTheEventLoopAndSchedulesTheNext) {
  settings->set("scheduler.test.pass.lastRun", now.addDays(-2).toString(Qt::ISODate));
  auto scheduler = make();
  // Attached before start(), so the signal can't be missed.
  QSignalSpy ran(scheduler.get(), &DailyScheduler::ran);
  scheduler->start();
  EXPECT_EQ(runs, 0) << "not inside start()";
  ASSERT_TRUE(ran.wait(1000));
  EXPECT_EQ(runs, 1);
  // Counted from the actual run, not from the missed time: due on 4 March, run on 5 March, next on
  // 6 March.
  EXPECT_EQ(scheduler->nextRun(), now.addDays(1));
  EXPECT_EQ(settings->text("scheduler.test.pass.lastRun", {}), now.toString(Qt::ISODate).toStdString());
}

TEST(InterruptedTakes, OnlyBundlesMarkedBeforeTheCutoff) {
  testing::ScratchFolder scratch;
  const auto cutoff = fs::file_time_type::clock::now();
  // Makes a folder and, if asked, the marker file recording.json. The marker's modification time
  // is what gets compared with the cutoff.
  const auto take = [&](const std::string& name, bool marker, std::optional<fs::file_time_type> when) {
    fs::create_directories(scratch / name);
    if (!marker) return;
    writeFileAtomically(scratch / name / "recording.json", "{}");
    if (when) fs::last_write_time(scratch / name / "recording.json", *when);
  };
  // Only this one meets all the conditions. The others each fail one: marker too new, no marker,
  // hidden name, no extension, or not a folder. The missing folder in the search list is passed
  // over without an error.
  take("Crashed.brevn", true, cutoff - 1h);
  take("Running.brevn", true, cutoff + 1min);  // began after launch: still recording
  take("Finished.brevn", false, std::nullopt);
  take(".Hidden.brevn", true, cutoff - 1h);
  take("Folder", true, cutoff - 1h);
  writeFileAtomically(scratch / "File.brevn", "not a folder");
  const auto found = interruptedTakes({scratch.path(), scratch / "missing"}, cutoff);
  ASSERT_EQ(found.size(), 1U);
  EXPECT_EQ(found[0].url.filename(), "Crashed.brevn");
}

class Recovery : public testing::AppFixture {
 protected:
  struct Call {
    std::vector<fs::path> folders;
    fs::file_time_type cutoff;
  };
  std::vector<Call> calls;
  std::vector<ProjectBundle> toRepair;
  std::chrono::milliseconds delay{0};

  // The lambda is a coroutine that reads toRepair through its capture after the sleep, so the
  // callable must stay alive until its task ends. The call is noted before the sleep, which lets a
  // test see that a pass has begun while it is still running.
  LaunchRecovery::Recover recover() {
    return [this](std::vector<fs::path> folders, fs::file_time_type cutoff) -> QCoro::Task<std::vector<ProjectBundle>> {
      calls.push_back({folders, cutoff});
      if (delay > 0ms) co_await QCoro::sleepFor(delay);
      co_return toRepair;
    };
  }

  void SetUp() override {
    AppFixture::SetUp();
    auto env = locationStoreEnvironment(dir / "support", dir / "Videos", locationSettings(*settings));
    // Keeps real mounts on the test computer out of the results.
    env.followMounts = false;
    storage = std::make_unique<LocationStore>(std::move(env));
    library = std::make_unique<LibraryModel>(*storage);
  }
  // The flag is shared by the whole process, so it is cleared even when a failed assertion leaves
  // a test early.
  void TearDown() override { setTakeInProgress(false); }

  // Declared before the library, which refers to it, so that it is destroyed after it.
  std::unique_ptr<LocationStore> storage;
  std::unique_ptr<LibraryModel> library;
};

TEST_F(Recovery, TheLaunchPassLooksBeforeTheLaunchAndRefreshesOnlyWhenItRepaired) {
  for (const bool repaired : {false, true}) {
    SCOPED_TRACE(repaired);
    calls.clear();
    toRepair = repaired ? std::vector<ProjectBundle>{ProjectBundle{dir / "a.brevn"}} : std::vector<ProjectBundle>{};
    QSignalSpy refreshed(library.get(), &LibraryModel::refreshed);
    // Five seconds back, so an exact match below can't come from a pass that reads the clock
    // itself.
    const auto launch = fs::file_time_type::clock::now() - 5s;
    LaunchRecovery recovery(*library, launch, recover(), false);
    QSignalSpy finished(&recovery, &LaunchRecovery::passFinished);
    EXPECT_TRUE(calls.empty()) << "the pass starts after start-up";
    ASSERT_TRUE(finished.wait(1000));
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0].cutoff, launch);
    EXPECT_EQ(calls[0].folders, library->scanFolders());
    EXPECT_EQ(refreshed.count(), repaired ? 1 : 0);
  }
}

TEST_F(Recovery, MountsAreHandledInTurnButNotWhileATakeRecords) {
  LaunchRecovery recovery(*library, fs::file_time_type::clock::now(), recover(), false);
  QSignalSpy finished(&recovery, &LaunchRecovery::passFinished);
  // Lets the launch pass finish first, so the calls counted below come from mounts alone.
  ASSERT_TRUE(finished.wait(1000));
  calls.clear();

  setTakeInProgress(true);
  recovery.mountNoticed();
  QTest::qWait(20);
  EXPECT_TRUE(calls.empty()) << "a mount during a take is skipped";
  setTakeInProgress(false);

  delay = 50ms;
  const auto before = fs::file_time_type::clock::now();
  recovery.mountNoticed();
  recovery.mountNoticed();  // arrives while the first is being handled
  EXPECT_EQ(calls.size(), 1U) << "one at a time";
  // One launch pass and two mounts make three; the mount skipped during the take sends no signal.
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 3; }, 2000));
  ASSERT_EQ(calls.size(), 2U);
  EXPECT_GE(calls[0].cutoff, before) << "a mount looks at everything up to now";
  EXPECT_GE(calls[1].cutoff, calls[0].cutoff);
}

TEST_F(Recovery, NothingHappensOnceTheLibraryIsGone) {
  LaunchRecovery recovery(*library, fs::file_time_type::clock::now(), recover(), false);
  // Gone before the event loop has run, so the launch pass is still waiting. Neither it nor the
  // later mount may reach the repair function.
  library.reset();
  QTest::qWait(20);
  recovery.mountNoticed();
  QTest::qWait(20);
  EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace brevanto
