// move_item, set_item, add_media, add_marker, reorder_segments, undo and redo
// through the registry's dispatch on a copy of the example take open in an editor:
// each change one named undo step, the applier's refusals in the summary, lenient
// arguments, and undo and redo walking the editor's own history.
#include <gtest/gtest.h>

#include <QUndoCommand>

#include "ToolsFixture.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// Fixture for tests that change an edit and watch its undo stack. Tests either call open, which
// sets the project, the stack and the editor, or set project themselves to work with no editor
// open.
class TimelineEditTools : public testing::ToolsTest {
 protected:
  // The example take (6.4 s) cut into three, with a picture ("i1", contain, at 1 s
  // of the edit), a sound pinned to a recording moment ("i2") on a Sounds track and
  // an empty overlay track, open in an editor.
  void open() {
    project = demo();
    // The edit is prepared and saved before the editor opens it, so this setup leaves no steps and
    // the tests start with an empty history.
    EditDocument edit = savedEdit(project);
    testing::cutIntoThirds(edit);
    TrackItem picture;
    picture.id = "i1";
    picture.kind = TrackItem::Kind::image;
    picture.title = "Picture";
    // The picture is anchored to a time of the edit and the sound below to a moment of the
    // recording. The move tests rely on having one of each.
    picture.anchor = Anchor::output(1000);
    picture.durationMs = 1000;
    picture.fit = TrackItem::Fit::contain;
    TrackItem sound;
    sound.id = "i2";
    sound.kind = TrackItem::Kind::audio;
    sound.title = "Sound";
    sound.anchor = Anchor::source(500);
    sound.durationMs = 400;
    edit.timeline.tracks = {Track{"t1", Track::Kind::overlay, "Overlay", {picture}},
                            Track{"t2", Track::Kind::sfx, "Sounds", {sound}},
                            Track{"t3", Track::Kind::overlay, "Overlay 2", {}}};
    edit.save(project);
    editor = openedEditor(project, undo);
    // A failed assertion here leaves open but not the test that called it.
    ASSERT_TRUE(editor->document());
  }

  ToolResult run(const std::string& tool, Json arguments,
                 ToolCallContext context = ToolCallContext::agent("tester", false)) {
    // Sets the project on whatever was passed, replacing one already there. Empty braces arrive as
    // a null Json, which this assignment turns into an object.
    arguments["project"] = project.string();
    return call(tool, std::move(arguments), std::move(context));
  }

  // Reads the editor's current document, so it needs open first and shows the result of the latest
  // change.
  const Timeline& timeline() const { return editor->document()->timeline; }
  const TrackItem& itemOf(std::string_view id) const {
    const auto at = timeline().locateItem(id);
    EXPECT_TRUE(at) << id;
    return timeline().tracks[at->track].items[at->item];
  }
  double durationMs() const { return timeline().durationMs(); }

  fs::path project;
  QUndoStack undo;
  // Declared after the stack it was opened with, so it is destroyed first, while that stack still
  // exists.
  std::unique_ptr<EditorModel> editor;
};

// One call and what it should lead to. A refusal means the call itself fails with that text, while
// a skipped reason belongs to a call that succeeds but applies nothing. Rows run in order on the
// same edit, so each starts from what the earlier ones left.
struct Row {
  const char* what;
  std::string tool;
  Json arguments;
  std::string refusal = {};                         // empty: the call answers a summary
  int applied = 1;                                  // of the summary
  std::string skipped = {};                         // the reason of the one skipped operation
  // Left empty where the comparison with the document before the call already says enough.
  std::function<void(const Timeline&)> check = {};  // the edit afterwards
};

