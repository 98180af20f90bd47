// The editor window's rules, view state and reactions, and the window itself on a
// small real take (its opening sequence, toolbar and player area).
#include <gtest/gtest.h>

#include <fstream>

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUndoCommand>
#include <QUndoStack>
#include <QVBoxLayout>

#include "assistant/ToolRegistry.h"
#include "chatpanel/ChatPanel.h"
#include "chatpanel/MessageComposer.h"
#include "editor/AssistantTab.h"
#include "editor/EditorEnvironment.h"
#include "editor/EditorModel.h"
#include "editor/EditorView.h"
#include "editor/EditorWindowLogic.h"
#include "editor/EditorWindowState.h"
#include "editor/PlayerSurface.h"
#include "editor/SidebarResizeHandle.h"
#include "editor/TranscriptPanel.h"
#include "editor/TranscriptTextView.h"
#include "editor/UndoKeys.h"
#include "editor/dubsheet/DubSheet.h"
#include "editor/inspector/OverlayGeometry.h"
#include "editor/timeline/TimelineView.h"
#include "editor/toolstrip/EditToolStrip.h"
#include "editor/toolstrip/ToolButtons.h"
#include "foundation/Files.h"
#include "ideas/views/IdeasButton.h"
#include "ideas/views/IdeasPanel.h"
#include "model/plans/VideoPlan.h"
#include "player/PlayerFixtures.h"
#include "storyboard/views/StoryboardCard.h"
#include "support/ScratchFolder.h"
#include "support/Timelines.h"
#include "support/Words.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace EditorWindowRules;
using testing::seg;
using testing::timelineOf;
using testing::waitUntil;

// Qt needs an application object before the first widget exists, so it is set up once for the
// suite and not per test. EditorViewTest builds on the same fixture.
class EditorWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensureOffscreenApplication(); }
};

// ---- rules ------------------------------------------------------------------------

TEST_F(EditorWindowTest, SidePanelWidthYieldsToThePlayerDownToItsMinimum) {
  // Each row gives the window's width, the stored panel width and the width expected. The panel
  // may take what is left after 440 for the player: 900 - 440 = 460 cuts a stored 600, and 1000 -
  // 440 = 560 does the same. It does not go below 300, and that floor wins over the player's room:
  // a window of 600 leaves 160, yet the panel gets 300.
  struct Case {
    double window, stored, expected;
  } cases[] = {{900, 600, 460}, {900, 200, 300}, {1200, 360, 360}, {1000, 600, 560}, {600, 500, 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.window) + " " + ::testing::PrintToString(c.stored));
    EXPECT_EQ(sidebarWidth(c.stored, c.window), c.expected);
  }
}

// These rules are plain functions of their arguments, so they are checked here without a window.
// The tests further down check that the window applies them to its title, actions and tooltips.
TEST_F(EditorWindowTest, SubtitleDensityAndToolbarRules) {
  EXPECT_EQ(subtitle(std::nullopt), QString());
  Manifest manifest;
  manifest.screenSize = {1920, 1080};
  manifest.preset = RecordingPreset::high;
  EXPECT_EQ(subtitle(manifest), QStringLiteral("1920\u00D71080 \u00B7 High"));
  manifest.preset = RecordingPreset::master;
  manifest.screenSize = {2560, 1440};
  EXPECT_EQ(subtitle(manifest), QStringLiteral("2560\u00D71440 \u00B7 Master"));

  // The steps include their lower bound: 2.4 still gives 1 and 2.5 gives 4, 7.99 still gives 4 and
  // 8 gives 16. A comparison changed from "at least" to "above" would fail on the rows 2.5 and 8.
  const std::pair<double, int> densities[] = {{1, 1}, {2.4, 1}, {2.5, 4}, {7.99, 4}, {8, 16}, {20, 16}};
  for (const auto& [zoom, density] : densities) EXPECT_EQ(filmstripDensity(zoom), density) << zoom;

  EXPECT_FALSE(exportEnabled(false));
  EXPECT_TRUE(exportEnabled(true));
  // The arguments are, in order, whether there is a plan, a transcript and a tool to make shorts.
  // Turning off one at a time shows that none of the three can be left out.
  EXPECT_TRUE(shortsEnabled(true, true, true));
  EXPECT_FALSE(shortsEnabled(true, false, true)) << "a plan without a transcript";
  EXPECT_FALSE(shortsEnabled(false, true, true));
  EXPECT_FALSE(shortsEnabled(true, true, false)) << "no tool to make them";

  EXPECT_EQ(undoHelp(true, "Split", "Ctrl+Z"), QStringLiteral("Undo Split (Ctrl+Z)"));
  EXPECT_EQ(undoHelp(false, "Split", "Ctrl+Z"), QStringLiteral("Nothing to undo"));
  EXPECT_EQ(redoHelp(true, "Split", "Ctrl+Shift+Z"), QStringLiteral("Redo Split (Ctrl+Shift+Z)"));
  // A command without keys drops the brackets as well, so the help does not end in an empty "()".
  EXPECT_EQ(redoHelp(true, "Split", {}), QStringLiteral("Redo Split")) << "a command without keys";
  EXPECT_EQ(redoHelp(false, {}, "Ctrl+Shift+Z"), QStringLiteral("Nothing to redo"));
}

TEST_F(EditorWindowTest, ThePictureIsFittedAndCentred) {
  EXPECT_EQ(aspectFitRect({1920, 1080}, {960, 720}), QRectF(0, 90, 960, 540));
  EXPECT_EQ(aspectFitRect({1080, 1920}, {960, 960}), QRectF(210, 0, 540, 960));
  // Sizes of zero must give an empty rectangle. A division by zero that ended in NaN would fail
  // here, since NaN does not equal 0.
  EXPECT_EQ(aspectFitRect({0, 0}, {0, 0}).width(), 0);
}

// Builds an item with just the fields that picking looks at: its kind, its span on the output's
// time and its box. The span runs from startMs to startMs + durationMs.
TrackItem item(std::string id, TrackItem::Kind kind, double startMs, double durationMs, Box box) {
  TrackItem i;
  i.id = std::move(id);
  i.kind = kind;
  i.anchor = Anchor::output(startMs);
  i.durationMs = durationMs;
  i.box = box;
  return i;
}

