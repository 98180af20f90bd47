// The editor window's keys on a real window with the program's key map: every row
// of the key handler, the guards that keep keys for text fields and panels, every
// help text that names a key, the automatic camera cut with its banner, the side
// panel's usual-cut offer and the window's title and toolbar icons.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>
#include <QVariantAnimation>

#include <qcoro/qcorotimer.h>

#include "app/KeyMap.h"
#include "assistant/ToolRegistry.h"
#include "design/Symbols.h"
#include "design/Transitions.h"
#include "editor/CleanupRows.h"
#include "editor/CutBanners.h"
#include "editor/EditorEnvironment.h"
#include "editor/EditorModel.h"
#include "editor/EditorView.h"
#include "editor/PlayerSurface.h"
#include "editor/RecipeRunner.h"
#include "editor/ToolbarIcon.h"
#include "editor/TranscriptPanel.h"
#include "editor/TranscriptTextView.h"
#include "editor/exportsheet/ExportSheet.h"
#include "editor/timeline/TimelineView.h"
#include "editor/toolstrip/EditToolStrip.h"
#include "editor/toolstrip/ToolButtons.h"
#include "library/ProjectSummary.h"
#include "memory/MemoryStore.h"
#include "player/PlayerFixtures.h"
#include "support/ScratchFolder.h"
#include "support/Timelines.h"
#include "support/Words.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::waitUntil;
using Reply = EditorCommands::Reply;

// The key map's combinations, as the program hands them to its editor windows.
QList<QKeySequence> programKeys(std::string_view command) {
  // One sequence for each combination, in the key map's order, because a command may have several
  // keys. The function itself is handed over as the window's key lookup, so these tests run on the
  // program's real bindings.
  QList<QKeySequence> keys;
  for (const QKeyCombination combination : allKeysFor(command)) keys.append(QKeySequence(combination));
  return keys;
}

// The start is anchored in output time, so it counts along the edited timeline and not along the
// recording.
TrackItem card(std::string id, double startMs, double durationMs) {
  TrackItem i;
  i.id = std::move(id);
  i.kind = TrackItem::Kind::composition;
  i.anchor = Anchor::output(startMs);
  i.durationMs = durationMs;
  i.box = Box{0.5, 0.5, 0.5, 0.5};
  return i;
}

// The assistant's two camera tools as the window meets them: each call noted with
// its arguments and who made it; the cut answers `answer`.
struct FakeCameraTools {
  struct Call {
    std::string name;
    Json arguments;
    ToolCallContext call;
  };
  // Grows with each call from whichever window uses the registry; a test that counts calls empties
  // it before it opens the next window.
  std::vector<Call> calls;
  // Read when the tool runs, not when the registry is built, so a test can change it between two
  // windows.
  Json answer = Json{{"cuts", 5}};
  // Checked after the call has been noted, so a failing call still counts as made.
  bool fails = false;

  ToolRegistry::Families families() {
    // These lambdas hold `this`, so the FakeCameraTools must outlive the registry built from it.
    // The tests declare it first for that reason.
    return {{"multicamTools", [this](ToolRegistry&) {
               std::vector<AgentTool> tools;
               for (const char* name : {"multicam_autocut", "clear_angles"}) {
                 AgentTool tool;
                 tool.name = name;
                 tool.title = name;
                 tool.description = "Camera angles.";
                 // One list serves both tools and covers what either is sent: project, preset and
                 // match_colors for the cut, project and colours for clearing the angles.
                 tool.properties = {{"project", {{"type", "string"}}},
                                    {"preset", {{"type", "string"}}},
                                    {"match_colors", {{"type", "boolean"}}},
                                    {"colours", {{"type", "boolean"}}}};
                 // The name is copied into the closure as a string of its own, and the parameters
                 // are taken by value, so the coroutine's frame holds copies that do not depend on
                 // the caller. `this` and `name` live in the closure, which the tool keeps.
                 tool.run = [this, name = std::string(name)](Json arguments,
                                                             ToolCallContext call) -> QCoro::Task<ToolValue> {
                   calls.push_back({name, arguments, call});
                   if (fails) throw ToolError("No cameras.");
                   Json value = name == "multicam_autocut" ? answer : Json{{"cleared", true}};
                   co_return value;
                 };
                 tools.push_back(std::move(tool));
               }
               return tools;
             }}};
  }
};

// The recorded take is made once for the suite, as it is only ever copied from. Each test has its
// own folder, memory and list of runs, so nothing it changes reaches the next one.
class EditorKeysTest : public ::testing::Test {
 protected:
  // The application is created before the take, so that whatever Qt work follows finds one
  // running.
  static void SetUpTestSuite() {
    testing::ensureOffscreenApplication();
    take_ = new testing::ScratchFolder;
    testing::makeCountingTake(take_->path());
  }
  static void TearDownTestSuite() { delete take_; }

  // A copy of the 3 s take at 30 frames a second; `change` edits its manifest.
  fs::path project(const std::function<void(Manifest&)>& change = {}, const std::string& name = "Counting.brevn") {
    // A test that makes several projects must give each a different name: fs::copy has no
    // overwrite option here and throws when a file is already there.
    const fs::path url = folder.path() / name;
    fs::copy(take_->path() / "Counting.brevn", url, fs::copy_options::recursive);
    if (change) {
      // Loaded from the copy and written back to it, which leaves the shared take unchanged for
      // later tests.
      Manifest manifest = Manifest::load(url);
      change(manifest);
      manifest.write(url);
    }
    return url;
  }

  static void twoCameras(Manifest& manifest) {
    // The main camera is listed second: the keys number the main one first.
    Manifest::CameraInfo side, face;
    side.file = "side.mov";
    side.name = "Side";
    face.file = "camera.mov";
    face.name = "Face";
    face.isMain = true;
    manifest.cameras = std::vector<Manifest::CameraInfo>{side, face};
  }

  // Three words; with `loose`, a filler and a long pause as well.
  static void writeTranscript(const fs::path& url, bool loose = false) {
    Transcript transcript;
    transcript.locale = "en";
    // The gaps between these words are 300 ms each. In the loose variant "um" ends at 900 and
    // "two" starts at 2000, which leaves a pause of 1100 ms to be found.
    transcript.words = {testing::word("one", 200, 600), testing::word("two", 900, 1300),
                        testing::word("three", 1600, 2100)};
    if (loose)
      transcript.words = {testing::word("one", 200, 600), testing::word("um", 700, 900),
                          testing::word("two", 2000, 2400)};
    // Saved into the bundle, so it has to be written before open() for the window to load it.
    transcript.save(url);
  }

  // Returns a window that is ready for keys: shown, active and with its plan built. The checks are
  // EXPECT and not ASSERT because ASSERT returns without a value, which a function with a result
  // cannot do. The caller owns the window and lets it go before the fixture, whose memory it
  // points to.
  std::unique_ptr<EditorView> open(const fs::path& url, ToolRegistry* tools = nullptr) {
    EditorModel::Environment model;
    model.player = Player::Environment{std::make_shared<ManualTimeSource>(), false};
    EditorView::Environment environment;
    environment.keys = programKeys;
    environment.tools = tools;
    environment.memory = &memory;
    // Asks the fixture anew at each lookup, so the entry's summary reflects what the memory holds
    // at that moment.
    environment.recipes.usualCut = [this]() -> std::optional<RecipeEntry> { return usualCut(); };
    auto window = std::make_unique<EditorView>(std::make_unique<EditorModel>(ProjectBundle{url}, model), environment);
    window->resize(1180, 760);
    window->show();
    window->activateWindow();
    // press() sends keys to QApplication::focusWidget(), which is null as long as none of the
    // program's windows is active.
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // The plan appears some time after the window is made. Commands sent before the edit is there
    // would be ignored.
    EXPECT_TRUE(waitUntil([&] { return window->model().plan() != nullptr; }));
    return window;
  }