TEST_F(TimelineEditTools, ItemChangesAreOneNamedStepEachAndRefusalsChangeNothing) {
  open();
  // Taken before any row runs. Item changes don't touch the segments, so it stays the limit that a
  // move to 1e300 is held to.
  const double end = durationMs();
  // Returns a check to run later, so the id and anchor are captured by value and outlive this
  // call.
  const auto anchorOf = [](std::string id, Anchor anchor) {
    return [id = std::move(id), anchor](const Timeline& t) { EXPECT_EQ(t.item(id)->anchor, anchor); };
  };
  const auto trackOf = [](std::string id, std::size_t track) {
    return [id = std::move(id), track](const Timeline& t) { EXPECT_EQ(t.locateItem(id)->track, track); };
  };
  // The whole table is built before the first call, so the sound's expected recording moment at
  // 100 ms is worked out from the edit as opened. That still holds when its row runs, because
  // moving items leaves the segments as they are.
  const std::vector<Row> rows = {
      {"move before the start",
       "move_item",
       {{"id", "i1"}, {"output_ms", -500}},
       "",
       1,
       "",
       anchorOf("i1", Anchor::output(0))},
      {"move past the end",
       "move_item",
       {{"id", "i1"}, {"output_ms", 1e300}},
       "",
       1,
       "",
       anchorOf("i1", Anchor::output(end))},
      {"a pinned sound stays pinned to the moment then playing",
       "move_item",
       {{"id", "i2"}, {"output_ms", 100}},
       "",
       1,
       "",
       anchorOf("i2", Anchor::source(timeline().sourcePosition(100)->sourceMs))},
      {"onto another overlay track",
       "move_item",
       {{"id", "i1"}, {"output_ms", 0}, {"track", "t3"}},
       "",
       1,
       "",
       trackOf("i1", 2)},
      {"a blank track stays on its own",
       "move_item",
       {{"id", "i2"}, {"output_ms", 0}, {"track", "  "}},
       "",
       1,
       "",
       trackOf("i2", 1)},
      {"a sound onto an overlay track",
       "move_item",
       {{"id", "i2"}, {"output_ms", 0}, {"track", "t1"}},
       "",
       0,
       "that track can't hold this item",
       trackOf("i2", 1)},
      {"onto a track that is not there",
       "move_item",
       {{"id", "i1"}, {"output_ms", 0}, {"track", "t9"}},
       "",
       0,
       "no such track",
       nullptr},
      {"an item that is not there", "move_item", {{"id", "i9"}, {"output_ms", 0}}, "", 0, "no such item", nullptr},
      {"a time as text", "move_item", {{"id", "i1"}, {"output_ms", "1500"}}, "Pass `id` and `output_ms`."},
      {"a blank id", "move_item", {{"id", " "}, {"output_ms", 1500}}, "Pass `id` and `output_ms`."},
      {"no time at all", "move_item", {{"id", "i1"}}, "Pass `id` and `output_ms`."},
      {"a capitalised fit changes the rest only",
       "set_item",
       {{"id", "i1"}, {"fit", "Cover"}, {"opacity", 0.4}},
       "",
       1,
       "",
       [](const Timeline& t) {
         // Names are matched by case: "Cover" is not a fit, so the picture keeps contain, yet the
         // opacity in the same call is still set.
         EXPECT_EQ(t.item("i1")->fit, TrackItem::Fit::contain);
         EXPECT_EQ(t.item("i1")->opacity, 0.4);
       }},
      {"values held to their bounds",
       "set_item",
       {{"id", "i1"}, {"opacity", 1.5}, {"volume", 3}, {"w", 0}, {"x", -9}},
       "",
       1,
       "",
       [](const Timeline& t) {
         // Out of range values are pulled to the nearest bound instead of refused: opacity 1.5
         // becomes 1, volume 3 becomes 2, width 0 becomes 0.02 and x -9 becomes -0.5.
         EXPECT_EQ(t.item("i1")->opacity, 1);
         EXPECT_EQ(t.item("i1")->volume, 2);
         EXPECT_EQ(t.item("i1")->box.w, 0.02);
         EXPECT_EQ(t.item("i1")->box.x, -0.5);
       }},
      {"too short",
       "set_item",
       {{"id", "i1"}, {"duration_ms", 50}, {"opacity", 0.1}},
       "",
       0,
       "too short",
       [](const Timeline& t) { EXPECT_NE(t.item("i1")->opacity, 0.1); }},
      {"numbers as text count as absent",
       "set_item",
       {{"id", "i1"}, {"opacity", "0.2"}, {"fade_in_ms", 300}},
       "",
       1,
       "",
       [](const Timeline& t) {
         // The opacity given as text is passed over as if it were missing, while the fade next to
         // it is applied, so the call still counts as one change.
         EXPECT_NE(t.item("i1")->opacity, 0.2);
         EXPECT_EQ(t.item("i1")->fadeInMs, 300);
       }},
      {"a number for a switch",
       "set_item",
       {{"id", "i2"}, {"loops", 1}},
       "",
       1,
       "",
       [](const Timeline& t) { EXPECT_TRUE(t.item("i2")->loops); }},
      {"set_item without an id", "set_item", {{"id", ""}, {"opacity", 0.5}}, "Pass `id`."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // A full copy, because the editor's document changes under the call and has to be compared
    // afterwards.
    const EditDocument before = *editor->document();
    const int steps = undo.count();
    const ToolResult result = run(row.tool, row.arguments);
    // A refused call must leave neither a changed document nor a step behind.
    if (!row.refusal.empty()) {
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.text, row.refusal);
      EXPECT_EQ(*editor->document(), before);
      EXPECT_EQ(undo.count(), steps);
      continue;
    }
    ASSERT_TRUE(result.ok) << result.text;
    ASSERT_TRUE(result.structured);
    // The fallback of -1 makes a summary without the count fail, even in rows that expect 0.
    EXPECT_EQ(result.structured->value("applied", -1), row.applied) << result.text;
    // A missing list and an empty one both mean that nothing was skipped.
    const Json skipped = result.structured->value("skipped", Json::array());
    if (row.skipped.empty()) {
      EXPECT_TRUE(skipped.empty()) << result.text;
    } else {
      ASSERT_EQ(skipped.size(), 1U) << result.text;
      EXPECT_EQ(skipped[0].value("reason", ""), row.skipped);
    }
    // Nothing is undone in this loop, so the stack's count rises by exactly the number applied, 1
    // or 0.
    EXPECT_EQ(undo.count(), steps + row.applied) << "one step for a change, none for nothing";
    if (row.applied) {
      // The table holds only move_item and set_item, so one comparison picks the step's name. The
      // stack reports the name of its newest step.
      EXPECT_EQ(undo.undoText(), row.tool == "move_item" ? "Move" : "Change Item");
    } else {
      // A skipped operation drops the whole call: the row with a 50 ms duration must not set its
      // opacity either.
      EXPECT_EQ(*editor->document(), before);
    }
    if (row.check) row.check(timeline());
  }
}

