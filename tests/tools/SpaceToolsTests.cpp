// make_space and fit_overlays through the registry: the report of what Zure Vavar
// would give back and its real run on a small take (the camera file shrinks and
// keeps its length), the refusal while the project is open, a squeezed GIF given
// its own shape again in one step, and nothing written when everything fits.
#include <gtest/gtest.h>

#include <set>

#include <fmt/format.h>

#include "ToolsFixture.h"
#include "compositor/ProjectFixtures.h"
#include "support/MediaFiles.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using Track = ProjectBundle::Track;
using SpaceTools = testing::ToolsTest;

// Takes the arguments by value, so the caller's JSON stays as it was; null or empty JSON becomes
// an object with just the project's path, as text.
Json at(const fs::path& project, Json arguments) {
  arguments["project"] = project.string();
  return arguments;
}

// ffprobe gives the duration as a JSON string, hence std::stod; when the key is missing, at()
// throws and the test fails.
double seconds(const fs::path& file) {
  return std::stod(
      testing::ffprobe(file, {"-show_entries", "format=duration"}).at("format").at("duration").get<std::string>());
}

TEST_F(SpaceTools, TheListsOfTheAgentsAndTheAssistantHoldTheNewTools) {
  // Listed as the chat model and tools/list offer them, the prompter's four as one.
  std::set<std::string> listed;
  // tools() gives the names on offer, while tool(name) also finds names kept off that list; the
  // two loops below check both sides.
  for (const auto& tool : registry().tools()) listed.insert(tool.name);
  for (const char* name : {"auto_zoom", "make_space", "fit_overlays", "set_project_style", "prompter"})
    EXPECT_TRUE(listed.contains(name)) << name;
  for (const char* name : {"prompter_status", "list_scripts", "prompter_load", "prompter_control"}) {
    EXPECT_FALSE(listed.contains(name)) << name;
    EXPECT_TRUE(registry().tool(name)) << name << " stays callable by name";
  }
  EXPECT_TRUE(registry().tool("make_space")->confirm) << "the person approves each call";
  EXPECT_FALSE(registry().tool("fit_overlays")->confirm);
}

TEST_F(SpaceTools, MakeSpaceReportsUnlessToldFalseAndThenShrinksTheCameraFile) {
  const fs::path project = dir / "Videos" / "Brevanto" / "Take.brevn";
  const Manifest m = testing::takeManifest(640, 360, {Track::screen, Track::camera}, 4);
  // The edit uses source 0 to 1000 ms of a 4 s take, so three seconds of the camera's picture are
  // outside the edit.
  testing::writeProject(project, m, testing::plainEdit(m, {testing::seg("s1", 0, 1000)}));
  // With -qp 0 libx264 encodes without loss, so the files start large and a re-encoded camera file
  // has room to shrink.
  for (const char* name : {"screen.mov", "camera.mov"})
    testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=640x360:r=30:d=4", "-c:v", "libx264", "-preset", "ultrafast",
                     "-qp", "0", (project / name).string()});
  const auto before = fs::file_size(project / "camera.mov");

  const std::set<std::string> keys{"estimatedSavingMB", "sizeMB",      "cameraFiles",     "unusedAngles",
                                   "rawAudio",          "usedSeconds", "durationSeconds", "dryRun"};
  // Just the JSON value false turns the report into a run: a missing value, true, the text "false"
  // and the number 1 must leave the file alone. Null in this list means the key isn't sent.
  for (const Json& dryRun : {Json(), Json(true), Json("false"), Json(1)}) {
    SCOPED_TRACE(dryRun.dump());
    Json arguments = at(project, Json::object());
    if (!dryRun.is_null()) arguments["dry_run"] = dryRun;
    const ToolResult r = call("make_space", arguments);
    ASSERT_TRUE(r.ok) << r.text;
    std::set<std::string> got;
    for (const auto& [key, value] : r.structured->items()) got.insert(key);
    EXPECT_EQ(got, keys);
    EXPECT_EQ(r.structured->at("dryRun"), true);
    EXPECT_EQ(r.structured->at("cameraFiles"), Json::array({"camera.mov"}));
    EXPECT_EQ(r.structured->at("durationSeconds"), 4);
    EXPECT_EQ(fs::file_size(project / "camera.mov"), before) << "a report changes nothing";
  }

  // Open in an editor: reported, never run.
  QUndoStack undo;
  {
    auto editor = openedEditor(project, undo);
    EXPECT_TRUE(call("make_space", at(project, Json::object())).ok);
    const ToolResult refused = call("make_space", at(project, {{"dry_run", false}}));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, "Close the project's editor first: Zure Vavar rewrites its camera files.");
    // Emptied while the editor still exists: otherwise the host would keep an entry for a
    // destroyed editor, and the real run below would not find the project closed.
    host.editors.clear();
  }
  EXPECT_EQ(fs::file_size(project / "camera.mov"), before);

  const ToolResult run = call("make_space", at(project, {{"dry_run", false}}));
  ASSERT_TRUE(run.ok) << run.text;
  EXPECT_EQ(run.structured->size(), 3u);
  EXPECT_EQ(run.structured->at("rewritten"), Json::array({"camera.mov"}));
  EXPECT_EQ(run.structured->at("leftAsTheyWere"), Json::array());
  EXPECT_GE(run.structured->at("savedMB").get<std::int64_t>(), 0);
  EXPECT_LT(fs::file_size(project / "camera.mov"), before);
  // Although one second of four is used, the camera file must last as long as the screen file, so
  // a source time still means the same moment in both.
  EXPECT_NEAR(seconds(project / "camera.mov"), seconds(project / "screen.mov"), 0.05);
}

