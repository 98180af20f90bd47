/*
 * Checks what the application does as a recording moves from countdown through recording, pause
 * and saving to idle. The phase tests build an AppModel, set the recorder's phase by hand and
 * watch the prompter, the guided shoot, the desktop cover, the floating controls and the main
 * window. Saved takes and finished transcripts are announced by calling the callbacks directly, so
 * nothing is really recorded. The last tests cover the follow-up work on a take, where the footage
 * index builder is shared by the whole process and has to be put back after use.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <QSignalSpy>
#include <QWindow>

#include "capture/QtTestSupport.h"
#include "capture/hud/HUDController.h"
#include "capture/session/DesktopCover.h"
#include "config/Settings.h"
#include "director/DirectorModel.h"
#include "director/ShootSession.h"
#include "foundation/Files.h"
#include "library/LibraryModel.h"
#include "model/transcript/Transcript.h"
#include "prompter/PrompterModel.h"
#include "recorded/FootageIndexBuild.h"
#include "speech/TranscriptionService.h"
#include "support/FakeShootPorts.h"
#include "support/qt/AppFixture.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using Phase = RecorderModel::Phase;

class TakeReactions : public testing::AppFixture {
 protected:
  std::unique_ptr<AppModel> make() {
    auto model = std::make_unique<AppModel>(environment());
    // Counts calls in place of opening a window, so a test can tell a window shown again from a
    // new one asked for. It points at the fixture, which outlives the models made in its tests.
    model->openMainWindow = [this] { ++mainWindowOpened; };
    return model;
  }
  // Sets the phase and lets the reaction run.
  static void to(AppModel& model, Phase phase) {
    // Setting the phase does not mean that the model has handled it yet, so the wait goes on until
    // lastPhase has caught up. A failed ASSERT leaves only this helper, and the calling test
    // carries on.
    model.recorder().setPhase(phase);
    ASSERT_TRUE(testing::waitUntil([&] { return model.lastPhase() == phase; }));
  }
  // Films a shoot of one camera shot through stand-in devices.
  void filmAShoot(AppModel& model) {
    Shoot shoot;
    shoot.id = "shoot1";
    ShootShot shot;
    shot.id = "s01";
    shot.source = "camera";
    shoot.shots = {shot};
    // The shoot is saved first and the director reloaded after it, so that the director knows the
    // shoot by the time filming starts.
    shoot.save(model.director().folder());
    model.director().reload();
    model.shooting().start(shoot, Shoot::QueueOrder::shooting, std::nullopt, ports);
  }
  int mainWindowOpened = 0;
  // Handed to the shoot session as it starts. As a member of the fixture it outlasts the model
  // made in the test.
  testing::FakeShootPorts ports;
};

TEST_F(TakeReactions, ThePrompterAndTheGuidedShootFollowTheTake) {
  auto model = make();
  auto& prompter = model->prompter();
  auto& shoot = model->shooting();
  writeFileAtomically(dir / "script.md", "Line one.");
  prompter.setScript(dir / "script.md");
  prompter.setShown(true);
  filmAShoot(*model);

  to(*model, Phase::countdown(3));
  EXPECT_FALSE(prompter.isPlaying()) << "the countdown does nothing here";
  to(*model, Phase::recording());
  EXPECT_TRUE(prompter.isRecording() && prompter.isPlaying());
  EXPECT_EQ(shoot.stage(), ShootSession::Stage::recording(1));
  to(*model, Phase::paused());
  EXPECT_FALSE(prompter.isPlaying());
  to(*model, Phase::recording());
  EXPECT_TRUE(prompter.isPlaying()) << "resumed";
  EXPECT_EQ(shoot.stage(), ShootSession::Stage::recording(1)) << "a resume is not a new take";
  to(*model, Phase::saving());
  // Saving already counts as the end for the prompter: it stops here and does not wait for idle.
  EXPECT_FALSE(prompter.isRecording() || prompter.isPlaying());

  // A take that ended with nothing saved puts the guided shoot back to ready.
  to(*model, Phase::idle());
  EXPECT_EQ(shoot.stage(), ShootSession::Stage::ready());
  // One that saved a recording leaves it.
  model->recorder().setLastRecording(ProjectBundle{dir / "Take.brevn"});
  to(*model, Phase::recording());
  to(*model, Phase::idle());
  // The number is 1 again because the earlier take saved nothing. The session stays in this stage
  // because onSaved, which would move it on to review, is not called here.
  EXPECT_EQ(shoot.stage(), ShootSession::Stage::recording(1));
}

TEST_F(TakeReactions, TheDesktopCoverIsUpForTheWholeTakeWhenBothSettingsAskForIt) {
  const struct {
    const char* name;
    bool onScreen, icons;
    // Used both as a count and as a state: 1 means that the cover is on in each phase of the take,
    // and that it is shown once and hidden once.
    int shows;
  } cases[] = {
      {"both on", true, true, 1},
      {"icons off", true, false, 0},
      {"on-screen off", false, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = make();
    // Set after the model was made, so the settings have to be read when the take starts and not
    // when the model is built.
    settings->set(AppModel::kHideOnScreenKey, c.onScreen);
    settings->set(AppModel::kHideDesktopIconsKey, c.icons);
    auto& cover = model->desktopCover();
    for (const auto phase : {Phase::countdown(3), Phase::recording(), Phase::paused(), Phase::saving()}) {
      to(*model, phase);
      EXPECT_EQ(cover.isOn(), c.shows == 1);
    }
    // Four phases have passed, yet the count is at most 1: a change within the take does not put
    // the cover up a second time.
    EXPECT_EQ(cover.shows(), c.shows);
    to(*model, Phase::idle());
    EXPECT_FALSE(cover.isOn());
    EXPECT_EQ(cover.hides(), c.shows);
  }
  // Turned off during a take: the cover goes at the next change of phase.
  auto model = make();
  settings->set(AppModel::kHideOnScreenKey, true);
  settings->set(AppModel::kHideDesktopIconsKey, true);
  to(*model, Phase::recording());
  ASSERT_TRUE(model->desktopCover().isOn());
  settings->set(AppModel::kHideOnScreenKey, false);
  to(*model, Phase::paused());
  EXPECT_FALSE(model->desktopCover().isOn());
}

TEST_F(TakeReactions, TheFloatingControlsAndTheMainWindowFollowTheTake) {
  const struct {
    const char* name;
    bool hides;
    bool fullScreen;
    // Hiding needs the setting and a window that is not full screen, so only the first of the
    // three rows expects it.
    bool hiddenDuringTake;
  } cases[] = {
      {"a normal window is ordered out and comes back", true, false, true},
      {"a full-screen window stays", true, true, false},
      {"hiding switched off", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = make();
    model->setHidesWindowWhileRecording(c.hides);
    QWindow main;
    // The model knows its main window by this property, so a bare QWindow can stand in for it.
    main.setProperty(AppModel::kWindowIdentifierProperty, "main");
    main.resize(300, 200);
    c.fullScreen ? main.showFullScreen() : main.show();
    // Listens from before the first phase, so a refresh is counted whenever it comes during the
    // take.
    QSignalSpy refreshed(&model->library(), &LibraryModel::refreshed);
    to(*model, Phase::countdown(3));
    EXPECT_TRUE(model->hud().isVisible());
    EXPECT_EQ(main.isVisible(), !c.hiddenDuringTake);
    to(*model, Phase::recording());
    to(*model, Phase::saving());
    EXPECT_TRUE(model->hud().isVisible());
    to(*model, Phase::idle());
    EXPECT_FALSE(model->hud().isVisible());
    EXPECT_TRUE(main.isVisible()) << "shown again when the take is over";
    // Zero means that the existing window was brought back and no new one was asked for.
    EXPECT_EQ(mainWindowOpened, 0);
    // The refresh may have happened already, and wait sees only signals that are still to come, so
    // the count is looked at first.
    EXPECT_TRUE(refreshed.count() >= 1 || refreshed.wait(1000)) << "the library is looked at again";
  }
}

TEST_F(TakeReactions, ASavedTakeIsQueuedForTranscriptionAndJoinsTheShoot) {
  auto model = make();
  const ProjectBundle take{dir / "One.brevn"}, transcribed{dir / "Two.brevn"};
  std::filesystem::create_directories(transcribed.url);
  Transcript transcript;
  transcript.locale = "en-US";
  // The transcript lies in the folder before onSaved is called, and that is what keeps this take
  // out of the queue.
  transcript.save(transcribed.url);
  filmAShoot(*model);
  // Brings the guided shoot to its recording stage, in which a saved take can join the shot.
  to(*model, Phase::recording());
  model->recorder().onSaved(take);
  model->recorder().onSaved(transcribed);
  // The take went to the transcription service (which keeps each folder once; its
  // own tests show that), the transcribed one never did.
  auto& service = model->transcription();
  EXPECT_TRUE(service.status(take.url).has_value());
  EXPECT_FALSE(service.status(transcribed.url).has_value());
  // The first saved take joined the shot; the second came while the take was in
  // review, so it is no take of the shoot.
  const auto filmed = model->shooting().shoot();
  ASSERT_TRUE(filmed);
  ASSERT_EQ(filmed->shots[0].takes.size(), 1u);
  EXPECT_EQ(filmed->shots[0].takes[0].project, take.url.string());
  EXPECT_EQ(model->shooting().stage(), ShootSession::Stage::review(1, take.url.string()));
}

TEST_F(TakeReactions, FollowUpsOfATranscribedTakeWaitUntilNoTakeRecords) {
  auto model = make();
  std::vector<std::string> done;
  // Both follow-ups are replaced by functions that only note their names, so the order can be
  // checked and no real work starts.
  model->followUps.instantVersions = [&](AppModel&, const ProjectBundle&) { done.push_back("versions"); };
  model->followUps.indexTake = [&](const ProjectBundle&) { done.push_back("brain"); };
  // The phase has to be recording before the transcript arrives, or the follow-ups would be free
  // to start at once.
  model->recorder().setPhase(Phase::recording());
  model->transcription().onFinished(ProjectBundle{dir / "Take.brevn"}, Transcript{});
  // The condition never holds, so the event loop simply runs for 1.5 seconds, in which follow-ups
  // that ignored the recording could show themselves.
  testing::waitUntil([] { return false; }, 1500ms);
  EXPECT_TRUE(done.empty()) << "a take is recording";
  model->recorder().setPhase(Phase::idle());
  ASSERT_TRUE(testing::waitUntil([&] { return done.size() == 2; }, 3s));
  // The order counts as well: the versions are made before the take is indexed.
  EXPECT_EQ(done, (std::vector<std::string>{"versions", "brain"}));
}

// A take saved with its live transcript is never queued, and is followed up all the
// same: its instant versions and the brain's indexing start once no take records.
TEST_F(TakeReactions, ATakeTranscribedLiveIsFollowedUpLikeOneTheQueueTranscribed) {
  auto model = make();
  std::vector<std::string> done;
  model->followUps.instantVersions = [&](AppModel&, const ProjectBundle&) { done.push_back("versions"); };
  model->followUps.indexTake = [&](const ProjectBundle&) { done.push_back("brain"); };
  const ProjectBundle live{dir / "Live.brevn"};
  std::filesystem::create_directories(live.url);
  Transcript transcript;
  transcript.locale = "en-US";
  transcript.save(live.url);
  // No take records at this point, so the follow-ups have nothing to wait for.
  model->recorder().onSaved(live);
  ASSERT_TRUE(testing::waitUntil([&] { return done.size() == 2; }, 3s));
  EXPECT_EQ(done, (std::vector<std::string>{"versions", "brain"}));
  EXPECT_FALSE(model->transcription().status(live.url).has_value()) << "never queued";
}

TEST_F(TakeReactions, OnlyAnOldOrMissingFootageIndexIsBuiltAgain) {
  std::atomic<int> built{0};
  // The builder refers to this test's counter but belongs to an object shared by the process, so
  // it has to be replaced before the test returns.
  FootageIndexBuilds::shared().setBuilder([&](const ProjectBundle&, std::stop_token) {
    ++built;
    return FootageIndex{};
  });
  // Only a readable file of version 2 is kept. A missing file, version 1 and text that is not JSON
  // each cost one build.
  const struct {
    const char* name;
    std::optional<std::string> file;
    int builds;
  } cases[] = {
      {"none", std::nullopt, 1},
      {"version 1", R"({"version":1,"frames":[]})", 1},
      {"version 2", R"({"version":2,"frames":[]})", 0},
      {"unreadable", "not json", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProjectBundle take{dir / (std::string(c.name) + ".brevn")};
    std::filesystem::create_directories(take.url);
    if (c.file) writeFileAtomically(take.url / "footage-index.json", *c.file);
    // Back to zero, so that each row counts only its own build.
    built = 0;
    AppModel::indexFootageIfNeeded(take);
    // Read with no wait, which holds only because the call above returns after its build has run.
    EXPECT_EQ(built.load(), c.builds);
  }
  FootageIndexBuilds::shared().setBuilder({});
}

// A footage index still building as the program quits stops and is waited for: it
// would otherwise run on into the exit, among the statics being torn down.
TEST_F(TakeReactions, AFootageIndexUnderWayStopsAsTheModelGoes) {
  // Written by the build and read by the test, which may be on different threads, hence the
  // atomics.
  std::atomic<bool> started{false}, stopped{false}, finished{false};
  FootageIndexBuilds::shared().setBuilder([&](const ProjectBundle&, std::stop_token stop) {
    started = true;
    // The time limit ends the build even if no stop is asked for, so a failure shows as a failed
    // check and not as a hang.
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!stop.stop_requested() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    // Tells the two ways out of the loop apart: a stop that was asked for, or the time limit.
    stopped = stop.stop_requested();
    finished = true;
    return FootageIndex{};
  });
  auto model = make();
  const ProjectBundle take{dir / "Take.brevn"};
  std::filesystem::create_directories(take.url);
  model->takeTranscribed(take);
  ASSERT_TRUE(testing::waitUntil([&] { return started.load(); }, 10s));
  // Destroying the model has to ask for the stop and then wait for the build, so finished must
  // already be true on the next line.
  model.reset();
  EXPECT_TRUE(finished.load()) << "the build outlived the model";
  EXPECT_TRUE(stopped.load());
  // Matters only when the check above has failed: the build uses this test's variables by
  // reference, so the test must not return while it still runs.
  ASSERT_TRUE(testing::waitUntil([&] { return finished.load(); }, 30s));
  FootageIndexBuilds::shared().setBuilder({});
}

}  // namespace
}  // namespace brevanto