TEST_F(TimelineEditTools, SwitchingDuckingOnLeavesEverythingElse) {
  open();
  // A copy, so it keeps the state before the call. Setting the one field on it and comparing whole
  // items shows that nothing else moved.
  TrackItem expected = itemOf("i2");
  ASSERT_FALSE(expected.ducks);
  const ToolResult result = run("set_item", {{"id", "i2"}, {"ducks", true}});
  ASSERT_TRUE(result.ok) << result.text;
  expected.ducks = true;
  EXPECT_EQ(itemOf("i2"), expected);
}

TEST_F(TimelineEditTools, MarkersAndSegmentOrder) {
  open();
  // Reordering keeps the total length, but the marker rows that use this run before any
  // reordering, so it also still names the last moment of the original order.
  const double end = durationMs();
  const std::string eighty(80, 'a');
  // New markers go to the end of the list whatever their time: the one held to the start is added
  // after the one at the end and is still found here.
  const auto lastMarker = [](const Timeline& t) { return t.markers.back(); };
  // The expected order is the full list after the call. Since rows build on each other, adding or
  // removing a reorder row changes what the later ones must expect.
  const auto order = [](std::vector<std::string> ids) {
    return [ids = std::move(ids)](const Timeline& t) {
      std::vector<std::string> got;
      for (const auto& s : t.segments) got.push_back(s.id);
      EXPECT_EQ(got, ids);
    };
  };
  // Reordering traced: s1 s2 s3 becomes s3 s1 s2, then s1 s2 s3 after index 99, then s2 s1 s3
  // after -3. Index 1.9 is cut to 1 and gives s2 s3 s1. The huge values go to the last and first
  // place instead of overflowing, and the unknown segment leaves the order as it was.
  const std::vector<Row> rows = {
      {"no label",
       "add_marker",
       {{"output_ms", 1000}},
       "",
       1,
       "",
       [&](const Timeline& t) {
         // A missing label is stored as an empty string and is no reason to refuse.
         EXPECT_EQ(lastMarker(t).label, "");
         // The marker holds a moment of the recording, so it is mapped back to the edit to compare
         // it with the 1000 ms that were asked for.
         EXPECT_EQ(t.outputMs(lastMarker(t).sourceMs), 1000);
       }},
      {"a long label keeps its first 60",
       "add_marker",
       {{"output_ms", 1000}, {"label", eighty}},
       "",
       1,
       "",
       [&](const Timeline& t) { EXPECT_EQ(lastMarker(t).label, std::string(60, 'a')); }},
      {"past the end: the last moment",
       "add_marker",
       {{"output_ms", 1e300}, {"label", "End"}},
       "",
       1,
       "",
       [&](const Timeline& t) { EXPECT_EQ(lastMarker(t).sourceMs, t.sourcePosition(end)->sourceMs); }},
      {"before the start: the first moment",
       "add_marker",
       {{"output_ms", -50}},
       "",
       1,
       "",
       [&](const Timeline& t) { EXPECT_EQ(lastMarker(t).sourceMs, t.segments.front().sourceStartMs); }},
      {"a time as text", "add_marker", {{"output_ms", "2000"}}, "Pass `output_ms`."},
      {"to the front", "reorder_segments", {{"segment", "s3"}, {"to_index", 0}}, "", 1, "", order({"s3", "s1", "s2"})},
      {"past the end: last",
       "reorder_segments",
       {{"segment", "s3"}, {"to_index", 99}},
       "",
       1,
       "",
       order({"s1", "s2", "s3"})},
      {"negative: first",
       "reorder_segments",
       {{"segment", "s2"}, {"to_index", -3}},
       "",
       1,
       "",
       order({"s2", "s1", "s3"})},
      {"a fraction truncated",
       "reorder_segments",
       {{"segment", "s3"}, {"to_index", 1.9}},
       "",
       1,
       "",
       order({"s2", "s3", "s1"})},
      {"beyond any whole number",
       "reorder_segments",
       {{"segment", "s2"}, {"to_index", 1e300}},
       "",
       1,
       "",
       order({"s3", "s1", "s2"})},
      {"beyond any whole number, negative",
       "reorder_segments",
       {{"segment", "s2"}, {"to_index", -1e300}},
       "",
       1,
       "",
       order({"s2", "s3", "s1"})},
      {"a segment that is not there",
       "reorder_segments",
       {{"segment", "s9"}, {"to_index", 0}},
       "",
       0,
       "no such segment",
       order({"s2", "s3", "s1"})},
      {"an index as text",
       "reorder_segments",
       {{"segment", "s1"}, {"to_index", "0"}},
       "Pass `segment` and `to_index`."},
      {"no index at all", "reorder_segments", {{"segment", "s1"}}, "Pass `segment` and `to_index`."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const EditDocument before = *editor->document();
    const int steps = undo.count();
    const ToolResult result = run(row.tool, row.arguments);
    // Refusals come from arguments of the wrong type or missing ones, before any operation reaches
    // the edit.
    if (!row.refusal.empty()) {
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.text, row.refusal);
      EXPECT_EQ(*editor->document(), before);
      continue;
    }
    ASSERT_TRUE(result.ok) << result.text;
    EXPECT_EQ(result.structured->value("applied", -1), row.applied) << result.text;
    if (!row.skipped.empty()) {
      // Reads the reason of the first skipped operation and throws if the summary has none, which
      // fails the row.
      EXPECT_EQ(result.structured->at("/skipped/0/reason"_json_pointer), row.skipped);
    }
    EXPECT_EQ(undo.count(), steps + row.applied);
    if (row.applied) {
      EXPECT_EQ(undo.undoText(), row.tool == "add_marker" ? "Add Marker" : "Reorder");
    }
    if (row.check) row.check(timeline());
  }
}

