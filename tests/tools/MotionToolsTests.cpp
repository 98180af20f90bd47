// set_transition, speed_ramp and set_keyframes through the registry's dispatch on a
// copy of the example take cut into three segments with one image, open in an
// editor: what each case leaves in the edit, its one named undo step, what the
// applier skips, and the refusals, which change nothing.
#include <gtest/gtest.h>

#include "ToolsFixture.h"
#include "support/Timelines.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// Runs the motion tools against an editor open on a small edit and checks the document, the undo
// stack and the answer together. open() has to run first, since it creates the project and the
// editor that the accessors read; run() then fills in the project path and calls the tool. The
// table tests share a cycle: copy the document, call, compare, undo, compare with the copy, then
// clear the stack so that the next case counts its steps from zero. A refusal has ok false and a
// sentence, whereas a target that does not exist gives an ok answer with a reason under "skipped".
constexpr std::string_view kKinds =
    "dissolve, dip-black, dip-white, wipe-left, wipe-right, wipe-up, wipe-down, push-left, push-right, zoom, blur, "
    "pixelate, circle, dither, halftone, ink";

// Holds one project, its undo stack and the editor open on it. The accessors read the live
// document, so what they return changes with the next tool call or undo.
class MotionTools : public testing::ToolsTest {
 protected:
  // `segments` of the take in equal parts, "s1" onwards, and the image "i1" on "t1".
  void open(int segments = 3) {
    project = demo();
    EditDocument edit = savedEdit(project);
    // The ASSERT macros return from the function without a value, which is why open() is void and
    // fills members instead of returning the editor.
    ASSERT_FALSE(edit.timeline.segments.empty());
    testing::cutIntoThirds(edit);
    // Cut into three first, then shortened: open(1) keeps s1 and drops s2 and s3, which leaves an
    // edit without a cut.
    edit.timeline.segments.resize(static_cast<std::size_t>(segments));
    testing::addCardPicture(edit);
    // Saved before the editor is opened, since the editor gets the project path and not this edit;
    // the picture added above would otherwise be absent from the document under test.
    edit.save(project);
    editor = openedEditor(project, undo);
    ASSERT_TRUE(editor->document());
  }

  ToolResult run(const std::string& tool, Json arguments, ToolCallContext context = ToolCallContext::person()) {
    // A project given by the case wins, which lets the refusal tests name a path where nothing
    // exists.
    if (!arguments.contains("project")) arguments["project"] = project.string();
    return call(tool, std::move(arguments), std::move(context));
  }

  // A reference into the current document, so a test that compares before and after has to copy it
  // first; holding the reference would compare the document with itself.
  const EditDocument& edit() const { return *editor->document(); }
  const std::vector<Timeline::Segment>& segments() const { return edit().timeline.segments; }
  // Relies on the image being the first item of the last track; a track appended after it in
  // open() would break this.
  const TrackItem& image() const { return edit().timeline.tracks.back().items.front(); }

  // The kind and length of each segment's transition in, "-" for none.
  std::vector<std::string> transitions() const {
    std::vector<std::string> out;
    for (const auto& s : segments())
      out.push_back(s.transitionIn ? std::string(toText(s.transitionIn->kind)) + " " +
                                         std::to_string(static_cast<int>(s.transitionIn->durationMs))
                                   : "-");
    return out;
  }

  static std::vector<std::string> reasons(const ToolResult& r) {
    std::vector<std::string> out;
    if (r.structured)
      for (const auto& skipped : r.structured->value("skipped", Json::array()))
        out.push_back(skipped.value("reason", ""));
    return out;
  }

  fs::path project;
  // Declared before the editor, so it is destroyed after the editor that was opened with it.
  QUndoStack undo;
  std::unique_ptr<EditorModel> editor;
};

TEST_F(MotionTools, TheLookFamilyInItsOrderOfferedToRemoteCallers) {
  std::vector<std::string> names;
  for (const auto& tool : lookTools(host)) {
    names.push_back(tool.name);
    EXPECT_TRUE(tool.remote) << tool.name;
    EXPECT_FALSE(tool.readOnly) << tool.name;
    EXPECT_FALSE(tool.confirm) << tool.name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{
                       "set_transition",
                       "speed_ramp",
                       "set_keyframes",
                       "set_effect",
                       "set_grade",
                   }));
  const AgentTool transition = lookTools(host).front();
  // The text after the list is matched too, so the kinds in the description have to stop at ink,
  // right before the semicolon. A kind added there and not to kKinds fails here.
  EXPECT_NE(transition.description.find(std::string("Kinds: ") + std::string(kKinds) + "; dip-black"),
            std::string::npos)
      << transition.description;
}

