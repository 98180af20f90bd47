// The style teacher's tools in a scratch folder standing in for the home and the
// skills folder: teaching from example videos made with ffmpeg (known cuts, a
// burned-in caption line), the example limits and error lines, trying the style on
// the latest takes, rating and revising it, and trying again on one take only.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <sys/stat.h>

#include "ToolsFixture.h"
#include "model/edit/EditVersion.h"
#include "platform/ocr/ScreenTextReader.h"
#include "support/ScratchFolder.h"
#include "tools/ReferenceAnalyzer.h"
#include "tools/StyleTeacherTools.h"
#include "tools/skills/SkillLibrary.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;
using testing::ToolsTest;

class StyleTeacherTools : public ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    host.skills = SkillFolders{dir / "skills", std::nullopt};
    host.brain = dir / "brain.json";
  }

  // 6 s of three grey stills (a hard cut every 2 s) under the caption "big bold words".
  fs::path exampleVideo(const std::string& name) {
    const fs::path file = dir / name;
    std::string inputs;
    for (const char* grey : {"0xb0b0b0", "0x404040", "0xe0e0e0"})
      inputs += std::string(" -f lavfi -i color=c=") + grey + ":s=640x360:d=2:r=30";
    const std::string command =
        "ffmpeg -v error -y" + inputs +
        " -filter_complex \"[0][1][2]concat=n=3:v=1:a=0,drawtext=text='big bold words':fontsize=40:"
        "fontcolor=black:box=1:boxborderw=8:boxcolor=white:x=(w-tw)/2:y=h*0.8,format=yuv420p\" -c:v libx264 '" +
        file.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return file;
  }

  // Takes of the example project, the newest first by their recording times.
  std::vector<fs::path> takes(int count) {
    std::vector<fs::path> out;
    for (int i = 0; i < count; ++i) {
      const fs::path take = demo("Take " + std::to_string(i) + ".brevn");
      ProjectSummary summary;
      summary.url = take;
      summary.name = take.stem().string();
      summary.createdAt = std::chrono::system_clock::time_point(std::chrono::hours(1000 + i));
      host.listed.push_back(summary);
      out.push_back(take);
    }
    return out;
  }

  // The style's versions of a take (the example project brings two of its own).
  static std::vector<std::string> versionNames(const fs::path& project) {
    std::vector<std::string> out;
    for (const auto& v : EditVersion::list(project))
      if (v.name.starts_with(StyleTeacher::versionPrefix)) out.push_back(v.name);
    return out;
  }
};

