// set_project_style on copies of the example project: the camera bubble's
// background taken whole and its key filled in, hiding and showing the camera, one
// "Agent Style" step in an open editor that re-fits overlay pictures to a new shape,
// captions switched, and refusals that leave the project as it was.
#include <gtest/gtest.h>

#include "ToolsFixture.h"
#include "support/MediaFiles.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ToolsTest;

using ProjectStyleTool = ToolsTest;

// Takes the arguments by value, so a Json shared between calls, such as a row of a table, isn't
// changed when the project path is added.
Json at(const fs::path& project, Json arguments) {
  arguments["project"] = project.string();
  return arguments;
}

// A hidden camera is a document without a bubble. Giving null for it lets the saved edit and the
// tool's answer be compared with one expected value.
Json bubbleOf(const EditDocument& document) { return document.bubble ? encodeJson(*document.bubble) : Json(nullptr); }

// The steps share one project and build on each other: each call starts from the look the call
// before it saved, so moving or dropping a row changes what later rows should give.
TEST_F(ProjectStyleTool, TheBubbleTakesItsBackgroundWholeAndItsKeyFilledIn) {
  const fs::path project = demo();
  struct Step {
    Json bubble;
    Json expected;  // the saved bubble
  };
  // The example's recorded bubble is a mirrored circle in the bottom-right corner.
  const Json recorded = encodeJson(*Manifest::load(project).bubble);
  // Overwriting three keys of the recorded bubble makes the comparison also prove that everything
  // the call left out survives. The call sends only the screen, so tolerance 0.45 and softness 0.4
  // are the filled-in values.
  Json gradient = recorded;
  gradient["background"] = {{"gradient", {{"_0", "ocean"}}}};
  gradient["chromaKey"] = {{"screen", "green"}, {"tolerance", 0.45}, {"softness", 0.4}};
  gradient["facecamEdge"] = "shadow";
  // Built on the step before: `facecamEdge` isn't sent again and must stay `shadow`, while the
  // tolerance becomes the 0.6 that was sent.
  Json colour = gradient;
  colour["background"] = {{"color", {{"red", 1}, {"green", 1}, {"blue", 0}}}};
  colour["chromaKey"] = {{"screen", "blue"}, {"tolerance", 0.6}, {"softness", 0.4}};
  // A null `chromaKey` removes the member altogether rather than saving a null, and the bare word
  // `blur` is saved in its long form, an object holding an empty `blur`.
  Json unkeyed = colour;
  unkeyed.erase("chromaKey");
  unkeyed["background"] = {{"blur", Json::object()}};
  const Step steps[] = {
      {{{"background", {{"gradient", {{"_0", "ocean"}}}}},
        {"chromaKey", {{"screen", "green"}}},
        {"facecamEdge", "shadow"}},
       gradient},
      // A new background replaces the old one rather than mixing with it; the key keeps its fade.
      {{{"background", {{"color", {{"red", 1}, {"green", 1}, {"blue", 0}}}}},
        {"chromaKey", {{"screen", "blue"}, {"tolerance", 0.6}}}},
       colour},
      {{{"chromaKey", nullptr}, {"background", "blur"}}, unkeyed},
      {false, nullptr},
      // Shown again: the recorded look, since the edit no longer has one.
      {true, recorded},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.bubble.dump());
    const ToolResult set = call("set_project_style", at(project, {{"bubble", step.bubble}}));
    ASSERT_TRUE(set.ok) << set.text;
    ASSERT_TRUE(set.structured && set.structured->is_object());
    // The answer carries the whole style, not only the part that was sent: the cursor is reported
    // too, and must match the saved one.
    EXPECT_EQ(set.structured->size(), 4U);
    const EditDocument saved = savedEdit(project);
    EXPECT_EQ(bubbleOf(saved), step.expected);
    EXPECT_EQ(set.structured->at("bubble"), step.expected);
    EXPECT_EQ(set.structured->at("cursor"), encodeJson(saved.cursor));
  }
}