  // Goes to the widget with the focus and not to the window, so the key takes its real route: a
  // focused field or panel may take it, and only what it leaves reaches the window. Something must
  // have the focus.
  static void press(int key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
  }
  // A key held down: the presses the desktop repeats.
  static void repeat(int key, Qt::KeyboardModifiers modifiers, int times) {
    for (int i = 0; i < times; ++i) {
      // The last argument marks the event as an automatic repeat. No release is sent in between,
      // just as when a key is held down.
      QKeyEvent event(QEvent::KeyPress, key, modifiers, QString(), true);
      QApplication::sendEvent(QApplication::focusWidget(), &event);
    }
  }

  // The usual cut as the window is handed it: its summary follows the memory, and
  // each run is noted with its project.
  RecipeEntry usualCut() {
    // The summary always starts with "Clean up", whether or not a clean-up is remembered. With a
    // caption style and an export preset it becomes "Clean up, Classic captions, export", the text
    // that the banner test expects.
    const auto& learned = memory.memory().preferences;
    QString summary = QStringLiteral("Clean up");
    if (learned.captions) summary += QStringLiteral(", Classic captions");
    if (learned.exportPreset) summary += QStringLiteral(", export");
    RecipeEntry entry{"usual", "My usual cut", summary.toStdString(), {"clean_up", "multicam_autocut"}, {}};
    // The closure holds the fixture's `this`, so it must not run after the test has ended. It
    // never suspends: once started it notes the project, reports steps 0 and 1 by their place in
    // the list above, and returns.
    entry.run = [this](fs::path project, std::function<void(int)> stepStarted,
                       std::stop_token) -> QCoro::Task<RecipeStepsOutcome> {
      usualRuns.push_back(project);
      stepStarted(0);
      stepStarted(1);
      co_return RecipeStepsOutcome{{{"clean_up", true, "Cleaned."}, {"multicam_autocut", true, "One camera."}}, {}, ""};
    };
    return entry;
  }

  // A pointer, so that the folder is created in SetUpTestSuite, after the application, and removed
  // in TearDownTestSuite instead of at program exit.
  static inline testing::ScratchFolder* take_ = nullptr;
  testing::ScratchFolder folder;
  // Shared by all windows a test opens, which is how something learned in one can be seen in the
  // next.
  MemoryStore memory;
  // One entry for each run, so comparing it with a single path proves both the project and that it
  // ran once.
  std::vector<fs::path> usualRuns;
};