TEST_F(StyleTeacherTools, TeachesFromExampleVideosAndTriesOnTheLatestTakes) {
  const fs::path one = exampleVideo("one.mp4");
  const fs::path two = exampleVideo("two.mp4");
  const auto all = takes(4);  // Take 3 is the newest
  const ToolResult taught = call(
      "teach_style", {{"name", "Fast tech"}, {"examples", {one.string(), (dir / "gone.mp4").string(), two.string()}}},
      ToolCallContext::assistant());
  ASSERT_TRUE(taught.ok) << taught.text;
  const Json& answer = *taught.structured;
  EXPECT_EQ(answer.at("style"), "style-fast-tech");
  EXPECT_EQ(answer.at("skipped"), Json::array({"gone.mp4: not found"}));
  EXPECT_EQ(answer.at("measured").at(0), "a cut every 3.0 s (20 a minute)");
  const Json& settings = answer.at("settings");
  EXPECT_EQ(settings.at("minPauseMs"), 350);
  EXPECT_EQ(settings.at("audioLeadMs"), 200);
  EXPECT_EQ(settings.at("punchInsPerMinute"), 3);
  EXPECT_EQ(settings.at("captions"), true);
  EXPECT_EQ(settings.at("captionWords"), 3);
  EXPECT_EQ(settings.at("captionPosition"), "bottom");
  EXPECT_EQ(settings.at("captionLook"), "classic");
  const fs::path folder = dir / "skills" / "style-fast-tech";
  ASSERT_TRUE(fs::is_regular_file(folder / "SKILL.md"));
  ASSERT_TRUE(fs::is_regular_file(folder / "style.json"));
  EXPECT_NE(readFile(folder / "SKILL.md").find("- `clean_up` min_pause_ms: 350.0"), std::string::npos);

  const ToolResult tried = call("try_style", {{"style", "Fast tech"}, {"count", 3}}, ToolCallContext::assistant());
  ASSERT_TRUE(tried.ok) << tried.text;
  ASSERT_EQ(tried.structured->at("tried").size(), 3u);
  for (int i : {3, 2, 1})
    EXPECT_EQ(versionNames(all[std::size_t(i)]), std::vector<std::string>{"Style \u00b7 Fast tech"});
  EXPECT_TRUE(versionNames(all[0]).empty());
  // Every step of the style has its tool.
  for (const Json& version : tried.structured->at("tried")) EXPECT_FALSE(version.contains("skipped")) << version.dump();
  EXPECT_TRUE(host.editDrafts.all().empty());

  // A rating appends a review; revising moves the settings and tries again here only.
  const ToolResult rated = call(
      "rate_style", {{"style", "Fast tech"}, {"project", all[3].string()}, {"rating", 9}, {"comment", "Too choppy"}},
      ToolCallContext::assistant());
  ASSERT_TRUE(rated.ok) << rated.text;
  EXPECT_EQ(rated.structured->at("reviews"), 1);
  EXPECT_EQ(rated.structured->at("waiting"), 1);
  const Json stored = parseJsonFile(folder / "style.json");
  EXPECT_EQ(stored.at("feedback").at(0).at("rating"), 5);
  EXPECT_EQ(stored.at("feedback").at(0).at("project"), all[3].string());
  const Json brainSignals = parseJsonFile(dir / "brain.json").at("signals");
  ASSERT_EQ(brainSignals.size(), 1u);
  EXPECT_EQ(brainSignals.at(0).at("kind"), "styleRated");
  EXPECT_EQ(brainSignals.at(0).at("value"), "Fast tech 5/5");

  const ToolResult revised = call("revise_style", {{"style", "style-fast-tech"}}, ToolCallContext::assistant());
  ASSERT_TRUE(revised.ok) << revised.text;
  EXPECT_EQ(revised.structured->at("revision"), 1);
  EXPECT_EQ(revised.structured->at("settings").at("minPauseMs"), 500);
  EXPECT_EQ(revised.structured->at("settings").at("punchInsPerMinute"), 2);
  const ToolResult again =
      call("try_style", {{"style", "Fast tech"}, {"projects", {all[3].string()}}}, ToolCallContext::assistant());
  ASSERT_TRUE(again.ok) << again.text;
  EXPECT_EQ(versionNames(all[3]).size(), 2u);
  EXPECT_EQ(versionNames(all[2]).size(), 1u);
  const ToolResult nothing = call("revise_style", {{"style", "Fast tech"}}, ToolCallContext::assistant());
  ASSERT_TRUE(nothing.ok);
  EXPECT_EQ(nothing.structured->at("note"), "No new reviews since the last revision. rate_style first.");

  // Teaching again keeps the reviews and the history.
  const ToolResult retaught =
      call("teach_style", {{"name", "Fast tech"}, {"examples", {one.string()}}}, ToolCallContext::assistant());
  ASSERT_TRUE(retaught.ok) << retaught.text;
  const Json kept = parseJsonFile(folder / "style.json");
  EXPECT_EQ(kept.at("feedback").size(), 1u);
  EXPECT_EQ(kept.at("revision"), 1);
  EXPECT_EQ(kept.at("changes").size(), 1u);
}

TEST_F(StyleTeacherTools, RefusesWithTheirSentences) {
  std::vector<std::string> nine(9, (dir / "a.mp4").string());
  ASSERT_EQ(::mkfifo((dir / "pipe.mp4").c_str(), 0600), 0);
  fs::create_directories(dir / "folder.mov");
  const struct {
    std::string tool;
    Json arguments;
    std::string text;
  } cases[] = {
      {"teach_style", {{"name", "  "}, {"examples", {"x"}}}, "Name the style."},
      {"teach_style", {{"name", "A"}, {"examples", Json::array()}}, std::string(StyleText::examplesCount)},
      {"teach_style", {{"name", "A"}, {"examples", nine}}, std::string(StyleText::examplesCount)},
      {"teach_style",
       {{"name", "A"}, {"examples", {(dir / "a.mp4").string(), (dir / "b.mov").string()}}},
       "Couldn't measure any example: a.mp4: not found; b.mov: not found"},
      // A pipe would keep the measuring waiting; a folder is no video either.
      {"teach_style",
       {{"name", "A"}, {"examples", {(dir / "pipe.mp4").string(), (dir / "folder.mov").string()}}},
       "Couldn't measure any example: pipe.mp4: not a video file; folder.mov: not a video file"},
      {"try_style", {{"style", "Nobody"}}, "No skill \"style-nobody\". See skill(action: list)."},
  };
  for (const auto& c : cases) {
    const ToolResult result = call(c.tool, c.arguments, ToolCallContext::assistant());
    EXPECT_FALSE(result.ok) << c.arguments.dump();
    EXPECT_EQ(result.text, c.text);
  }
  // A skill without style.json is not a taught style.
  fs::create_directories(dir / "skills" / "style-plain");
  writeFileAtomically(dir / "skills" / "style-plain" / "SKILL.md", "---\nname: style-plain\n---\n");
  const ToolResult plain = call("rate_style", {{"style", "plain"}, {"rating", 3}}, ToolCallContext::assistant());
  EXPECT_EQ(plain.text, "style-plain" + std::string(StyleText::notTaught));
  // No transcribed takes to try on.
  StyleTeacher::Profile p = StyleTeacher::describe("Calm", {}, std::nullopt);
  saveStyle(*host.skills, p);
  const ToolResult none = call("try_style", {{"style", "Calm"}}, ToolCallContext::assistant());
  EXPECT_EQ(none.text, StyleText::noTakes);
}