TEST_F(ProjectStyleTool, OneAgentStyleStepRefitsOverlayPicturesAndSwitchesCaptions) {
  const fs::path project = demo();
  fs::create_directories(project / "assets");
  testing::ffmpeg(
      {"-f", "lavfi", "-i", "color=c=red:s=32x18", "-frames:v", "1", (project / "assets/logo.png").string()});
  // The host keeps only the editor's address, so the editor has to stay alive for every call
  // below. With it registered, the changes are looked for in this live document and on its undo
  // stack.
  EditorModel editor(ProjectBundle{project});
  QUndoStack undo;
  editor.setUndoStack(&undo);
  editor.load();
  ASSERT_TRUE(editor.document());
  host.editors[project] = &editor;
  const ToolResult added = call(
      "add_image",
      at(project, {{"file", (project / "assets/logo.png").string()}, {"placement", "topRight"}, {"output_ms", 0}}));
  ASSERT_TRUE(added.ok) << added.text;
  const std::string id = testing::addedItemID(added);
  // Looks the item up afresh on every call and returns a copy of its box, so a box taken earlier
  // keeps its old numbers when the document changes.
  auto boxOf = [&] {
    const auto where = editor.document()->timeline.locateItem(id);
    return editor.document()->timeline.tracks[where->track].items[where->item].box;
  };
  const Manifest manifest = Manifest::load(project);
  const CanvasStyle::Size source{double(manifest.screenSize.width), double(manifest.screenSize.height)};
  // A box is in fractions of the frame, so its real shape depends on the canvas at the time of the
  // call. A box of 0.2 by 0.2 is 384 by 216 in a 1920 by 1080 frame, about 1.78, but 216 by 384 in
  // a 1080 by 1920 one, about 0.56.
  auto shownAspect = [&](const Box& box) {
    const CanvasStyle::Size frame = editor.document()->canvas.renderSize(source);
    return box.w * frame.width / (box.h * frame.height);
  };
  const Box wide = boxOf();
  EXPECT_NEAR(shownAspect(wide), 32.0 / 18, 0.01);
  // A full copy taken after the picture was added, so undoing back to it must keep the picture.
  // The step count is taken at the same point and leaves `add_image` out.
  const EditDocument before = *editor.document();
  const int steps = undo.count();

  // Three parts in one call must still make a single undo step. Fields not named, such as the
  // backdrop and the smoothing, have to keep their values.
  const ToolResult set =
      call("set_project_style", at(project, {{"canvas", {{"aspect", "vertical"}, {"screenFit", "fill"}}},
                                             {"cursor", {{"scale", 2}}},
                                             {"captions", {{"position", "top"}}}}));
  ASSERT_TRUE(set.ok) << set.text;
  EXPECT_EQ(undo.count(), steps + 1);
  EXPECT_EQ(undo.undoText(), "Agent Style");
  const EditDocument& after = *editor.document();
  EXPECT_EQ(after.canvas.aspect, CanvasStyle::Aspect::vertical);
  EXPECT_EQ(after.canvas.backdrop, before.canvas.backdrop);
  EXPECT_EQ(after.cursor.scale, 2);
  EXPECT_EQ(after.cursor.smoothing, before.cursor.smoothing);
  ASSERT_TRUE(after.captions);
  EXPECT_EQ(after.captions->position, CaptionStyle::Position::top);
  // Captions may have been off before; the preset is then expected to be that of a default style.
  EXPECT_EQ(after.captions->preset, before.captions.value_or(CaptionStyle{}).preset);
  // The picture keeps its own shape in the tall frame.
  EXPECT_NE(boxOf(), wide);
  // The fractions had to change for the shape to stay: 32 / 18 is about 1.78 in both frames.
  EXPECT_NEAR(shownAspect(boxOf()), 32.0 / 18, 0.01);
  EXPECT_EQ(set.structured->at("canvas"), after.canvas.toJson());

  // Switching captions off drops their style, so switching them on again gives the default one
  // instead of bringing the earlier choice back.
  ASSERT_TRUE(call("set_project_style", at(project, {{"captions", false}})).ok);
  EXPECT_FALSE(editor.document()->captions);
  const ToolResult on = call("set_project_style", at(project, {{"captions", true}}));
  ASSERT_TRUE(on.ok) << on.text;
  EXPECT_EQ(editor.document()->captions, CaptionStyle{});
  EXPECT_EQ(on.structured->at("captions"), CaptionStyle{}.toJson());

  // One undo for each of the three accepted calls: the style, captions off, captions on. The whole
  // document is compared, the picture's box included.
  undo.undo(), undo.undo(), undo.undo();
  EXPECT_EQ(*editor.document(), before);
}

