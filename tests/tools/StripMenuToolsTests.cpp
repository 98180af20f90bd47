// The tool strip's Speed, Layout, Shape and Look menus on a real editor model with
// the application's tool registry: every entry the person can click changes the
// saved edit as one undo step (or none when it changes nothing), and undo puts
// the edit back. And the two tools the menus call, as any caller calls them.
#include <gtest/gtest.h>

#include <QMenu>
#include <QUndoStack>

#include <QCoro/QCoroTimer>

#include "editor/EditorWindowState.h"
#include "editor/ToolStripBinding.h"
#include "editor/timeline/PlayheadAddButton.h"
#include "editor/timeline/TimelineView.h"
#include "editor/toolstrip/ToolButtons.h"
#include "tools/StripTesting.h"
#include "tools/ToolsFixture.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

class StripMenuTools : public testing::ToolsTest {
 protected:
  // The example take, split into three segments of about two seconds, open in an editor.
  void open() {
    project = demo();
    EditDocument edit = savedEdit(project);
    ASSERT_FALSE(edit.timeline.segments.empty());
    testing::cutIntoThirds(edit);
    edit.save(project);
    editor = std::make_unique<EditorModel>(ProjectBundle{project});
    editor->setUndoStack(&undo);
    editor->load();
    ASSERT_TRUE(editor->document());
    host.editors[project] = editor.get();
    binding = std::make_unique<ToolStripBinding>(
        *editor, state, undo,
        [this](const std::string& name, const Json& arguments) {
          // As the application calls them: started, and left to run on; the answer is not read.
          if (callsRunOn)
            runOn(name, arguments);
          else
            results.push_back(testing::callTool(registry(), name, arguments, ToolCallContext::person()));
        },
        [this] { return saved; });
    strip.reset(binding->makeStrip());
  }

  // A call left to run may still be finishing off the main thread when what the test
  // waits for is already on disk; it ends before the registry and the host go with
  // the test, or it would resume in a later test on freed tools.
  void TearDown() override {
    EXPECT_TRUE(QTest::qWaitFor([this] { return running == 0; }, 10000)) << running << " tool calls still run";
  }

  // Starts the call as the application does and counts it until it answers.
  void runOn(const std::string& name, const Json& arguments) {
    counted(registry().call(name, arguments, ToolCallContext::person()), running);
  }
  static QCoro::Task<> counted(QCoro::Task<ToolResult> call, int& running) {
    ++running;
    (void)co_await std::move(call);
    --running;
  }

  // The actions of a menu and its submenus as the strip fills them on opening.
  std::vector<QAction*> actions(ToolEntryID id) { return testing::openedEntries(strip->button(id)->menu()); }

  // Clicks the entry; the change, when there is one, is one step that saves and
  // undoes to the edit before it.
  void clickAndCheck(QAction* action) {
    SCOPED_TRACE(action->text().toStdString());
    const EditDocument before = *editor->document();
    const int steps = undo.index();
    action->trigger();
    // A new shape lands once its pictures are measured.
    if (action->text().contains(u':') || action->text() == QStringLiteral("Same as screen"))
      (void)QTest::qWaitFor([&] { return undo.index() != steps; }, 2000);
    const bool changed = *editor->document() != before;
    EXPECT_EQ(undo.index(), steps + (changed ? 1 : 0));
    if (!changed) return;
    ASSERT_TRUE(editor->saveNow());
    EXPECT_EQ(savedEdit(project), *editor->document()) << "edit.json holds the change";
    undo.undo();
    EXPECT_EQ(*editor->document(), before);
    ASSERT_TRUE(editor->saveNow());
    EXPECT_EQ(savedEdit(project), before);
    ++changes;
  }

  fs::path project;
  QUndoStack undo;
  EditorWindowState state;
  std::unique_ptr<EditorModel> editor;
  std::unique_ptr<ToolStripBinding> binding;
  std::unique_ptr<EditToolStrip> strip;
  std::vector<LayoutDesign> saved;
  std::vector<ToolResult> results;
  bool callsRunOn = false;
  int running = 0;  // calls started by runOn and not yet answered
  int changes = 0;
};

// A tool that answers only after a while, as a slow one does.
QCoro::Task<ToolValue> late(AgentTool::Run run, Json arguments) {
  co_await QCoro::sleepFor(std::chrono::milliseconds(200));
  co_return co_await run(std::move(arguments));
}

