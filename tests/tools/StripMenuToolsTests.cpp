// The tool strip's Speed, Layout, Shape and Look menus on a real editor model with
// the application's tool registry: every entry the person can click changes the
// saved edit as one undo step (or none when it changes nothing), and undo puts
// the edit back. And the two tools the menus call, as any caller calls them.
#include <gtest/gtest.h>

#include <QMenu>
#include <QUndoStack>

#include "editor/EditorWindowState.h"
#include "editor/ToolStripBinding.h"
#include "editor/tools/ToolButtons.h"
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
    const auto whole = edit.timeline.segments.front();
    edit.timeline.segments.clear();
    const double third = (whole.sourceEndMs - whole.sourceStartMs) / 3;
    for (int i = 0; i < 3; ++i) {
      auto s = whole;
      s.id = "s" + std::to_string(i + 1);
      s.sourceStartMs = whole.sourceStartMs + i * third;
      s.sourceEndMs = s.sourceStartMs + third;
      edit.timeline.segments.push_back(s);
    }
    edit.save(project);
    editor = std::make_unique<EditorModel>(ProjectBundle{project});
    editor->setUndoStack(&undo);
    editor->load();
    ASSERT_TRUE(editor->document());
    host.editors[project] = editor.get();
    binding = std::make_unique<ToolStripBinding>(
        *editor, state, undo,
        [this](const std::string& name, const Json& arguments) {
          results.push_back(testing::callTool(registry(), name, arguments, ToolCallContext::editor()));
        },
        [this] { return saved; });
    strip.reset(binding->makeStrip());
  }

  // The actions of a menu and its submenus as the strip fills them on opening.
  std::vector<QAction*> actions(ToolEntryID id) {
    QMenu* menu = strip->button(id)->menu();
    emit menu->aboutToShow();
    std::vector<QAction*> out;
    const std::function<void(QMenu*)> walk = [&](QMenu* m) {
      for (QAction* a : m->actions()) {
        if (a->menu())
          walk(a->menu());
        else if (a->isEnabled() && !a->isSeparator())
          out.push_back(a);
      }
    };
    walk(menu);
    return out;
  }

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
  int changes = 0;
};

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

TEST_F(StripMenuTools, ZoomAndHideEntriesAreOneStepEach) {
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
      {{{"look", "sunset"}}, "Graded the camera.", [](const auto& g) { EXPECT_FALSE(g->look); }},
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
  ToolResult swapped = call("swap_layout", {{"project", path}, {"output_ms", second}}, ToolCallContext::editor());
  ASSERT_TRUE(swapped.ok) << swapped.text;
  EXPECT_EQ(swapped.text, "Swapped.");
  EXPECT_EQ(undo.index(), steps + 1);
  EXPECT_EQ(undo.text(undo.index() - 1), QStringLiteral("Swap Screen and Camera"));
  const auto& s2 = editor->document()->timeline.segments[1];
  ASSERT_TRUE(s2.design) << "a classic layout became its design, swapped";
  EXPECT_FALSE(editor->document()->timeline.segments[0].design) << "only that segment";

  const ToolResult refused = call("swap_layout", {{"project", path}, {"segment", "s3"}}, ToolCallContext::editor());
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text,
            "Nothing to swap there: that layout shows only one of the screen and the camera, or the cut-out "
            "(facecam).");
  EXPECT_EQ(undo.index(), steps + 1);
}

}  // namespace
}  // namespace brevanto