TEST_F(ProjectStyleTool, ALookThatDoesNotReadChangesNothing) {
  const fs::path project = demo();
  // A call that names no part of the style is accepted. The state to compare with is read after
  // it.
  ASSERT_TRUE(call("set_project_style", at(project, Json::object())).ok);
  const EditDocument before = savedEdit(project);
  struct Case {
    Json arguments;
    std::string text;  // empty: the record's own decoding error
    ToolCallContext context = ToolCallContext::person();
  };
  // Rows without a context run as the person at the computer; the remote rule needs an agent
  // marked remote. The last row pairs a valid cursor with a bad key, so a tool that saved part by
  // part would show up as a changed edit.
  const Case cases[] = {
      {{{"bubble", {{"background", {{"color", {{"red", 1}}}}}}}},
       "bubble background: a colour is {\"red\", \"green\", \"blue\"}, each 0 to 1."},
      {{{"bubble", {{"background", {{"gradient", {{"_0", "Dusk"}}}}}}}},
       "bubble background: the gradients are dusk, ocean, mint, ember, graphite, sunset, peach, rose, candy, "
       "lavender, plum, midnight, sea, forest, citrus, steel."},
      {{{"bubble", {{"background", {{"blur", Json::object()}, {"none", Json::object()}}}}}},
       "bubble background: give exactly one of none, blur, color, gradient or image."},
      {{{"bubble", {{"background", {{"image", {{"path", "beach.jpg"}}}}}}}},
       "bubble background: a picture is {\"path\": an absolute file path}."},
      {{{"bubble", {{"chromaKey", {{"screen", "red"}}}}}},
       "bubble chromaKey: screen is green or blue; tolerance and softness are numbers."},
      {{{"bubble", {{"chromaKey", {{"screen", "green"}, {"tolerance", 2}}}}}},
       "bubble chromaKey: tolerance runs from 0.15 to 0.9."},
      {{{"cursor", 5}}, ""},
      {{{"cursor", {{"scale", "big"}}}}, ""},
      {{{"captions", {{"position", "left"}}}}, ""},
      {{{"canvas", {{"aspect", "round"}}}}, ""},
      // A canvas that is no object is refused, never read as an empty one that resets it.
      {{{"canvas", 5}}, ""},
      {{{"canvas", "vertical"}}, ""},
      {{{"canvas", Json::array({"vertical"})}}, ""},
      {{{"bubble", {{"background", {{"image", {{"path", "/etc/beach.jpg"}}}}}}}},
       "Remote callers can only put pictures from the project or the library behind the person.",
       ToolCallContext::agent("Phone", true)},
      // A good part does not carry a bad one through.
      {{{"cursor", {{"scale", 3}}}, {"bubble", {{"chromaKey", {{"screen", "red"}}}}}},
       "bubble chromaKey: screen is green or blue; tolerance and softness are numbers."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    const ToolResult refused = call("set_project_style", at(project, c.arguments), c.context);
    EXPECT_FALSE(refused.ok);
    // For the record's own errors only a fragment is checked, so the rest of their wording may
    // change freely.
    if (c.text.empty()) {
      EXPECT_NE(refused.text.find("doesn't fit"), std::string::npos) << refused.text;
    } else {
      EXPECT_EQ(refused.text, c.text);
    }
    // Checked after every row, so the trace names the call that changed something and no row
    // starts from a spoiled project.
    EXPECT_EQ(savedEdit(project), before);
  }
  // A picture in the project is already the person's to show.
  const Json inProject = {{"image", {{"path", (project / "photo.png").string()}}}};
  // The same kind of remote caller that was refused a picture under /etc is allowed this one; the
  // difference is where the file lies.
  const ToolResult remote = call("set_project_style", at(project, {{"bubble", {{"background", inProject}}}}),
                                 ToolCallContext::agent("Phone", true));
  ASSERT_TRUE(remote.ok) << remote.text;
  EXPECT_EQ(bubbleOf(savedEdit(project))["background"], inProject);
}

}  // namespace
}  // namespace brevanto