TEST_F(EditorWindowTest, PickingTakesTheLaterUnlockedTrackWithInclusiveSpans) {
  EditDocument document;
  document.timeline = timelineOf({seg("s", 0, 10000)});
  // A box holds its centre and then its size, as fractions of the picture. This one is centred at
  // 0.25 with width 0.5, so it covers the left half at full height; the box of "late", centred at
  // 0.75, covers the right half.
  const Box left{0.25, 0.5, 0.5, 1};
  document.timeline.tracks = {
      testing::track("under", Track::Kind::overlay,
                     {item("pic", TrackItem::Kind::image, 1000, 1000, left),
                      item("late", TrackItem::Kind::image, 2001, 1000, Box{0.75, 0.5, 0.5, 1})}),
      testing::track("over", Track::Kind::overlay, {item("text", TrackItem::Kind::composition, 1000, 1000, left)}),
      testing::track("sound", Track::Kind::music, {item("song", TrackItem::Kind::audio, 0, 10000, Box{})}),
  };
  const QSizeF render(1920, 1080), player(960, 720);  // the picture spans y 90..630
  // The hit is an optional that holds a pointer to the item, hence the two dereferences. The word
  // "none" stands for no hit, so that a failed row prints something readable.
  const auto picked = [&](double ms, QPointF point) -> std::string {
    const auto hit = pickItem(document, render, player, ms, point);
    return hit ? (*hit)->id : std::string("none");
  };
  // The point (200, 300) lies at 200/960 = 0.21 across and (300 - 90)/540 = 0.39 down the picture,
  // inside the left box. "pic" and "text" both run from 1000 to 2000 ms and share that box, so
  // only the track order decides between them. The point (700, 300) lies in the right half, where
  // only "late" could be hit, and that starts at 2001 ms.
  struct Case {
    const char* what;
    double ms;
    QPointF point;
    std::string expected;
  } cases[] = {
      {"the grey margin above the picture", 1500, {200, 40}, "none"},
      {"the later track wins", 1500, {200, 300}, "text"},
      {"the span's end counts", 2000, {200, 300}, "text"},
      {"the span's start counts", 1000, {200, 300}, "text"},
      {"outside every span; sound is never hit", 2000.5, {200, 300}, "none"},
      {"an item starting 1 ms after the playhead", 2000, {700, 300}, "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(picked(c.ms, c.point), c.expected);
  }
  // Index 1 is the track "over". Its item still covers the point at this time, so the pick has to
  // go on to the track below instead of giving up at the locked one.
  document.timeline.tracks[1].isLocked = true;
  EXPECT_EQ(picked(1500, {200, 300}), "pic") << "a locked track is passed over";
}

// ---- view state -------------------------------------------------------------------

struct MemorySettings {
  std::map<std::string, QVariant> values;
  // Both functions hold a pointer to this object, so it has to outlive the states that use them
  // and must not be moved meanwhile. A key that was never written reads as an invalid QVariant,
  // which lets the state tell "not stored" from a stored value and use its default.
  EditorWindowState::SettingsAccess access() {
    return {[this](std::string_view key) {
              const auto it = values.find(std::string(key));
              return it == values.end() ? QVariant() : it->second;
            },
            [this](std::string_view key, const QVariant& value) { values[std::string(key)] = value; }};
  }
};

// Selecting does more than store an id: it may turn the sidebar to another tab, ask for the focus
// and end text editing. The checks follow one state through a chain of selections, so their order
// matters.
TEST_F(EditorWindowTest, FocusPanelAndTextEditingFollowTheSelection) {
  EditorWindowState state;
  // The spy counts requests from here on. The state only asks for the focus; whether the window
  // grants it is checked in SelectionTakesFocusUnlessTextIsBeingTyped.
  QSignalSpy focus(&state, &EditorWindowState::focusRequested);
  state.setSelectedSegment("s1");
  EXPECT_EQ(state.sidebar(), EditorSidebar::transcript) << "a segment leaves the tab";
  EXPECT_EQ(focus.count(), 1);
  state.setSelectedSegment(std::nullopt);
  EXPECT_EQ(focus.count(), 1) << "no selection asks for no focus";
  state.setSelectedZoom("z1");
  EXPECT_EQ(state.sidebar(), EditorSidebar::style);
  EXPECT_EQ(focus.count(), 2);

  // Puts the tab back first. The zoom has already switched it to style, so without this step the
  // next check would pass even if selecting an item changed nothing.
  state.setSidebar(EditorSidebar::transcript);
  state.setSelectedItems({"a"});
  EXPECT_EQ(state.sidebar(), EditorSidebar::style);
  state.setEditingText(true);
  // Text editing ends when the set of selected items changes, not whenever the setter is called.
  // {"a"} again keeps it, {"a", "b"} ends it, and so does the empty set further down.
  state.setSelectedItems({"a"});
  EXPECT_TRUE(state.editingText()) << "re-selecting the same item";
  state.setSelectedItems({"a", "b"});
  EXPECT_FALSE(state.editingText());
  state.setSelectedItems({"b"});
  state.setEditingText(true);
  state.setSelectedItems({});
  EXPECT_FALSE(state.editingText());
}

TEST_F(EditorWindowTest, TheGalleryAndTheSharedSettingsReachTheNextWindow) {
  // One store serves both states, as it would two windows of one program. The first state is gone
  // before the second is made, so what the second knows can only have come through these values.
  MemorySettings settings;
  {
    EditorWindowState first(settings.access());
    EXPECT_EQ(first.sidebar(), EditorSidebar::transcript);
    EXPECT_EQ(first.gallerySection(), QStringLiteral("styles"));
    EXPECT_EQ(first.storedSidebarWidth(), 360);
    // Hides the panel so that openGallery has something to do: it must show the panel as well as
    // choose the tab and the section.
    first.setShowsInspector(false);
    first.openGallery(QStringLiteral("music"));
    EXPECT_TRUE(first.showsInspector());
    EXPECT_EQ(first.sidebar(), EditorSidebar::gallery);
    first.setStoredSidebarWidth(420);
  }
  EditorWindowState next(settings.access());
  EXPECT_EQ(next.sidebar(), EditorSidebar::gallery);
  EXPECT_EQ(next.gallerySection(), QStringLiteral("music"));
  EXPECT_EQ(next.storedSidebarWidth(), 420);
  EXPECT_TRUE(next.showsInspector()) << "the panel's visibility is the window's own";

  // Overwrites the stored tab with a name that stands for no tab. A new state must then fall back
  // to the transcript and not fail or keep the gallery.
  settings.values[std::string(kSidebarKey)] = QStringLiteral("nonsense");
  EXPECT_EQ(EditorWindowState(settings.access()).sidebar(), EditorSidebar::transcript);
}

TEST_F(EditorWindowTest, TheFilmstripReloadsOnlyWhenTheDensityChanges) {
  EditorWindowState state;
  QSignalSpy reloads(&state, &EditorWindowState::filmstripDensityChanged);
  // All three zooms are below 2.5 and give density 1, the density the state starts with, so no
  // signal may come. The zooms 3 and 9 give 4 and 16, which makes one signal each.
  for (double zoom : {1.5, 2.0, 2.4}) state.setTimelineZoom(zoom);
  EXPECT_EQ(reloads.count(), 0);
  state.setTimelineZoom(3);
  state.setTimelineZoom(9);
  EXPECT_EQ(reloads.count(), 2);
}

// A command that changes nothing, for counting steps on a stack. It keeps the default id of -1, so
// QUndoStack does not merge two of them into one, and the stack owns and deletes what is pushed.
class Noop : public QUndoCommand {
 public:
  explicit Noop(const QString& name) : QUndoCommand(name) {}
  void undo() override {}
  void redo() override {}
};

// The tick counts movements of the stack and is not its index. After the undo the index has gone
// back to 1 while the tick has risen to 3, so something that watches the tick notices an undo as
// well as a new step.
TEST_F(EditorWindowTest, TheUndoTickRisesByOnePerStep) {
  EditorWindowState state;
  QUndoStack stack;
  state.followUndoStack(stack);
  stack.push(new Noop("Split"));
  EXPECT_EQ(state.undoTick(), 1);
  // Between beginMacro and endMacro the pushes belong to one command of the stack. Counting "a"
  // and "b" by themselves would give a tick of at least 3 here instead of 2.
  stack.beginMacro("Group");
  stack.push(new Noop("a"));
  stack.push(new Noop("b"));
  stack.endMacro();
  EXPECT_EQ(state.undoTick(), 2) << "a closed group is one step";
  stack.undo();
  EXPECT_EQ(state.undoTick(), 3);
  stack.redo();
  EXPECT_EQ(state.undoTick(), 4);
}

// ---- the window on a real take ----------------------------------------------------

// The key map's editor keys, as the program hands them to its editor windows.
QList<QKeySequence> editorKeys(std::string_view command) {
  // The tooltips take their "(Ctrl+Z)" from this list. Redo has two key sequences and both are
  // pressed in the test of the undo keys. For another command the list is empty, which means it
  // has no keys.
  if (command == EditorCommand::undo) return {QKeySequence(Qt::CTRL | Qt::Key_Z)};
  if (command == EditorCommand::redo)
    return {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)};
  return {};
}