TEST_F(StripMenuTools, EveryMenuEntryIsOneStepThatUndoes) {
  LayoutDesign mine = LayoutDesign::builtins().back();
  mine.id = "mine";
  mine.name = "My Corner";
  saved = {mine};
  open();
  state.setSelectedSegment("s2");
  std::size_t clicked = 0;
  for (ToolEntryID id : {ToolEntryID::speed, ToolEntryID::layout, ToolEntryID::shape, ToolEntryID::look}) {
    for (QAction* action : actions(id)) {
      clickAndCheck(action);
      ++clicked;
    }
  }
  EXPECT_GE(clicked, 70u);
  EXPECT_GE(changes, 55);

  // With a design shown, its stages; on a tall frame, the screen fits.
  editor->chooseDesign(*LayoutDesign::builtin("card"), &undo);
  editor->changeAspect(CanvasStyle::Aspect::vertical, &undo);
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor->document()->canvas.aspect == CanvasStyle::Aspect::vertical; }));
  int stages = 0, fits = 0;
  for (ToolEntryID id : {ToolEntryID::layout, ToolEntryID::shape})
    for (QAction* action : actions(id)) {
      const QString text = action->text();
      if (text == "Light" || text == "Blurred screen") ++stages;
      if (text.startsWith("Fill") || text.startsWith("Fit")) ++fits;
      clickAndCheck(action);
    }
  EXPECT_EQ(stages, 2);
  EXPECT_EQ(fits, 2);
}

TEST_F(StripMenuTools, ZoomHideAndTextEntriesAreOneStepEach) {
  open();
  editor->seek(1000);
  int clicked = 0;
  for (ToolEntryID id : {ToolEntryID::zoom, ToolEntryID::hide})
    for (QAction* action : actions(id)) {
      clickAndCheck(action);
      ++clicked;
    }
  EXPECT_EQ(clicked, 5);  // Remove All Zooms waits for a zoom
  EXPECT_GE(changes, 4);
  // Every graphic of the Text menu lands at the playhead, one step each.
  const int before = changes;
  int templates = 0;
  for (QAction* action : actions(ToolEntryID::text)) {
    clickAndCheck(action);
    ++templates;
  }
  EXPECT_GE(templates, 10);
  EXPECT_EQ(changes - before, templates);
  for (const ToolResult& r : results) EXPECT_TRUE(r.ok) << r.text;
  // The zoom added becomes the selected one, and then all of them go in one step.
  actions(ToolEntryID::zoom).front()->trigger();
  ASSERT_FALSE(editor->document()->timeline.zooms.empty());
  EXPECT_EQ(state.selectedZoom(), editor->document()->timeline.zooms.back().id);
  const int steps = undo.index();
  actions(ToolEntryID::zoom).back()->trigger();
  EXPECT_TRUE(editor->document()->timeline.zooms.empty());
  EXPECT_EQ(undo.index(), steps + 1);
  EXPECT_EQ(undo.text(undo.index() - 1), QStringLiteral("Remove Zooms"));
}

TEST_F(StripMenuTools, AddMenuEntriesOnThePlayheadAreOneStepEach) {
  open();
  TimelineView timeline(*editor, state, &undo);
  timeline.setAddMenu([this](QMenu& menu) { strip->fillAddMenu(menu); });
  QMenu* menu = timeline.addButton()->addMenu();
  editor->seek(1000);
  int clicked = 0;
  for (QAction* action : testing::openedEntries(menu)) {
    if (action->text() == QStringLiteral("Picture, Video or Sound\u2026")) {
      action->trigger();
      EXPECT_EQ(state.sidebar(), EditorSidebar::gallery);
      EXPECT_EQ(state.gallerySection(), "media");
      continue;
    }
    clickAndCheck(action);
    ++clicked;
  }
  // The templates, Zoom, three masks, Marker, 6 layouts and 9 designs, Split Here.
  EXPECT_GE(clicked, 1 + 3 + 1 + 6 + 9 + 1 + 5);
  EXPECT_GE(changes, clicked - 2) << "a layout the segment already shows changes nothing";

  // The marker and the split land where the playhead stands, named as the person
  // reads them in the Edit menu.
  const auto step = [&](const QString& title) {
    QAction* entry = testing::openedEntry(menu, title);
    EXPECT_TRUE(entry) << title.toStdString();
    if (entry) entry->trigger();
    return undo.text(undo.index() - 1);
  };
  EXPECT_EQ(step("Marker"), "Add Marker");
  ASSERT_FALSE(editor->document()->timeline.markers.empty());
  const auto markerAt = editor->document()->timeline.outputMs(editor->document()->timeline.markers.back().sourceMs);
  ASSERT_TRUE(markerAt);
  EXPECT_NEAR(*markerAt, 1000, 1);
  const std::size_t segments = editor->document()->timeline.segments.size();
  EXPECT_EQ(step("Split Here"), "Split");
  EXPECT_EQ(editor->document()->timeline.segments.size(), segments + 1);
  EXPECT_EQ(step("Zoom"), "Add Zoom");
  EXPECT_EQ(state.selectedZoom(), editor->document()->timeline.zooms.back().id);
  EXPECT_EQ(step("Side by side"), "Layout");
  EXPECT_EQ(step("Lower third"), "Add Graphic");
  bool graphic = false;
  for (const Track& track : editor->document()->timeline.tracks)
    for (const TrackItem& item : track.items)
      graphic = graphic || (item.kind == TrackItem::Kind::composition && item.anchor == Anchor::output(1000));
  EXPECT_TRUE(graphic) << "the graphic starts at the playhead";
  const std::size_t under = editor->document()->timeline.sourcePosition(1000)->segmentIndex;
  EXPECT_EQ(under, 1u) << "on the split the later piece";
  EXPECT_EQ(editor->document()->timeline.segments[under].layout, SegmentLayout::split);
  EXPECT_FALSE(editor->document()->timeline.segments[0].layout);
}