TEST_F(TimelineEditTools, MarkerIdsFollowTheLargestNumber) {
  open();
  // Sets up ids with a gap, through the editor itself so that its open document holds them.
  editor->edit(QStringLiteral("Markers"), &undo, [](EditDocument& edit) {
    edit.timeline.markers = {{"m1", 100, "", Marker::Color::orange}, {"m7", 200, "", Marker::Color::blue}};
  });
  ASSERT_TRUE(run("add_marker", {{"output_ms", 300}}).ok);
  ASSERT_TRUE(run("add_marker", {{"output_ms", 400}, {"label", "Two"}}).ok);
  ASSERT_EQ(timeline().markers.size(), 4U);
  // The next id is one above the largest number, 7, and not one above the count of two, which
  // would give m3. The second call then counts on from m8.
  EXPECT_EQ(timeline().markers[2].id, "m8");
  EXPECT_EQ(timeline().markers[3].id, "m9");
  // The colour is orange again even though m7 was blue, so it is not taken from an earlier marker.
  EXPECT_EQ(timeline().markers[3].color, Marker::Color::orange);
}

TEST_F(TimelineEditTools, UndoAndRedoWalkTheEditorsHistory) {
  open();
  // With an empty history both tools answer in words and change nothing.
  EXPECT_EQ(run("undo", {}).text, "Nothing to undo.");
  EXPECT_EQ(run("redo", {}).text, "Nothing to redo.");
  // Copies of both states, so that each undo and redo can be compared with the whole document and
  // not just with the moved item.
  const EditDocument start = *editor->document();
  ASSERT_TRUE(run("move_item", {{"id", "i1"}, {"output_ms", 3000}}).ok);
  const EditDocument moved = *editor->document();
  EXPECT_NE(moved, start);

  const ToolResult undone = run("undo", {});
  ASSERT_TRUE(undone.ok) << undone.text;
  EXPECT_EQ(undone.text, "Undid Move.");
  EXPECT_EQ(*editor->document(), start);
  const ToolResult redone = run("redo", {});
  EXPECT_EQ(redone.text, "Redid Move.");
  EXPECT_EQ(*editor->document(), moved);
  // The same through the grouped tool.
  EXPECT_EQ(run("history", {{"action", "undo"}}).text, "Undid Move.");
  EXPECT_EQ(run("history", {{"action", "redo"}}).text, "Redid Move.");
  EXPECT_EQ(*editor->document(), moved);

  // Every tool's step, and the person's own, in one history: undone newest first.
  ASSERT_TRUE(run("set_item", {{"id", "i1"}, {"opacity", 0.3}}).ok);
  // An edit made directly on the editor, as the person would make it, goes on the same stack as
  // the tools' steps.
  editor->edit(QStringLiteral("Rename"), &undo,
               [](EditDocument& edit) { edit.timeline.tracks[0].items[0].title = "Renamed"; });
  ASSERT_TRUE(run("add_marker", {{"output_ms", 10}}).ok);
  ASSERT_TRUE(run("reorder_segments", {{"segment", "s1"}, {"to_index", 2}}).ok);
  // The stack takes ownership of the command. It changes nothing in the document, but it takes a
  // place in the history and must be undone like the others.
  undo.push(new QUndoCommand());  // a step without a name
  // Move, Change Item, Rename, Add Marker, Reorder and the nameless step make six. Redo left Move
  // applied, so the later steps were added on top of it.
  ASSERT_EQ(undo.count(), 6);
  // Newest first, in the order undo meets them. A step with no text is called "the last change".
  const std::vector<std::string> names = {"the last change", "Reorder", "Add Marker", "Rename", "Change Item", "Move"};
  for (const auto& name : names) {
    EXPECT_EQ(run("undo", {}).text, "Undid " + name + ".");
  }
  // Undone steps stay on the stack: the index falls to 0 while the six remain there to be redone.
  EXPECT_EQ(undo.index(), 0);
  EXPECT_EQ(*editor->document(), start);
  EXPECT_EQ(run("undo", {}).text, "Nothing to undo.");
  // Redo runs through the same names from the oldest on, hence the reversed walk.
  for (auto name = names.rbegin(); name != names.rend(); ++name)
    EXPECT_EQ(run("redo", {}).text, "Redid " + *name + ".");
  EXPECT_EQ(undo.index(), 6);
  EXPECT_EQ(run("redo", {}).text, "Nothing to redo.");
  // The target index is the place the segment ends up in: s1 sent to 2 in a list of three comes
  // last.
  EXPECT_EQ(timeline().segments.back().id, "s1");
}