class EditorViewTest : public EditorWindowTest {
 protected:
  // GoogleTest calls only the most derived SetUpTestSuite, so the base one has to be called by
  // hand or there would be no application. The take is made once here because the tests can share
  // it: they work on copies.
  static void SetUpTestSuite() {
    EditorWindowTest::SetUpTestSuite();
    take_ = new testing::ScratchFolder;
    testing::makeCountingTake(take_->path());
  }
  static void TearDownTestSuite() { delete take_; }

  // Gives the test a copy of the take that it may edit, damage or move without touching the shared
  // one. Call it once per test: the name is fixed, and copying onto files that already exist
  // throws. The name also becomes the window's title, "Counting".
  fs::path project() {
    const fs::path url = folder.path() / "Counting.brevn";
    fs::copy(take_->path() / "Counting.brevn", url, fs::copy_options::recursive);
    return url;
  }

  // Builds a hidden editor whose outside calls land in the fixture's members. The callbacks hold a
  // pointer to the fixture, so the view must be destroyed before the fixture is; the tests keep it
  // in a local variable for that. Loading has not finished on return, and tests wait for the plan
  // or the document before they use it.
  std::unique_ptr<EditorView> view(const fs::path& url) {
    EditorModel::Environment model;
    model.player = Player::Environment{std::make_shared<ManualTimeSource>(), false};
    EditorView::Environment environment;
    environment.settings = settings.access();
    // Keeps the model as well as the call, because the transcription callback below looks into it
    // to see how far opening has come.
    environment.registerEditor = [this](const fs::path& p, EditorModel* m) {
      calls.push_back("register " + p.filename().string());
      registered = m;
    };
    environment.unregisterEditor = [this](const fs::path&, EditorModel*) { calls.push_back("unregister"); };
    // Adds " loaded" only if the registered model already has its document at this moment. One
    // string thus shows both that a transcript was asked for and that this came after registering
    // and loading.
    environment.transcribeIfNeeded = [this](const fs::path& p) {
      calls.push_back("transcribe " + p.filename().string() + (registered && registered->document() ? " loaded" : ""));
    };
    environment.runTool = [this](const std::string& name, const Json& arguments) {
      tools.emplace_back(name, arguments);
    };
    // Reads copyTo when the question is asked, so a test can still set it after the view is built.
    environment.chooseCopy = [this](QWidget*, const QString&) { return copyTo; };
    environment.keys = editorKeys;
    // This is taken over now, so a test that needs a chat has to set chatMaker before it calls
    // view().
    environment.makeChat = chatMaker;
    auto v = std::make_unique<EditorView>(std::make_unique<EditorModel>(ProjectBundle{url}, model), environment);
    v->resize(1180, 760);
    return v;
  }

  // Belongs to the suite, unlike the members below: GoogleTest makes a new fixture object for each
  // test, so folder, settings and the recorded calls start empty every time.
  static inline testing::ScratchFolder* take_ = nullptr;
  testing::ScratchFolder folder;
  MemorySettings settings;
  std::function<std::unique_ptr<ChatModel>(const fs::path&)> chatMaker;
  std::vector<std::string> calls;
  EditorModel* registered = nullptr;
  std::vector<std::pair<std::string, Json>> tools;
  std::optional<fs::path> copyTo;  // where Save As… puts a copy
};

TEST_F(EditorViewTest, OpeningRegistersLoadsThenAsksForATranscriptAndShowsThePicture) {
  const fs::path url = project();
  auto window = view(url);
  // Remembers the address before anything is loaded. The comparison after loading then shows that
  // the model works with the window's own stack and that the window did not exchange it on the
  // way.
  QUndoStack* stack = &window->undoStack();
  EXPECT_FALSE(window->action("export")->isEnabled()) << "no plan while loading";
  window->show();
  ASSERT_TRUE(waitUntil([&] { return window->model().plan() != nullptr; }));
  // Comparing the whole list checks the order and also that nothing was called twice.
  EXPECT_EQ(calls, (std::vector<std::string>{"register Counting.brevn", "transcribe Counting.brevn loaded"}));
  EXPECT_EQ(registered, &window->model());
  EXPECT_EQ(window->model().undoStack(), stack);
  EXPECT_EQ(window->title(), QStringLiteral("Counting"));
  EXPECT_EQ(window->subtitle(), QStringLiteral("64\u00D748 \u00B7 High"));
  EXPECT_TRUE(window->action("export")->isEnabled());
  EXPECT_FALSE(window->action("shorts")->isEnabled()) << "no transcript";
  EXPECT_EQ(window->action("undo")->toolTip(), QStringLiteral("Nothing to undo"));

  // A step names itself in the undo help; undoing it empties it again.
  window->model().edit("Split", stack, [](EditDocument& d) { d.timeline.segments.front().sourceEndMs = 2000; });
  // The edit is one step and takes the tick to 1. The undo does not take it back but on to 2, and
  // the tooltip and the enabled state follow.
  EXPECT_EQ(window->state().undoTick(), 1);
  EXPECT_EQ(window->action("undo")->toolTip(), QStringLiteral("Undo Split (Ctrl+Z)"));
  window->action("undo")->trigger();
  EXPECT_EQ(window->state().undoTick(), 2);
  EXPECT_EQ(window->action("undo")->toolTip(), QStringLiteral("Nothing to undo"));
  EXPECT_FALSE(window->action("undo")->isEnabled());

  // The model's selection request is taken once and cleared.
  window->model().setSelectionRequest("i3");
  // There is no wait before this check, so the window has to take the request while it is being
  // set. Clearing it leaves nothing behind that could override a later selection.
  EXPECT_EQ(window->state().selectedItems(), (std::set<std::string>{"i3"}));
  EXPECT_FALSE(window->model().selectionRequest());

  ASSERT_TRUE(waitUntil([&] { return window->model().player().frame() != nullptr; }));
  testing::saveScreenshot(*window, "editor-window-player");
  // Destroys the window while the fixture still lives, so the unregister call made on the way can
  // be recorded and checked.
  window.reset();
  EXPECT_EQ(calls.back(), "unregister");
}

