// set_layout on copies of the example take: which segments it reaches, classic
// layouts and designs as one "Layout" step in an open editor, and its refusals,
// which change nothing.
#include <gtest/gtest.h>

#include "ToolsFixture.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// The tests share one order: fill `project`, save an edit into it, then open the editor on it.
// segments() dereferences the editor's document, so a test that opens no editor must not call it.
class LayoutTools : public testing::ToolsTest {
 protected:
  // The example take cut into three segments, open in an editor; `camera` false
  // leaves the camera out of its manifest.
  void open(bool camera = true) {
    // Manifest and edit are both on disk before the editor opens, so the editor starts from the
    // cut, and perhaps camera-less, take.
    project = demo();
    if (!camera) {
      Manifest manifest = Manifest::load(project);
      // std::erase drops every entry equal to camera, and write() puts the shortened track list
      // back into the copied project.
      std::erase(manifest.tracks, ProjectBundle::Track::camera);
      manifest.write(project);
    }
    EditDocument edit = savedEdit(project);
    // A fatal assertion can stand only in a function returning void, which is why open() hands its
    // results over through the members.
    ASSERT_FALSE(edit.timeline.segments.empty());
    testing::cutIntoThirds(edit);
    edit.save(project);
    editor = openedEditor(project, undo);
    ASSERT_TRUE(editor->document());
  }

  // `arguments` is taken by value, so adding the project leaves the caller's table row as it was
  // and a trace of it still shows only what the case passes.
  ToolResult setLayout(Json arguments) {
    arguments["project"] = project.string();
    return call("set_layout", std::move(arguments));
  }

  // Reads through the editor at each call, so the result reflects the latest tool call or undo
  // instead of a copy taken earlier.
  const std::vector<Timeline::Segment>& segments() const { return editor->document()->timeline.segments; }

  fs::path project;
  // Declared before `editor`, so it is destroyed after the editor that was opened with it; keep
  // that order.
  QUndoStack undo;
  std::unique_ptr<EditorModel> editor;
};

TEST_F(LayoutTools, ReachesTheSegmentAtATimeOrEverySegmentAsOneStep) {
  open();
  // The start of the second segment plus 10 ms lies inside that segment, clear of the boundary it
  // shares with the first.
  const double second = Timeline::segmentStartsMs(segments())[1] + 10;
  const ToolResult one = setLayout({{"layout", "split"}, {"output_ms", second}});
  ASSERT_TRUE(one.ok) << one.text;
  EXPECT_EQ(undo.count(), 1);
  EXPECT_EQ(undo.undoText(), "Layout");
  EXPECT_FALSE(segments()[0].layout);
  EXPECT_EQ(segments()[1].layout, SegmentLayout::split);

  const ToolResult all = setLayout({{"design", "card"}, {"all", true}, {"stage", "light"}});
  ASSERT_TRUE(all.ok) << all.text;
  // The count goes from 1 to 2 although several segments changed: `all` makes one step, not one
  // per segment.
  EXPECT_EQ(undo.count(), 2);
  EXPECT_EQ(undo.undoText(), "Layout");
  for (const auto& segment : segments()) {
    SCOPED_TRACE(segment.id);
    ASSERT_TRUE(segment.design);
    EXPECT_EQ(segment.design->id, "card");
    EXPECT_EQ(segment.design->stage, LayoutDesign::Stage::light) << "the stage of this application only";
  }
  // The light stage belongs to the segments' own copies of the design; the built-in card must come
  // out of the call unaltered.
  EXPECT_NE(LayoutDesign::builtin("card")->stage, LayoutDesign::Stage::light);

  // The bubble is the project's own: a segment given it keeps no layout of its own.
  ASSERT_TRUE(setLayout({{"layout", "pip"}, {"segment", "s2"}}).ok);
  EXPECT_FALSE(segments()[1].layout);
  undo.undo();
  // Undo takes back only the pip step, so this is the state the design step left: the second
  // segment holds the split layout as well as its card design.
  EXPECT_EQ(segments()[1].layout, SegmentLayout::split);
}

