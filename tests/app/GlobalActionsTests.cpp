/*
 * Drives a real AppModel through the ways a user reaches it from outside the recorder's own
 * window: global shortcuts, the prompter's button, the camera bubble and the windows on screen.
 * Each test makes its model with make(), acts on it, then reads the recorder's phase or the
 * bubble's state. FakeShortcuts stands in for the registrar, so releasing a key runs the model's
 * handler directly. Some effects show at once and others on later turns of the event loop; the
 * latter are waited for with waitUntil or settle before they are checked.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include "app/FakeShortcuts.h"
#include "capture/QtTestSupport.h"
#include "capture/bubble/AreaSelector.h"
#include "capture/bubble/CameraBubbleController.h"
#include "capture/camera/CameraHub.h"
#include "foundation/Files.h"
#include "prompter/PrompterModel.h"
#include "support/qt/AppFixture.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using Kind = RecorderModel::Phase::Kind;
using Phase = RecorderModel::Phase;

// The model with a registrar of its own and a camera to choose.
class GlobalActions : public testing::AppFixture {
 protected:
  // The two formats, 720 and 1080 rows, let the bubble test tell from the feed's height which
  // preset was applied.
  void SetUp() override {
    AppFixture::SetUp();
    cameras.add({"cam-1", "Desk Camera", {syntheticFormat(1280, 720), syntheticFormat(1920, 1080)}});
  }
  // Builds a new model over the fixture's shared environment, so a second call sees what the first
  // one saved. FakeShortcuts keeps one handler for a name, so a later model's registration
  // replaces an earlier one's. The countdown is switched on here; tests that want a take without
  // it switch it off themselves.
  std::unique_ptr<AppModel> make() {
    auto env = environment();
    env.shortcuts = &shortcuts;
    auto model = std::make_unique<AppModel>(env);
    waitForSources(*model);
    model->recorder().setCountdownEnabled(true);
    model->openMainWindow = [this] { ++mainWindowOpened; };
    return model;
  }
  // Runs the event loop a little (reactions and observations run on later turns).
  static void settle(std::chrono::milliseconds time = 30ms) {
    // The condition is never true, so this waits the full time and drops the result. It is for
    // showing that nothing happened; for something expected, waitUntil with a real condition ends
    // sooner and reports failure.
    testing::waitUntil([] { return false; }, time);
  }

  // Models hold a pointer to this registrar, so they must not outlive the fixture; each test keeps
  // its model in a local variable.
  testing::FakeShortcuts shortcuts;
  int mainWindowOpened = 0;
};

// One toggle has a different meaning in each phase: start, cancel, nothing or stop. The steps
// build on each other, so the order matters: the onboarding and the screen access are each refused
// in turn before a start can work.
TEST_F(GlobalActions, ToggleRecordingFollowsThePhase) {
  auto model = make();
  auto& recorder = model->recorder();
  // Not ready to record: the main window instead.
  model->toggleRecording();
  EXPECT_EQ(recorder.phase(), Phase::idle());
  EXPECT_EQ(mainWindowOpened, 1) << "onboarding is not done";
  model->setHasCompletedOnboarding(true);
  screen.granted = false;
  model->permissions().refresh();
  model->toggleRecording();
  EXPECT_EQ(recorder.phase(), Phase::idle());
  EXPECT_EQ(mainWindowOpened, 2) << "no screen access";

  // The permission is read again only through refresh(), so changing screen.granted alone would
  // not be enough for the next toggle.
  screen.granted = true;
  model->permissions().refresh();
  recorder.setCaptureMicrophone(false);
  model->toggleRecording();
  EXPECT_EQ(recorder.phase(), Phase::countdown(3));
  // During the countdown it cancels: no take starts.
  model->toggleRecording();
  // Cancelling passes through saving and reaches idle later, which is why the next toggle can be
  // tried in the saving phase before the wait.
  EXPECT_EQ(recorder.phase(), Phase::saving());
  model->toggleRecording();  // saving: nothing
  EXPECT_EQ(recorder.phase(), Phase::saving());
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase().isIdle(); }));
  // Reaching idle does not yet show that the countdown is dead. Running the event loop for 1.2
  // seconds more gives a leftover timer the chance to start a take.
  settle(1200ms);
  EXPECT_EQ(recorder.phase(), Phase::idle()) << "the cancelled countdown started nothing";

  recorder.setCountdownEnabled(false);
  model->toggleRecording();
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase() == Phase::recording(); }));
  // The microphone was switched off before the cancelled countdown, and the setting must still
  // hold for this later take.
  EXPECT_FALSE(stream->audio.contains(ScreenStream::OutputType::microphone)) << "the microphone is off in the recorder";
  model->toggleRecording();
  EXPECT_EQ(recorder.phase(), Phase::saving());
}

// release() does nothing when no handler is registered, so the idle checks alone would pass even
// without a registration. The later steps, where the same three names do act, show that the
// handlers are there.
TEST_F(GlobalActions, ShortcutsActOnlyInThePhasesTheyBelongTo) {
  auto model = make();
  model->setHasCompletedOnboarding(true);
  auto& recorder = model->recorder();
  recorder.setCountdownEnabled(false);
  // Idle: pause and markers do nothing.
  shortcuts.release(ShortcutName::togglePause);
  shortcuts.release(ShortcutName::addMarker);
  EXPECT_EQ(recorder.phase(), Phase::idle());
  EXPECT_EQ(recorder.markerCount(), 0);

  shortcuts.release(ShortcutName::toggleRecording);
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase() == Phase::recording(); }));
  // Handlers run inside release(), so the phase can be compared right after a pause. Of the two
  // marker keys, the first falls in the recording phase and counts, the second falls in the pause
  // and does not, which leaves a count of 1.
  shortcuts.release(ShortcutName::addMarker);
  shortcuts.release(ShortcutName::togglePause);
  EXPECT_EQ(recorder.phase(), Phase::paused());
  shortcuts.release(ShortcutName::addMarker);  // paused: ignored by the recorder
  shortcuts.release(ShortcutName::togglePause);
  EXPECT_EQ(recorder.phase(), Phase::recording());
  EXPECT_EQ(recorder.markerCount(), 1);
  EXPECT_FALSE(recorder.session().clock().timebase().pausedAt.has_value()) << "paused and resumed";
  shortcuts.release(ShortcutName::toggleRecording);
  EXPECT_EQ(recorder.phase(), Phase::saving());

  // During a countdown, pause does nothing.
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase().isIdle(); }));
  recorder.setCountdownEnabled(true);
  shortcuts.release(ShortcutName::toggleRecording);
  shortcuts.release(ShortcutName::togglePause);
  EXPECT_EQ(recorder.phase(), Phase::countdown(3));
  // Ends the countdown and waits for idle, so the model is not destroyed with a take still on its
  // way.
  recorder.stop();
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase().isIdle(); }));
}

TEST_F(GlobalActions, SelectingAnAreaSetsTheTargetAndRecordsWhenAsked) {
  auto model = make();
  model->setHasCompletedOnboarding(true);
  auto& recorder = model->recorder();
  recorder.setCountdownEnabled(false);
  const CaptureTarget area{CaptureTarget::Area{7, {10, 20, 640, 360}}};
  std::optional<AreaSelection> answer;
  int picks = 0;
  // Replaces the picker on screen with one that answers from a variable. It captures answer by
  // reference, so each pick takes the value set just before it, and an empty optional plays the
  // cancelled selection.
  model->areaSelection().picker = [&]() -> QCoro::Task<std::optional<AreaSelection>> {
    ++picks;
    co_return answer;
  };
  // Waits first for the picker to be called, then a little longer for its answer to be applied,
  // since that can happen on a later turn. The ASSERT leaves only this lambda, not the test; the
  // checks after each call still run.
  const auto pick = [&] {
    const int before = picks;
    shortcuts.release(ShortcutName::selectArea);
    ASSERT_TRUE(testing::waitUntil([&] { return picks > before; }));
    settle();
  };
  pick();  // cancelled
  EXPECT_EQ(recorder.target(), std::nullopt);
  answer = AreaSelection{area, false};
  pick();
  EXPECT_EQ(recorder.target(), area);
  EXPECT_EQ(recorder.phase(), Phase::idle()) << "only the target changed";
  // The second field asks for a recording to follow the selection. With false, above, the target
  // changed and the phase stayed idle; with true a take must begin.
  answer = AreaSelection{CaptureTarget{CaptureTarget::Display{1}}, true};
  pick();
  EXPECT_FALSE(recorder.phase().isIdle());
  // Not while a take runs.
  shortcuts.release(ShortcutName::selectArea);
  // A picker call might come late, so the loop runs before the count is read. It is still 3: one
  // for each pick() and none for the key released during the take.
  settle();
  EXPECT_EQ(picks, 3);
}

// The prompter's button never stops a take: it starts, skips the countdown, pauses and resumes.
// The stop therefore comes from the recorder itself, and while it saves the prompter already tells
// idle although the button does nothing.
TEST_F(GlobalActions, ThePrompterPausesInsteadOfStoppingAndEndsACountdownAtOnce) {
  auto model = make();
  model->setHasCompletedOnboarding(true);
  auto& recorder = model->recorder();
  auto& prompter = model->prompter();
  using State = PrompterModel::RecordingState;
  EXPECT_EQ(prompter.recordingState(), State::idle);
  prompter.recordingButton();  // idle: starts
  EXPECT_EQ(recorder.phase(), Phase::countdown(3));
  EXPECT_EQ(prompter.recordingState(), State::starting);
  prompter.recordingButton();  // the countdown ends at once and the take starts
  ASSERT_TRUE(testing::waitUntil([&] { return recorder.phase() == Phase::recording(); }));
  EXPECT_EQ(prompter.recordingState(), State::recording);
  prompter.recordingButton();
  EXPECT_EQ(recorder.phase(), Phase::paused());
  EXPECT_EQ(prompter.recordingState(), State::paused);
  prompter.recordingButton();
  EXPECT_EQ(recorder.phase(), Phase::recording());
  prompter.onMarker(std::string("intro"));
  EXPECT_EQ(recorder.markerCount(), 1);
  recorder.stop();
  prompter.recordingButton();  // saving: nothing
  EXPECT_EQ(recorder.phase(), Phase::saving());
  EXPECT_EQ(prompter.recordingState(), State::idle);

  // The script a take stores: only while the prompter is shown.
  writeFileAtomically(dir / "script.md", "Hello there.");
  // Setting a script is not enough for the recorder to get it. Both the script and the listener
  // are absent until the prompter is shown, so a hidden prompter leaves no trace in a take.
  prompter.setScript(dir / "script.md");
  EXPECT_EQ(recorder.prompterScript(), std::nullopt);
  EXPECT_EQ(recorder.prompterListener(), nullptr);
  prompter.setShown(true);
  EXPECT_EQ(recorder.prompterScript(), "Hello there.");
  EXPECT_NE(recorder.prompterListener(), nullptr);
  EXPECT_TRUE(prompter.isRecording());
}

TEST_F(GlobalActions, TheBubbleIsWantedByItsRules) {
  auto model = make();
  auto& recorder = model->recorder();
  // Puts every input of the rule back to a state in which the bubble is wanted. All cases share
  // one model, so without this a change made by one case would leak into the next.
  const auto ready = [&] {
    recorder.setCameraID("cam-1");
    screen.granted = true;
    model->permissions().refresh();
    model->setHasCompletedOnboarding(true);
    model->setRecorderSetupOpen(true);
    model->setRecorderStaged(false);
    model->setMainWindowVisible(true);
    model->setEditorFocused(false);
    recorder.setPhase(Phase::idle());
  };
  // While idle, the bubble needs a camera, onboarding, screen access, a visible main window, no
  // focused editor, and a recorder that is set up or staged. A take under way overrides the
  // window, editor and setup conditions, but not the camera: paused with no camera gives false.
  // Phases are set directly, so no real take runs.
  const struct {
    const char* name;
    std::function<void()> change;
    bool wanted;
  } cases[] = {
      {"set up, main window up, no editor", [] {}, true},
      {"staged instead of set up", [&] { model->setRecorderSetupOpen(false), model->setRecorderStaged(true); }, true},
      {"neither set up nor staged", [&] { model->setRecorderSetupOpen(false); }, false},
      {"no camera chosen", [&] { recorder.setCameraID(std::nullopt); }, false},
      {"onboarding not done", [&] { model->setHasCompletedOnboarding(false); }, false},
      {"no screen access", [&] { screen.granted = false, model->permissions().refresh(); }, false},
      {"main window hidden", [&] { model->setMainWindowVisible(false); }, false},
      {"an editor has the focus", [&] { model->setEditorFocused(true); }, false},
      {"a take under way, window hidden",
       [&] { model->setMainWindowVisible(false), recorder.setPhase(Phase::recording()); }, true},
      {"saving, editor focused", [&] { model->setEditorFocused(true), recorder.setPhase(Phase::saving()); }, true},
      {"counting down, not set up", [&] { model->setRecorderSetupOpen(false), recorder.setPhase(Phase::countdown(2)); },
       true},
      {"a take but no camera", [&] { recorder.setCameraID(std::nullopt), recorder.setPhase(Phase::paused()); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ready();
    c.change();
    EXPECT_EQ(model->shouldShowBubble(), c.wanted);
  }
}

TEST_F(GlobalActions, BubbleUpdatesRunOneAtATimeAndChangesDuringOneCauseOneMore) {
  auto model = make();
  auto& recorder = model->recorder();
  // Making the model can already cause an update; it has to end first, or it would mix with those
  // caused below.
  ASSERT_TRUE(testing::waitUntil([&] { return !model->bubbleUpdating(); }));
  model->setHasCompletedOnboarding(true);
  model->setRecorderSetupOpen(true);
  model->setMainWindowVisible(true);
  recorder.setPreset(RecordingPreset::compact);
  recorder.setCameraID("cam-1");
  ASSERT_TRUE(testing::waitUntil([&] { return model->bubble().isShowing() && !model->bubbleUpdating(); }, 10s));
  ASSERT_TRUE(model->camera().feed());
  EXPECT_EQ(model->camera().feed()->maxHeight(), 720) << "compact";
  EXPECT_TRUE(testing::waitUntil([&] { return model->bubble().renderer()->framesReceived() > 0; }));

  // Switching to high while the bubble is up asks for a 1080-row feed; changes while
  // that update runs give exactly one more.
  const int before = model->bubbleUpdates();
  recorder.setPreset(RecordingPreset::high);
  // The update must be seen running before the changes are made. Changes made earlier would be
  // taken up by this same update and the count would be one short.
  ASSERT_TRUE(testing::waitUntil([&] { return model->bubbleUpdating(); }));
  // Five changes while it runs.
  model->setRecorderStaged(true);
  recorder.setPreset(RecordingPreset::master);
  model->setRecorderSetupOpen(false);
  model->setMainWindowVisible(false);
  model->setMainWindowVisible(true);
  ASSERT_TRUE(testing::waitUntil([&] { return !model->bubbleUpdating(); }, 10s));
  // One update comes from the switch to high and one from the five later changes together. The
  // bubble stays wanted at the end of them, since staged replaces set up and the main window is
  // visible again, so the feed stays open for the height check.
  EXPECT_EQ(model->bubbleUpdates(), before + 2);
  EXPECT_EQ(model->camera().feed()->maxHeight(), 1080);

  // An editor taking the focus while idle hides it and lets the camera go.
  model->setEditorFocused(true);
  ASSERT_TRUE(testing::waitUntil([&] { return !model->bubble().isShowing() && !model->bubbleUpdating(); }, 10s));
  EXPECT_FALSE(model->camera().feed());
}

TEST_F(GlobalActions, DraggingTheBubbleToACornerSavesTheLookAndAlwaysTells) {
  auto model = make();
  // Counts the signals: the second drop on the same corner changes nothing in the look, yet must
  // be told as well, which gives 2.
  QSignalSpy told(model.get(), &AppModel::bubbleLookChanged);
  model->bubble().onCornerChange(BubbleCorner::topLeft);
  model->bubble().onCornerChange(BubbleCorner::topLeft);
  EXPECT_EQ(told.count(), 2);
  EXPECT_EQ(model->bubbleLook().corner, BubbleCorner::topLeft);
  // A fresh model reads the look from the shared settings, which shows what was stored. After
  // persisting is switched off, the first model has bottomLeft while a new one still reads
  // topLeft.
  EXPECT_EQ(make()->bubbleLook().corner, BubbleCorner::topLeft) << "saved";
  model->setPersistsBubbleLook(false);
  model->bubble().onCornerChange(BubbleCorner::bottomLeft);
  EXPECT_EQ(make()->bubbleLook().corner, BubbleCorner::topLeft) << "not saved while persisting is off";
  EXPECT_EQ(model->recorder().currentBubbleLook(), model->bubbleLook());
}

TEST_F(GlobalActions, TheKeyWindowAndMinimisingTellWhatIsOnScreen) {
  auto model = make();
  // The model tells windows apart by the identifier property, not by type or title. The windows
  // are declared after the model and so are destroyed before it.
  QWindow main, editor, other;
  main.setProperty(AppModel::kWindowIdentifierProperty, "main");
  editor.setProperty(AppModel::kWindowIdentifierProperty, "editor");
  other.setProperty(AppModel::kWindowIdentifierProperty, "library");
  for (QWindow* w : {&main, &editor, &other}) {
    w->resize(200, 100);
    w->show();
  }
  EXPECT_EQ(model->mainWindow(), &main);
  model->setMainWindowVisible(true);
  // Activation is a request to the window system, so the focus has to be waited for before the
  // model's view of it is read.
  const auto activate = [](QWindow& w) {
    w.requestActivate();
    return testing::waitUntil([&] { return QGuiApplication::focusWindow() == &w; });
  };
  ASSERT_TRUE(activate(editor));
  EXPECT_TRUE(model->editorFocused());
  ASSERT_TRUE(activate(other));
  EXPECT_TRUE(model->editorFocused()) << "another window leaves it as it was";
  ASSERT_TRUE(activate(main));
  EXPECT_FALSE(model->editorFocused());

  // Nothing calls setMainWindowVisible here; the model must notice the window's own change of
  // state, in both directions.
  main.showMinimized();
  EXPECT_TRUE(testing::waitUntil([&] { return !model->mainWindowVisible(); }));
  main.showNormal();
  EXPECT_TRUE(testing::waitUntil([&] { return model->mainWindowVisible(); }));
  // showMainWindow brings the existing window back instead of opening another.
  main.hide();
  // The count of 0 shows that the openMainWindow callback, which is for when there is no window
  // yet, was not used.
  model->showMainWindow();
  EXPECT_TRUE(main.isVisible());
  EXPECT_EQ(mainWindowOpened, 0);
}

}  // namespace
}  // namespace brevanto