TEST_F(SpaceTools, FitOverlaysGivesASqueezedGifItsShapeInOneStep) {
  const fs::path project = demo();
  EXPECT_EQ(call("fit_overlays", at(project, Json::object())).text, "Everything already fits.");

  fs::create_directories(project / "assets");
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x36:r=5:d=1", (project / "assets/wave.gif").string()});
  const ToolResult added = call(
      "add_image",
      at(project, {{"file", (project / "assets/wave.gif").string()}, {"placement", "topRight"}, {"output_ms", 0}}));
  ASSERT_TRUE(added.ok) << added.text;
  const std::string id = testing::addedItemID(added);
  EXPECT_EQ(call("fit_overlays", at(project, Json::object())).text, "Everything already fits.");

  // Squeezed, as a shape change without a re-fit leaves it.
  EditDocument squeezed = savedEdit(project);
  const auto where = squeezed.timeline.locateItem(id);
  ASSERT_TRUE(where);
  Box& box = squeezed.timeline.tracks[where->track].items[where->item].box;
  // A copy, taken before the next line changes the box that `box` refers to. Multiplying the
  // height by 2.5 leaves w/h at 1/2.5 = 0.4 of the shape kept here.
  const Box fitted = box;
  box.h *= 2.5;
  // Saved before the editor opens, so that the editor starts from the squeezed box and the re-fit
  // is the first step on its undo stack.
  squeezed.save(project);

  QUndoStack undo;
  auto editor = openedEditor(project, undo);
  const ToolResult fit = call("fit_overlays", at(project, Json::object()));
  ASSERT_TRUE(fit.ok) << fit.text;
  EXPECT_EQ(fit.text, "Re-sized 1 item.");
  ASSERT_EQ(undo.count(), 1);
  EXPECT_EQ(undo.text(0), "Fit to Frame");
  const Box& now = editor->document()->timeline.tracks[where->track].items[where->item].box;
  EXPECT_NEAR(now.w / now.h, fitted.w / fitted.h, 0.01);
  EXPECT_EQ(call("fit_overlays", at(project, Json::object())).text, "Everything already fits.");
  EXPECT_EQ(undo.count(), 1) << "nothing to fit adds no step";
}

}  // namespace
}  // namespace brevanto
