// brevanto remix from the shell: sharpening a swapped video's face against an
// echoing ComfyUI refiner on 127.0.0.1, and keeping everyone else without anyone
// else in the reference.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include <QSettings>

#include "config/Settings.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "generate/PodManager.h"
#include "support/GenerationStandIns.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"
#include "support/ServiceStandIn.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

struct Shell {
  testing::ScratchFolder dir;
  testing::ServiceStandIn service;
  fs::path config = dir / "config", data = dir / "data", support = data / "Brevanto";

  Shell() {
    fs::create_directories(config / "Brevanto");
    fs::create_directories(support);
    {
      Settings settings(std::make_unique<QSettings>(
          QString::fromStdString((config / "Brevanto" / "Brevanto.conf").string()), QSettings::IniFormat));
      settings.set("comfy.localAddress", QString::fromStdString(service.address("/s")));
    }
    PodManager::Record record;
    record.id = "pod1";
    record.sets = {"face"};
    writeFileAtomically(support / PodManager::kStateFile, record.toJson().dump());
    const Json flow = parseJson(R"({"id": "faceRefine", "title": "Face refiner", "summary": "", "category": "finish",
      "symbol": "s", "licence": {"name": "MIT"}, "modelSets": ["face"], "output": "video", "estimatedSeconds": 1,
      "postStep": true, "inputs": [{"key": "clip", "label": "Clip", "kind": "video"}],
      "graph": {"1": {"class_type": "LoadVideo", "inputs": {"file": {"$in": "clip"}}},
                "2": {"class_type": "SaveVideo", "inputs": {"video": ["1", 0]}}}})");
    writeFileAtomically(support / "comfy-flows.json",
                        Json{{"version", 1000}, {"modelSets", Json::object()}, {"flows", Json::array({flow})}}.dump());
  }
  testing::ProgramRun run(std::vector<std::string> args) {
    args.insert(args.begin(), {BV_PROGRAM, "remix"});
    const std::map<std::string, std::string> environment{
        {"XDG_CONFIG_HOME", config.string()}, {"XDG_DATA_HOME", data.string()}, {"HOME", dir.path().string()}};
    return testing::StartedProgram(args, environment).wait(std::chrono::minutes(2));
  }
};

TEST(RemixCommand, SharpenFollowsTheFaceAndSaysWhenThereIsNone) {
  Shell shell;
  testing::ComfyRunScript script;
  script.objectInfo = {{"LoadVideo", testing::comfyNode({"file"})}, {"SaveVideo", testing::comfyNode({"video"})}};
  script.echoUploadsEnding = ".mp4";
  script.echoAs = "refined.mp4";
  script.outputs = parseJson(R"({"2": {"gifs": [{"filename": "refined.mp4", "subfolder": "", "type": "output"}]}})");
  testing::scriptComfyRuns(shell.service, "/s", script);
  // The cascade finds no face in a test pattern: the command says so and hands the
  // take back without asking the refiner.
  const fs::path take = shell.dir / "take.mov";
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240:r=24", "-f", "lavfi", "-i",
                   "sine=frequency=440:sample_rate=48000", "-frames:v", "24", "-t", "1", "-c:v", "libx264", "-c:a",
                   "pcm_s16le", take.string()});
  const auto ran = shell.run({"sharpen", take.string()});
  ASSERT_EQ(ran.status, 0) << ran.err;
  const Json out = parseJson(ran.out);
  EXPECT_EQ(out["faceRefine"]["flow"], "faceRefine");
  EXPECT_TRUE(ran.err.find("Face: Following the face") != std::string::npos) << ran.err;
  EXPECT_EQ(out["faceRefine"]["status"], "Skipped: no face found");
  EXPECT_EQ(out["video"], take.string());
  EXPECT_TRUE(shell.service.requestsTo("/s/prompt").empty());
  EXPECT_FALSE(fs::exists(shell.dir / "take-sharp.mp4"));
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(shell.support / "Generate", ec))
    EXPECT_FALSE(e.path().filename().string().starts_with("face-")) << "no work folder is left: " << e.path();
}

TEST(RemixCommand, UsageAndPointsAreChecked) {
  Shell shell;
  const fs::path clip = shell.dir / "clip.mp4";
  testing::ffmpeg(
      {"-f", "lavfi", "-i", "color=c=gray:s=64x48:r=16", "-frames:v", "4", "-c:v", "libx264", clip.string()});
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"sharpen"}, "Usage: brevanto remix"},
      {{"blur", clip.string()}, "Usage: brevanto remix"},
      {{"follow-up", clip.string(), clip.string(), "--keep-others", "maybe"}, "Usage: brevanto remix"},
      {{"keep-others", clip.string(), clip.string(), "--point", "inf,3"}, "“points” should be X,Y inside the 64 × 48"},
      {{"keep-others", clip.string(), clip.string(), "--point", "70,3"}, "“points” should be X,Y inside the 64 × 48"},
      {{"sharpen", (shell.dir / "missing.mp4").string()}, "There is no video at"},
  };
  for (const Case& c : cases) {
    const auto ran = shell.run(c.args);
    EXPECT_EQ(ran.status, 2) << c.args[0];
    EXPECT_NE(ran.err.find(c.says), std::string::npos) << ran.err;
  }
}

}  // namespace
}  // namespace brevanto
