// sync_clicks on a screen clip laid over the example project, whose edit leaves out
// "recording": clicks land on the words as far as the speeds allow, the time map
// goes again with clear, and what cannot be re-timed is refused with the edit as it
// was.
#include <gtest/gtest.h>

#include "ToolsFixture.h"
#include "support/Timelines.h"

namespace brevanto::testing {
namespace {

namespace fs = std::filesystem;

// The example's words start at: "Hi," 400, "this" 715, "editing" 2605, "recording"
// 3325 (cut), "editing" 4180 (edit time 3280), "words." 4990 (edit time 4090).
class SyncClicksTool : public ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    project = demo();
    EditDocument edit = savedEdit(project);
    edit.timeline.segments = {seg("s1", 0, 3000), seg("s2", 3900, 6400)};
    TrackItem clip;
    clip.id = "clip";
    clip.kind = TrackItem::Kind::video;
    clip.file = "walkthrough.mov";
    clip.anchor = Anchor::output(400);
    clip.durationMs = 10000;
    clip.inMs = 1000;
    clip.mediaDurationMs = 20000;  // 19 s of media after the in point
    TrackItem late = clip;
    late.id = "late";
    late.anchor = Anchor::source(3500);  // in the cut
    TrackItem logo;
    logo.id = "logo";
    logo.kind = TrackItem::Kind::image;
    logo.durationMs = 1000;
    edit.timeline.tracks = {track("t1", Track::Kind::overlay, {logo, clip}), track("t2", Track::Kind::overlay, {late})};
    edit.save(project);
  }

  ToolResult sync(Json arguments) {
    arguments["project"] = project.string();
    return call("sync_clicks", std::move(arguments));
  }
  TrackItem clipNow() { return *savedEdit(project).timeline.item("clip"); }

  fs::path project;
};

TEST_F(SyncClicksTool, ClicksLandOnTheirWordsWithinTheSpeedsAndClearPutsTheClipBack) {
  // The first click's word comes 2205 ms after the clip starts: at half speed its
  // second of media reaches 2000. "editing#2" is the second "editing", 2880 after
  // the start. A click at 0 makes no point.
  ToolResult result = sync({{"item", "clip"}, {"clicks_s", {0, 1, 2}}, {"words", {"this", "EDITING", "editing#2"}}});
  ASSERT_TRUE(result.ok) << result.text;
  EXPECT_EQ(*result.structured, Json::parse(R"({"item": "clip", "durationMs": 19880, "misses_ms": [205, 0],
      "note": "The clip now plays silently; look_at_frames at the words to check."})"));
  TrackItem clip = clipNow();
  ASSERT_TRUE(clip.warp);
  EXPECT_EQ(clip.warp->points, (std::vector<Timemap::Point>{{0, 0}, {2000, 1000}, {2880, 2000}, {19880, 19000}}));
  EXPECT_EQ(clip.durationMs, 19880);

  // A click within 1 ms of the one before makes no point and has no miss.
  result = sync({{"item", "clip"}, {"clicks_s", {1, 1.0004}}, {"words", {"editing", "words"}}});
  ASSERT_TRUE(result.ok) << result.text;
  EXPECT_EQ(result.structured->at("misses_ms"), Json::array({205}));
  EXPECT_EQ(result.structured->at("durationMs"), 20000);

  result = sync({{"item", "clip"}, {"clear", true}});
  ASSERT_TRUE(result.ok) << result.text;
  EXPECT_EQ(*result.structured, (Json{{"item", "clip"}, {"durationMs", 19000}}));
  clip = clipNow();
  EXPECT_FALSE(clip.warp);
  EXPECT_EQ(clip.durationMs, 19000);
}

// In an open editor each re-timing is one undo step; clearing a clip that has no
// time map answers its length and leaves nothing to undo.
TEST_F(SyncClicksTool, EachChangeIsOneStepOfTheOpenEditor) {
  QUndoStack undo;
  const auto editor = openedEditor(project, undo);
  ToolResult result = sync({{"item", "late"}, {"clear", 1}});
  ASSERT_TRUE(result.ok) << result.text;
  EXPECT_EQ(*result.structured, (Json{{"item", "late"}, {"durationMs", 10000}}));
  EXPECT_EQ(undo.count(), 0);

  ASSERT_TRUE(sync({{"item", "clip"}, {"clicks_s", {1}}, {"words", {"editing"}}}).ok);
  EXPECT_EQ(undo.count(), 1);
  EXPECT_EQ(undo.undoText(), "Sync Clicks");
  ASSERT_TRUE(editor->document()->timeline.item("clip")->warp);
  result = sync({{"item", "clip"}, {"clear", true}});
  ASSERT_TRUE(result.ok) << result.text;
  EXPECT_EQ(undo.count(), 2);
  EXPECT_EQ(undo.undoText(), "Normal Speed");
  EXPECT_FALSE(editor->document()->timeline.item("clip")->warp);
  undo.undo();
  EXPECT_TRUE(editor->document()->timeline.item("clip")->warp);
}

TEST_F(SyncClicksTool, WhatCannotBeRetimedIsRefusedAndTheEditStaysAsItWas) {
  const EditDocument before = savedEdit(project);
  const std::string pass = "Pass `clicks_s` and `words`, one word per click.";
  const std::string noMoment = "No transcript yet, or the clip's moment is cut.";
  const std::string noClick = "No click inside the clip lands after its start.";
  struct Case {
    Json arguments;
    std::string sentence;
  } cases[] = {
      {{{"item", "nope"}, {"clear", true}}, "No item nope; see get_project."},
      {{{"item", "logo"}, {"clear", true}}, "logo isn't a video clip."},
      {{{"item", "clip"}}, pass},
      {{{"item", "clip"}, {"clicks_s", {1, 2}}, {"words", {"editing"}}}, pass},
      {{{"item", "clip"}, {"clicks_s", {1, "2"}}, {"words", {"editing", "words"}}}, pass},
      {{{"item", "late"}, {"clicks_s", {1}}, {"words", {"editing"}}}, noMoment},
      {{{"item", "clip"}, {"clicks_s", {1}}, {"words", {"nope"}}},
       "\u201Cnope\u201D isn't said in the edit (see get_transcript)."},
      {{{"item", "clip"}, {"clicks_s", {1}}, {"words", {"recording"}}},
       "\u201Crecording\u201D isn't said in the edit (see get_transcript)."},
      {{{"item", "clip"}, {"clicks_s", {1}}, {"words", {"editing#3"}}},
       "\u201Cediting#3\u201D isn't said in the edit (see get_transcript)."},
      {{{"item", "clip"}, {"clicks_s", {0}}, {"words", {"editing"}}}, noClick},
      {{{"item", "clip"}, {"clicks_s", {19}}, {"words", {"editing"}}}, noClick},
      {{{"item", "clip"}, {"clicks_s", {1}}, {"words", {"hi"}}}, noClick},  // said as the clip starts
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    const ToolResult result = sync(c.arguments);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, c.sentence);
  }
  EXPECT_EQ(savedEdit(project), before);

  fs::remove(project / "transcript.json");
  const ToolResult result = sync({{"item", "clip"}, {"clicks_s", {1}}, {"words", {"editing"}}});
  EXPECT_EQ(result.text, noMoment);
  EXPECT_EQ(savedEdit(project), before);
}

}  // namespace
}  // namespace brevanto::testing