TEST_F(LayoutTools, RefusalsAreTheirSentencesAndChangeNothing) {
  open();
  // A copy, not a reference: a reference would follow any change and the comparison at the end
  // could never fail.
  const EditDocument before = *editor->document();
  std::string known;
  // Joins the ids in the order of builtins(), with a comma before each but the first, so adding a
  // design needs no change to the expected sentences.
  for (const auto& d : LayoutDesign::builtins()) known += (known.empty() ? "" : ", ") + d.id;
  // Only the first case lacks a target. The others pass `all`, so what they are refused for is the
  // design, the stage or the layout. An unknown layout gets the same sentence as none at all.
  const struct {
    Json arguments;
    std::string sentence;
  } cases[] = {
      {{{"layout", "split"}},
       "Pass `segment`, `output_ms` or `all: true`. Split first (apply_edit split) to change only part of a segment."},
      {{{"all", true}, {"design", "gone"}}, "No design \"gone\". list_layouts has them: " + known + "."},
      {{{"all", true}, {"design", "classic-pip"}}, "No design \"classic-pip\". list_layouts has them: " + known + "."},
      {{{"all", true}, {"design", "card"}, {"stage", "shiny"}}, "`stage` is dark, light, backdrop or blur."},
      {{{"all", true}, {"layout", "sideways"}},
       "Pass `layout` (pip, split, camera, screen, stack, facecam) or `design`."},
      {{{"all", true}}, "Pass `layout` (pip, split, camera, screen, stack, facecam) or `design`."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    const ToolResult refused = setLayout(c.arguments);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, c.sentence);
  }
  // Checked once after the whole table: no case may have left a step or altered the document.
  EXPECT_EQ(undo.count(), 0);
  EXPECT_EQ(*editor->document(), before);
}

