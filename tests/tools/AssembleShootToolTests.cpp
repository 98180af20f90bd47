// assemble_shoot on a small filmed shoot: the kept take joined into a new project
// cut inside an edit session, the missing shot listed, the shoot linked to the
// cut; and a shoot without takes refused before anything is made.
#include <gtest/gtest.h>

#include <fstream>

#include "ToolsFixture.h"
#include "director/DirectorModel.h"
#include "foundation/Files.h"
#include "model/project/Manifest.h"
#include "support/MediaFiles.h"

namespace brevanto::testing {
namespace {

namespace fs = std::filesystem;

ShootShot shot(std::string id, std::string source) {
  ShootShot s;
  s.id = std::move(id);
  s.title = "Shot " + s.id;
  s.source = std::move(source);
  s.seconds = 2;
  return s;
}

// A camera take of half a second with its voice.
fs::path cameraTake(const fs::path& folder) {
  fs::create_directories(folder);
  ffmpeg({"-f", "lavfi", "-i", "color=c=gray:s=64x48:r=30:d=0.5", "-c:v", "libx264", "-qp", "0",
          (folder / "camera.mov").string()});
  makeTone(folder / "tone.wav", 0.5, 48000, 1);
  makeTakeSound(folder / "mic.mov", folder / "tone.wav", 0);
  fs::remove(folder / "tone.wav");
  Manifest m;
  m.screenSize = {1920, 1080};
  m.tracks = {ProjectBundle::Track::camera, ProjectBundle::Track::microphone};
  m.duration = 0.5;
  Manifest::CameraInfo camera;
  camera.file = "camera.mov";
  camera.name = "Camera";
  camera.deviceID = "cam";
  camera.size = {64, 48};
  camera.isMain = true;
  m.cameras = std::vector<Manifest::CameraInfo>{camera};
  m.write(folder);
  return folder;
}

std::map<fs::path, std::string> contents(const fs::path& folder) {
  std::map<fs::path, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) out[entry.path()] = readFile(entry.path());
  return out;
}

class AssembleShoot : public ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    shoots = dir / "Shoots";
    model = std::make_unique<DirectorModel>(shoots, [](const auto&) { return std::nullopt; });
    host.shootPlans = model.get();
  }
  fs::path shoots;
  std::unique_ptr<DirectorModel> model;
};