// One history holds every edit: an agent working in its edit session's draft still
// walks the open editor's steps with undo and redo, and its draft stays as it was.
TEST_F(TimelineEditTools, UndoAndRedoInAnEditSessionWalkTheOpenEditorsHistory) {
  open();
  const EditDocument start = *editor->document();
  // Made before the session begins, so this step belongs to the open editor and is the one undo
  // should find.
  ASSERT_TRUE(run("move_item", {{"id", "i1"}, {"output_ms", 3000}}).ok);
  const EditDocument moved = *editor->document();
  // From here on, changes by the same agent go to the session's draft and no longer to the editor.
  ASSERT_TRUE(run("begin_edit_session", {{"title", "Polish"}}).ok);
  ASSERT_TRUE(run("add_marker", {{"output_ms", 10}, {"label", "Draft"}}).ok);
  EXPECT_EQ(*editor->document(), moved) << "the marker went to the draft";

  // The empty name stands for the plain undo and redo tools, the other for the grouped one. Each
  // pass ends with the move redone, so the second starts from the same state as the first.
  for (const char* grouped : {"", "history"}) {
    SCOPED_TRACE(grouped);
    const auto step = [&](const char* what) { return *grouped ? run(grouped, {{"action", what}}) : run(what, {}); };
    const ToolResult undone = step("undo");
    ASSERT_TRUE(undone.ok) << undone.text;
    EXPECT_EQ(undone.text, "Undid Move.");
    EXPECT_EQ(*editor->document(), start);
    const ToolResult redone = step("redo");
    ASSERT_TRUE(redone.ok) << redone.text;
    EXPECT_EQ(redone.text, "Redid Move.");
    EXPECT_EQ(*editor->document(), moved);
  }
  const ToolResult review = run("review_edit_session", {});
  ASSERT_TRUE(review.ok) << review.text;
  // Had undo acted on the draft, its one marker step would have been taken back or the count would
  // differ.
  EXPECT_EQ(review.structured->at("steps").size(), 1U) << "the draft keeps its step";
}