// A length of 50 is raised to 100 and one of 5000 lowered to 3000, while 500 is used when the
// length is absent or a string such as "800". `all: true` overrides a segment given beside it,
// `all: false` leaves the segment to decide, and spaces round a segment id are ignored.
TEST_F(MotionTools, TransitionsOnTheCutsOneStepEach) {
  open();
  const struct {
    Json arguments;
    std::vector<std::string> after;  // s1, s2, s3
    std::vector<std::string> skipped;
  } cases[] = {
      {{{"all", true}, {"kind", "dissolve"}}, {"-", "dissolve 500", "dissolve 500"}, {}},
      {{{"all", true}, {"segment", "s2"}, {"kind", "wipe-left"}}, {"-", "wipe-left 500", "wipe-left 500"}, {}},
      {{{"all", false}, {"segment", "s3"}, {"kind", "ink"}}, {"-", "-", "ink 500"}, {}},
      {{{"segment", "s3"}, {"kind", "zoom"}, {"duration_ms", "800"}}, {"-", "-", "zoom 500"}, {}},
      {{{"segment", "s2"}, {"kind", "dip-black"}, {"duration_ms", 50}}, {"-", "dip-black 100", "-"}, {}},
      {{{"segment", "s2"}, {"kind", "circle"}, {"duration_ms", 5000}}, {"-", "circle 3000", "-"}, {}},
      {{{"segment", " s2 "}, {"kind", "push-right"}, {"duration_ms", 1200}}, {"-", "push-right 1200", "-"}, {}},
      {{{"segment", "s1"}, {"kind", "dissolve"}},
       {"-", "-", "-"},
       {"the first segment has nothing to transition from"}},
      {{{"segment", "s9"}, {"kind", "dissolve"}}, {"-", "-", "-"}, {"no such segment"}},
  };
  const EditDocument before = edit();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    const ToolResult r = run("set_transition", c.arguments);
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(transitions(), c.after);
    EXPECT_EQ(reasons(r), c.skipped);
    if (c.skipped.empty()) {
      EXPECT_EQ(undo.count(), 1);
      EXPECT_EQ(undo.undoText(), "Transition");
      undo.undo();
    }
    // undo() moves the index back but keeps the step on the stack, so count minus index is 1 - 0 =
    // 1 after an applied case and 0 - 0 = 0 after a skipped one.
    EXPECT_EQ(undo.count() - undo.index(), c.skipped.empty() ? 1 : 0) << "nothing applied makes no step";
    EXPECT_EQ(edit(), before);
    undo.clear();
  }
}

TEST_F(MotionTools, LeavingOutTheKindMakesStraightCutsAgain) {
  open();
  ASSERT_TRUE(run("set_transition", {{"all", true}, {"kind", "blur"}}).ok);
  ASSERT_EQ(transitions(), (std::vector<std::string>{"-", "blur 500", "blur 500"}));
  // A kind of blanks counts as left out, so s2 loses its transition and s3 keeps its own.
  const ToolResult one = run("set_transition", {{"segment", "s2"}, {"kind", "  "}});
  ASSERT_TRUE(one.ok) << one.text;
  EXPECT_EQ(transitions(), (std::vector<std::string>{"-", "-", "blur 500"}));
  EXPECT_EQ(undo.undoText(), "Remove Transition");
  // Without a kind the length has no effect. s2 is already a straight cut here, so the step
  // changes s3 alone.
  const ToolResult all = run("set_transition", {{"all", true}, {"duration_ms", 900}});
  ASSERT_TRUE(all.ok) << all.text;
  EXPECT_EQ(transitions(), (std::vector<std::string>{"-", "-", "-"}));
  EXPECT_EQ(undo.count(), 3);
  EXPECT_EQ(undo.undoText(), "Remove Transition");
  // The first undo gives s3 its blur back, the second s2, which leaves the edit as it was after
  // step 1 of 3.
  undo.undo();
  undo.undo();
  EXPECT_EQ(transitions(), (std::vector<std::string>{"-", "blur 500", "blur 500"}));
}