TEST_F(EditorViewTest, TheToolStripEditsThroughTheWindowsUndoSteps) {
  const fs::path url = project();
  auto window = view(url);
  window->show();
  ASSERT_TRUE(waitUntil([&] { return window->model().plan() != nullptr; }));
  auto* strip = window->findChild<EditToolStrip*>(QStringLiteral("editToolStrip"));
  ASSERT_TRUE(strip);
  EditorModel& model = window->model();
  QUndoStack& undo = window->undoStack();

  // Puts the playhead at 1 s of the 3 s take, which is what the clock reads. It also gives Split a
  // place inside the segment, so the click below turns one segment into two.
  model.seek(1000);
  EXPECT_EQ(strip->clock()->text(), "0:01.0 / 0:03.0");
  QTest::mouseClick(strip->button(ToolEntryID::split), Qt::LeftButton);
  ASSERT_EQ(model.document()->timeline.segments.size(), 2u);
  EXPECT_EQ(undo.undoText(), "Split");

  // The segment selected in the window is the one deleted; the selection goes.
  const std::string second = model.document()->timeline.segments[1].id;
  // Selects through the window's state and not the strip, since the point is that the strip's
  // Delete acts on the window's selection.
  window->state().setSelectedSegment(second);
  QTest::mouseClick(strip->button(ToolEntryID::remove), Qt::LeftButton);
  ASSERT_EQ(model.document()->timeline.segments.size(), 1u);
  EXPECT_EQ(undo.undoText(), "Delete");
  EXPECT_FALSE(window->state().selectedSegment());
  EXPECT_FALSE(strip->button(ToolEntryID::transition)->isOn());

  // Deleting the only segment is refused, with the reason under the clock.
  QTest::mouseClick(strip->button(ToolEntryID::remove), Qt::LeftButton);
  EXPECT_EQ(model.document()->timeline.segments.size(), 1u);
  EXPECT_EQ(strip->statusLine()->text(), "Would delete everything");
  // The two steps are Split and Delete. A refused deletion must not leave an empty step, or the
  // next undo would appear to do nothing.
  EXPECT_EQ(undo.count(), 2);

  QTest::mouseClick(strip->button(ToolEntryID::captions), Qt::LeftButton);
  // Captions are not an edit made by the strip: the click goes out through runTool, with the
  // project's path added so that the tool knows which project to work on.
  ASSERT_EQ(tools.size(), 1u);
  EXPECT_EQ(tools[0].first, "set_captions");
  EXPECT_EQ(tools[0].second, (Json{{"on", true}, {"project", url.string()}}));

  // The first undo brings the deleted segment back and the second joins the split again, so the
  // count goes from 1 to 2 and back to 1. The count alone would look the same with no undo at all,
  // which is why the index is checked too.
  undo.undo();
  undo.undo();
  EXPECT_EQ(model.document()->timeline.segments.size(), 1u);
  EXPECT_EQ(undo.index(), 0);
  testing::saveScreenshot(*window, "editor-window-tool-strip");
}

TEST_F(EditorViewTest, TheToolStripsDubButtonOpensTheDubSheetForThisProject) {
  const fs::path url = project();
  // The words are written into the project before the window opens, so that loading finds them.
  // The Dub button stays off without a transcript.
  Transcript words;
  words.locale = "en-US";
  words.words = {testing::word("Counting", 100, 600), testing::word("frames.", 700, 1200)};
  words.save(url);
  std::vector<Json> planned;
  // The registry gets one family with one tool, "dub_plan", which notes its arguments and answers
  // with an empty object. The vector is captured by reference, so it is declared before the
  // registry, and the registry before the window that points to it; they go in the reverse order.
  ToolRegistry::Environment te;
  te.families = {{"dubTools", [&planned](ToolRegistry&) {
                    AgentTool plan;
                    plan.name = "dub_plan";
                    plan.title = plan.description = "dub_plan";
                    plan.properties = {{"project", {{"type", "string"}}}};
                    plan.run = [&planned](Json arguments) -> QCoro::Task<ToolValue> {
                      planned.push_back(arguments);
                      co_return Json::object();
                    };
                    return std::vector<AgentTool>{plan};
                  }}};
  ToolRegistry registry(std::move(te));
  // The window is put together here because view() passes no tool registry. The callbacks for
  // registering, transcribing and running tools stay unset, as this test does not look at them.
  EditorModel::Environment model;
  model.player = Player::Environment{std::make_shared<ManualTimeSource>(), false};
  EditorView::Environment environment;
  environment.settings = settings.access();
  environment.keys = editorKeys;
  environment.makeChat = chatMaker;
  environment.tools = &registry;
  auto window = std::make_unique<EditorView>(std::make_unique<EditorModel>(ProjectBundle{url}, model), environment);
  window->resize(1180, 760);
  window->show();
  auto* strip = window->findChild<EditToolStrip*>(QStringLiteral("editToolStrip"));
  ASSERT_TRUE(strip);
  ASSERT_TRUE(waitUntil([&] { return strip->button(ToolEntryID::dub)->isEnabled(); }));
  QTest::mouseClick(strip->button(ToolEntryID::dub), Qt::LeftButton);
  // The cast gives null if the strip opened some other kind of sheet, so the check below covers
  // the type as well as that a sheet is open.
  auto* sheet = qobject_cast<DubSheet*>(strip->openSheet());
  ASSERT_TRUE(sheet) << "the Dub sheet, not a note";
  EXPECT_EQ(sheet->model().bundle(), url);
  EXPECT_EQ(sheet->model().spokenLanguage(), "en-US");
  ASSERT_TRUE(waitUntil([&] { return !planned.empty(); })) << "the choices are planned once they rest";
  EXPECT_EQ(planned[0].value("project", ""), url.string());
  // Closes the sheet and lets the events from that run while the window and the registry still
  // exist.
  sheet->reject();
  QApplication::processEvents();
}

TEST_F(EditorViewTest, TheDraftBannerFollowsTheDraftFileAndThePanelItsWidth) {
  const fs::path url = project();
  auto window = view(url);
  // Gets the window ready without showing it, which is enough for the banner's answer and the
  // width rule.
  window->prepare();
  EXPECT_FALSE(window->showsDraftBanner());
  // The stream is a temporary, so the file is closed at the end of this statement and is on disk
  // before the next line. No event loop runs between the write and the check, so the answer has to
  // be right at the moment of asking.
  std::ofstream(url / "draft.json") << "{}";
  EXPECT_TRUE(window->showsDraftBanner());
  fs::remove(url / "draft.json");
  EXPECT_FALSE(window->showsDraftBanner());

  window->resize(900, 600);
  window->state().setStoredSidebarWidth(600);
  // The stored width is 600, but a window of 900 leaves 900 - 440 = 460. The stored value is a
  // wish, and the shown width is worked out from it and the window.
  EXPECT_EQ(window->sidebarWidth(), 460);
  ASSERT_NE(window->transcriptSlot(), nullptr);
}

TEST_F(EditorViewTest, TheSidebarHandleStepsThePanelForAssistiveTools) {
  auto window = view(project());
  window->prepare();
  // A width of 1400 leaves the panel up to 1400 - 440 = 960, so that the step and the limit below
  // can be told apart.
  window->resize(1400, 800);
  window->state().setStoredSidebarWidth(360);
  auto* handle = window->findChild<SidebarResizeHandle*>(QStringLiteral("sidebarHandle"));
  ASSERT_NE(handle, nullptr);
  QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(handle);
  ASSERT_NE(ax, nullptr);
  ASSERT_NE(ax->valueInterface(), nullptr);
  EXPECT_EQ(ax->text(QAccessible::Value), QStringLiteral("360 points"));
  // One step adds 40, from 360 to 400. That lies between 300 and 960, so the stored and the shown
  // width agree.
  ax->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
  EXPECT_EQ(window->state().storedSidebarWidth(), 400);
  EXPECT_EQ(window->sidebarWidth(), 400);
  // A value set directly may be far out of range. It has to end at 960, the same figure that the
  // handle reports as its maximum, or an assistive tool would be told a range that does not hold.
  ax->valueInterface()->setCurrentValue(2000.0);
  EXPECT_EQ(window->sidebarWidth(), 960) << "the window's width less the player's room";
  EXPECT_EQ(ax->valueInterface()->maximumValue().toDouble(), 960);
}