TEST_F(TimelineEditTools, UndoAndRedoNeedAnOpenEditor) {
  // The project exists on disk but is not opened in an editor.
  project = demo();
  for (const char* tool : {"undo", "redo"}) {
    SCOPED_TRACE(tool);
    const ToolResult closed = run(tool, {});
    EXPECT_FALSE(closed.ok);
    EXPECT_EQ(closed.text, "Undo works in an open editor; open the project first (open_project).");
    // Goes through call because run would overwrite the project name with the fixture's own.
    const ToolResult nowhere = call(tool, {{"project", "No Such Project"}}, ToolCallContext::agent("tester", false));
    EXPECT_FALSE(nowhere.ok);
    EXPECT_NE(nowhere.text, closed.text) << "the project is looked for first";
  }
  // A change to a closed project is saved, outside any history.
  ASSERT_TRUE(run("add_marker", {{"output_ms", 100}, {"label", "Saved"}}).ok);
  EXPECT_EQ(savedEdit(project).timeline.markers.back().label, "Saved");
  // The saved change left no history behind, so undo is refused as before.
  EXPECT_FALSE(run("undo", {}).ok);
}

// add_media with the media tools replaced by fakes that note what they were given.
class AddMedia : public TimelineEditTools {
 protected:
  // Replaces the three media tools and keeps add_media real, so the tests see which one it picks
  // and what it hands over. No editor is needed, because the fakes never touch the edit.
  void SetUp() override {
    TimelineEditTools::SetUp();
    project = demo();
    for (const char* tool : {"add_clip", "add_image", "add_sound"}) {
      ASSERT_TRUE(
          registry().replaceRun(tool, [this, tool](Json arguments, ToolCallContext context) -> QCoro::Task<ToolValue> {
            // Noted before the file name is looked at, so a call that ends in an error is recorded
            // too.
            calls.push_back({tool, arguments, context});
            // A file name containing "missing" stands for a file that can't be found, without any
            // file having to exist or not.
            if (arguments.value("file", "").find("missing") != std::string::npos)
              throw ToolError(arguments.value("file", "") + " isn't there.");
            co_return Json{{"added", tool}};
          }));
    }
  }
  struct Call {
    std::string tool;
    Json arguments;
    ToolCallContext context;
  };
  std::vector<Call> calls;
};

