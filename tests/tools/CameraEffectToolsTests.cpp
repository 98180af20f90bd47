// The second effects list as the registry offers it (names, order, flags, required
// arguments, schemas), and the facecam, 2.5D-still and edit-switch tools on the
// example project open in an editor: each call one named undo step, and what they
// refuse leaves the edit as it was.
#include <gtest/gtest.h>

#include <gmock/gmock.h>
#include <QCoro/QCoroTask>

#include "ToolsFixture.h"
#include "foundation/Error.h"
#include "looks/DepthModelDownload.h"
#include "tools/ReactionsModel.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ToolsTest;

// The order counts as well as the names: the next test compares this vector as a whole with what
// the registry lists, so a tool added to the family or moved within it has to be changed here too.
const std::vector<std::string> kEffectsList{
    "auto_sfx",          "cut_to_beat",     "add_mask",       "set_atmosphere",       "set_person_look",
    "add_callout",       "add_reactions",   "add_emoji_pops", "add_head_text",        "set_facecam",
    "focus_pull",        "parallax_stills", "find_gestures",  "add_gesture_callouts", "zoom_motion_blur",
    "camera_in_silence", "voice_cleanup"};

// Walks the registry in its own order and keeps the names found in kEffectsList, so tools of other
// families may stand between them without failing the test. A missing name, a swapped pair or a
// tool registered twice shows up in the final comparison of the two vectors.
TEST_F(ToolsTest, TheSecondEffectsListIsSeventeenMediaToolsInItsOrder) {
  std::vector<std::string> listed;
  for (const AgentTool& tool : registry().tools())
    if (std::ranges::find(kEffectsList, tool.name) != kEffectsList.end()) {
      listed.push_back(tool.name);
      EXPECT_EQ(tool.toolset, "media") << tool.name;
      EXPECT_EQ(tool.readOnly, tool.name == "find_gestures") << tool.name;
      EXPECT_FALSE(tool.confirm) << tool.name;
      EXPECT_TRUE(tool.remote) << tool.name;
      EXPECT_TRUE(tool.properties.contains("project")) << tool.name;
      // Two tools have one required argument each and the rest have none; "project" is offered by
      // all of them but required by none.
      const std::vector<std::string> required = tool.name == "add_mask"        ? std::vector<std::string>{"style"}
                                                : tool.name == "add_head_text" ? std::vector<std::string>{"text"}
                                                                               : std::vector<std::string>{};
      EXPECT_EQ(tool.required, required) << tool.name;
    }
  EXPECT_EQ(listed, kEffectsList);

  // Each lookup is asserted before its schema is read, since the pointer is dereferenced right
  // after.
  const AgentTool* pulls = registry().tool("focus_pull");
  ASSERT_TRUE(pulls);
  EXPECT_EQ(pulls->properties["pulls"]["type"], "array");
  EXPECT_EQ(pulls->properties["pulls"]["items"]["type"], "object");
  const AgentTool* callouts = registry().tool("add_gesture_callouts");
  ASSERT_TRUE(callouts);
  EXPECT_EQ(callouts->properties["indexes"]["type"], "array");
  EXPECT_EQ(callouts->properties["indexes"]["items"]["type"], "integer");
  const AgentTool* facecam = registry().tool("set_facecam");
  ASSERT_TRUE(facecam);
  EXPECT_EQ(facecam->properties["edge"]["enum"], Json::array({"glow", "shadow", "none"}));
  EXPECT_EQ(facecam->title, "Facecam size and place");
}

TEST_F(ToolsTest, MissingRequiredArgumentsAreRefusedBeforeTheHandlerRuns) {
  const fs::path project = demo();
  // The loop variable is a std::string, so the comparison with "add_mask" below compares text and
  // not the addresses of two literals.
  for (const std::string name : {"add_mask", "add_head_text"}) {
    const ToolResult refused = call(name, {{"project", project.string()}}, ToolCallContext::agent("test", true));
    EXPECT_FALSE(refused.ok) << name;
    EXPECT_THAT(refused.text, ::testing::HasSubstr(name == "add_mask" ? "style" : "text"));
  }
}

