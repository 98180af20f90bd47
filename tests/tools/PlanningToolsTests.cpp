#include <gtest/gtest.h>

#include "ToolsFixture.h"
#include "compositor/ProjectFixtures.h"
#include "model/edit/EditVersion.h"
#include "support/Timelines.h"
#include "support/Words.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ToolsTest;
using Track = ProjectBundle::Track;

// Sentences of eight words, a word every 600 ms from 0.4 s, up to `seconds`.
Transcript talk(double seconds) {
  Transcript t;
  t.locale = "en-US";
  const char* lines[] = {"we", "moved", "the", "whole", "build", "over", "in", "2024."};
  for (int i = 0; 400 + i * 600 + 450 < seconds * 1000; ++i)
    t.words.push_back(testing::word(lines[i % 8], 400 + i * 600, 400 + i * 600 + 450));
  return t;
}

class PlanningToolsTest : public ToolsTest {
 protected:
  // A take in the library with the tracks, one segment over its whole length and a talk.
  fs::path take(const std::string& name, std::vector<Track> tracks, double seconds, bool media = false) {
    const fs::path folder = dir / "Videos" / "Brevanto" / (name + ".brevn");
    fs::create_directories(folder);
    if (media) {
      testing::makeMovie(folder / "screen.mov", testing::quartersSource(160, 90), static_cast<int>(seconds * 30));
      testing::makeSound(folder / "mic.mov", seconds);
    }
    manifest = testing::takeManifest(160, 90, std::move(tracks), seconds);
    testing::writeProject(folder, manifest, testing::plainEdit(manifest, {testing::seg("s1", 0, seconds * 1000)}));
    talk(seconds).save(folder);
    return folder;
  }

  Manifest manifest;
};

TEST_F(PlanningToolsTest, PunchInsCutToTheCameraAtLeastSixSecondsApart) {
  const fs::path project = take("Explainer", {Track::screen, Track::camera, Track::microphone}, 60);
  const ToolResult result = call("punch_ins", {{"project", project.string()}, {"per_minute", 20}});
  ASSERT_TRUE(result.ok) << result.text;
  const Json& at = result.structured->at("at_ms");
  ASSERT_FALSE(at.empty());
  EXPECT_LE(at.size(), 8U) << "the rate is held to 8 a minute";
  for (std::size_t i = 1; i < at.size(); ++i) EXPECT_GE(at[i].get<double>() - at[i - 1].get<double>(), 6000);
  EXPECT_GE(at[0].get<double>(), 1800) << "no word before 2 s";

  const EditDocument saved = savedEdit(project);
  int cameras = 0;
  for (std::size_t i = 0; i < saved.timeline.segments.size(); ++i) {
    const auto& s = saved.timeline.segments[i];
    if (s.layout != SegmentLayout::camera) continue;
    ++cameras;
    EXPECT_TRUE(s.hardCut);
    ASSERT_LT(i + 1, saved.timeline.segments.size());
    EXPECT_TRUE(saved.timeline.segments[i + 1].hardCut) << "the cut back is hard too";
  }
  EXPECT_EQ(cameras, result.structured->at("added").get<int>());
  EXPECT_EQ(saved.timeline.durationMs(), 60000) << "nothing cut away";
}

TEST_F(PlanningToolsTest, PunchInsRefuseWithoutACameraOrTranscriptAndLeaveShortEditsAlone) {
  const fs::path noCamera = take("Screen only", {Track::screen, Track::microphone}, 60);
  EXPECT_EQ(call("punch_ins", {{"project", noCamera.string()}}).text, "This recording has no camera to punch in on.")
      << "the camera is asked for before the transcript";

  const fs::path untranscribed = take("Fresh", {Track::screen, Track::camera, Track::microphone}, 60);
  fs::remove(untranscribed / "transcript.json");
  EXPECT_EQ(call("punch_ins", {{"project", untranscribed.string()}}).text,
            "No transcript yet; try again once it's transcribed.");

  const fs::path brief = take("Brief", {Track::screen, Track::camera, Track::microphone}, 14);
  const EditDocument before = savedEdit(brief);
  const ToolResult none = call("punch_ins", {{"project", brief.string()}, {"per_minute", "lots"}});
  ASSERT_TRUE(none.ok) << none.text;
  EXPECT_EQ(*none.structured, (Json{{"added", 0}, {"note", "No good moments found (or the video is under 15 s)."}}));
  EXPECT_EQ(savedEdit(brief).timeline, before.timeline);
}