TEST_F(AddMedia, ChoosesTheMediaToolByTheKindOfFile) {
  // Marks a placement that is not given or not passed on, so that the table can tell it from a
  // real value.
  const Json absent = "absent";
  const struct {
    std::string file;
    Json placement;    // given; "absent": none
    std::string tool;  // empty: refused
    // Video without a placement is passed on as "full", while images and sounds without one get
    // none. A placement that was given goes through unchanged.
    Json passedPlacement;
  } rows[] = {
      {"/home/me/clip.mov", absent, "add_clip", "full"},
      {"/home/me/clip.mov", "topLeft", "add_clip", "topLeft"},
      {"/home/me/CLIP.MP4", absent, "add_clip", "full"},
      {"/home/me/clip.webm", absent, "add_clip", "full"},
      {"/home/me/shot.png", absent, "add_image", absent},
      {"/home/me/shot.jpeg", "center", "add_image", "center"},
      {"/home/me/voice.m4a", absent, "add_sound", absent},
      {"/home/me/voice.wav", absent, "add_sound", absent},
      {"/home/me/voice.caf", absent, "add_sound", absent},
      {"/home/me/notes.txt", absent, "", absent},
      {"/home/me/README", absent, "", absent},
      {"/home/me/archive.zip", absent, "", absent},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    // Each row expects exactly one call or none, so those of the row before must go first.
    calls.clear();
    Json arguments = {{"file", row.file}, {"output_ms", 1200}};
    // The key is left out altogether for absent, which is not the same as passing a null or blank
    // value.
    if (row.placement != absent) arguments["placement"] = row.placement;
    const ToolResult result = run("add_media", arguments, ToolCallContext::person());
    if (row.tool.empty()) {
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.text, "Brevanto adds video, image and audio files.");
      // The kind is judged by the extension, in either case: CLIP.MP4 is video, while README has
      // no extension and is refused before any media tool is called.
      EXPECT_TRUE(calls.empty());
      continue;
    }
    ASSERT_TRUE(result.ok) << result.text;
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0].tool, row.tool);
    EXPECT_EQ(calls[0].arguments.value("file", ""), row.file);
    EXPECT_EQ(calls[0].arguments.value("output_ms", 0), 1200);
    EXPECT_EQ(calls[0].arguments.value("project", ""), project.string());
    EXPECT_EQ(calls[0].arguments.contains("placement") ? calls[0].arguments["placement"] : absent, row.passedPlacement);
    // The request itself came from the person, so this shows that the caller is replaced and not
    // handed on.
    EXPECT_EQ(calls[0].context.caller, "assistant") << "always a local call by the assistant";
    EXPECT_FALSE(calls[0].context.remote);
    const Json answer = {{"added", row.tool}};
    // The fake answers with Json, and its serialised form must come back as the text of add_media,
    // without a wrapper.
    EXPECT_EQ(result.text, answer.dump()) << "the media tool's text";
  }
}