// Opens the example project in an editor before each test, so a tool call lands in the open
// document and on the undo stack that the tests count.
class CameraEffectTools : public ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    project = demo();
    editor = openedEditor(project, undo);
    // A fatal failure in SetUp keeps the test body from running, which lets document() dereference
    // without a check of its own.
    ASSERT_TRUE(editor->document());
  }

  // Reads through the editor on each call, so it shows the state after the latest tool call. A
  // reference taken from it must not be kept once the editor is replaced.
  const EditDocument& document() const { return *editor->document(); }

  fs::path project;
  // Declared before the editor, which was opened with it: members are destroyed in reverse order,
  // so the stack outlives the editor.
  QUndoStack undo;
  std::unique_ptr<EditorModel> editor;
};

// The rows run in order on one document, each starting from what the row before left. Size is held
// to 0.5..1.6 and place to 0..1: size 0.2 becomes 0.5 while x stays at the 0.5 of the first row,
// then size 2 with x -0.3 becomes 1.6 and 0.
TEST_F(CameraEffectTools, FacecamSizeAndPlaceAreHeldToTheirRanges) {
  struct Case {
    Json arguments;
    // Empty after a reset: the fields are cleared, not set to 1.0 and a default place, though the
    // answer still reads 100 %.
    std::optional<double> scale;
    std::optional<double> x;
    std::string answer;
    bool step;  // an undo step; a call that changes nothing adds none
  };
  const std::string tail = " Shows where a segment uses the facecam layout.";
  const std::vector<Case> cases{
      {{{"size", 1.2}, {"x", 0.5}}, 1.2, 0.5, "Facecam cut-out 120 % of its usual size, centred at 50 % across.", true},
      {{{"size", 0.2}}, 0.5, 0.5, "Facecam cut-out 50 % of its usual size, centred at 50 % across.", true},
      {{{"size", 2}, {"x", -0.3}}, 1.6, 0, "Facecam cut-out 160 % of its usual size, centred at 0 % across.", true},
      {{{"x", 1.5}}, 1.6, 1, "Facecam cut-out 160 % of its usual size, centred at 100 % across.", true},
      // A string is no number: the field stays as it was.
      {{{"size", "0.8"}}, 1.6, 1, "Facecam cut-out 160 % of its usual size, centred at 100 % across.", false},
      {{{"reset", true}, {"size", 1.3}},
       std::nullopt,
       std::nullopt,
       "Facecam cut-out 100 % of its usual size, in its usual spot.",
       true},
      // Only the project: the look as it is.
      {Json::object(), std::nullopt, std::nullopt, "Facecam cut-out 100 % of its usual size, in its usual spot.",
       false},
  };
  // The number of steps expected so far, not per row. Five of the seven rows change something, so
  // the stack ends at 5.
  int steps = 0;
  for (const Case& c : cases) {
    Json arguments = c.arguments;
    arguments["project"] = project.string();
    const ToolResult result = call("set_facecam", arguments);
    ASSERT_TRUE(result.ok) << c.arguments.dump() << ": " << result.text;
    EXPECT_EQ(result.text, c.answer + tail) << c.arguments.dump();
    // The bubble look must still be there after a reset; only its two fields are emptied.
    ASSERT_TRUE(document().bubble);
    EXPECT_EQ(document().bubble->facecamScale, c.scale) << c.arguments.dump();
    EXPECT_EQ(document().bubble->facecamX, c.x) << c.arguments.dump();
    if (c.step) ++steps;
    EXPECT_EQ(undo.count(), steps) << c.arguments.dump();
    // Holds for the rows that add no step too, because the newest step on the stack is still the
    // one from an earlier row.
    EXPECT_EQ(undo.undoText(), "Facecam Size");
  }
}

