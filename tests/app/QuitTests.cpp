/*
 * Checks that quitting saves first, then stops a running take and deletes a GPU machine within
 * time limits before the process ends. Most tests run the sequence against a fake target with
 * short limits and read back the order of its events. Others use a real model, to cover the
 * recorder's phases, the stored machine and the release of cameras. The last one drives the
 * controller by signal, menu action and direct request, which must together end the program once.
 */
#include <gtest/gtest.h>

#include <csignal>

#include <QAction>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTest>

#include "app/QuitController.h"
#include "app/QuitSequence.h"
#include "capture/QtTestSupport.h"
#include "capture/TakeInProgress.h"
#include "capture/camera/CameraHub.h"
#include "capture/recorder/CoachModel.h"
#include "capture/session/TakeRecovery.h"
#include "foundation/Files.h"
#include "generate/PodManager.h"
#include "support/qt/AppFixture.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;

// A take and a GPU machine that behave as each test says, noting what was asked.
class FakeTarget : public QuitSequence::Target {
 public:
  bool podToDelete = false;
  std::chrono::milliseconds podDeletion{0};  // how long deleting the machine takes
  // Looks after the stop that still find the take busy. With 5, looks one to five say busy and the
  // sixth says idle; 0 means there is no take at all.
  int looksUntilIdle = 0;                    // -1: the take never stops
  bool stopped = false;
  int saves = 0;
  // Counts only the looks made after the stop, so the first question, whether a take runs at all,
  // is left out.
  int looks = 0;
  bool podDeleteStarted = false;
  std::vector<std::string> events;

  void saveBeforeQuit() override {
    ++saves;
    events.emplace_back("save");
  }
  bool cancelStepsAndCheckPod() override {
    events.emplace_back("cancelSteps");
    return podToDelete;
  }
  // Notes the start before the wait and the event after it, so a test can tell a deletion begun
  // from one finished. The limit passed in is ignored: giving up in time has to come from the
  // sequence.
  QCoro::Task<> deletePod(std::chrono::milliseconds) override {
    podDeleteStarted = true;
    co_await QCoro::sleepFor(podDeletion);
    events.emplace_back("podDeleted");
  }
  bool recorderIdle() override {
    if (!stopped) return looksUntilIdle == 0;
    ++looks;
    return looksUntilIdle >= 0 && looks > looksUntilIdle;
  }
  void stopRecorder() override {
    stopped = true;
    events.emplace_back("stop");
  }
};

class Quitting : public ::testing::Test {
 protected:
  // The waits and sleeps here run on Qt's event loop, which needs an application object.
  void SetUp() override { testing::ensureOffscreenApplication(); }

  // Runs the sequence; returns its answer and, for terminate-later, waits for the end.
  QuitSequence::Answer quit(FakeTarget* target, QuitSequence::Limits limits = {300ms, 200ms, 10ms}) {
    // The default limits are 300 ms for the take, 200 ms for the machine and 10 ms between looks,
    // so even the tests that run into a limit end quickly.
    QuitSequence sequence(limits);
    clock.start();
    const auto answer = sequence.run(target, [this] {
      ++terminations;
      endedAfter = clock.elapsed();
    });
    if (answer == QuitSequence::Answer::terminateLater) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return terminations > 0; }, 5000));
    }
    return answer;
  }

  QElapsedTimer clock;
  // Kept from one quit() to the next. A test that quits again after a terminate-later must set it
  // back to 0, or the wait in quit() would end at once on the old count.
  int terminations = 0;
  // Milliseconds from the start of the sequence to its go-ahead; -1 until a go-ahead has come.
  qint64 endedAfter = -1;
};

TEST_F(Quitting, TheLimitsAreTwentySecondsForATakeAndFourteenForTheMachine) {
  const QuitSequence::Limits limits;
  EXPECT_EQ(limits.take, 20s);
  EXPECT_EQ(limits.pod, 14s);
  EXPECT_EQ(limits.look, 100ms);
}

TEST_F(Quitting, AnIdleProgramEndsAtOnceAfterSaving) {
  FakeTarget idle;
  EXPECT_EQ(quit(&idle), QuitSequence::Answer::terminateNow);
  EXPECT_EQ(idle.saves, 1);
  EXPECT_FALSE(idle.stopped);
  EXPECT_EQ(terminations, 0) << "terminate-now needs no go-ahead";
  EXPECT_EQ(quit(nullptr), QuitSequence::Answer::terminateNow) << "no model: at once";
}

TEST_F(Quitting, ATakeIsStoppedFirstAndWaitedForUntilIdle) {
  FakeTarget recording;
  recording.looksUntilIdle = 5;
  EXPECT_EQ(quit(&recording), QuitSequence::Answer::terminateLater);
  // The order matters: the save comes before anything is cancelled or stopped. No machine was
  // reported, so no deletion appears.
  EXPECT_EQ(recording.events, (std::vector<std::string>{"save", "cancelSteps", "stop"}));
  EXPECT_EQ(terminations, 1);
  EXPECT_EQ(recording.looks, 6) << "ends at the first look that finds idle";
  // Six looks 10 ms apart take roughly 60 ms. Staying under 250 shows that the idle take ended the
  // wait, not the 300 ms limit.
  EXPECT_LT(endedAfter, 250);
}