// Kinds are matched by exact case, so "Dissolve" is unknown although "dissolve" exists. An empty
// segment counts as none given.
TEST_F(MotionTools, TransitionRefusalsChangeNothing) {
  open();
  const EditDocument before = edit();
  const struct {
    Json arguments;
    std::string sentence;
  } cases[] = {
      {{{"segment", "s2"}, {"kind", "Dissolve"}}, "Unknown kind. Use one of: " + std::string(kKinds) + "."},
      {{{"all", true}, {"kind", "crossfade"}}, "Unknown kind. Use one of: " + std::string(kKinds) + "."},
      {{{"kind", "dissolve"}}, "Pass `segment` or `all: true`."},
      {{{"all", false}, {"kind", "dissolve"}}, "Pass `segment` or `all: true`."},
      {{{"segment", ""}, {"kind", "dissolve"}}, "Pass `segment` or `all: true`."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    const ToolResult r = run("set_transition", c.arguments);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, c.sentence);
  }
  // The project is found before the kind is read.
  const ToolResult lost =
      run("set_transition", {{"project", (dir / "Elsewhere" / "Gone.brevn").string()}, {"kind", "Dissolve"}});
  EXPECT_FALSE(lost.ok);
  EXPECT_EQ(lost.text.find("Unknown kind"), std::string::npos) << lost.text;
  EXPECT_EQ(undo.count(), 0);
  EXPECT_EQ(edit(), before);
}

TEST_F(MotionTools, OneSegmentHasNoCuts) {
  open(1);
  // On an edit of three segments, naming s1 alone is skipped with an ok answer; with no cut to
  // work on, the whole call is refused instead.
  const ToolResult r = run("set_transition", {{"all", true}, {"kind", "dissolve"}, {"segment", "s1"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "There are no cuts yet (one segment).");
  EXPECT_EQ(undo.count(), 0);
}

TEST_F(MotionTools, SpeedRampShapes) {
  open();
  // Measured before the calls, because a ramp replaces s2 by shorter pieces and the tenth refers
  // to the whole segment.
  const double length = segments()[1].sourceEndMs - segments()[1].sourceStartMs;
  // A quarter of the ramp at the steps' mean speed, at most a tenth of the segment.
  const auto stepMs = [&](double speed, double rampMs) {
    // A smooth ramp from 1 to `speed` averages 1 + (speed - 1) / 2, and source time is played time
    // multiplied by speed. For speed 2 and 400 ms this gives 400 / 4 × 1.5 = 150 ms of source,
    // unless a tenth of the segment is shorter.
    return std::min(rampMs / 4 * (1 + (speed - 1) * 0.5), length / 10);
  };
  // A ramp turns one segment into four steps up, a middle and four steps down, so 3 segments
  // become 3 - 1 + 9 = 11; a ramp of 0 changes s2 in place. Speed 10 is held to 4 and 0.01 to
  // 0.25, and a ramp length given as a string falls back to 400 ms.
  const struct {
    Json arguments;
    std::size_t segmentsAfter;
    double middleSpeed;
    double firstStepMs;  // source length of the ramp's first step; 0 for none
    std::vector<std::string> skipped;
  } cases[] = {
      {{{"segment", "s2"}, {"speed", 2}}, 11, 2, stepMs(2, 400), {}},
      {{{"segment", "s2"}, {"speed", 2}, {"ramp_ms", 200}}, 11, 2, stepMs(2, 200), {}},
      {{{"segment", "s2"}, {"speed", 2}, {"ramp_ms", "200"}}, 11, 2, stepMs(2, 400), {}},
      {{{"segment", "s2"}, {"speed", 0.5}, {"ramp_ms", 1e6}}, 11, 0.5, length / 10, {}},
      {{{"segment", "s2"}, {"speed", 10}}, 11, 4, stepMs(4, 400), {}},
      {{{"segment", "s2"}, {"speed", 0.01}}, 11, 0.25, stepMs(0.25, 400), {}},
      {{{"segment", "s2"}, {"speed", 3}, {"ramp_ms", 0}}, 3, 3, 0, {}},
      {{{"segment", "s9"}, {"speed", 2}}, 3, 1, 0, {"no such segment"}},
  };
  const EditDocument before = edit();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    const ToolResult r = run("speed_ramp", c.arguments);
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(reasons(r), c.skipped);
    ASSERT_EQ(segments().size(), c.segmentsAfter);
    if (c.firstStepMs > 0) {
      const auto& first = segments()[1];
      EXPECT_NEAR(first.sourceEndMs - first.sourceStartMs, c.firstStepMs, 0.01);
      // 0.04296875 is the smoothstep 3t² - 2t³ at t = 1/8, the middle of the first quarter. With a
      // middle speed of 2 the first step plays at 1.04296875.
      EXPECT_DOUBLE_EQ(first.speed, 1 + (c.middleSpeed - 1) * 0.04296875);
      // After the split, indexes 1 to 4 climb, 5 is the middle, 6 to 9 descend and 10 is the old
      // s3, so 9 mirrors 1.
      EXPECT_DOUBLE_EQ(segments()[5].speed, c.middleSpeed);
      EXPECT_DOUBLE_EQ(segments()[9].speed, first.speed);
    } else {
      // Either the ramp was 0 and s2 has its new speed, or the segment was unknown and s2 still
      // plays at 1.
      EXPECT_DOUBLE_EQ(segments()[1].speed, c.middleSpeed);
    }
    if (c.skipped.empty()) {
      EXPECT_EQ(undo.count(), 1);
      EXPECT_EQ(undo.undoText(), "Speed Ramp");
      undo.undo();
    } else {
      EXPECT_EQ(undo.count(), 0);
    }
    EXPECT_EQ(edit(), before);
    undo.clear();
  }
}

TEST_F(MotionTools, SpeedRampRefusalsChangeNothing) {
  open();
  const EditDocument before = edit();
  // `speed` has to be a JSON number: the string "2" and the boolean true are refused, unlike a
  // ramp_ms string, which is passed over for the default.
  for (const Json& arguments : {Json{{"segment", "s2"}, {"speed", "2"}}, Json{{"segment", " "}, {"speed", 2}},
                                Json{{"segment", "s2"}, {"speed", true}}}) {
    SCOPED_TRACE(arguments.dump());
    const ToolResult r = run("speed_ramp", arguments);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "Pass `segment` and `speed`.");
  }
  // Its own arguments before the project.
  const ToolResult lost = run("speed_ramp", {{"project", (dir / "Gone.brevn").string()}, {"segment", "s2"}});
  EXPECT_FALSE(lost.ok);
  EXPECT_EQ(undo.count(), 0);
  EXPECT_EQ(edit(), before);
}