TEST_F(CameraEffectTools, FacecamEdgeIsStoredExceptGlowAndResetKeepsIt) {
  // Takes the arguments by value so that the project can be added to them before they are moved
  // into the call.
  const auto edge = [&](Json arguments) {
    arguments["project"] = project.string();
    return call("set_facecam", std::move(arguments));
  };
  ASSERT_TRUE(edge({{"edge", "shadow"}}).ok);
  EXPECT_EQ(document().bubble->facecamEdge, "shadow");
  // Reset reads nothing else: the edge stays, and with no size or place set it changes nothing.
  ASSERT_TRUE(edge({{"reset", true}, {"size", 1.3}, {"edge", "none"}}).ok);
  EXPECT_EQ(document().bubble->facecamEdge, "shadow");
  EXPECT_FALSE(document().bubble->facecamScale);
  ASSERT_TRUE(edge({{"edge", "none"}}).ok);
  EXPECT_EQ(document().bubble->facecamEdge, "none");
  ASSERT_TRUE(edge({{"edge", "glow"}}).ok);
  // Glow is the default and is stored as an empty field, so an edit set back to it equals one
  // whose edge was never set.
  EXPECT_FALSE(document().bubble->facecamEdge);
  // Shadow, none and glow are one step each; the reset between them changed nothing and added
  // none.
  EXPECT_EQ(undo.count(), 3);

  const BubbleLook before = *document().bubble;
  // "Glow" differs from a valid name only by its capital, so names must match exactly. The valid
  // size sent along shows that a refusal drops the whole call: 1.4 must not be stored while the
  // edge is refused.
  for (const std::string wrong : {"Glow", "soft"}) {
    const ToolResult refused = edge({{"edge", wrong}, {"size", 1.4}});
    EXPECT_FALSE(refused.ok) << wrong;
    EXPECT_THAT(refused.text, ::testing::HasSubstr("edge")) << wrong;
  }
  EXPECT_EQ(*document().bubble, before);
  EXPECT_EQ(undo.count(), 3);
}

TEST_F(CameraEffectTools, EditSwitchesAreOneNamedStepEach) {
  // blur and hides are the state of both switches after the row, so each row also checks that one
  // tool leaves the other's switch alone.
  struct Case {
    std::string tool;
    Json arguments;
    bool blur;
    bool hides;
    // The step's name. Motion blur uses the same one for on and off, while the camera switch has a
    // name for each direction.
    std::string title;
    std::string answer;
    bool step;  // an undo step; a call that changes nothing adds none
  };
  // An absent "on" means true, and a number counts as a boolean: 1 switches on, 0 switches off.
  // The string "false" is neither, so the camera switch falls back to hiding.
  const std::vector<Case> cases{
      {"zoom_motion_blur", Json::object(), true, false, "Zoom Motion Blur", "Zooms now blur while they move.", true},
      {"zoom_motion_blur", {{"on", true}}, true, false, "Zoom Motion Blur", "Zooms now blur while they move.", false},
      {"zoom_motion_blur", {{"on", false}}, false, false, "Zoom Motion Blur", "Zoom motion blur is off.", true},
      {"zoom_motion_blur", {{"on", 1}}, true, false, "Zoom Motion Blur", "Zooms now blur while they move.", true},
      // Not a number or a boolean: the default, hidden.
      {"camera_in_silence",
       {{"hide", "false"}},
       true,
       true,
       "Hide Camera in Pauses",
       "The camera now hides during long pauses.",
       true},
      {"camera_in_silence", {{"hide", 0}}, true, false, "Show Camera Always", "The camera stays on.", true},
  };
  int steps = 0;
  for (const Case& c : cases) {
    Json arguments = c.arguments;
    arguments["project"] = project.string();
    const ToolResult result = call(c.tool, arguments);
    ASSERT_TRUE(result.ok) << c.tool << c.arguments.dump() << ": " << result.text;
    EXPECT_EQ(result.text, c.answer);
    EXPECT_EQ(document().zoomMotionBlur, c.blur) << c.tool << c.arguments.dump();
    EXPECT_EQ(document().cameraHidesInSilence, c.hides) << c.tool << c.arguments.dump();
    EXPECT_FALSE(document().voiceCleanup);
    if (c.step) ++steps;
    EXPECT_EQ(undo.count(), steps) << c.tool << c.arguments.dump();
    EXPECT_EQ(undo.undoText(), QString::fromStdString(c.title));
  }
  // Takes back just the last row, "Show Camera Always", so the camera hides again as the row
  // before it left it.
  undo.undo();
  EXPECT_TRUE(document().cameraHidesInSilence);
}

// A depth model that is installed, or whose install fails, as the test sets.
struct FakeDepth {
  bool installed = false;
  bool fails = false;
  int installs = 0;
};