TEST_F(EditorKeysTest, TheArrowsStepAFrameOrASecondClampedAtBothEndsAndRepeat) {
  struct Case {
    const char* name;
    std::function<void(Manifest&)> manifest;
    double frame;
  } cases[] = {
      {"30 fps", {}, 1000.0 / 30},
      {"24 fps", [](Manifest& m) { m.framesPerSecond = 24; }, 1000.0 / 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's name becomes the file name, which keeps the two projects apart in the one folder.
    auto window = open(project(c.manifest, std::string(c.name) + ".brevn"));
    EditorModel& model = window->model();
    window->timelineView()->setFocus();
    press(Qt::Key_Right);
    EXPECT_NEAR(model.currentTimeMs(), c.frame, 1e-9);
    // One press and four repeats make five frames: 166.67 ms at 30 frames a second, 208.33 ms at
    // 24.
    repeat(Qt::Key_Right, {}, 4);
    EXPECT_NEAR(model.currentTimeMs(), 5 * c.frame, 1e-9) << "one frame per repeat";
    repeat(Qt::Key_Right, Qt::ShiftModifier, 2);
    EXPECT_NEAR(model.currentTimeMs(), 5 * c.frame + 2000, 1e-9) << "a second per repeat with Shift";
    // At 30 frames a second the playhead is at 2166.67 ms, and three more seconds would be 5166.67
    // in a take of 3 s. It has to stop at the duration exactly, hence the comparison without a
    // tolerance.
    repeat(Qt::Key_Right, Qt::ShiftModifier, 3);
    EXPECT_DOUBLE_EQ(model.currentTimeMs(), model.durationMs()) << "clamped at the end";
    press(Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_NEAR(model.currentTimeMs(), model.durationMs() - 1000, 1e-9);
    // Five seconds back from about 2000 ms would be negative. Control is held as well, to show
    // that it changes nothing about the step.
    repeat(Qt::Key_Left, Qt::ShiftModifier | Qt::ControlModifier, 5);
    EXPECT_EQ(model.currentTimeMs(), 0) << "clamped at the start; other modifiers are disregarded";
    EXPECT_TRUE(window->undoStack().count() == 0) << "stepping makes no undo step";
  }
  // The fallback is 60 frames a second, not the 30 of the take, so this cannot pass on a value
  // left over from a manifest.
  EXPECT_DOUBLE_EQ(EditorCommands::frameMs(std::nullopt), 1000.0 / 60) << "without a manifest";
}

TEST_F(EditorKeysTest, EveryRowOfTheKeyTableDoesWhatItSaysWithItsUndoName) {
  auto window = open(project());
  EditorModel& model = window->model();
  EditorWindowState& state = window->state();
  QUndoStack& undo = window->undoStack();
  // The cards lie at 0 to 1000, 1200 to 1800 and 2000 to 2500 ms on one overlay track. Adding them
  // is itself an undo step, so later checks compare with a saved index or a step's name, not with
  // zero.
  model.edit("Cards", &undo, [](EditDocument& d) {
    d.timeline.tracks.push_back(
        testing::track("t", Track::Kind::overlay, {card("a", 0, 1000), card("b", 1200, 600), card("c", 2000, 500)}));
  });
  // Collects ids over all tracks, so a check does not depend on which track holds a card or in
  // what order.
  const auto items = [&] {
    std::set<std::string> ids;
    for (const auto& track : model.document()->timeline.tracks)
      for (const auto& item : track.items) ids.insert(item.id);
    return ids;
  };
  // The window itself has the focus, as after a click on the player.
  QTest::mouseClick(window->playerSurface(), Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_EQ(QApplication::focusWidget(), window.get());

  SCOPED_TRACE("space");
  // The first press starts playback and the second stops it, which leaves the playhead for the
  // seeks below.
  press(Qt::Key_Space);
  EXPECT_TRUE(model.isPlaying());
  press(Qt::Key_Space);
  EXPECT_FALSE(model.isPlaying());

  // Delete: items first (Alt ripples), then the segment, then the zoom.
  state.setSelectedItems({"a", "b"});
  // Items and a segment are selected together on purpose: only then does the order of precedence
  // show.
  state.setSelectedSegment("s1");
  press(Qt::Key_Delete, Qt::AltModifier);
  EXPECT_EQ(undo.undoText(), "Ripple Delete");
  EXPECT_EQ(items(), (std::set<std::string>{"c"})) << "both in one step";
  EXPECT_TRUE(state.selectedItems().empty());
  EXPECT_EQ(state.selectedSegment(), "s1") << "the segment stays while items were deleted";
  state.setSelectedItems({"c"});
  press(Qt::Key_Backspace);
  EXPECT_EQ(undo.undoText(), "Delete");
  EXPECT_TRUE(items().empty());

  // m, s and z at the playhead.
  model.seek(1500);
  press(Qt::Key_M);
  EXPECT_EQ(undo.undoText(), "Add Marker");
  ASSERT_EQ(model.document()->timeline.markers.size(), 1u);
  // The index counts the steps applied, so it grows by one for a real change and stays put when a
  // command is refused.
  const int beforeSplit = undo.index();
  // The playhead at 1500 lies inside the only segment and halves it. The second press finds the
  // playhead on the edge between the halves, where there is nothing left to split.
  press(Qt::Key_S);
  EXPECT_EQ(undo.undoText(), "Split");
  EXPECT_EQ(model.document()->timeline.segments.size(), 2u);
  EXPECT_EQ(undo.index(), beforeSplit + 1);
  press(Qt::Key_S);
  EXPECT_EQ(undo.index(), beforeSplit + 1) << "a refused split (at a segment's edge) makes no step";

  model.seek(2000);
  press(Qt::Key_Z);
  EXPECT_EQ(undo.undoText(), "Add Zoom");
  ASSERT_TRUE(state.selectedZoom());
  // A copy, because the next Z moves the selection to another zoom.
  const std::string later = *state.selectedZoom();
  // Earlier than the zoom at 2000, so the new one comes first in the list. Had the command simply
  // selected the last zoom, the check on front() would fail.
  model.seek(200);
  press(Qt::Key_Z);
  // A reference into the document and not a copy: the count after the zoom is deleted further down
  // is read through it.
  const auto& zooms = model.document()->timeline.zooms;
  ASSERT_EQ(zooms.size(), 2u);
  EXPECT_EQ(state.selectedZoom(), zooms.front().id) << "the added zoom, though a later one exists";
  EXPECT_NE(zooms.front().id, later);
  EXPECT_DOUBLE_EQ(zooms.front().scale, 1.6);
  // Only 3000 − 2850 = 150 ms remain up to the end of the take, too little for a zoom. The refusal
  // also clears the selection left by the zoom before.
  model.seek(2850);
  const int beforeShort = undo.index();
  press(Qt::Key_Z);
  EXPECT_EQ(undo.index(), beforeShort) << "a zoom of 150 ms is refused";
  EXPECT_FALSE(state.selectedZoom()) << "nothing selected after a refused zoom";

  // Escape: handled only when something was selected.
  state.setSelectedSegment(std::nullopt);
  // handleKey is called directly where the reply matters; press() would show only the effect. A
  // reply of ignored leaves the key free for whatever else might want it.
  EXPECT_EQ(window->handleKey(QKeyCombination(Qt::Key_Escape)), Reply::ignored);
  state.setSelectedZoom(later);
  EXPECT_EQ(window->handleKey(QKeyCombination(Qt::Key_Escape)), Reply::handled);
  EXPECT_FALSE(state.selectedZoom());

  // Delete on a zoom alone, then on nothing.
  state.setSelectedZoom(later);
  press(Qt::Key_Delete);
  EXPECT_EQ(undo.undoText(), "Delete Zoom");
  EXPECT_EQ(zooms.size(), 1u);
  EXPECT_FALSE(state.selectedZoom());
  const int beforeNothing = undo.index();
  EXPECT_EQ(window->handleKey(QKeyCombination(Qt::Key_Delete)), Reply::ignored);
  EXPECT_EQ(undo.index(), beforeNothing);
  // The split above left two segments, so one remains after this Delete.
  state.setSelectedSegment(model.document()->timeline.segments.back().id);
  press(Qt::Key_Delete);
  EXPECT_EQ(undo.undoText(), "Delete");
  EXPECT_EQ(model.document()->timeline.segments.size(), 1u);
  EXPECT_FALSE(state.selectedSegment());

  // c toggles comment mode.
  press(Qt::Key_C);
  EXPECT_TRUE(state.commenting());
  press(Qt::Key_C);
  EXPECT_FALSE(state.commenting());

  // The timeline's magnification: ×1.5 up to 200, ÷1.5 down to 1, 0 resets.
  for (int i = 0; i < 5; ++i) press(Qt::Key_Plus, Qt::ShiftModifier);
  // Five steps from 1: 1.5 to the fifth power is 7.59375. Plus is sent with Shift, as a keyboard
  // gives it, while the Equal below comes bare and has to do the same.
  EXPECT_DOUBLE_EQ(state.timelineZoom(), 7.59375);
  press(Qt::Key_Equal);
  EXPECT_DOUBLE_EQ(state.timelineZoom(), 11.390625);
  // Unclamped, twenty more steps would lead from 11.39 to about 37,900, so the limit of 200 is
  // certain to be reached.
  for (int i = 0; i < 20; ++i) press(Qt::Key_Equal);
  EXPECT_DOUBLE_EQ(state.timelineZoom(), 200);
  press(Qt::Key_0);
  EXPECT_DOUBLE_EQ(state.timelineZoom(), 1);
  // One step down would be 1.2 / 1.5 = 0.8, which has to be raised to 1.
  state.setTimelineZoom(1.2);
  press(Qt::Key_Minus);
  EXPECT_DOUBLE_EQ(state.timelineZoom(), 1);

  // Undo and redo by their keys, with the tooltips naming them.
  ASSERT_EQ(undo.undoText(), "Delete");
  EXPECT_EQ(window->action("undo")->toolTip(), "Undo Delete (Ctrl+Z)");
  EXPECT_EQ(window->action("help")->toolTip(), "How to use Brevanto");
  // Comment mode and the magnification made no undo steps, so the latest one is still the deleted
  // segment and undoing it brings back two.
  press(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(model.document()->timeline.segments.size(), 2u);
  EXPECT_EQ(window->action("redo")->toolTip(), "Redo Delete (Ctrl+Shift+Z)");
  press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(model.document()->timeline.segments.size(), 1u);
}

TEST_F(EditorKeysTest, NumberKeysSwitchAnglesMainCameraFirstAndRepeatsCommitNothing) {
  auto window = open(project(twoCameras));
  EditorModel& model = window->model();
  QUndoStack& undo = window->undoStack();
  window->timelineView()->setFocus();
  model.seek(1000);
  // A document without a multicam part has had no angle switched, so it shows the main camera
  // throughout.
  const auto cameraAt = [&](double ms) {
    const auto& multicam = model.document()->multicam;
    return multicam ? multicam->camera(ms) : std::string(Multicam::mainFile);
  };
  // Key 3 has no camera to stand for. It is left unhandled and commits nothing, where a switch to
  // a missing angle would leave an undo step.
  EXPECT_EQ(window->handleKey(QKeyCombination(Qt::Key_3)), Reply::ignored) << "two cameras";
  EXPECT_EQ(undo.count(), 0);
  press(Qt::Key_2);
  EXPECT_EQ(undo.undoText(), "Switch Angle");
  // The switch takes effect from the playhead at 1000 onwards: 1500 shows the other camera, while
  // 500 keeps the main one.
  EXPECT_EQ(cameraAt(1500), "side.mov") << "2 is the camera listed first, after the main one";
  EXPECT_EQ(cameraAt(500), "camera.mov");
  // The strip's Angle menu ticks the camera the key switched to, numbered as the keys are.
  EditToolStrip* strip = window->findChild<EditToolStrip*>();
  ASSERT_TRUE(strip);
  QMenu* angle = strip->button(ToolEntryID::angle)->menu();
  // Emitted by hand so that the menu is brought up to date without being opened.
  emit angle->aboutToShow();
  QStringList rows;
  for (QAction* a : angle->actions()) rows << a->text();
  EXPECT_TRUE(rows.contains(QStringLiteral("1  Face"))) << rows.join(" | ").toStdString();
  EXPECT_TRUE(rows.contains(QString::fromUtf8("2  Side  \u2713"))) << rows.join(" | ").toStdString();
  const int steps = undo.count();
  // The reply is still handled although nothing changes, so a held number key neither fills the
  // undo stack nor passes on to another handler.
  EXPECT_EQ(window->handleKey(QKeyCombination(Qt::Key_2)), Reply::handled);
  EXPECT_EQ(undo.count(), steps) << "the same switch again commits nothing";
  press(Qt::Key_1);
  EXPECT_EQ(cameraAt(1500), "camera.mov") << "1 is the main camera though listed second";
  // Going back to the main camera at the same playhead is a change of its own, so it does add a
  // step.
  EXPECT_EQ(undo.count(), steps + 1);
}

TEST_F(EditorKeysTest, TextFieldsGetEveryKeyAndFocusedPanelsKeepTheirOwn) {
  const fs::path url = project();
  writeTranscript(url);
  auto window = open(url);
  EditorModel& model = window->model();
  auto* field = new QLineEdit(window->transcriptSlot());
  field->show();
  field->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), field);
  // Each of these is a command of the window when no text field has the focus. Here they must all
  // arrive as text, in the order typed.
  for (const int key : {Qt::Key_Space, Qt::Key_S, Qt::Key_M, Qt::Key_Z, Qt::Key_1, Qt::Key_Plus})
    press(key, key == Qt::Key_Plus ? Qt::ShiftModifier : Qt::KeyboardModifiers());
  EXPECT_EQ(field->text(), " smz1+");
  EXPECT_FALSE(model.isPlaying());
  EXPECT_EQ(window->undoStack().count(), 0);
  EXPECT_FALSE(window->state().selectedZoom());
  // The field holds six characters with the caret behind them, so one step left gives 5, while the
  // playhead stays at 0.
  press(Qt::Key_Left);
  EXPECT_EQ(model.currentTimeMs(), 0) << "the arrows move the caret";
  EXPECT_EQ(field->cursorPosition(), 5);

  // The transcript's selected words are cut by its own Delete; the window's
  // selection is left alone.
  auto* panel = window->findChild<TranscriptPanel*>();
  ASSERT_NE(panel, nullptr);
  // Words can be selected only once the panel has its content, and that comes after the window has
  // opened.
  ASSERT_TRUE(waitUntil([&] { return panel->state() == TranscriptPanel::State::content; }));
  window->state().setSelectedZoom(std::nullopt);
  // A trap for the key: if Delete went on to the window after the transcript had taken it, this
  // segment would be deleted.
  window->state().setSelectedSegment("s1");
  panel->textView()->setFocus();
  panel->textView()->selectAll();
  press(Qt::Key_Delete);
  EXPECT_TRUE(window->state().selectedSegment()) << "the segment was not deleted";
  EXPECT_TRUE(window->undoStack().undoText().startsWith("Cut")) << window->undoStack().undoText().toStdString();
  // Keys the transcript does not take are the window's.
  press(Qt::Key_C);
  EXPECT_TRUE(window->state().commenting());
}

TEST_F(EditorKeysTest, WithoutALoadedEditTheCommandsDoNothingAndNeverThrow) {
  // No such bundle was created, so load() leaves the model without a document. The commands are
  // built here without a window, because open() waits for a plan that would never come.
  EditorModel model(ProjectBundle{folder.path() / "Missing.brevn"});
  EditorWindowState state;
  QUndoStack undo;
  EditorCommands commands(model, state, undo, programKeys);
  model.load();
  ASSERT_FALSE(model.document());
  // One key for each kind of command that works on the edit or the playhead. All have to be
  // ignored, so that none passes for done.
  for (const int key :
       {Qt::Key_Space, Qt::Key_Left, Qt::Key_Right, Qt::Key_Delete, Qt::Key_1, Qt::Key_M, Qt::Key_S, Qt::Key_Z}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(commands.handleKey(QKeyCombination(Qt::Key(key))), Reply::ignored);
  }
  EXPECT_EQ(undo.count(), 0);
  // The model's own method is called as well, since not every caller goes through the keys.
  EXPECT_FALSE(model.addZoomAtPlayhead(&undo));
  EXPECT_EQ(commands.handleKey(QKeyCombination(Qt::Key_C)), Reply::handled) << "comment mode needs no edit";
  EXPECT_EQ(commands.handleKey(QKeyCombination(Qt::Key_Q)), Reply::ignored) << "not a key of the table";
  EditorCommands keyless(model, state, undo, {});
  EXPECT_EQ(keyless.handleKey(QKeyCombination(Qt::Key_C)), Reply::ignored) << "no key map, no keys";
}

// Every tooltip in the window that names a key, pressed on the real window: each
// one changes what it says it changes.
TEST_F(EditorKeysTest, EveryKeyAHelpTextNamesActs) {
  auto window = open(project(twoCameras));
  EditorModel& model = window->model();
  EditorWindowState& state = window->state();
  QUndoStack& undo = window->undoStack();
  // Away from both ends, so that a split has something on either side and an angle switch falls
  // inside the take.
  model.seek(1000);
  // Something to undo and something to redo: both tooltips name their keys.
  for (int i = 0; i < 2; ++i)
    model.edit("Nudge", &undo, [](EditDocument& d) { d.timeline.segments.front().sourceEndMs -= 10; });
  // Two nudges and one undo leave one step on each side, so the tooltips of Undo and Redo both
  // name their keys when the texts are gathered.
  undo.undo();

  // The help texts: "(key)" at the end of a tooltip or after its first words, and
  // the angle help's "Keys 1–2".
  QStringList named;
  QStringList texts;
  // Tooltips sit on actions as well as on plain widgets, so both are collected.
  for (QAction* action : window->findChildren<QAction*>()) texts << action->toolTip();
  for (QWidget* widget : window->findChildren<QWidget*>()) texts << widget->toolTip();
  const QRegularExpression inParentheses(QStringLiteral("\\(([^()]+)\\)"));
  // Takes the two ends of a range, so "Keys 1–2 " yields 1 and 2. The dash must be the en dash
  // that the help text uses.
  const QRegularExpression angleKeys(QStringLiteral("Keys (\\S+)\u2013(\\S+) "));
  for (const QString& text : texts) {
    for (auto it = inParentheses.globalMatch(text); it.hasNext();) {
      const QString key = it.next().captured(1);
      // A key's name has no spaces ("(big text behind you)" is an aside of a help text)
      // and reads back as itself ("(.cube)" names a file type).
      if (key.contains(QLatin1Char(' '))) continue;
      const QKeySequence keys = QKeySequence::fromString(key, QKeySequence::NativeText);
      if (!keys.isEmpty() && keys.toString(QKeySequence::NativeText) == key && !named.contains(key)) named << key;
    }
    if (const auto match = angleKeys.match(text); match.hasMatch())
      for (const QString& key : {match.captured(1), match.captured(2)})
        if (!named.contains(key)) named << key;
  }
  // The transcript's own keys are pressed in its own test.
  named.removeAll(QStringLiteral("Return"));
  // The feedback bar's Escape acts only while its session is open; its own test presses it.
  named.removeAll(QStringLiteral("Esc"));
  // Guards the gathering itself. If the patterns stopped matching, `named` would be empty and the
  // loop further down would pass without pressing a single key.
  for (const char* expected : {"Ctrl+Z", "Ctrl+Shift+Z", "Ctrl+E", "C", "S", "Space", "Del", "1", "2"})
    EXPECT_TRUE(named.contains(QString::fromLatin1(expected)))
        << expected << " is named by a help text; named: " << named.join(QStringLiteral(", ")).toStdString();

  // The things that the named keys may change. A key counts as working when at least one field
  // differs after the press, so a newly documented key with some other effect needs a field of its
  // own here.
  struct Snapshot {
    int undoIndex;
    bool playing, commenting, exporting;
    std::string camera;
    bool operator==(const Snapshot&) const = default;
  };
  const auto snapshot = [&] {
    const auto& multicam = model.document()->multicam;
    return Snapshot{undo.index(), model.isPlaying(), state.commenting(), window->findChild<ExportSheet*>() != nullptr,
                    multicam ? multicam->camera(1000) : std::string(Multicam::mainFile)};
  };
  // Each key is first given something to act on, because the keys before it may have used up the
  // undo steps, the segments or the camera.
  for (const QString& key : named) {
    SCOPED_TRACE(key.toStdString());
    if (key == QStringLiteral("Ctrl+Z") && !undo.canUndo())
      model.edit("Nudge", &undo, [](EditDocument& d) { d.timeline.segments.front().sourceEndMs -= 10; });
    if (key == QStringLiteral("Ctrl+Shift+Z") && !undo.canRedo()) undo.undo();
    if (key == QStringLiteral("Del")) {
      // Splits first when there is just one segment, so that another remains once the selected one
      // is deleted.
      if (model.document()->timeline.segments.size() < 2) model.splitAtPlayhead(&undo);
      state.setSelectedSegment(model.document()->timeline.segments.front().id);
    }
    // Key 1 commits nothing while the main camera is already shown, and would then look like a key
    // without effect.
    if (key == QStringLiteral("1")) press(Qt::Key_2);  // away from the main camera first
    // Returns the focus to the window after whatever the last key opened or focused. It comes
    // before the snapshot, so an effect of the click is not credited to the key.
    QTest::mouseClick(window->playerSurface(), Qt::LeftButton, {}, QPoint(5, 5));
    const Snapshot before = snapshot();
    const QKeySequence sequence = QKeySequence::fromString(key, QKeySequence::NativeText);
    press(sequence[0].key(), sequence[0].keyboardModifiers());
    EXPECT_FALSE(snapshot() == before) << "the key did nothing";
    // Deleted on the spot and not left to the event loop: a sheet that still existed would make
    // `exporting` true in the next snapshot and hide the effect of a key.
    if (auto* sheet = window->findChild<ExportSheet*>()) {
      sheet->close();
      delete sheet;
    }
    // Stops what Space started, so each key begins from a paused player.
    if (model.isPlaying()) model.togglePlayback();
  }
}

TEST_F(EditorKeysTest, TheAutomaticCutRunsOnceForNewMultiCameraTakesWithATranscript) {
  FakeCameraTools fake;
  ToolRegistry::Environment environment;
  environment.families = fake.families();
  ToolRegistry registry(std::move(environment));

  // Each of the last three rows departs from the first in exactly one condition, so a call in any
  // of them shows which condition was not respected.
  struct Case {
    const char* name;
    bool cameras, transcript, saved;
    std::size_t calls;
  } cases[] = {
      {"new two-camera take with a transcript", true, true, false, 1},
      {"one camera", false, true, false, 0},
      {"no transcript", true, false, false, 0},
      {"edit.json already there", true, true, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.calls.clear();
    const fs::path url =
        project(c.cameras ? std::function<void(Manifest&)>(twoCameras) : nullptr, std::string(c.name) + ".brevn");
    if (c.transcript) writeTranscript(url);
    // An edit.json in the bundle is what makes the take no longer new, so it has to be there
    // before the window opens.
    if (c.saved) testing::plainEdit(Manifest::load(url), {testing::seg("s1", 0, 3000)}).save(url);
    auto window = open(url, &registry);
    // An absent call cannot be waited for, so the loop runs for a fixed while before the calls are
    // counted.
    testing::spin(std::chrono::milliseconds(50));
    ASSERT_EQ(fake.calls.size(), c.calls);
    if (!c.calls) {
      EXPECT_FALSE(window->state().autoCut());
      continue;
    }
    // Refers into the vector of calls, so it is read in full before a further call is added.
    const Json& sent = fake.calls.front().arguments;
    EXPECT_EQ(sent["project"], url.string());
    EXPECT_EQ(sent["preset"], "calm");
    EXPECT_EQ(sent["match_colors"], true);
    EXPECT_EQ(fake.calls.front().call.caller, "Brevanto");
    ASSERT_TRUE(waitUntil([&] { return window->state().autoCut().has_value(); }));
    // The 2 is the number of cameras in the manifest, the 5 is the count in the tool's answer.
    EXPECT_EQ(*window->state().autoCut(), (EditorWindowState::AutoCut{2, 5}));

    // Losing and regaining the transcript tries again: it stays one call.
    EditorModel& model = window->model();
    const auto transcript = model.transcript();
    // Takes the transcript away and gives it back, which meets the condition for the automatic cut
    // a second time in the same window.
    model.setTranscript(std::nullopt);
    model.setTranscript(transcript);
    testing::spin(std::chrono::milliseconds(30));
    EXPECT_EQ(fake.calls.size(), 1u);

    // The banner, then its undo: hidden at once, clear_angles called as the person.
    auto* banner = window->findChild<AutoCutBanner*>();
    ASSERT_NE(banner, nullptr);
    ASSERT_TRUE(waitUntil([&] { return banner->isVisible(); }));
    EXPECT_EQ(banner->findChild<QLabel*>(QStringLiteral("bannerTitle"))->text(), "Cut between 2 cameras");
    EXPECT_EQ(banner->findChild<QLabel*>(QStringLiteral("bannerText"))->text(),
              "5 camera changes, colours matched. Change it in Angle.");
    EXPECT_EQ(banner->findChild<QToolButton*>(QStringLiteral("dismiss"))->toolTip(), "Keep it");
    auto* entry = window->findChild<OpeningFrame*>(QStringLiteral("autoCutEntry"));
    // The frame is fully open once its openness is 1 and its effect has been removed. A screenshot
    // or a click before that would catch the banner in motion.
    ASSERT_TRUE(waitUntil([&] { return entry->graphicsEffect() == nullptr && entry->openness() == 1; })) << "opened";
    testing::saveScreenshot(*window->transcriptSlot(), "editor-auto-cut-banner");
    QTest::mouseClick(banner->findChild<QAbstractButton*>(QStringLiteral("undoAutoCut")), Qt::LeftButton);
    // The state is emptied first and the tool's call may follow later, so the two are awaited
    // separately.
    ASSERT_TRUE(waitUntil([&] { return !window->state().autoCut(); }));
    ASSERT_TRUE(waitUntil([&] { return fake.calls.size() == 2; }));
    EXPECT_EQ(fake.calls[1].name, "clear_angles");
    EXPECT_EQ(fake.calls[1].arguments["colours"], true);
    EXPECT_EQ(fake.calls[1].arguments["project"], url.string());
    // The automatic cut went out under the program's name. Undoing it is the person's act, and the
    // caller has to say so.
    EXPECT_EQ(fake.calls[1].call.caller, "you");
    // Awaited, since the banner may still exist for a moment after it has been hidden.
    EXPECT_TRUE(waitUntil([&] { return window->findChild<AutoCutBanner*>() == nullptr; }));
  }

  // A cut that made nothing, or failed, shows nothing.
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "failed" : "no cuts");
    fake.calls.clear();
    // Replaces the 5 of the first part. In the second round the tool throws before it gets to this
    // answer.
    fake.answer = Json{{"cuts", 0}};
    fake.fails = fails;
    const fs::path url = project(twoCameras, fails ? "Failed.brevn" : "Nothing.brevn");
    writeTranscript(url);
    auto window = open(url, &registry);
    // Wait for the call first, then let its outcome be dealt with. Checked right after opening,
    // the state would be empty whatever the code did with the result.
    ASSERT_TRUE(waitUntil([&] { return fake.calls.size() == 1; }));
    testing::spin(std::chrono::milliseconds(30));
    EXPECT_FALSE(window->state().autoCut());
  }
}

TEST(CutBannerText, TheAutomaticCutTellsItsCamerasAndChanges) {
  const struct {
    int cameras, cuts;
    const char* title;
    const char* line;
  } cases[] = {
      {2, 0, "Cut between 2 cameras", "0 camera changes, colours matched. Change it in Angle."},
      {2, 1, "Cut between 2 cameras", "1 camera change, colours matched. Change it in Angle."},
      {3, 3, "Cut between 3 cameras", "3 camera changes, colours matched. Change it in Angle."},
      {1, 12, "Cut between 1 cameras", "12 camera changes, colours matched. Change it in Angle."},
  };
  // Just a count of 1 takes the singular "camera change"; 0 and 12 both take the plural.
  for (const auto& c : cases) {
    EXPECT_EQ(CutBannerText::autoCutTitle(c.cameras), QString::fromUtf8(c.title));
    EXPECT_EQ(CutBannerText::autoCutLine(c.cuts), QString::fromUtf8(c.line));
  }
}

TEST_F(EditorKeysTest, TheUsualCutIsOfferedToNewTakesWithATranscriptWhileTheMemoryHoldsOne) {
  struct Case {
    const char* name;
    bool captions, cleanup, exportPreset, transcript, saved, dismissed;
    bool shown;
  } cases[] = {
      {"nothing remembered", false, false, false, true, false, false, false},
      {"an export preset alone", false, false, true, true, false, false, false},
      {"a caption style only", true, false, false, true, false, false, true},
      {"a clean-up only", false, true, false, true, false, false, true},
      {"everything", true, true, true, true, false, false, true},
      {"no transcript", true, true, false, false, false, false, false},
      {"not new", true, true, false, true, true, false, false},
      {"dismissed", true, true, false, true, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CreatorMemory remembered;
    if (c.captions) remembered.preferences.captions = CaptionStyle{};
    if (c.cleanup) remembered.preferences.cleanup = CreatorMemory::Cleanup{true, true, 600, false};
    if (c.exportPreset) remembered.preferences.exportPreset = "universal1080";
    // Set before the window opens, so the offer is decided with this memory from the start.
    memory.setMemory(remembered);
    usualRuns.clear();
    const fs::path url = project({}, std::string(c.name) + ".brevn");
    if (c.transcript) writeTranscript(url, true);
    if (c.saved) testing::plainEdit(Manifest::load(url), {testing::seg("s1", 0, 3000)}).save(url);
    auto window = open(url);
    if (c.dismissed) {
      auto* banner = window->findChild<UsualCutBanner*>();
      ASSERT_NE(banner, nullptr);
      auto* cross = banner->findChild<QAbstractButton*>(QStringLiteral("dismiss"));
      EXPECT_EQ(cross->toolTip(), "Not now");
      QTest::mouseClick(cross, Qt::LeftButton);
      // The offer goes at once in the window's state; the banner itself may take until a later
      // turn of the event loop, which is why its absence is awaited further down.
      ASSERT_TRUE(waitUntil([&] { return !window->showsUsualCutOffer(); }));
      EXPECT_TRUE(usualRuns.empty()) << "dismissing applies nothing";
    }
    EXPECT_EQ(window->showsUsualCutOffer(), c.shown);
    EXPECT_TRUE(waitUntil([&] { return (window->findChild<UsualCutBanner*>() != nullptr) == c.shown; }));
    // Only the row "everything" gets in here, so the full summary and the Apply button are tried
    // once.
    if (c.cleanup && c.captions && c.shown) {
      auto* entry = window->findChild<OpeningFrame*>(QStringLiteral("usualCutEntry"));
      ASSERT_TRUE(waitUntil([&] { return entry->graphicsEffect() == nullptr && entry->openness() == 1; }));
      EXPECT_EQ(entry->findChild<QLabel*>(QStringLiteral("bannerTitle"))->text(), "Apply your usual cut?");
      EXPECT_EQ(entry->findChild<QLabel*>(QStringLiteral("bannerText"))->text(),
                QStringLiteral("Clean up, Classic captions, export"))
          << "the usual cut's own summary";
      testing::saveScreenshot(*window->transcriptSlot(), "editor-usual-cut-banner");
      // Apply: the usual cut runs through the window's runner, and the banner goes.
      auto* banner = window->findChild<UsualCutBanner*>();
      QTest::mouseClick(banner->findChild<QAbstractButton*>(QStringLiteral("applyUsualCut")), Qt::LeftButton);
      EXPECT_TRUE(waitUntil([&] { return !window->showsUsualCutOffer(); }));
      // The list was emptied for this case, so equality with one path means a single run, on this
      // window's project.
      ASSERT_EQ(usualRuns, std::vector<fs::path>{url});
      // Comes before the comparison because the run is reported as done only after its coroutine
      // has returned and the runner has taken in the outcome.
      ASSERT_TRUE(
          waitUntil([&] { return std::holds_alternative<RecipeRunner::Done>(window->recipeRunner().state()); }));
      EXPECT_EQ(window->recipeRunner().state(),
                RecipeRunner::State(RecipeRunner::Done{"My usual cut", true, "Done. Ctrl+Z undoes it.", {}}));
    }
  }
}

// The banner tells the usual cut's summary as the memory has it now, in place as
// the memory learns more; an Apply while another recipe runs starts nothing but
// still closes the banner.
TEST_F(EditorKeysTest, TheUsualCutBannerFollowsTheMemoryAndClosesEvenWhenTheRunnerIsBusy) {
  memory.setMemory({});
  usualRuns.clear();
  const fs::path url = project({}, "Learning.brevn");
  writeTranscript(url, true);
  auto window = open(url);
  const auto bannerText = [&] {
    // Looks only at a banner that is shown within the window: one that was hidden but not yet
    // deleted is still found by findChildren and would give its old text.
    for (auto* banner : window->findChildren<UsualCutBanner*>())
      if (banner->isVisibleTo(window.get())) return banner->findChild<QLabel*>(QStringLiteral("bannerText"))->text();
    return QString();
  };
  ASSERT_FALSE(window->showsUsualCutOffer());
  CreatorMemory remembered;
  remembered.preferences.cleanup = CreatorMemory::Cleanup{true, true, 600, false};
  memory.setMemory(remembered);
  // No second window is opened: the same one has to notice the change of memory and show its first
  // offer, then alter the text as the captions are added.
  ASSERT_TRUE(waitUntil([&] { return bannerText() == QStringLiteral("Clean up"); })) << bannerText().toStdString();
  remembered.preferences.captions = CaptionStyle{};
  memory.setMemory(remembered);
  ASSERT_TRUE(waitUntil([&] { return bannerText() == QStringLiteral("Clean up, Classic captions"); }))
      << bannerText().toStdString();

  // A recipe under way: Apply is ignored by the runner, and the banner still goes.
  QTimer gate;
  gate.setSingleShot(true);
  // Awaiting the timer suspends the recipe until it fires. An hour is far longer than the test, so
  // the recipe counts as running until start(0) below lets it fire in the next turn of the loop.
  gate.start(std::chrono::hours(1));  // fired by hand below
  // The closure refers to `gate`, a local declared after the window. The recipe therefore has to
  // finish before the test ends, which the wait for Done at the bottom sees to.
  window->recipeRunner().run(QStringLiteral("Held"), {"clean_up"},
                             [&gate](std::function<void(int)>, std::stop_token) -> QCoro::Task<RecipeStepsOutcome> {
                               co_await &gate;
                               co_return RecipeStepsOutcome{{{"clean_up", true, "Done."}}, {}, ""};
                             });
  ASSERT_TRUE(window->recipeRunner().isRunning());
  UsualCutBanner* shown = nullptr;
  for (auto* banner : window->findChildren<UsualCutBanner*>())
    if (banner->isVisibleTo(window.get())) shown = banner;
  ASSERT_NE(shown, nullptr);
  // The click meets a runner that is already busy. `usualRuns` stays empty, and the name "Held" at
  // the end shows that the first recipe was neither replaced nor stopped.
  QTest::mouseClick(shown->findChild<QAbstractButton*>(QStringLiteral("applyUsualCut")), Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return !window->showsUsualCutOffer(); }));
  EXPECT_TRUE(usualRuns.empty());
  gate.start(0);
  ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<RecipeRunner::Done>(window->recipeRunner().state()); }));
  EXPECT_EQ(std::get<RecipeRunner::Done>(window->recipeRunner().state()).name, "Held");
}