TEST_F(EditorViewTest, TheAssistantTabsIdeasGoIntoItsChatDraft) {
  ToolRegistry registry{ToolRegistry::Environment{}};
  int made = 0;
  // The registry and the counter are captured by reference and are declared before the window, so
  // they outlive the chat made from them. The environment gives no key and an empty memory, which
  // keeps the chat independent of the machine the test runs on.
  chatMaker = [&](const fs::path& project) {
    ++made;
    ChatModel::Environment environment;
    environment.readKey = [](std::string_view) { return std::optional<std::string>(); };
    environment.memory = [] { return CreatorMemory{}; };
    return std::make_unique<ChatModel>(registry, project, std::move(environment));
  };
  auto window = view(project());
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  AssistantTab* tab = window->assistantTab();
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(made, 0) << "the chat is made on first use";
  window->state().setSidebar(EditorSidebar::assistant);
  ASSERT_TRUE(waitUntil([&] { return tab->isVisible() && tab->panel(); }));
  EXPECT_EQ(made, 1);
  ChatModel& chat = *tab->chat();
  QPlainTextEdit* field = tab->panel()->composer()->textField();
  QTest::keyClicks(field, "  make it short");
  // Return with Shift adds a line break to the draft. The draft now has spaces in front and a
  // break at the end, which the pick below has to deal with.
  QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(chat.composerDraft(), "  make it short\n");

  QTest::mouseClick(tab->ideasButton(), Qt::LeftButton);
  IdeasPanel* panel = tab->ideasPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(tab->ideasButton()->isOpen());
  EXPECT_EQ(panel->phrases().size(), 5) << "Clean up";
  testing::spin(std::chrono::milliseconds(450));
  testing::saveScreenshot(*window, "editor-assistant-ideas");

  QTest::mouseClick(panel->tabs()[7], Qt::LeftButton);  // Sound
  // Delivers what the click on the tab posted before the phrases are read. The panel is also asked
  // for again rather than taken from the older pointer.
  QApplication::sendPostedEvents();
  QTest::mouseClick(tab->ideasPanel()->phrases()[1], Qt::LeftButton);
  // The draft "  make it short\n" loses the spaces in front and the break at its end before the
  // phrase goes on a new line. Joining them as they were would leave a blank line or stray spaces.
  EXPECT_EQ(chat.composerDraft(), "make it short\nAdd whooshes on the cuts");
  EXPECT_EQ(tab->ideasPanel(), nullptr) << "a pick closes the panel";
  EXPECT_FALSE(tab->ideasButton()->isOpen());
  EXPECT_TRUE(field->hasFocus());

  QTest::mouseClick(tab->ideasButton(), Qt::LeftButton);
  ASSERT_NE(tab->ideasPanel(), nullptr);
  // Puts the focus inside the panel, so that Escape is pressed where a person who moves by
  // keyboard would press it and not in the chat's field.
  tab->ideasPanel()->phrases()[0]->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_EQ(tab->ideasPanel(), nullptr) << "Escape closes the panel";
  EXPECT_EQ(chat.composerDraft(), "make it short\nAdd whooshes on the cuts");
  testing::spin(std::chrono::milliseconds(300));
  testing::saveScreenshot(*window, "editor-assistant-picked");
}

TEST_F(EditorViewTest, AStoryboardWaitingForApprovalOpensOnTheAssistantsTab) {
  ToolRegistry registry{ToolRegistry::Environment{}};
  chatMaker = [&](const fs::path& project) {
    ChatModel::Environment environment;
    environment.readKey = [](std::string_view) { return std::optional<std::string>(); };
    environment.memory = [] { return CreatorMemory{}; };
    return std::make_unique<ChatModel>(registry, project, std::move(environment));
  };
  struct Case {
    const char* name;
    // No value means that no plan is written at all, which is a different case from a plan with
    // some status.
    std::optional<VideoPlan::Status> status;
    EditorSidebar opensOn;
  };
  // Last: the tab a window shows is remembered for the next.
  const Case cases[] = {
      {"no plan", std::nullopt, EditorSidebar::transcript},
      {"an approved plan", VideoPlan::Status::approved, EditorSidebar::transcript},
      {"a built plan", VideoPlan::Status::applied, EditorSidebar::transcript},
      {"a plan waiting for approval", VideoPlan::Status::proposed, EditorSidebar::assistant},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own copy under its own name. project() could not be used in this loop, as
    // its fixed name would already exist on the second pass.
    const fs::path url = folder.path() / (std::string(c.name) + ".brevn");
    fs::copy(take_->path() / "Counting.brevn", url, fs::copy_options::recursive);
    if (c.status) {
      // A small plan whose figures agree: the hook takes seconds 0 to 1 and the beat seconds 1 to
      // 2, together the 2 seconds that the brief asks for and the plan keeps. It is saved before
      // the window is made, because the tab is chosen on opening.
      VideoPlan plan;
      plan.id = "ab12cd34";
      plan.status = *c.status;
      plan.brief.goal = "Launch";
      plan.brief.lengthSeconds = 2;
      plan.keptSeconds = 2;
      plan.storyboard.title = "Counting";
      plan.storyboard.hook = {"One", {0, 1, std::nullopt}, std::nullopt};
      PlanBeat beat;
      beat.purpose = "Two";
      beat.ranges = {{1, 2, std::nullopt}};
      plan.storyboard.beats = {beat};
      plan.save(url);
    }
    auto window = view(url);
    window->show();
    ASSERT_TRUE(waitUntil([&] { return window->model().plan() != nullptr; }));
    EXPECT_EQ(window->state().sidebar(), c.opensOn);
    // Only the plan waiting for approval has a card to look for. The others end here, and their
    // window is destroyed before the next one opens on the same settings.
    if (c.opensOn != EditorSidebar::assistant) continue;
    AssistantTab* tab = window->assistantTab();
    ASSERT_TRUE(waitUntil([&] { return tab->isVisible() && tab->panel(); }));
    const auto* card = tab->findChild<StoryboardCard*>(QStringLiteral("storyboardCard"));
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(waitUntil([&] { return card->isVisible() && card->approveButton(); })) << "the card is in front";
  }
}

TEST_F(EditorViewTest, SelectionTakesFocusUnlessTextIsBeingTyped) {
  auto window = view(project());
  // The field stands for any place where text is typed. Its parent owns it, so it goes with the
  // window.
  auto* field = new QLineEdit(window->transcriptSlot());
  window->show();
  window->activateWindow();
  // A widget has the keyboard focus only in an active window, so without this wait the checks of
  // hasFocus below would say nothing.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  ASSERT_TRUE(waitUntil([&] { return window->prepared(); }));
  EXPECT_TRUE(window->hasFocus()) << "the editor has the keys once open";
  field->setFocus();
  ASSERT_TRUE(field->hasFocus());
  window->state().setSelectedSegment("s1");
  EXPECT_TRUE(field->hasFocus()) << "typing keeps its field";
  // Clears the selection and the field's focus before the second half. Clearing asks for no focus,
  // so what the window gets next comes from the zoom alone.
  window->state().setSelectedSegment(std::nullopt);
  field->clearFocus();
  window->state().setSelectedZoom("z1");
  EXPECT_TRUE(window->hasFocus());
}