TEST_F(StripMenuTools, AToolAnsweringAfterItsMenuOrWindowClosedStillLandsAsItsOwnStep) {
  callsRunOn = true;
  open();
  const AgentTool* mask = registry().resolve("add_mask", Json::object());
  ASSERT_TRUE(mask);
  ASSERT_TRUE(registry().replaceRun("add_mask", [run = mask->run](Json a) { return late(run, std::move(a)); }));
  editor->seek(1000);
  const auto masks = [](const EditDocument& d) {
    int n = 0;
    for (const Track& track : d.timeline.tracks)
      for (const TrackItem& item : track.items) n += item.kind == TrackItem::Kind::mask;
    return n;
  };

  // The menu and the strip go while the tool runs: the blur still comes, one step.
  QMenu* hide = strip->button(ToolEntryID::hide)->menu();
  QAction* blur = testing::openedEntry(hide, "Blur");
  ASSERT_TRUE(blur);
  blur->trigger();
  hide->hide();
  strip.reset();
  binding.reset();
  EXPECT_EQ(undo.count(), 0) << "not yet answered";
  ASSERT_TRUE(QTest::qWaitFor([&] { return undo.count() == 1; }, 5000));
  EXPECT_EQ(masks(*editor->document()), 1);

  // The window goes too: the next mask is saved to the project.
  binding = std::make_unique<ToolStripBinding>(
      *editor, state, undo, [this](const std::string& name, const Json& arguments) { runOn(name, arguments); });
  strip.reset(binding->makeStrip());
  ASSERT_TRUE(editor->saveNow());
  QAction* pixelate = testing::openedEntry(strip->button(ToolEntryID::hide)->menu(), "Pixelate");
  ASSERT_TRUE(pixelate);
  pixelate->trigger();
  strip.reset();
  binding.reset();
  host.editors.erase(project);
  editor->close();
  editor.reset();
  ASSERT_TRUE(QTest::qWaitFor([&] { return masks(savedEdit(project)) == 2; }, 5000));
}

TEST_F(StripMenuTools, WholeVideoLayoutsClearEverySegmentsOwnInOneStep) {
  open();
  const LayoutDesign card = *LayoutDesign::builtin("card");
  editor->edit("Setup", &undo, [&](EditDocument& d) {
    d.timeline.segments[0].layout = SegmentLayout::split;
    d.timeline.segments[1].design = card;
    d.canvas.tallDesign = card;
    d.canvas.defaultLayout = SegmentLayout::camera;
  });
  const int steps = undo.index();
  editor->chooseDesign(*LayoutDesign::builtin("float"), &undo);
  EXPECT_EQ(undo.index(), steps + 1);
  const EditDocument& d = *editor->document();
  EXPECT_EQ(d.canvas.defaultLayout, SegmentLayout::camera) << "a design keeps the default layout";
  EXPECT_FALSE(d.canvas.tallDesign);
  for (const auto& s : d.timeline.segments) EXPECT_TRUE(!s.layout && !s.design);

  editor->chooseLayout(SegmentLayout::pip, &undo);
  EXPECT_EQ(undo.index(), steps + 2);
  EXPECT_FALSE(editor->document()->canvas.defaultLayout);
  EXPECT_FALSE(editor->document()->canvas.defaultDesign);
  editor->chooseLayout(SegmentLayout::pip, &undo);
  EXPECT_EQ(undo.index(), steps + 2) << "nothing left to change";
  editor->chooseLayout(SegmentLayout::stack, &undo);
  EXPECT_EQ(editor->document()->canvas.defaultLayout, SegmentLayout::stack);
}