// A style is kept as a skill of the library: saved through it (SKILL.md and
// style.json in one step, nothing left in the skills folder but the skill), read back
// by it under a name in its alphabet whatever letters the style's name has, and
// refused where a built-in skill has the name.
TEST_F(StyleTeacherTools, StylesRoundTripThroughTheSkillLibrary) {
  const std::string name = "Caf\u00e9 Vlog";
  const Skill saved = saveStyle(*host.skills, StyleTeacher::describe(name, {}, "Warm light"));
  EXPECT_EQ(saved.name, "style-caf-vlog");
  const fs::path root = dir / "skills";
  EXPECT_EQ(saved.folder, root / "style-caf-vlog");
  EXPECT_EQ(saved.files, std::vector<fs::path>{root / "style-caf-vlog" / "style.json"});
  EXPECT_TRUE(saved.description.starts_with("Edit in the style \"" + name + "\"")) << saved.description;
  std::vector<std::string> names;
  for (const Skill& skill : SkillLibrary::scanUserSkills(root)) names.push_back(skill.name);
  EXPECT_EQ(names, std::vector<std::string>{"style-caf-vlog"});
  for (const auto& entry : fs::directory_iterator(root)) EXPECT_EQ(entry.path().filename(), "style-caf-vlog");

  for (const std::string& typed : {name, std::string("style-caf-vlog"), std::string("  caf\u00e9 vlog ")}) {
    const auto [skill, profile] = loadStyle(*host.skills, typed);
    EXPECT_EQ(skill.name, "style-caf-vlog") << typed;
    EXPECT_EQ(profile.name, name) << typed;
    EXPECT_EQ(profile.notes, "Warm light") << typed;
  }

  // Rated through the tool: saved again and the program's list rescanned.
  const ToolResult rated =
      call("rate_style", {{"style", name}, {"rating", 4}, {"comment", "Too slow"}}, ToolCallContext::assistant());
  ASSERT_TRUE(rated.ok) << rated.text;
  EXPECT_EQ(host.skillReloads, 1);
  EXPECT_EQ(loadStyle(*host.skills, name).second.feedback.size(), 1u);
  EXPECT_NE(readFile(root / "style-caf-vlog" / "SKILL.md").find("- 4/5: \"Too slow\""), std::string::npos);

  ScratchFolder builtIn;
  std::ofstream(builtIn / "style-calm.skill.md") << "---\ndescription: Ours\n---\nB";
  const SkillFolders withBuiltIn{root, builtIn.path()};
  try {
    saveStyle(withBuiltIn, StyleTeacher::describe("Calm", {}, std::nullopt));
    ADD_FAILURE() << "saved over a built-in skill";
  } catch (const ToolError& e) {
    EXPECT_STREQ(e.what(), "\"style-calm\" is built into Brevanto and can't be changed. Save under another name.");
  }
  EXPECT_FALSE(fs::exists(root / "style-calm"));
}

// The pictures are read beside the decoding, one at a time per reader: every sampled
// picture is read once, and a reading that fails fails the measuring.
TEST_F(StyleTeacherTools, MeasuringReadsEachSampledPictureOnceAndFailsWithAReading) {
  struct CountingReader : ScreenTextReader {
    std::atomic<int> reading = 0, most = 0, read = 0;
    bool fails = false;
    std::vector<ReadLine> lines(const QImage&) override {
      const int now = ++reading;
      most = std::max(most.load(), now);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ++read;
      --reading;
      if (fails && read == 3) throw std::runtime_error("the reader broke");
      return {ReadLine{"big bold words", QRectF(0.3, 0.75, 0.4, 0.1)}};
    }
  };
  const fs::path video = exampleVideo("example.mp4");
  auto reader = std::make_shared<CountingReader>();
  ReferenceAnalyzer::Readers readers;
  readers.text = reader;
  const auto stats = ReferenceAnalyzer::analyze(video, "example", readers);
  EXPECT_EQ(reader->read, 6) << "one picture a second of 6 s";
  EXPECT_EQ(reader->most, 1) << "one reading at a time";
  EXPECT_EQ(stats.captionShare, 1);
  EXPECT_EQ(stats.captionWords, 3);
  EXPECT_EQ(stats.cuts.size(), 2u);

  reader->fails = true;
  reader->read = 0;
  EXPECT_THROW(ReferenceAnalyzer::analyze(video, "example", readers), std::runtime_error);
}

}  // namespace
}  // namespace brevanto
