// export_dub on a copy of the small example project with Hindi and Tamil dubs made:
// the original, each dub's video with its subtitles and one multi-language MP4,
// each under a fresh name in the Exports folder (a second run replaces nothing),
// and the refusals: no finished dub, an unknown preset.
#include <gtest/gtest.h>

#include <fstream>

#include "ToolsFixture.h"
#include "dubbing/DubAutomatic.h"
#include "dubbing/DubCenter.h"
#include "dubbing/DubScript.h"
#include "foundation/Json.h"
#include "support/MediaFiles.h"
#include "tools/DubTools.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// A dub of the project into `language` as making it leaves it: a mix of the
// recording's length, the dubbed words, and the dubbed edit kept as a version.
void finishedDub(const fs::path& project, const std::string& language, std::chrono::seconds created) {
  const Manifest manifest = Manifest::load(project);
  const EditDocument document = EditDocument::load(project, manifest);
  DubScript s;
  s.sourceLanguage = "en-US";
  s.targetLanguage = language;
  s.voice = {DubVoiceKind::indian, "shubh", "Shubh", "bulbul:v3"};
  s.createdAt = std::chrono::system_clock::time_point(created);
  const fs::path tone = testing::makeTone(project / ("tone-" + language + ".wav"), 2, 48000, 1);
  const fs::path mix = project / DubScript::mixPath(language);
  fs::create_directories(mix.parent_path());
  DubEngine::placeClip(tone, mix, 500, manifest.duration * 1000);
  fs::remove(tone);
  DubCenter::saveDubTranscript(
      {Word{"namaste", 600, 1100, std::nullopt, {}}, Word{"doston", 1200, 1800, std::nullopt, {}}}, s, project);
  s.versionID = DubCenter::saveDubVersion(s, document, project).id;
  s.save(project);
}

class DubExportToolTest : public testing::ToolsTest {
 protected:
  // The example with small screen and camera recordings and a microphone of its length.
  fs::path withMedia() {
    const fs::path project = demo("Launch talk.brevn");
    // Small and at 15 frames a second, so that four renders stay quick.
    Json manifest = parseJsonFile(project / "manifest.json");
    manifest["screenSize"] = {{"width", 640}, {"height", 400}};
    manifest["framesPerSecond"] = 15;
    std::ofstream(project / "manifest.json") << manifest.dump();
    testing::ffmpeg({"-f", "lavfi", "-i", "testsrc=s=640x400:r=30:d=6.4", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                     (project / "screen.mov").string()});
    testing::ffmpeg({"-f", "lavfi", "-i", "testsrc=s=320x180:r=30:d=6.4", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                     (project / "camera.mov").string()});
    testing::makeTone(project / "mic.mov", 6.4, 48000, 1, "aac");
    return project;
  }
};

TEST_F(DubExportToolTest, EachDubWithItsSubtitlesAndOneMultiLanguageFileUnderFreshNames) {
  const fs::path project = withMedia();
  finishedDub(project, "hi", std::chrono::seconds(10));
  finishedDub(project, "ta", std::chrono::seconds(20));
  const Json arguments = {{"project", project.string()}, {"languages", "ta, HI"}, {"preset", "tiny720"}};
  const ToolResult done = call("export_dub", arguments, ToolCallContext::person());
  ASSERT_TRUE(done.ok) << done.text;
  const Json j = *done.structured;
  const fs::path exports = dir / "Videos" / "Brevanto" / "Exports";
  const auto in = [&](const std::string& name) { return (exports / name).string(); };
  EXPECT_EQ(j["original"], in("Launch talk.mp4"));
  EXPECT_EQ(j["multitrack"], in("Launch talk \u00B7 English + Hindi + Tamil.mp4"));
  EXPECT_EQ(j["files"], (Json{in("Launch talk \u00B7 English + Hindi + Tamil.mp4"), in("Launch talk \u00B7 Hindi.mp4"),
                              in("Launch talk \u00B7 Hindi.srt"), in("Launch talk \u00B7 Tamil.mp4"),
                              in("Launch talk \u00B7 Tamil.srt")}))
      << "the dubs in their saved order";
  EXPECT_TRUE(fs::exists(exports / "Launch talk \u00B7 Hindi.vtt"));

  const auto streams = testing::ffprobe(j["multitrack"].get<std::string>(), {"-show_streams"})["streams"];
  ASSERT_EQ(streams.size(), 4u);
  std::vector<std::string> languages, titles;
  for (std::size_t i = 1; i < streams.size(); ++i) {
    languages.push_back(streams[i]["tags"].value("language", ""));
    titles.push_back(streams[i]["tags"].value("handler_name", ""));
  }
  EXPECT_EQ(languages, (std::vector<std::string>{"eng", "hin", "tam"}));
  EXPECT_EQ(titles, (std::vector<std::string>{"English", "Hindi dub", "Tamil dub"}));
  const auto picture = [](const std::string& file) {
    return testing::ffprobe(file, {"-select_streams", "v:0", "-show_entries", "packet=size,pts,flags"})["packets"];
  };
  EXPECT_TRUE(picture(j["multitrack"]) == picture(j["original"])) << "the original's picture, copied";
  std::ifstream srt(in("Launch talk \u00B7 Hindi.srt"));
  const std::string subtitles(std::istreambuf_iterator<char>(srt), {});
  EXPECT_NE(subtitles.find("namaste doston"), std::string::npos) << subtitles;

  // Again: nothing is replaced, every name is numbered, and the answer tells the real paths.
  const ToolResult again =
      call("export_dub",
           Json{{"project", project.string()}, {"languages", "hi"}, {"multitrack", false}, {"preset", "tiny720"}},
           ToolCallContext::person());
  ASSERT_TRUE(again.ok) << again.text;
  EXPECT_EQ((*again.structured)["original"], in("Launch talk 2.mp4"));
  EXPECT_EQ((*again.structured)["files"],
            (Json{in("Launch talk \u00B7 Hindi 2.mp4"), in("Launch talk \u00B7 Hindi 2.srt")}));
  EXPECT_FALSE(again.structured->contains("multitrack"));
}

TEST_F(DubExportToolTest, RefusalsComeBeforeAnyFileIsWritten) {
  const fs::path project = demo("Launch talk.brevn");
  finishedDub(project, "hi", std::chrono::seconds(10));
  struct Case {
    Json arguments;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{{"languages", "ml"}}, "No finished dub to export. Make one with dub_generate."},
      {{{"preset", "Universal1080"}}, "Unknown preset Universal1080. Use universal1080, youtube4K or small1080."},
  };
  for (const auto& c : cases) {
    Json arguments = c.arguments;
    arguments["project"] = project.string();
    const ToolResult r = call("export_dub", arguments, ToolCallContext::person());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, c.error);
  }
  const fs::path exports = dir / "Videos" / "Brevanto" / "Exports";
  EXPECT_TRUE(!fs::exists(exports) || fs::is_empty(exports));
  const AgentTool* tool = registry().tool("export_dub");
  ASSERT_NE(tool, nullptr);
  EXPECT_FALSE(tool->remote) << "local callers only";
}

}  // namespace
}  // namespace brevanto