// Pauses › Remove teaches the memory the person's clean-up. The offer of the usual
// cut made of it does not then arrive above the rows, pushing "None left" out of the
// place the person is looking at: the rows stay where they were and say so.
TEST_F(EditorKeysTest, ACleanUpMadeHereDoesNotBringTheUsualCutOfferInPlaceOfTheRows) {
  memory.setMemory({});
  usualRuns.clear();
  const fs::path url = project({}, "Cleaning.brevn");
  writeTranscript(url, true);
  auto window = open(url);
  auto* panel = window->transcriptSlot()->findChild<TranscriptPanel*>();
  ASSERT_NE(panel, nullptr);
  CleanupRows* rows = panel->cleanupRows();
  ASSERT_FALSE(window->showsUsualCutOffer());
  // The rows fill in after the window has opened. Once the text is no longer "None left", the
  // pause of 1100 ms has been found and there is something to remove.
  ASSERT_TRUE(waitUntil([&] { return rows->pauseText() != QStringLiteral("\u2713 None left"); }));
  // Measured in window coordinates before the click, so a banner slipped in above the rows would
  // show as a larger value afterwards.
  const int rowsAt = rows->mapTo(window.get(), QPoint(0, 0)).y();

  // Index 0 is the pauses' button; the undo text checked below confirms it.
  auto* remove = rows->findChildren<QPushButton*>(QStringLiteral("remove")).at(0);
  QTest::mouseClick(remove, Qt::LeftButton);
  ASSERT_EQ(window->undoStack().undoText(), CleanupActions::removePauses);
  ASSERT_TRUE(memory.memory().preferences.cleanup.has_value()) << "the person's way is remembered";
  EXPECT_EQ(rows->pauseText(), QStringLiteral("\u2713 None left"));
  // Lets anything posted by the change of memory run first; otherwise the missing banner might
  // only be a late one.
  QCoreApplication::processEvents();
  EXPECT_FALSE(window->showsUsualCutOffer());
  EXPECT_EQ(window->findChild<UsualCutBanner*>(), nullptr);
  EXPECT_EQ(rows->mapTo(window.get(), QPoint(0, 0)).y(), rowsAt) << "the rows stay where they were";
  testing::saveScreenshot(*window->transcriptSlot(), "editor-pauses-removed-no-offer");

  // The memory learning elsewhere later brings no offer to this window either.
  CreatorMemory remembered = memory.memory();
  remembered.preferences.captions = CaptionStyle{};
  // A caption style alone would earn a fresh window the offer. This window has had its clean-up by
  // hand, and the answer stays no for as long as it is open.
  memory.setMemory(remembered);
  QCoreApplication::processEvents();
  EXPECT_EQ(window->findChild<UsualCutBanner*>(), nullptr);

  // Another window of a new take is offered the usual cut the memory now holds.
  const fs::path other = project({}, "Next.brevn");
  writeTranscript(other, true);
  auto next = open(other);
  EXPECT_TRUE(next->showsUsualCutOffer());
}