TEST_F(EditorViewTest, AProjectThatFailsToLoadShowsItsError) {
  const fs::path url = project();
  // Cuts the file to a text that is no valid JSON, before the window is made, so that loading has
  // to fail.
  std::ofstream(url / "manifest.json", std::ios::trunc) << "{ broken";
  auto window = view(url);
  window->show();
  ASSERT_TRUE(waitUntil([&] { return window->model().loadError().has_value(); }));
  auto* error = window->findChild<QLabel*>(QStringLiteral("loadError"));
  ASSERT_NE(error, nullptr);
  // Checks that neither the label nor a parent below the window is hidden. A label that holds the
  // right text but is not shown would be of no use.
  EXPECT_TRUE(error->isVisibleTo(window.get()));
  EXPECT_EQ(error->text().toStdString(), *window->model().loadError());
  EXPECT_FALSE(window->action("export")->isEnabled());
  testing::spin(std::chrono::milliseconds(800));  // the mascot's entrance
  testing::saveScreenshot(*window, "editor-window-load-error");
}

// A save that fails is said under the toolbar until one succeeds, and closing the
// window then asks: Cancel keeps it open, Save As… closes once a copy is written,
// Discard Changes closes without them.
TEST_F(EditorViewTest, AFailedSaveIsShownAndClosingAsks) {
  const fs::path url = project();
  // Moving the project to this path while it is open takes its folder from under the model, which
  // makes the next save fail without touching file permissions.
  const fs::path away = folder.path() / "Away.brevn";
  // Puts the view into a plain top-level window, since closing is what this test is about and the
  // question belongs to that window. The view is released from its unique_ptr because the parent
  // owns it from then on. The wait uses EXPECT, as GoogleTest's ASSERT macros work only in
  // functions that return nothing.
  const auto openIn = [&](QWidget& window) {
    auto v = view(url);
    auto* raw = v.release();
    raw->setParent(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(raw);
    window.resize(1180, 760);
    window.show();
    EXPECT_TRUE(waitUntil([&] { return raw->model().plan() != nullptr; }));
    return raw;
  };
  // Answers the question the next close asks with the button titled `answer`.
  const auto answerWith = [](const QString& answer) {
    // Must be armed before close() is called: the question runs its own event loop and close()
    // does not return until it is answered. The timer fires within that loop and clicks the
    // button. If nothing was asked, it says so later, when some loop runs.
    QTimer::singleShot(50, [answer] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr) << "closing asked nothing";
      for (QAbstractButton* button : box->buttons())
        if (button->text() == answer) button->click();
    });
  };

  for (const QString& answer :
       {QStringLiteral("Cancel"), QStringLiteral("Save As\u2026"), QStringLiteral("Discard Changes")}) {
    SCOPED_TRACE(answer.toStdString());
    QWidget window;
    EditorView* editor = openIn(window);
    auto* text = editor->findChild<QLabel*>(QStringLiteral("saveText"));
    ASSERT_NE(text, nullptr);
    EXPECT_FALSE(text->isVisibleTo(&window));

    // Moved away before the edit, so the save that the edit leads to finds no project folder.
    fs::rename(url, away);
    editor->model().edit("Trim", &editor->undoStack(),
                         [](EditDocument& d) { d.timeline.segments.front().sourceEndMs = 2000; });
    // What the project held before the edit, read from where it now lies. The end of the loop
    // compares with it.
    const std::string before = readFile(away / "edit.json");
    ASSERT_TRUE(waitUntil([&] { return editor->model().saveProblem().has_value(); }));
    EXPECT_TRUE(text->isVisibleTo(&window));
    EXPECT_TRUE(text->text().startsWith(QStringLiteral("Your changes are not saved."))) << text->text().toStdString();
    if (answer == QStringLiteral("Cancel")) testing::saveScreenshot(window, "editor-window-save-failed");

    // Set for all three answers, so that the test can show that only Save As… writes there.
    copyTo = folder.path() / "Copy.brevn";
    answerWith(answer);
    window.close();
    // After Cancel the window is still open with its unsaved changes, so closing it again must ask
    // again. Discard Changes then ends this pass like the third one.
    if (answer == QStringLiteral("Cancel")) {
      EXPECT_TRUE(window.isVisible()) << "cancel keeps the window";
      answerWith(QStringLiteral("Discard Changes"));
      window.close();
    }
    EXPECT_FALSE(window.isVisible());
    if (answer.startsWith(QStringLiteral("Save"))) {
      // The copy must hold the unsaved edit, the segment's end at 2000, and not the last state
      // that reached the disk.
      EXPECT_EQ(EditDocument::decode(readFile(*copyTo / "edit.json")).timeline.segments.front().sourceEndMs, 2000);
    } else {
      EXPECT_FALSE(fs::exists(*copyTo));
    }
    fs::remove_all(*copyTo);
    // The folder is put back before the editor is deleted. A save on the way out would then
    // succeed and change edit.json, and the comparison below would catch it. The next pass also
    // needs the project at its old path.
    fs::rename(away, url);
    delete editor;  // closing the model: what was discarded or copied is not written
    EXPECT_EQ(readFile(url / "edit.json"), before);
  }
}

TEST_F(EditorViewTest, ANoticeSaysWhatBecameOfADamagedEditUntilDismissed) {
  const fs::path url = project();
  // Damages only the edit, not the manifest. The project must therefore still open, which the wait
  // for the plan checks, unlike a broken manifest, which ends in a load error.
  std::ofstream(url / "edit.json", std::ios::trunc) << "{ damaged";
  auto window = view(url);
  window->show();
  ASSERT_TRUE(waitUntil([&] { return window->model().plan() != nullptr; }));
  auto* text = window->findChild<QLabel*>(QStringLiteral("saveText"));
  auto* dismiss = window->findChild<QToolButton*>(QStringLiteral("dismissNotice"));
  ASSERT_TRUE(text && dismiss);
  EXPECT_TRUE(text->isVisibleTo(window.get()));
  EXPECT_TRUE(text->text().contains(QStringLiteral("was kept as edit-unreadable-"))) << text->text().toStdString();
  EXPECT_TRUE(dismiss->isVisibleTo(window.get()));
  // The same line of text serves failed saves and notices. Saving a copy belongs to a failed save,
  // so its button stays hidden here while the one to dismiss is shown.
  EXPECT_FALSE(window->findChild<QToolButton*>(QStringLiteral("saveCopy"))->isVisibleTo(window.get()));
  testing::saveScreenshot(*window, "editor-window-edit-set-aside");
  dismiss->click();
  EXPECT_FALSE(text->isVisibleTo(window.get()));
}