// Swaps the depth model behind parallax_stills for FakeDepth, so the tests decide whether an
// install works and can count the attempts without a download.
class ParallaxStills : public CameraEffectTools {
 protected:
  // Built on first use and then kept, so all calls in a test meet the same tools.
  ToolRegistry& registry() {
    if (!registry_) {
      ToolRegistry::Environment e;
      e.families = toolFamilies(host);
      e.families["effectsExtraTools"] = [this](ToolRegistry& r) {
        std::vector<AgentTool> tools = effectsExtraTools(host, {}, &r);
        // Replaces the tool in its slot, which keeps the family's order and its other tools as
        // they are.
        for (AgentTool& tool : tools)
          if (tool.name == "parallax_stills")
            tool = parallaxStillsTool(host, [this] {
              DepthModelAccess access;
              // Reads the flag at the time of the call, so a successful install is seen by the
              // next run and no second one starts.
              access.installed = [this] { return depth.installed; };
              // A coroutine lambda reads its captures from the lambda object and not from the
              // coroutine frame, so that object has to live until the task has finished.
              access.install = [this]() -> QCoro::Task<> {
                // Counted before the throw, so a failed attempt counts as well.
                ++depth.installs;
                if (depth.fails) throw Error("The depth model couldn't be downloaded: the hub didn't answer.");
                depth.installed = true;
                co_return;
              };
              return access;
            });
        return tools;
      };
      e.resolveProject = [this](const Json& arguments, const ToolCallContext& c) {
        return resolveProject(host, arguments, c).url;
      };
      registry_ = std::make_unique<ToolRegistry>(std::move(e));
    }
    return *registry_;
  }
  ToolResult run(Json arguments) {
    arguments["project"] = project.string();
    return testing::callTool(registry(), "parallax_stills", std::move(arguments), ToolCallContext::person());
  }

  // Pictures "full" (0.99 × 1), "narrow" (0.98 wide) and a clip "clip" that fills the frame.
  void pictures() {
    // The open editor is closed before the saved edit is rewritten and a new one opened
    // afterwards, because the tests read the editor's document and it has to be loaded with the
    // new track in it.
    editor.reset();
    EditDocument edit = savedEdit(project);
    TrackItem full, narrow, clip;
    full.id = "full";
    full.kind = TrackItem::Kind::image;
    full.file = "assets/a.png";
    full.durationMs = 2000;
    // The widths sit on either side of the full-frame limit: 0.99 counts as full, 0.98 does not.
    full.box = Box{0.5, 0.5, 0.99, 1};
    // The opacity keyframe is there to be lost: turning the picture flat must replace the whole
    // map, not add a zoom beside it.
    full.keyframes = std::map<std::string, std::vector<KeyPoint>>{{"opacity", {KeyPoint{0, 1, Easing::linear}}}};
    narrow = full;
    narrow.id = "narrow";
    narrow.box.w = 0.98;
    // Copied from the full picture, so it fills the frame just the same and only its kind can keep
    // it from being turned.
    clip = full;
    clip.id = "clip";
    clip.kind = TrackItem::Kind::video;
    clip.file = "assets/a.mov";
    edit.timeline.tracks.push_back(testing::track("t9", Track::Kind::overlay, {full, narrow, clip}));
    edit.save(project);
    editor = openedEditor(project, undo);
  }

  // Points into the current document, or is null for an unknown id. Look the item up again after
  // each call instead of keeping the pointer.
  const TrackItem* item(const std::string& id) const {
    for (const auto& track : document().timeline.tracks)
      for (const auto& i : track.items)
        if (i.id == id) return &i;
    return nullptr;
  }

  FakeDepth depth;
};

TEST_F(ParallaxStills, AFailedDepthDownloadFailsWithItsSentenceAndChangesNothing) {
  depth.fails = true;
  // This edit has no full-frame pictures, yet the call fails on the download: the model is fetched
  // before the pictures are looked for.
  const ToolResult none = run(Json::object());
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.text, "The depth model couldn't be downloaded: the hub didn't answer.");
  EXPECT_EQ(depth.installs, 1);
  EXPECT_EQ(undo.count(), 0);
  // Back to flat never needs the model.
  const ToolResult flat = run({{"on", false}});
  ASSERT_TRUE(flat.ok) << flat.text;
  EXPECT_EQ(*flat.structured, (Json{{"changed", 0}, {"note", "No full-frame pictures in this edit."}}));
  EXPECT_EQ(depth.installs, 1);
  EXPECT_EQ(undo.count(), 0);
}