TEST_F(EditorKeysTest, TheBannersOpenWithTheSpringAndUnderReduceMotionAtOnce) {
  // The opening motion of `entry`, held at `ms`: the slot laid out as it is drawn then.
  const auto motionOf = [](QWidget* entry) -> QVariantAnimation* {
    // Motions that have ended may still be children of the frame, so only one that is running or
    // paused counts. Null means that the frame is at rest.
    for (auto* motion : entry->findChildren<QVariantAnimation*>(kOpenMotionName))
      if (motion->state() != QAbstractAnimation::Stopped) return motion;
    return nullptr;
  };
  // Deferred deletions go first, so that removed widgets no longer take up room. The layout
  // requests are sent three times because settling an inner layout can post a new request for the
  // one around it.
  const auto layOut = [] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  };
  // Pauses before it sets the time, so that the clock cannot move the frame on while it is
  // measured. Returns false when nothing is moving, which is how the part on Reduce Motion
  // recognises an immediate opening.
  const auto holdAt = [&](QWidget* entry, int ms) {
    QVariantAnimation* motion = motionOf(entry);
    if (!motion) return false;
    motion->pause();
    motion->setCurrentTime(ms);
    layOut();
    return true;
  };
  // Jumps to the full duration instead of waiting, which brings the motion to its end. Does
  // nothing for a frame that is already at rest.
  const auto finish = [&](QWidget* entry) {
    if (QVariantAnimation* motion = motionOf(entry)) motion->setCurrentTime(motion->duration());
    layOut();
  };

  memory.setMemory({});
  const fs::path url = project(twoCameras);
  writeTranscript(url, true);
  auto window = open(url);
  QWidget* slot = window->transcriptSlot();
  auto* panel = slot->findChild<TranscriptPanel*>();
  ASSERT_NE(panel, nullptr);
  ASSERT_EQ(window->findChild<UsualCutBanner*>(), nullptr);
  // The transcript's place without any banner, from which its later shift is measured.
  const int panelTop = panel->y();

  // The memory learns a caption style: the usual-cut banner arrives.
  CreatorMemory remembered;
  remembered.preferences.captions = CaptionStyle{};
  memory.setMemory(remembered);
  auto* usual = window->findChild<OpeningFrame*>(QStringLiteral("usualCutEntry"));
  ASSERT_NE(usual, nullptr);
  ASSERT_TRUE(holdAt(usual, 60));
  // The height that the content asks for at this width is the height the frame must end at. Held
  // at 60 ms it must be above zero and below that value.
  const int natural = usual->content()->heightForWidth(usual->width());
  EXPECT_GT(usual->height(), 0);
  EXPECT_LT(usual->height(), natural) << "opening, not yet at its height";
  // The transcript moves by exactly the height the frame has now, so there is neither a gap nor an
  // overlap during the motion.
  EXPECT_EQ(panel->y(), panelTop + usual->height()) << "the transcript makes way";
  testing::saveScreenshot(*slot, "editor-usual-cut-banner-opening");
  finish(usual);
  EXPECT_EQ(usual->height(), natural);
  EXPECT_EQ(usual->graphicsEffect(), nullptr);

  // The automatic cut lands: its banner opens above; the one already there stays.
  window->state().setAutoCut(EditorWindowState::AutoCut{2, 5});
  auto* cut = window->findChild<OpeningFrame*>(QStringLiteral("autoCutEntry"));
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("usualCutEntry")), usual) << "not made again";
  EXPECT_EQ(motionOf(usual), nullptr) << "and not opened again";
  ASSERT_TRUE(holdAt(cut, 90));
  EXPECT_EQ(cut->y(), 0);
  EXPECT_LT(cut->height(), cut->content()->heightForWidth(cut->width()));
  EXPECT_EQ(cut->content()->height(), cut->content()->heightForWidth(cut->width())) << "clipped, not squeezed";
  // The newer banner is on top at 0, and the older one follows right below however far the newer
  // has opened.
  EXPECT_EQ(usual->y(), cut->height());
  testing::saveScreenshot(*slot, "editor-auto-cut-banner-opening");
  finish(cut);

  // Undone, it leaves at once.
  window->state().setAutoCut(std::nullopt);
  // Hidden at once but deleted only later, so `cut` may still be asked here. layOut() then carries
  // out the deletion, and the pointer must not be used again before it is assigned anew.
  EXPECT_FALSE(cut->isVisible());
  layOut();
  EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("autoCutEntry")), nullptr);
  EXPECT_EQ(usual->y(), 0);

  // Under Reduce Motion both come at their height at once.
  ReduceMotion::shared().set(true);
  // Restores the setting at the end of the scope, even when an ASSERT leaves the test early. A
  // shared_ptr calls its deleter for a null pointer too, which a unique_ptr would not. The setting
  // is shared by the whole process, so later tests would otherwise run without motion.
  const std::shared_ptr<void> restore(nullptr, [](void*) { ReduceMotion::shared().set(false); });
  window->state().setAutoCut(EditorWindowState::AutoCut{2, 5});
  cut = window->findChild<OpeningFrame*>(QStringLiteral("autoCutEntry"));
  ASSERT_NE(cut, nullptr);
  // With no motion there is nothing to hold; the height is already final after one round of
  // layout.
  EXPECT_FALSE(holdAt(cut, 60)) << "no motion";
  layOut();
  EXPECT_EQ(cut->height(), cut->content()->heightForWidth(cut->width()));
  EXPECT_EQ(cut->graphicsEffect(), nullptr);
  EXPECT_EQ(usual->y(), cut->height());
}