TEST_F(StripMenuTools, SetGradeChangesOnlyWhatIsPassed) {
  const fs::path folder = demo();
  const Json at = {{"project", folder.string()}};
  const auto grade = [&](Json more) {
    more.update(at);
    return call("set_grade", more);
  };
  struct Step {
    Json arguments;
    const char* answer;
    std::function<void(const std::optional<Grade>&)> check;
  };
  const Step steps[] = {
      {{{"grain", 0.4}}, "Graded the camera.", [](const auto& g) { EXPECT_EQ(g->grain, 0.4); }},
      {{{"look", "teal-orange"}},
       "Graded the camera: Teal & orange.",
       [](const auto& g) {
         EXPECT_EQ(g->look, Grade::Look::tealOrange);
         EXPECT_EQ(g->grain, 0.4) << "kept";
       }},
      {{{"bloom", 3}}, "Graded the camera: Teal & orange.", [](const auto& g) { EXPECT_EQ(g->bloom, 1.0); }},
      {{{"grain", 0}},
       "Graded the camera: Teal & orange.",
       [](const auto& g) {
         EXPECT_FALSE(g->grain);
         EXPECT_EQ(g->look, Grade::Look::tealOrange);
       }},
      {{{"exposure", 5}}, "Graded the camera: Teal & orange.", [](const auto& g) { EXPECT_EQ(g->exposure, 2); }},
      {{{"look", "none"}}, "Graded the camera.", [](const auto& g) { EXPECT_FALSE(g->look); }},
      {{{"clear", true}}, "Grade removed.", [](const auto& g) { EXPECT_FALSE(g); }},
      {{{"clear", true}, {"look", "noir"}},
       "Graded the camera: Noir.",
       [](const auto& g) {
         EXPECT_EQ(g->look, Grade::Look::noir);
         EXPECT_FALSE(g->bloom);
       }},
      {{{"intensity", 0}}, "Grade removed.", [](const auto& g) { EXPECT_FALSE(g); }},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.arguments.dump());
    const ToolResult result = grade(s.arguments);
    ASSERT_TRUE(result.ok) << result.text;
    EXPECT_EQ(result.text, s.answer);
    s.check(savedEdit(folder).grade);
  }
  // A word of no look removes the look, as none does.
  ASSERT_TRUE(grade({{"look", "warm"}}).ok);
  const ToolResult unknown = grade({{"look", "sunset"}});
  EXPECT_TRUE(unknown.ok) << unknown.text;
  const std::optional<Grade> after = savedEdit(folder).grade;
  EXPECT_TRUE(!after || !after->look);
  const ToolResult missing = grade({{"id", "nothing"}, {"look", "warm"}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text, "No item with that id.");
}

TEST_F(StripMenuTools, SwapLayoutTradesPlacesOrSaysWhyNot) {
  open();
  const std::string path = project.string();
  editor->edit("Setup", &undo, [](EditDocument& d) {
    d.timeline.segments[1].layout = SegmentLayout::split;
    d.timeline.segments[2].layout = SegmentLayout::screen;
  });
  const int steps = undo.index();
  const double second = Timeline::segmentStartsMs(editor->document()->timeline.segments)[1] + 10;
  ToolResult swapped = call("swap_layout", {{"project", path}, {"output_ms", second}}, ToolCallContext::person());
  ASSERT_TRUE(swapped.ok) << swapped.text;
  EXPECT_EQ(swapped.text, "Swapped.");
  EXPECT_EQ(undo.index(), steps + 1);
  EXPECT_EQ(undo.text(undo.index() - 1), QStringLiteral("Swap Screen and Camera"));
  const auto& s2 = editor->document()->timeline.segments[1];
  ASSERT_TRUE(s2.design) << "a classic layout became its design, swapped";
  EXPECT_FALSE(editor->document()->timeline.segments[0].design) << "only that segment";

  const ToolResult refused = call("swap_layout", {{"project", path}, {"segment", "s3"}}, ToolCallContext::person());
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text,
            "Nothing to swap there: that layout shows only one of the screen and the camera, or the cut-out "
            "(facecam).");
  EXPECT_EQ(undo.index(), steps + 1);
}

}  // namespace
}  // namespace brevanto