TEST_F(AssembleShoot, TheKeptTakeBecomesACutInASessionAndTheShootLinksIt) {
  Shoot s;
  s.id = "launch";
  s.title = "Launch";
  s.seconds = 30;
  s.shots = {shot("s01", "camera"), shot("s02", "screen")};
  // The hook's title over the first shot.
  Shoot::Beat hook;
  hook.role = "the HOOK";
  hook.seconds = 2;
  hook.graphic = GraphicCue{.templateName = "accent-title", .vars = {{"title", "Launch"}}};
  s.beats = {hook};
  s.shots[0].beat = 0;
  const fs::path take = cameraTake(dir / "takes" / "Take 1.brevn");
  s.shots[0].takes = {ShootShot::Take{.project = take.string(), .good = true, .number = 1}};
  s.shots[0].picked = 0;
  s.save(shoots);
  model->reload();
  const auto before = contents(take);

  const ToolResult result = call("assemble_shoot", Json{{"shoot", "launch"}}, ToolCallContext::assistant());
  ASSERT_TRUE(result.ok) << result.text;
  const Json answer = *result.structured;
  const fs::path project = answer["project"].get<std::string>();
  EXPECT_EQ(project.parent_path(), ProjectBundle::defaultFolder(host.videos));
  EXPECT_EQ(project.filename(), "Launch \u00b7 Cut.brevn");
  EXPECT_TRUE(fs::exists(project / "camera.mov"));
  EXPECT_TRUE(fs::exists(project / "mic.mov"));
  ASSERT_TRUE(answer["session"].is_string()) << answer.dump();
  const EditSession* session = host.editDrafts.find(project.string());
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(answer["session"], session->id);
  EXPECT_EQ(session->title, "Director: Launch");
  EXPECT_EQ(session->agent, "Director");
  EXPECT_EQ(session->draft.timeline.segments.size(), 2u) << "the take and the stage of the missing shot";
  EXPECT_NE(std::ranges::find(session->steps, "Missing: s02 (Shot s02), 2.0 s of stage"), session->steps.end());
  EXPECT_EQ(answer["missing"], (Json{"s02"}));
  EXPECT_EQ(answer["graphics"], (Json{"accent-title"})) << answer["problems"].dump();
  // No music search here: one problem with the mood of a shoot without a format.
  const auto musicProblems = std::ranges::count_if(answer["problems"], [](const Json& p) {
    return p.get<std::string>().starts_with("No music found for \u201cupbeat\u201d: ");
  });
  EXPECT_EQ(musicProblems, 1) << answer["problems"].dump();
  EXPECT_TRUE(answer["music"].is_null());
  EXPECT_EQ(answer["problems"][0], "Missing: s02 (Shot s02), 2.0 s of stage");
  const auto& items = session->draft.timeline.tracks;
  const bool titled = std::ranges::any_of(items, [](const auto& track) {
    return std::ranges::any_of(track.items, [](const auto& item) { return item.title == "The Hook: Accent title"; });
  });
  EXPECT_TRUE(titled) << "the graphic is named after its beat and template";
  EXPECT_EQ(answer["gaps"][0]["shot"], "s02");
  EXPECT_TRUE(answer["gaps"][0]["filled"].is_null());
  EXPECT_EQ(answer["pieces"][0]["from"], "Take 1.brevn");
  EXPECT_EQ(answer["pieces"][1]["from"], "stage");
  EXPECT_EQ(answer["seconds"], 2.5);
  EXPECT_EQ(answer["target_seconds"], 30);
  EXPECT_EQ(contents(take), before) << "the take is only read";
  EXPECT_EQ(Shoot::load(Shoot::fileURL("launch", shoots))->project, project.string());
  EXPECT_GE(host.refreshes, 1);

  // Again without music: a second project, linked, and no music problem.
  const ToolResult again =
      call("assemble_shoot", Json{{"shoot", "launch"}, {"music", false}}, ToolCallContext::assistant());
  ASSERT_TRUE(again.ok) << again.text;
  const Json second = *again.structured;
  EXPECT_EQ(fs::path(second["project"].get<std::string>()).filename(), "Launch \u00b7 Cut 2.brevn");
  EXPECT_EQ(second["problems"], (Json{"Missing: s02 (Shot s02), 2.0 s of stage"}));
  EXPECT_EQ(Shoot::load(Shoot::fileURL("launch", shoots))->project, second["project"].get<std::string>())
      << "a shoot assembled before links the new cut";
}

TEST_F(AssembleShoot, AShootWithoutTakesIsRefusedAndNothingIsMade) {
  Shoot s;
  s.id = "empty";
  s.title = "Quiet day";
  s.shots = {shot("s01", "camera")};
  s.save(shoots);
  model->reload();
  const ToolResult result = call("assemble_shoot", Json{{"shoot", "empty"}}, ToolCallContext::assistant());
  EXPECT_FALSE(result.ok);
  // The registry names the filming tools as the caller lists them.
  EXPECT_TRUE(result.text.starts_with("No shot of Quiet day has a take yet. Film them first (Start shooting, or "))
      << result.text;
  EXPECT_FALSE(fs::exists(ProjectBundle::defaultFolder(host.videos)));
}

TEST_F(AssembleShoot, OfferedToLocalCallersOnly) {
  const AgentTool* tool = registry().tool("assemble_shoot");
  ASSERT_NE(tool, nullptr);
  EXPECT_FALSE(tool->remote);
  EXPECT_FALSE(tool->readOnly);
  // Reached from the relay, directly or through the Director's group, it is refused
  // before the shoot is looked at.
  Shoot s;
  s.id = "far";
  s.title = "Far away";
  s.shots = {shot("s01", "camera")};
  s.save(shoots);
  model->reload();
  const ToolResult direct = call("assemble_shoot", Json::object(), ToolCallContext::agent("relay-agent", true));
  EXPECT_FALSE(direct.ok);
  EXPECT_FALSE(direct.text.starts_with("No shot of")) << direct.text;
  const ToolResult grouped =
      call("director", Json{{"action", "assemble"}}, ToolCallContext::agent("relay-agent", true));
  EXPECT_FALSE(grouped.ok);
  EXPECT_FALSE(grouped.text.starts_with("No shot of")) << grouped.text;
  EXPECT_FALSE(fs::exists(ProjectBundle::defaultFolder(host.videos)));
}

}  // namespace
}  // namespace brevanto::testing