TEST_F(EditorKeysTest, TheTabIsSharedAcrossWindowsAndOpeningTheAssistantShowsTheColumn) {
  // Plays the program's settings, shared by the windows. The accessors capture it by reference, so
  // it is declared before them and before the window states.
  std::map<std::string, QVariant> stored;
  const EditorWindowState::SettingsAccess settings{
      [&](std::string_view key) {
        const auto it = stored.find(std::string(key));
        // An invalid QVariant says that nothing was stored under the name.
        return it == stored.end() ? QVariant() : it->second;
      },
      [&](std::string_view key, const QVariant& value) { stored[std::string(key)] = value; }};
  EditorWindowState first(settings);
  // Hidden first, so that openAssistant() has to bring the column back as well as choose the tab.
  first.setShowsInspector(false);
  first.openAssistant();
  EXPECT_TRUE(first.showsInspector());
  EXPECT_EQ(first.sidebar(), EditorSidebar::assistant);
  // A new state that reads the same settings stands for the next window: the tab must have been
  // written when it was chosen, not when the first window closes.
  EXPECT_EQ(EditorWindowState(settings).sidebar(), EditorSidebar::assistant) << "the next window";
  // Overwrites the stored tab with a name that is not among the known ones. Reading it must fall
  // back to the transcript.
  stored["editorSidebar"] = QStringLiteral("inspector");
  EXPECT_EQ(EditorWindowState(settings).sidebar(), EditorSidebar::transcript) << "an unknown tab";
}

