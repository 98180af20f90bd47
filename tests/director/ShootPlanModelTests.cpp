// A plan as its screen edits it: a burst of edits written once after the pause,
// with the takes stored meanwhile kept; a failed write said until one succeeds;
// a delete that stops a pending write so that the plan never comes back.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <fstream>

#include "director/DirectorModel.h"
#include "director/ShootPlanModel.h"
#include "foundation/Json.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

void ensureApplication() {
  static int argc = 1;
  static char name[] = "test_director";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

class PlanSaving : public ::testing::Test {
 protected:
  void SetUp() override { ensureApplication(); }
  testing::ScratchFolder scratch;
  fs::path folder = scratch.path() / "Shoots";
  DirectorModel director{folder, {}};

  Shoot stored() {
    return Shoot::fromJson(parseJson(R"({"id":"plan1","title":"Launch","formatID":"yc-launch","answers":{},
      "seconds":60,"aspect":"16:9","beats":[],"shots":[{"id":"s01","lines":"Hi"},{"id":"s02"}],
      "created":"2026-03-05T13:07:09Z","updated":"2026-03-05T13:07:09Z"})"))
        .save(folder);
  }
  std::optional<Shoot> onDisk() { return Shoot::load(Shoot::fileURL("plan1", folder)); }
};

TEST_F(PlanSaving, TwoCloseEditsGiveOneWriteAfterThePauseKeepingATakeStoredMeanwhile) {
  ShootPlanModel plan(stored(), director);
  const auto written = fs::last_write_time(Shoot::fileURL("plan1", folder));
  plan.change([](Shoot& s) { s.shots[0].lines = "Hello there"; });
  QTest::qWait(150);
  plan.change([](Shoot& s) { s.shots[1].lines = "Second line"; });
  EXPECT_TRUE(plan.isSavePending());
  EXPECT_EQ(fs::last_write_time(Shoot::fileURL("plan1", folder)), written) << "nothing written during the burst";

  // The session films a take of the first shot while the edit waits.
  Shoot filming = *onDisk();
  filming.addTake(ShootShot::Take{.project = "/p/take.brevn"}, "s01");
  filming.save(folder);
  QSignalSpy listed(&director, &DirectorModel::shootsChanged);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !plan.isSavePending(); }, 3000));
  const Shoot saved = *onDisk();
  EXPECT_EQ(saved.shots[0].lines, "Hello there");
  EXPECT_EQ(saved.shots[1].lines, "Second line");
  ASSERT_EQ(saved.shots[0].takes.size(), 1u) << "the take stored meanwhile is kept";
  EXPECT_EQ(saved.shots[0].status, ShootShot::Status::recorded);
  EXPECT_TRUE(plan.shoot().shots[0].takes.empty()) << "the delayed write leaves the edited plan as it is";
  EXPECT_GE(listed.count(), 1) << "the list is read again";
  ASSERT_FALSE(director.shoots().empty());
  EXPECT_EQ(director.shoots().front().shots[1].lines, "Second line");

  EXPECT_TRUE(plan.saveNow());
  EXPECT_EQ(plan.shoot().shots[0].takes.size(), 1u) << "writing now takes in the stored progress";
}

TEST_F(PlanSaving, AFailedWriteIsSaidUntilAWriteSucceeds) {
  ShootPlanModel plan(stored(), director);
  // The folder turns into a file: no plan can be written into it.
  fs::rename(folder, scratch.path() / "moved");
  std::ofstream(folder) << "not a folder";
  plan.change([](Shoot& s) { s.title = "Renamed"; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return plan.message().has_value(); }, 3000));
  EXPECT_EQ(plan.message()->rfind(ShootPlanModel::kSaveFailed, 0), 0u) << *plan.message();
  EXPECT_GT(plan.message()->size(), std::string(ShootPlanModel::kSaveFailed).size()) << "with the reason";
  EXPECT_FALSE(plan.saveNow());
  EXPECT_TRUE(plan.message().has_value()) << "still said";

  fs::remove(folder);
  fs::rename(scratch.path() / "moved", folder);
  EXPECT_TRUE(plan.saveNow());
  EXPECT_FALSE(plan.message().has_value());
  EXPECT_EQ(onDisk()->title, "Renamed");
}

TEST_F(PlanSaving, ADeletedPlanNeverComesBack) {
  ShootPlanModel plan(stored(), director);
  director.reload();
  ASSERT_EQ(director.shoots().size(), 1u);
  plan.change([](Shoot& s) { s.title = "Edited before the delete"; });
  ASSERT_TRUE(plan.isSavePending());
  ASSERT_TRUE(plan.remove());
  EXPECT_FALSE(plan.isSavePending());
  EXPECT_TRUE(director.shoots().empty());
  QTest::qWait(ShootPlanModel::kSavePauseMs + 200);
  EXPECT_FALSE(fs::exists(Shoot::fileURL("plan1", folder))) << "the pending write was stopped";
  plan.change([](Shoot& s) { s.title = "Edited after"; });
  EXPECT_FALSE(plan.saveNow());
  QTest::qWait(ShootPlanModel::kSavePauseMs + 200);
  EXPECT_FALSE(fs::exists(Shoot::fileURL("plan1", folder))) << "nor does a later edit or save write it";
}

// A tool changes the stored plan: taken in when the list is read again and no edit
// waits; while one waits, the edit wins and is written over it.
TEST_F(PlanSaving, AChangeMadeElsewhereIsTakenInWhenNothingIsPending) {
  ShootPlanModel plan(stored(), director);
  Shoot byTool = *onDisk();
  byTool.shots[1].lines = "From the agent";
  byTool.save(folder);
  director.reload();
  EXPECT_EQ(plan.shoot().shots[1].lines, "From the agent");

  plan.change([](Shoot& s) { s.shots[0].lines = "Typed here"; });
  byTool = *onDisk();
  byTool.title = "Renamed by the agent";
  byTool.save(folder);
  director.reload();
  EXPECT_EQ(plan.shoot().title, "Launch") << "the waiting edit wins";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !plan.isSavePending(); }, 3000));
  EXPECT_EQ(onDisk()->shots[0].lines, "Typed here");
  EXPECT_EQ(onDisk()->title, "Launch");
}

}  // namespace
}  // namespace brevanto