TEST_F(ParallaxStills, FullFramePicturesOrTheNamedOnesTurnAndBack) {
  pictures();
  // Steps are counted from here, since the editor was just reopened on the same stack.
  const int start = undo.count();
  ToolResult on = run(Json::object());
  ASSERT_TRUE(on.ok) << on.text;
  EXPECT_EQ(*on.structured, (Json{{"changed", 1}, {"on", true}}));
  EXPECT_EQ(depth.installs, 1);
  EXPECT_EQ(item("full")->parallax, true);
  EXPECT_FALSE(item("narrow")->parallax);
  EXPECT_FALSE(item("clip")->parallax);
  EXPECT_EQ(undo.undoText(), "2.5D Stills");

  // Naming a picture lifts the full-frame condition, so "narrow" turns. The clip is skipped as no
  // picture and 7 as no id, which leaves one change out of three entries.
  on = run({{"ids", Json::array({"clip", "narrow", 7})}});
  ASSERT_TRUE(on.ok) << on.text;
  EXPECT_EQ(on.structured->at("changed"), 1);
  EXPECT_EQ(item("narrow")->parallax, true);
  EXPECT_FALSE(item("clip")->parallax);
  EXPECT_EQ(depth.installs, 1);

  // Nothing usable among the ids is still a success, with a note in place of "on" and no undo
  // step.
  const ToolResult nothing = run({{"ids", Json::array({"clip", "gone"})}});
  ASSERT_TRUE(nothing.ok) << nothing.text;
  EXPECT_EQ(*nothing.structured, (Json{{"changed", 0}, {"note", "None of those ids is a picture."}}));
  EXPECT_EQ(undo.count(), start + 2);

  // Off: the 2.5D picture's whole keyframe map becomes the flat zoom.
  const ToolResult off = run({{"ids", Json::array({"full"})}, {"on", false}});
  ASSERT_TRUE(off.ok) << off.text;
  EXPECT_EQ(*off.structured, (Json{{"changed", 1}, {"on", false}}));
  EXPECT_FALSE(item("full")->parallax);
  // The zoom runs over the item's whole length, from scale 1 at 0 to 1.08 at 2000, its durationMs.
  const std::map<std::string, std::vector<KeyPoint>> flat{
      {"scale", {KeyPoint{0, 1, Easing::linear}, KeyPoint{2000, 1.08, Easing::linear}}}};
  EXPECT_EQ(item("full")->keyframes, flat);
  EXPECT_EQ(undo.undoText(), "Flat Stills");
  // Off on a picture that is not 2.5D counts it and leaves its keyframes.
  const auto kept = item("full")->keyframes;
  ASSERT_TRUE(run({{"ids", Json::array({"full"})}, {"on", false}}).ok);
  EXPECT_EQ(item("full")->keyframes, kept);
  EXPECT_EQ(undo.count(), start + 3);
}

TEST_F(CameraEffectTools, WithoutAHandModelTheGestureToolsSaySoAndAddNothing) {
  // The tools need a camera file to get as far as the hand model, but its content is never a real
  // video: the answer expected below is the one for the missing model.
  writeFileAtomically(project / "camera.mov", "frames");
  ToolRegistry::Environment e;
  e.families = toolFamilies(host);
  e.families["effectsExtraTools"] = [this](ToolRegistry& r) {
    // The last argument makes the hand detector; a null pointer from it stands for a model that
    // isn't there.
    return effectsExtraTools(host, {}, &r, [] { return std::shared_ptr<HandPoseDetector>(); });
  };
  e.resolveProject = [this](const Json& arguments, const ToolCallContext& c) {
    return resolveProject(host, arguments, c).url;
  };
  ToolRegistry tools(std::move(e));
  for (const std::string name : {"find_gestures", "add_gesture_callouts"}) {
    const ToolResult result =
        testing::callTool(tools, name, {{"project", project.string()}}, ToolCallContext::person());
    EXPECT_FALSE(result.ok) << name;
    EXPECT_EQ(result.text, kNoHandModel) << name;
  }
  EXPECT_EQ(undo.count(), 0);
}

}  // namespace
}  // namespace brevanto