TEST_F(AddMedia, PassesTheMediaToolsRefusalAndIsLocalOnly) {
  // The error thrown by the fake image tool comes back as a failed result with its text unchanged.
  const ToolResult missing = run("add_media", {{"file", "/home/me/missing.png"}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text, "/home/me/missing.png isn't there.");

  const ToolResult blank = run("add_media", {{"file", "  "}});
  EXPECT_EQ(blank.text, "Pass `file`.");

  // The missing picture was recorded as a call, so the list is emptied before checking that a
  // remote caller reaches no media tool.
  calls.clear();
  const ToolResult remote = run("add_media", {{"file", "/home/me/clip.mov"}}, ToolCallContext::agent("far", true));
  EXPECT_FALSE(remote.ok);
  EXPECT_EQ(remote.text, "add_media is only available on this computer, not through a tunnel.");
  EXPECT_TRUE(calls.empty());
}

// Builds a registry of its own from a fake host, since only the declarations are checked and no
// tool is run.
TEST(TimelineFamily, HasItsToolsInOrderWithTheirFlags) {
  testing::FakeToolHost host;
  ToolRegistry::Environment e;
  e.families = toolFamilies(host);
  ToolRegistry registry(std::move(e));
  // The families are asked for again because the first set was moved into the registry along with
  // its environment.
  const std::vector<AgentTool> tools = toolFamilies(host).at("timelineTools")(registry);
  const struct {
    const char* name;
    const char* title;
    // add_media is the one tool here not offered remotely, in line with its refusal through a
    // tunnel above.
    bool readOnly, remote;
  } expected[] = {
      {"timeline_get", "Read the timeline", true, true},
      {"get_clicks", "Where you clicked", true, true},
      {"move_item", "Move an item", false, true},
      {"set_item", "Change an item", false, true},
      {"set_layout", "Segment layout", false, true},
      {"swap_layout", "Swap screen and camera", false, true},
      {"set_layout_split", "Resize the two halves", false, true},
      {"set_audio_lead", "J-cut or L-cut", false, true},
      {"punch_ins", "Punch in on key words", false, true},
      {"list_layouts", "Layouts you can use", true, true},
      {"design_layout", "Design a layout", false, true},
      {"add_marker", "Add a marker", false, true},
      {"reorder_segments", "Reorder segments", false, true},
      {"undo", "Undo", false, true},
      {"redo", "Redo", false, true},
      {"add_media", "Add a file", false, false},
  };
  // An assertion, so that a differing count stops the test before the loop indexes the expected
  // table with it.
  ASSERT_EQ(tools.size(), std::size(expected));
  for (std::size_t i = 0; i < tools.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    // Compared by position, so a tool that is added, removed or moved needs the same change in the
    // table.
    EXPECT_EQ(tools[i].name, expected[i].name);
    EXPECT_EQ(tools[i].title, expected[i].title);
    EXPECT_EQ(tools[i].readOnly, expected[i].readOnly);
    EXPECT_EQ(tools[i].remote, expected[i].remote);
    EXPECT_FALSE(tools[i].confirm);
    EXPECT_TRUE(tools[i].actions.empty());
    // list_layouts reads the person's layouts, of no project.
    if (tools[i].name == "list_layouts") continue;
    ASSERT_TRUE(tools[i].properties.contains("project"));
    EXPECT_EQ(tools[i].properties["project"].value("description", ""),
              "The project: an absolute path to a .brevn, a name from list_projects, or \"latest\" (default).");
  }
  const auto* set = registry.tool("set_item");
  ASSERT_TRUE(set);
  // The list is compared as a whole, order included. It holds the lower case names, so the "Cover"
  // passed over earlier is not among them.
  EXPECT_EQ(set->properties["fit"]["enum"], (Json{"cover", "contain"}));
  const auto* media = registry.tool("add_media");
  ASSERT_TRUE(media);
  EXPECT_EQ(media->properties["placement"]["enum"],
            (Json{"full", "center", "topLeft", "topRight", "bottomLeft", "bottomRight"}));
}

}  // namespace
}  // namespace brevanto