TEST_F(PlanningToolsTest, MakeShortsRefusesWithoutAMomentBeforeItLooksAtThePreset) {
  const fs::path project = demo();
  const std::string noMoment = "No run of whole sentences 15\u201360 s long in this edit to make a short from.";
  EXPECT_EQ(call("make_shorts", {{"project", project.string()}, {"preset", "huge"}}).text, noMoment);
  EXPECT_EQ(
      call("make_shorts", {{"project", project.string()}, {"moments", Json::array({{{"from_seconds", 3}}})}}).text,
      noMoment)
      << "a moment without its end is no moment";

  const fs::path talkProject = take("Talk", {Track::screen, Track::microphone}, 40);
  EXPECT_EQ(call("make_shorts", {{"project", talkProject.string()}, {"preset", " fit8 "}}).text,
            "Unknown preset fit8. Use universal1080, youtube4K, small1080, tiny720 or proRes.");
  EXPECT_FALSE(fs::exists(exportsFolder(host))) << "nothing is written for a refused call";
}

TEST_F(PlanningToolsTest, MakeShortsExportsEachGivenMomentTallAndLeavesTheEditAlone) {
  const fs::path project = take("Talk", {Track::screen, Track::microphone}, 20, true);
  const EditDocument before = savedEdit(project);
  const ToolResult result =
      call("make_shorts", {{"project", project.string()},
                           {"moments", Json::array({{{"from_seconds", 30}, {"to_seconds", 35}},
                                                    {{"from_seconds", 2.0}, {"to_seconds", 6.5}}})}});
  ASSERT_TRUE(result.ok) << result.text;
  const Json& answer = *result.structured;
  EXPECT_EQ(answer.at("picked_by"), "given");
  EXPECT_EQ(answer.at("camera"), "cropped to the face");
  ASSERT_EQ(answer.at("shorts").size(), 1U) << "the moment past the end holds nothing";
  const Json& made = answer.at("shorts")[0];
  EXPECT_EQ(fs::path(made.at("file").get<std::string>()).filename(), "Talk \u2013 Short 2.mp4")
      << "numbered by the moment's place";
  EXPECT_EQ(made.at("fromSeconds"), 2.0);
  EXPECT_EQ(made.at("toSeconds"), 6.5);
  EXPECT_EQ(made.at("durationSeconds"), 4.5);
  EXPECT_TRUE(made.at("check").contains("ok"));
  const Json streams = testing::ffprobe(made.at("file").get<std::string>(), {"-show_entries", "stream=width,height"});
  const Json& video = streams.at("streams")[0];
  EXPECT_GT(video.at("height").get<int>(), video.at("width").get<int>()) << streams.dump();
  EXPECT_EQ(savedEdit(project).timeline, before.timeline);
}

TEST_F(PlanningToolsTest, CondenseSavesAVersionOrAppliesAndReadsOnlyNumbersAndSwitches) {
  const fs::path project = take("Long talk", {Track::screen, Track::microphone}, 300);
  const EditDocument before = savedEdit(project);
  const ToolResult saved =
      call("condense", {{"project", project.string()}, {"target_minutes", 1.4}, {"judge", false}, {"cleanup", 0}});
  ASSERT_TRUE(saved.ok) << saved.text;
  const Json& answer = *saved.structured;
  EXPECT_EQ(answer["version"], "Condensed \u00b7 1 min");
  EXPECT_EQ(answer["note"],
            "The project's edit is unchanged. Restore it with versions(action: restore, version: "
            "\"Condensed \u00b7 1 min\").");
  EXPECT_EQ(answer["judgedBy"], "rules");
  EXPECT_FALSE(answer.contains("applied"));
  EXPECT_EQ(answer["minutesBefore"], 5.0);
  EXPECT_LT(answer["minutesAfter"].get<double>(), 2.0);
  EXPECT_LT(answer["passagesKept"].get<int>(), answer["passages"].get<int>());
  EXPECT_EQ(answer["kept"].size() + answer["dropped"].size(), answer["passages"].get<std::size_t>());
  for (const auto& passage : answer["dropped"]) {
    const std::string opening = passage["opening"];
    EXPECT_EQ(std::count(opening.begin(), opening.end(), ' '), 11) << "twelve words: " << opening;
    EXPECT_LT(passage["fromSeconds"].get<double>(), passage["toSeconds"].get<double>());
    EXPECT_EQ(passage["topic"], 1);
  }
  EXPECT_EQ(savedEdit(project), before) << "a version, not the edit";
  ASSERT_EQ(EditVersion::list(project).size(), 1u);

  // A length given as text counts as absent (20 minutes: the whole talk stays);
  // apply makes it the edit and saves no version.
  const ToolResult applied =
      call("condense", {{"project", project.string()}, {"target_minutes", "1"}, {"judge", false}, {"apply", true}});
  ASSERT_TRUE(applied.ok) << applied.text;
  EXPECT_EQ(applied.structured->at("applied"), true);
  EXPECT_FALSE(applied.structured->contains("version"));
  EXPECT_EQ(applied.structured->at("passagesKept"), applied.structured->at("passages"));
  EXPECT_EQ(EditVersion::list(project).size(), 1u);

  const ToolResult huge = call("condense", {{"project", project.string()}, {"target_minutes", 1e300}});
  EXPECT_FALSE(huge.ok);
  EXPECT_EQ(huge.text, "Pass target_minutes as a number of minutes.");
}

}  // namespace
}  // namespace brevanto