TEST_F(EditorKeysTest, TheTitleIsTheDisplayNameAndToolbarSymbolsSitInTheirFrame) {
  const fs::path url = project({}, "Recording 2025-03-05 at 15.42.10.brevn");
  auto window = open(url);
  EXPECT_EQ(window->title().toStdString(), projectDisplayName(url));
  // The bundle's raw file name starts with "Recording", so this fails if the title were just the
  // file name without its ending.
  EXPECT_FALSE(window->title().startsWith("Recording"));

  struct Case {
    const char* symbol;
    double offset;
  } cases[] = {{"text.bubble", 1.5},
               {"text.bubble.fill", 1.5},
               {"square.and.arrow.up", -1.5},
               {"square.and.arrow.up.fill", 0},
               {"scissors", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.symbol);
    EXPECT_EQ(ToolbarIcon::verticalOffset(c.symbol), c.offset);
  }
  // The symbol drawn 15 pixels high, centred in 22, moved by its offset (at twice
  // the pixels: the half pixel shows).
  const auto topInk = [](const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (qAlpha(image.pixel(x, y)) > 0) return y;
    return -1;
  };
  EXPECT_EQ(ToolbarIcon::pixmap("scissors", Qt::black, 1).size(), QSize(22, 22));
  for (const auto& c : cases) {
    // A symbol that the set does not contain has no drawing to measure; its offset has already
    // been checked above.
    if (!Symbols::exists(c.symbol)) continue;
    SCOPED_TRACE(c.symbol);
    const int plain = topInk(Symbols::pixmap(c.symbol, ToolbarIcon::kSymbolSize, Qt::black, 2).toImage());
    const int framed = topInk(ToolbarIcon::pixmap(c.symbol, Qt::black, 2).toImage());
    // The margin is (22 − 15) / 2 = 3.5 pixels, doubled at this scale. An offset of 1.5 puts the
    // ink 2 × 5 = 10 rows lower than in the bare symbol, one of −1.5 only 2 × 2 = 4. The tolerance
    // of one row allows for soft edges.
    EXPECT_NEAR(framed, plain + 2 * (3.5 + c.offset), 1.0);
  }
  // A null image would mean that the action has no icon at all.
  EXPECT_NE(window->action("comment")->icon().pixmap(22, 22).toImage(), QImage());
}

}  // namespace
}  // namespace brevanto