TEST_F(Quitting, ATakeThatNeverStopsDoesNotHoldTheProcessAndKeepsItsFiles) {
  testing::ScratchFolder scratch;
  const auto take = scratch / "Recording.brevn";
  std::filesystem::create_directories(take);
  writeFileAtomically(take / "recording.json", "{}");
  writeFileAtomically(take / "screen.mov", std::string(4096, 'x'));

  FakeTarget stuck;
  stuck.looksUntilIdle = -1;
  EXPECT_EQ(quit(&stuck), QuitSequence::Answer::terminateLater);
  // A little under the 300 ms limit, to allow for timer rounding.
  EXPECT_GE(endedAfter, 290) << "waited the whole limit";
  EXPECT_LT(endedAfter, 1500) << "and not much more";
  EXPECT_EQ(terminations, 1);
  // What the take wrote is still there, marker included, for the next launch to find.
  EXPECT_EQ(readFile(take / "screen.mov").size(), 4096U);
  // Only markers older than the cutoff count as interrupted. The one above was written a moment
  // ago, so the cutoff is put a second ahead to stand for a later launch.
  const auto later = std::filesystem::file_time_type::clock::now() + 1s;
  ASSERT_EQ(interruptedTakes({scratch.path()}, later).size(), 1U);
}

TEST_F(Quitting, AGpuMachineIsDeletedBesideTheTakeAndTheLaterEndsTheProcess) {
  FakeTarget machineOnly;
  machineOnly.podToDelete = true;
  // Well inside the 200 ms machine limit, so the deletion finishes and its event comes last.
  machineOnly.podDeletion = 80ms;
  EXPECT_EQ(quit(&machineOnly), QuitSequence::Answer::terminateLater);
  EXPECT_FALSE(machineOnly.stopped) << "no take to wait for";
  EXPECT_TRUE(machineOnly.podDeleteStarted);
  EXPECT_EQ(machineOnly.events.back(), "podDeleted") << "the process ends once the machine is deleted";

  terminations = 0;
  // The abandoned deletion runs on after the quit: its target must outlive the test.
  static FakeTarget slowMachine;
  slowMachine.podToDelete = true;
  // Far beyond the 200 ms limit, so the sequence must end without the deletion.
  slowMachine.podDeletion = 10s;
  EXPECT_EQ(quit(&slowMachine), QuitSequence::Answer::terminateLater);
  EXPECT_GE(endedAfter, 180) << "gives up on the machine after its limit";
  EXPECT_NE(slowMachine.events.back(), "podDeleted");
  EXPECT_LT(endedAfter, 1500);

  terminations = 0;
  FakeTarget both;
  both.podToDelete = true;
  both.podDeletion = 150ms;
  // Idle at the second look, after some 20 ms, while the machine needs 150 ms: the go-ahead has to
  // wait for the slower of the two.
  both.looksUntilIdle = 1;
  quit(&both);
  EXPECT_TRUE(both.stopped);
  EXPECT_EQ(both.events.back(), "podDeleted") << "the take was idle sooner: the machine decides";
}

using QuittingTheModel = testing::AppFixture;

TEST_F(QuittingTheModel, StopsTheRecorderAndWaitsForIdle) {
  auto model = makeModel();
  auto target = quitTarget(model.get());
  int saved = 0;
  model->saveBeforeQuit = [&] { ++saved; };
  target->saveBeforeQuit();
  EXPECT_EQ(saved, 1);
  EXPECT_FALSE(target->cancelStepsAndCheckPod()) << "no machine";

  // Setting the phase is enough to count as a take in progress, so no real capture is needed.
  model->recorder().setPhase(RecorderModel::Phase::recording());
  EXPECT_TRUE(takeInProgress());
  EXPECT_FALSE(target->recorderIdle());
  QuitSequence sequence(QuitSequence::Limits{2s, 1s, 10ms});
  bool ended = false;
  EXPECT_EQ(sequence.run(target.get(), [&] { ended = true; }), QuitSequence::Answer::terminateLater);
  EXPECT_EQ(model->recorder().phase(), RecorderModel::Phase::saving()) << "the stop is asked before the answer";
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 3000));
  EXPECT_TRUE(model->recorder().phase().isIdle());
  EXPECT_FALSE(takeInProgress());
}