TEST_F(MotionTools, KeyframeKeys) {
  open();
  using Lanes = std::map<std::string, std::vector<KeyPoint>>;
  const Lanes scaled{{"scale", {{0, 1, Easing::smooth}, {600, 1.2, Easing::linear}}}};
  const struct {
    const char* name;
    Json arguments;
    Lanes before;  // the image's lanes before the call
    // No value means the image carries no keyframes at all, which differs from an empty map of
    // lanes; removing the last lane has to leave the former.
    std::optional<Lanes> after;
    std::vector<std::string> skipped;
  } cases[] = {
      {"two keys",
       {{"property", "scale"}, {"keys", {{{"t", 0}, {"v", 1}, {"ease", "smooth"}}, {{"t", 600}, {"v", 1.2}}}}},
       {},
       scaled,
       {}},
      {"out of order and twice at 600, the later kept",
       {{"property", "x"},
        {"keys",
         {{{"t", 600}, {"v", 0.2}, {"ease", "snappy"}},
          {{"t", 0}, {"v", 0.5}},
          {{"t", 600}, {"v", 0.8}, {"ease", "overshoot"}},
          {{"t", 300}, {"v", 0.6}, {"ease", "ease-in-out"}}}}},
       scaled,
       Lanes{{"scale", scaled.at("scale")},
             {"x", {{0, 0.5, Easing::linear}, {300, 0.6, Easing::easeInOut}, {600, 0.8, Easing::overshoot}}}},
       {}},
      {"an ease that is none, or no string, is linear",
       {{"property", "rotation"},
        {"keys", {{{"t", 0}, {"v", 0}, {"ease", "bouncy"}}, {{"t", 100}, {"v", 90}, {"ease", 3}}}}},
       {},
       Lanes{{"rotation", {{0, 0, Easing::linear}, {100, 90, Easing::linear}}}},
       {}},
      {"empty keys remove the lane and the last lane the keyframes",
       {{"property", "scale"}, {"keys", Json::array()}},
       scaled,
       std::nullopt,
       {}},
      {"no keys remove the lane", {{"property", "scale"}}, scaled, std::nullopt, {}},
      {"keys as a string remove the lane",
       {{"property", "scale"}, {"keys", "[{\"t\":0,\"v\":1}]"}},
       scaled,
       std::nullopt,
       {}},
      {"keys not all objects remove the lane",
       {{"property", "scale"}, {"keys", {{{"t", 0}, {"v", 1}}, 5}}},
       scaled,
       std::nullopt,
       {}},
      {"another lane stays", {{"property", "opacity"}, {"keys", Json::array()}}, scaled, scaled, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The lanes to start from, set through the tool itself.
    for (const auto& [property, keys] : c.before) {
      Json given = Json::array();
      for (const auto& key : keys) given.push_back(key.toJson());
      ASSERT_TRUE(run("set_keyframes", {{"id", "i1"}, {"property", property}, {"keys", given}}).ok);
    }
    // The setup calls made steps of their own; dropping them lets the count below cover the call
    // under test alone.
    undo.clear();
    Json arguments = c.arguments;
    arguments["id"] = "i1";
    const ToolResult r = run("set_keyframes", arguments);
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(reasons(r), c.skipped);
    EXPECT_EQ(image().keyframes, c.after);
    // A call that leaves the lanes as they were makes no step.
    const bool changed = c.after != (c.before.empty() ? std::nullopt : std::optional(c.before));
    EXPECT_EQ(undo.count(), changed ? 1 : 0);
    if (changed) {
      EXPECT_EQ(undo.undoText(), "Keyframes");
    }
    // Back to none for the next case.
    ASSERT_TRUE(run("set_keyframes", {{"id", "i1"}, {"property", "scale"}}).ok);
    // These are the other lanes the cases add. A new case that leaves a lane of another property
    // needs it removed here, or the assertion below fails.
    for (const char* property : {"x", "rotation"})
      ASSERT_TRUE(run("set_keyframes", {{"id", "i1"}, {"property", property}}).ok);
    ASSERT_FALSE(image().keyframes);
    undo.clear();
  }
  const ToolResult missing = run("set_keyframes", {{"id", "i9"}, {"property", "x"}, {"keys", Json::array()}});
  ASSERT_TRUE(missing.ok) << missing.text;
  EXPECT_EQ(reasons(missing), (std::vector<std::string>{"no such item"}));
  EXPECT_EQ(undo.count(), 0);
}

TEST_F(MotionTools, KeyframeRefusalsChangeNothing) {
  open();
  // The image gets a y lane first because the calls with bad keys aim at y: if such a list were
  // taken as a removal, as a list holding a non-object is in KeyframeKeys, the lost lane would
  // show.
  ASSERT_TRUE(run("set_keyframes", {{"id", "i1"}, {"property", "y"}, {"keys", {{{"t", 0}, {"v", 0.5}}}}}).ok);
  undo.clear();
  const EditDocument before = edit();
  const std::string lane = "Pass `id` and `property` (x, y, scale, rotation, opacity).";
  const std::string key = "Each key needs numbers `t` and `v`.";
  const struct {
    Json arguments;
    std::string sentence;
  } cases[] = {
      {{{"id", "i1"}, {"property", "Scale"}}, lane},
      {{{"id", "i1"}, {"property", "size"}}, lane},
      {{{"id", " "}, {"property", "x"}}, lane},
      {{{"id", "i1"}, {"property", "y"}, {"keys", {{{"t", 0}, {"v", 1}}, {{"t", 600}}}}}, key},
      {{{"id", "i1"}, {"property", "y"}, {"keys", {{{"t", "0"}, {"v", 1}}}}}, key},
      {{{"id", "i1"}, {"property", "y"}, {"keys", {{{"t", 0}, {"v", nullptr}}}}}, key},
  };
  // One bad key refuses the whole list, even when the key before it is complete; "0" as a string
  // and null are no numbers.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    const ToolResult r = run("set_keyframes", c.arguments);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, c.sentence);
  }
  EXPECT_EQ(undo.count(), 0);
  EXPECT_EQ(edit(), before);
}

}  // namespace
}  // namespace brevanto