// Nothing in the window adds dropped media yet: the timeline refuses the drag, so the
// drop does not look as though it worked.
TEST_F(EditorViewTest, TheTimelineRefusesFilesWhileNothingAddsThem) {
  auto window = view(project());
  window->show();
  ASSERT_TRUE(waitUntil([&] { return window->model().document().has_value(); }));
  // In a scroll area drag events go to the viewport and not to the view itself, so the events made
  // by hand are sent there.
  QWidget* lanes = window->timelineView()->viewport();
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(QStringLiteral("/home/someone/clip.mov"))});
  QDragEnterEvent enter(QPoint(200, 60), Qt::CopyAction, &files, Qt::LeftButton, {});
  QApplication::sendEvent(lanes, &enter);
  EXPECT_FALSE(enter.isAccepted());
  QDragMoveEvent move(QPoint(220, 60), Qt::CopyAction, &files, Qt::LeftButton, {});
  QApplication::sendEvent(lanes, &move);
  EXPECT_FALSE(move.isAccepted());
  EXPECT_EQ(window->timelineView()->controller().dropTrack(), std::nullopt) << "no drop lane lights up";
  // Sent although the drag was refused, so that the handling of the drop is checked by itself and
  // does not rest on the two refusals before it.
  QDropEvent drop(QPointF(220, 60), Qt::CopyAction, &files, Qt::LeftButton, {});
  QApplication::sendEvent(lanes, &drop);
  EXPECT_FALSE(drop.isAccepted());
}

TEST_F(EditorViewTest, ClicksOnThePlayerPickAndCommentModeTakesThem) {
  const fs::path url = project();
  auto window = view(url);
  window->show();
  ASSERT_TRUE(waitUntil([&] { return window->model().plan() != nullptr; }));
  // The card runs from 0 to 2000 ms and its box is the whole picture. The playhead is at 0, which
  // counts as inside the span, so a click in the middle has to hit it.
  window->model().edit("Add", &window->undoStack(), [](EditDocument& d) {
    d.timeline.tracks.push_back(testing::track(
        "t", Track::Kind::overlay, {item("card", TrackItem::Kind::composition, 0, 2000, Box{0.5, 0.5, 1, 1})}));
  });
  // The picture is centred in the surface, so the middle of the surface is the middle of the
  // picture whatever bars lie around it.
  const QPointF centre(window->playerSurface()->width() / 2.0, window->playerSurface()->height() / 2.0);
  window->state().setCommenting(true);
  // The second argument says whether it was a double click. A double click would do the most
  // outside comment mode, so it is the one tried here: it must neither select nor start editing.
  window->pickItem(centre, true);
  EXPECT_TRUE(window->state().selectedItems().empty()) << "comment mode";
  window->state().setCommenting(false);
  window->pickItem(centre, false);
  EXPECT_EQ(window->state().selectedItems(), (std::set<std::string>{"card"}));
  EXPECT_FALSE(window->state().editingText());
  window->pickItem(centre, true);
  EXPECT_TRUE(window->state().editingText()) << "a double click on composition text edits it";
}

TEST_F(EditorViewTest, UndoAndRedoKeysActWhereverTheFocusIsWhileATextFieldKeepsItsOwn) {
  auto window = view(project());
  auto* field = new QLineEdit(window->transcriptSlot());  // a text field of the window
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  ASSERT_TRUE(waitUntil([&] { return window->model().plan() != nullptr; }));
  EditorModel& model = window->model();
  Transcript transcript;
  transcript.locale = "en";
  transcript.words = {testing::word("one", 200, 600), testing::word("two", 900, 1300)};
  // Gives the transcript panel words to show. Without them it has no text to put the focus in, and
  // the check of its state below would fail.
  model.setTranscript(transcript);
  QUndoStack& undo = window->undoStack();
  model.edit("Split", &undo, [](EditDocument& d) { d.timeline.segments.front().sourceEndMs = 2000; });
  ASSERT_EQ(undo.index(), 1);

  const auto press = [](int key, Qt::KeyboardModifiers modifiers) {
    // The keys go to whatever has the focus at that moment, as they would from a keyboard, and not
    // to the window directly.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
  };
  const Qt::KeyboardModifiers ctrl = Qt::ControlModifier, ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
  auto* panel = window->findChild<TranscriptPanel*>();
  ASSERT_NE(panel, nullptr);
  ASSERT_EQ(panel->state(), TranscriptPanel::State::content);
  // Each place has a way to give it the focus and the widget that should then hold it. The player
  // does not keep the focus itself: a click on it gives the focus to the window.
  const struct {
    const char* where;
    std::function<void()> focus;
    QWidget* focused;
  } places[] = {
      {"the transcript", [&] { panel->textView()->setFocus(); }, panel->textView()},
      {"the timeline", [&] { window->timelineView()->setFocus(); }, window->timelineView()},
      {"the player", [&] { QTest::mouseClick(window->playerSurface(), Qt::LeftButton, {}, QPoint(20, 20)); },
       window.get()},
  };
  for (const auto& place : places) {
    SCOPED_TRACE(place.where);
    place.focus();
    ASSERT_EQ(QApplication::focusWidget(), place.focused);
    // The four presses move the index from 1 to 0, 1, 0 and 1. Both redo keys are tried, and every
    // place ends where it began, so the next one starts from the same state.
    press(Qt::Key_Z, ctrl);
    EXPECT_EQ(undo.index(), 0);
    press(Qt::Key_Z, ctrlShift);
    EXPECT_EQ(undo.index(), 1);
    press(Qt::Key_Z, ctrl);
    press(Qt::Key_Y, ctrl);
    EXPECT_EQ(undo.index(), 1);
  }

  // Typing in a field: the keys undo and redo the typing, never the edit.
  field->setFocus();
  // The letters typed in one go are one step for QLineEdit, so a single Ctrl+Z empties the field.
  // The window's index stays at 1 through all of this, which shows that the keys did not reach the
  // edit as well.
  QTest::keyClicks(field, "abc");
  press(Qt::Key_Z, ctrl);
  EXPECT_EQ(field->text(), "");
  press(Qt::Key_Y, ctrl);
  EXPECT_EQ(field->text(), "abc");
  press(Qt::Key_Z, ctrl);
  press(Qt::Key_Z, ctrlShift);
  EXPECT_EQ(field->text(), "abc");
  EXPECT_EQ(undo.index(), 1);
  // With nothing left to undo in the window, the field still has its own.
  undo.undo();
  // The window's undo is off now, with the index at 0. The keys must still get to the field, and
  // the redo with Ctrl+Y must bring back the typing although the window has a step of its own to
  // redo.
  press(Qt::Key_Z, ctrl);
  EXPECT_EQ(field->text(), "");
  press(Qt::Key_Y, ctrl);
  EXPECT_EQ(field->text(), "abc");
  EXPECT_EQ(undo.index(), 0);
}