TEST_F(QuittingTheModel, DeletesTheMachineOnlyWhenTheSettingSaysSo) {
  // The machine's record has to be on disk before makeModel(), so that the model finds it when it
  // is built.
  std::filesystem::create_directories(dir / "support");
  writeFileAtomically(dir / "support" / "remix-pod.json",
                      R"({"id": "pod1", "ratePerHour": 0.59, "createdAt": 757000000, "lastActivity": 757000000,
                          "sets": [], "secure": true, "loaded": []})");
  for (const bool deleteOnQuit : {true, false}) {
    SCOPED_TRACE(deleteOnQuit);
    settings->set(PodManager::kDeleteOnQuitKey, deleteOnQuit);
    auto model = makeModel();
    // Only the answer is checked; deletePod() isn't called, so no deletion is asked for.
    EXPECT_EQ(quitTarget(model.get())->cancelStepsAndCheckPod(), deleteOnQuit);
  }
}

// Quitting while the coach and the bubble hold cameras: the program ends only once
// the cameras have stopped, and the model and its cameras then go without a late
// call into either (a stop or start left running crashed the process).
TEST_F(QuittingTheModel, StopsTheCamerasBeforeTheModelAndItsCamerasGo) {
  struct Case {
    const char* name;
    bool waitForFeed;  // the cameras run already; otherwise their start is under way
  };
  for (const Case c : {Case{"starting", false}, Case{"running", true}}) {
    SCOPED_TRACE(c.name);
    // Each case has its own camera system, held by pointer so that it can be destroyed at a chosen
    // point, after the model.
    auto system = std::make_unique<SyntheticCameraSystem>();
    system->add({"cam-a", "Desk Camera", {syntheticFormat(640, 360)}});
    system->add({"cam-b", "Side Camera", {syntheticFormat(640, 360)}});
    settings->set(RecorderModel::kCameraIDKey, QStringLiteral("cam-a"));
    settings->set(RecorderModel::kExtraCameraIDsKey, QStringList{"cam-b"});
    auto recording = recorderEnvironment();
    // The recorder and the model must share one system, or the cameras checked below would not be
    // the ones being stopped.
    recording.cameraSystem = system.get();
    auto model = std::make_unique<AppModel>(AppModel::Environment{
        .settings = *settings,
        .supportFolder = dir / "support",
        .videosFolder = dir / "Videos",
        .resourcesFolder = {},
        .permissionSystem = screen,
        .cameraSystem = *system,
        .followMounts = false,
        .recorder = recording,
        .secrets = &secrets,
    });
    model->recorder().refreshDevices();
    model->coach().start(model->recorder(), "window");
    if (c.waitForFeed) {
      ASSERT_TRUE(testing::waitUntil([&] { return model->camera().feed() && !model->camera().extras().empty(); }));
    }

    auto target = quitTarget(model.get());
    QuitSequence sequence(QuitSequence::Limits{2s, 1s, 10ms});
    bool ended = false;
    // Either answer is accepted, since a start under way may leave nothing to wait for.
    // Terminate-now doesn't call the go-ahead, so the flag is set by hand.
    if (sequence.run(target.get(), [&] { ended = true; }) == QuitSequence::Answer::terminateNow) ended = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 5000));
    EXPECT_FALSE(model->camera().feed());
    EXPECT_TRUE(model->camera().extras().empty());
    EXPECT_TRUE(model->camera().users().empty());

    // Users go before what they use: the target was made from the model, and the model refers to
    // the camera system.
    target.reset();
    model.reset();
    system.reset();
    // What a late stop or start would still call runs now, as it would in the
    // next program using this process's event loop.
    QTest::qWait(300);
  }
}

TEST_F(Quitting, EveryWayOfQuittingRunsTheSequenceOnce) {
  // Points into the target handed to the controller, so that its counters can be read after the
  // quit.
  FakeTarget* made = nullptr;
  int terminated = 0;
  QuitController controller(
      [&] {
        auto target = std::make_unique<FakeTarget>();
        made = target.get();
        return target;
      },
      nullptr, QuitSequence::Limits{}, [&] { ++terminated; });
  EXPECT_FALSE(qobject_cast<QGuiApplication*>(QCoreApplication::instance())->quitOnLastWindowClosed())
      << "closing the last window does not quit";
  EXPECT_EQ(controller.quitAction()->shortcut(), QKeySequence("Ctrl+Q"));
  // Must hold before the raise: with no handler in place, SIGTERM would kill the test process
  // itself.
  ASSERT_TRUE(controller.followsSignals());
  std::raise(SIGTERM);
  ASSERT_TRUE(QTest::qWaitFor([&] { return terminated == 1; }, 2000)) << "SIGTERM runs the quit sequence";
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->saves, 1);
  // Two further ways of asking, while the first quit is already under way; neither may add a
  // second termination.
  controller.quitAction()->trigger();
  controller.requestQuit();
  QTest::qWait(20);
  EXPECT_EQ(terminated, 1) << "a quit under way is not started again";
  EXPECT_TRUE(controller.isQuitting());
}

}  // namespace
}  // namespace brevanto