TEST_F(LayoutTools, WithoutACameraOnlyTheBubbleAndDesignsApply) {
  open(false);
  for (const char* layout : {"screen", "split"}) {
    const ToolResult refused = setLayout({{"layout", layout}, {"all", true}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, "This recording has no camera, so only the screen layouts apply.");
  }
  EXPECT_TRUE(setLayout({{"layout", "pip"}, {"all", true}}).ok);
  const ToolResult design = setLayout({{"design", "card"}, {"segment", "s1"}});
  ASSERT_TRUE(design.ok) << design.text;
  // `structured` is optional and is dereferenced next. Reading the note with an empty default
  // makes a missing note show up as a plain mismatch.
  ASSERT_TRUE(design.structured);
  EXPECT_EQ(design.structured->value("note", ""),
            "This recording has no camera, so the design's camera slot stays empty.");
}

// set_layout_split on a tall project whose first segment is stacked: the line goes
// where asked within 0.2 to 0.8, one "Resize Halves" step each; a layout without
// such a line, or a wide frame, refuses and changes nothing.
TEST_F(LayoutTools, TheSplitMovesWithinItsBoundsOnATallStack) {
  // This test sets itself up instead of calling open(), because the aspect and the stacked first
  // segment must be saved before the editor loads the project.
  project = demo();
  EditDocument edit = savedEdit(project);
  testing::cutIntoThirds(edit);
  edit.canvas.aspect = CanvasStyle::Aspect::vertical;
  edit.timeline.segments[0].layout = SegmentLayout::stack;
  edit.save(project);
  editor = openedEditor(project, undo);
  ASSERT_TRUE(editor->document());
  const Manifest manifest = Manifest::load(project);
  // splitPosition() needs the size of the rendered frame, which the canvas works out from the
  // recorded screen's size; the next check makes sure the frame really is tall.
  const CanvasStyle::Size size = editor->document()->canvas.renderSize(
      {static_cast<double>(manifest.screenSize.width), static_cast<double>(manifest.screenSize.height)});
  ASSERT_GT(size.height, size.width);

  // 0.9 is held to 0.8 and 0.1 to 0.2. 0.625 shows that only the text is rounded, to 63 %, while
  // the stored line keeps 0.625. Each row ends on a line unlike the one before, so each makes a
  // step.
  const struct {
    Json split;
    std::string text;
    double line;
  } moves[] = {
      {0.9, "Split at 80 %.", 0.8},
      {0.625, "Split at 63 %.", 0.625},
      {0.1, "Split at 20 %.", 0.2},
      {0.5, "Split at 50 %.", 0.5},
  };
  int steps = 0;
  for (const auto& m : moves) {
    SCOPED_TRACE(m.split.dump());
    // No segment or time is passed, and it is the first segment that the checks below find
    // changed.
    const ToolResult moved = call("set_layout_split", {{"project", project.string()}, {"split", m.split}});
    ASSERT_TRUE(moved.ok) << moved.text;
    EXPECT_EQ(moved.text, m.text);
    EXPECT_EQ(undo.count(), ++steps);
    EXPECT_EQ(undo.undoText(), "Resize Halves");
    const auto& first = segments().front();
    ASSERT_TRUE(first.design) << "the stack became its design";
    const auto line = first.design->splitPosition(size.width, size.height);
    ASSERT_TRUE(line);
    EXPECT_NEAR(*line, m.line, 1e-9);
  }

  const EditDocument before = *editor->document();
  // A number written as text is no split. "s2" is not stacked. The enormous time is refused for
  // the layout it reaches, not as a bad time, and the enormous split is not what the sentence
  // complains of.
  const struct {
    Json arguments;
    std::string sentence;
  } refusals[] = {
      {{{"split", "0.5"}}, "Pass `split`, 0.2–0.8."},
      {{{"split", 0.5}, {"segment", "s2"}},
       "That layout has no line between two edge-to-edge halves on a tall frame. set_layout stack or design "
       "explainer-split first."},
      {{{"split", 1e300}, {"output_ms", 1e300}},
       "That layout has no line between two edge-to-edge halves on a tall frame. set_layout stack or design "
       "explainer-split first."},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.arguments.dump());
    Json arguments = r.arguments;
    arguments["project"] = project.string();
    const ToolResult refused = call("set_layout_split", arguments);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, r.sentence);
  }
  EXPECT_EQ(undo.count(), steps);
  EXPECT_EQ(*editor->document(), before);

  undo.undo();
  // The last move went from 0.2 to 0.5, so one undo must land on 0.2, the held value, and not on
  // the 0.1 that was asked for.
  const auto line = segments().front().design->splitPosition(size.width, size.height);
  ASSERT_TRUE(line);
  EXPECT_NEAR(*line, 0.2, 1e-9) << "undo puts the line back";
}

// No editor is open here, so the tool is judged by the project on disk and the saved edits are
// compared instead of an undo count.
TEST_F(LayoutTools, AWideFrameHasNoLineToMove) {
  project = demo();
  EditDocument edit = savedEdit(project);
  edit.canvas.aspect = CanvasStyle::Aspect::wide;
  edit.timeline.segments[0].layout = SegmentLayout::stack;
  edit.save(project);
  // Read back after saving, so both sides of the last comparison have been through the file.
  const EditDocument saved = savedEdit(project);
  // 0.6 is within the bounds and the first segment is stacked, which leaves the wide frame as the
  // reason for the refusal.
  const ToolResult refused = call("set_layout_split", {{"project", project.string()}, {"split", 0.6}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text,
            "That layout has no line between two edge-to-edge halves on a tall frame. set_layout stack or design "
            "explainer-split first.");
  EXPECT_EQ(savedEdit(project), saved);
}

}  // namespace
}  // namespace brevanto