TEST_F(EditorViewTest, TheTranscriptArrivesWhenTheQueueFinishesAndAFailureOffersTryAgain) {
  using Status = EditorModel::TranscriptionStatus;
  using Kind = Status::Kind;
  const fs::path url = project();
  auto window = view(url);
  window->show();
  ASSERT_TRUE(waitUntil([&] { return window->model().plan() != nullptr; }));
  EditorModel& model = window->model();
  auto* panel = window->findChild<TranscriptPanel*>();
  auto* strip = window->findChild<EditToolStrip*>(QStringLiteral("editToolStrip"));
  ASSERT_TRUE(panel && strip);
  // Counts the bars that are not hidden, whether by themselves or by a parent below the window. A
  // bar left behind on a hidden page is not counted, and adding a bool adds 0 or 1.
  const auto runningBars = [&] {
    int n = 0;
    for (auto* bar : panel->findChildren<QProgressBar*>()) n += bar->isVisibleTo(window.get());
    return n;
  };

  // While the queue works: its line under the mascot, and the tools that need words off.
  model.setTranscriptionStatus(Status{Kind::working, "Transcribing\u2026 40 %"});
  EXPECT_EQ(panel->state(), TranscriptPanel::State::transcribing);
  EXPECT_EQ(panel->statusText(), QStringLiteral("Transcribing\u2026 40 %"));
  EXPECT_EQ(runningBars(), 1);
  EXPECT_FALSE(window->action("shorts")->isEnabled());
  EXPECT_FALSE(strip->button(ToolEntryID::dub)->isEnabled());
  testing::spin(std::chrono::milliseconds(800));  // the mascot's entrance
  testing::saveScreenshot(*window, "editor-window-transcribing");

  // It fails: the sentence and "Try Again", and no progress bar left running.
  model.setTranscriptionStatus(Status{Kind::failed, "The microphone track could not be read."});
  EXPECT_EQ(panel->state(), TranscriptPanel::State::failed);
  EXPECT_EQ(panel->statusText(), QStringLiteral("The microphone track could not be read."));
  EXPECT_EQ(runningBars(), 0);
  auto* again = panel->findChild<QPushButton*>(QStringLiteral("tryAgain"));
  ASSERT_TRUE(again && again->isVisibleTo(window.get()));
  EXPECT_EQ(again->text(), QStringLiteral("Try Again"));
  testing::spin(std::chrono::milliseconds(800));
  testing::saveScreenshot(*window, "editor-window-transcription-failed");
  // Forgets the calls made while opening, so that the comparison below shows just what the click
  // on Try Again asked for.
  calls.clear();
  QTest::mouseClick(again, Qt::LeftButton);
  EXPECT_EQ(calls, (std::vector<std::string>{"transcribe Counting.brevn loaded"}));

  // The queue writes the transcript and is done: the editor takes it at once.
  model.setTranscriptionStatus(Status{Kind::working, "Waiting to transcribe\u2026"});
  Transcript written;
  written.locale = "en-US";
  written.words = {testing::word("Counting", 100, 600), testing::word("frames.", 700, 1200)};
  // The file is written while the status still says working. The change to done is the model's cue
  // to read it, so a writer has to finish the file before it reports done.
  written.save(url);
  model.setTranscriptionStatus(Status{Kind::done, {}});
  // There is no wait in between, so the model has to read the file while the status is being set.
  ASSERT_TRUE(model.transcript());
  EXPECT_EQ(model.transcript()->words, written.words);
  EXPECT_EQ(panel->state(), TranscriptPanel::State::content);
  EXPECT_EQ(runningBars(), 0);
  EXPECT_FALSE(window->action("shorts")->isEnabled()) << "a transcript, but no tool to make shorts with";
  EXPECT_TRUE(strip->button(ToolEntryID::dub)->isEnabled());
  testing::saveScreenshot(*window, "editor-window-transcribed");

  // A later run that leaves a damaged file leaves the editor without a transcript.
  model.setTranscriptionStatus(Status{Kind::working, "Waiting to transcribe\u2026"});
  // The model still holds the good words from the run before. When the new file cannot be read
  // they must go, as they no longer match what is on disk.
  std::ofstream(url / "transcript.json", std::ios::trunc) << "{ broken";
  model.setTranscriptionStatus(Status{Kind::done, {}});
  EXPECT_FALSE(model.transcript());
  EXPECT_FALSE(window->action("shorts")->isEnabled());
}

TEST_F(EditorViewTest, AShapeChangeAndAScreenDragAreShownInThePlayer) {
  const fs::path url = project();
  auto window = view(url);
  window->show();
  EditorModel& model = window->model();
  ASSERT_TRUE(waitUntil([&] { return model.player().frame() != nullptr; }));
  QUndoStack* stack = &window->undoStack();
  // Makes the change, then waits for the build of the edit it leaves and a picture
  // that `drawn` takes for one of that build (by default any frame other than the one
  // shown before the change: a frame of the earlier build may still come first).
  using Drawn = std::function<bool(const ComposedFrame&)>;
  // The spy is made before the change, since a rebuild that finished during the change would
  // otherwise be missed. An ASSERT in here leaves only this function and not the test, so the test
  // goes on to its next check.
  auto shown = [&](const char* name, const std::function<void()>& change, Drawn drawn = {}) {
    const auto before = model.player().frame();
    QSignalSpy built(&model, &EditorModel::rebuilt);
    change();
    ASSERT_TRUE(waitUntil([&] { return built.count() > 0; }));
    ASSERT_TRUE(waitUntil([&] {
      const auto frame = model.player().frame();
      return frame != nullptr && frame != before && (!drawn || drawn(*frame));
    }));
    testing::saveScreenshot(*window, name);
  };
  testing::saveScreenshot(*window, "editor-shape-before");

  // The player is asked for frames of the new shape, not the old one stretched
  // (about 9:16, rounded to whole pixels of a small take).
  const auto tall = [](const ComposedFrame& frame) {
    // 9/16 is 0.5625, and the margin of 0.04 lets roughly 0.52 to 0.60 pass. The take's own shape,
    // 64/48 = 1.33, is far outside, so a frame of the old shape cannot be taken for the new one.
    // The cast keeps the division from dropping the fraction.
    return std::abs(double(frame.width) / frame.height - 9.0 / 16) < 0.04;
  };
  shown(
      "editor-shape-after", [&] { model.changeAspect(CanvasStyle::Aspect::vertical, stack); }, tall);
  ASSERT_TRUE(waitUntil([&] { return stack->count() == 1; }));
  EXPECT_EQ(stack->undoText(), QStringLiteral("Shape"));

  // Screen above, camera below; the screen is then dragged smaller to the top left.
  LayoutDesign halves;
  halves.id = "halves";
  halves.name = "Halves";
  // A slot is given here by its left and top edge, then width and height, as fractions of the
  // picture. The screen starts at 0 and the camera at 0.5, each half as high as the picture, so
  // they meet in the middle without a gap or an overlap.
  halves.tall.screen = LayoutDesign::Slot::at(0, 0, 1, 0.5);
  halves.tall.camera = LayoutDesign::Slot::at(0, 0.5, 1, 0.5);
  shown("editor-slot-drag-before", [&] { model.chooseDesign(halves, stack); });
  // The size that the edit renders at for a source of 64 by 48. It is read after the change of
  // shape and passed along with each move below.
  const auto size = model.document()->canvas.renderSize(CanvasStyle::Size{64, 48});
  shown("editor-slot-drag-after", [&] {
    // The two moves between begin and end stand for one drag with the mouse. They must become one
    // step under the name given at the end, not one for each move.
    model.beginInteraction();
    model.setSegmentLayout(EditorModel::LayoutSlot::screen, {0.4, 0.3, 0.7, 0.4}, 0, size.width, size.height, 0.5);
    model.setSegmentLayout(EditorModel::LayoutSlot::screen, {0.35, 0.2, 0.6, 0.3}, 0, size.width, size.height, 0.5);
    model.endInteraction(QStringLiteral("Move Screen"), stack);
  });
  // The three steps are the shape, the design and the drag. Without the grouping, the two moves
  // would have added more.
  EXPECT_EQ(stack->count(), 3);
  EXPECT_EQ(stack->undoText(), QStringLiteral("Move Screen"));
}

}  // namespace
}  // namespace brevanto
