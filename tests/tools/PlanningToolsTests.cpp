/*
 * Drives the planning tools punch_ins, make_shorts and condense through the tool registry, as a
 * caller would, and checks both the JSON they answer and what they leave on disk. A test builds a
 * project folder with a manifest, a one-segment edit and a synthetic transcript, calls a tool by
 * name with JSON arguments, then reads back the saved edit, the stored versions or the exported
 * files. Tests that render or measure faces also make real media; the others need only the JSON
 * files. The argument helpers of make_shorts are checked directly, without a project. A derived
 * fixture puts a scripted decision service behind the same calls, so that model ratings, failures
 * and edits made during the rating can be staged.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "ToolsFixture.h"
#include "compositor/ProjectFixtures.h"
#include "foundation/Files.h"
#include "model/edit/EditVersion.h"
#include "recorded/FaceTrackMeasure.h"
#include "support/FakeDecisionService.h"
#include "support/Timelines.h"
#include "support/Words.h"
#include "tools/ToolFamilies.h"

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
  // A word is added only if it ends before the take does. With 14 seconds the condition 850 + i *
  // 600 < 14000 holds up to i = 21, so 22 words come out and the last sentence stays unfinished.
  for (int i = 0; 400 + i * 600 + 450 < seconds * 1000; ++i)
    t.words.push_back(testing::word(lines[i % 8], 400 + i * 600, 400 + i * 600 + 450));
  return t;
}

// Each test gets its own fixture object, while the folders, the host and call() come from the base
// class. take() prepares a project that is complete enough for the tools to open.
class PlanningToolsTest : public ToolsTest {
 protected:
  // A take in the library with the tracks, one segment over its whole length and a talk.
  fs::path take(const std::string& name, std::vector<Track> tracks, double seconds, bool media = false) {
    // Takes are kept apart by name alone: a second take of the same name in one test would write
    // into the same folder.
    const fs::path folder = dir / "Videos" / "Brevanto" / (name + ".brevn");
    fs::create_directories(folder);
    // Only tests that export or measure pictures ask for media, since making it costs time. The
    // movie is made at 30 frames a second, so 20 seconds are 600 frames.
    if (media) {
      testing::makeMovie(folder / "screen.mov", testing::quartersSource(160, 90), static_cast<int>(seconds * 30));
      testing::makeSound(folder / "mic.mov", seconds);
    }
    // The member is set before the edit is built from it, and it keeps the manifest so that a test
    // can write the project again with another edit.
    manifest = testing::takeManifest(160, 90, std::move(tracks), seconds);
    testing::writeProject(folder, manifest, testing::plainEdit(manifest, {testing::seg("s1", 0, seconds * 1000)}));
    // The transcript lands in the project as transcript.json. A test that needs other words saves
    // its own over it; one that needs none removes the file.
    talk(seconds).save(folder);
    return folder;
  }

  // Belongs to the latest take only. A test with two takes must finish rewriting the first project
  // before it calls take() again, or it would write the second manifest into it.
  Manifest manifest;
};

TEST_F(PlanningToolsTest, PunchInsCutToTheCameraAtLeastSixSecondsApart) {
  const fs::path project = take("Explainer", {Track::screen, Track::camera, Track::microphone}, 60);
  // Twenty a minute would mean one every 3 s, which breaks both the cap of 8 a minute and the 6 s
  // distance, so this one call puts both limits to work.
  const ToolResult result = call("punch_ins", {{"project", project.string()}, {"per_minute", 20}});
  ASSERT_TRUE(result.ok) << result.text;
  const Json& at = result.structured->at("at_ms");
  // Stops here on an empty list, because at[0] is read below.
  ASSERT_FALSE(at.empty());
  EXPECT_LE(at.size(), 8U) << "the rate is held to 8 a minute";
  for (std::size_t i = 1; i < at.size(); ++i) EXPECT_GE(at[i].get<double>() - at[i - 1].get<double>(), 6000);
  // The talk has words starting at 1600 ms and 2200 ms; the bound lies between them, so a punch-in
  // placed on the earlier word fails.
  EXPECT_GE(at[0].get<double>(), 1800) << "no word before 2 s";

  const EditDocument saved = savedEdit(project);
  int cameras = 0;
  // The answer is only a claim, so the saved edit is walked as well: a punch-in is a camera
  // segment that starts with a hard cut and is followed by another segment that does too.
  for (std::size_t i = 0; i < saved.timeline.segments.size(); ++i) {
    const auto& s = saved.timeline.segments[i];
    if (s.layout != SegmentLayout::camera) continue;
    ++cameras;
    EXPECT_TRUE(s.hardCut);
    // Checked before i + 1 is used as an index. It also means that a punch-in may not be the last
    // segment, as there would be nothing to cut back to.
    ASSERT_LT(i + 1, saved.timeline.segments.size());
    EXPECT_TRUE(saved.timeline.segments[i + 1].hardCut) << "the cut back is hard too";
  }
  EXPECT_EQ(cameras, result.structured->at("added").get<int>());
  // Punch-ins split the single segment and change layouts; the pieces must still add up to the
  // full 60 s.
  EXPECT_EQ(saved.timeline.durationMs(), 60000) << "nothing cut away";
}

TEST_F(PlanningToolsTest, PunchInsRefuseWithoutACameraOrTranscriptAndLeaveShortEditsAlone) {
  const fs::path noCamera = take("Screen only", {Track::screen, Track::microphone}, 60);
  EXPECT_EQ(call("punch_ins", {{"project", noCamera.string()}}).text, "This recording has no camera to punch in on.")
      << "the camera is asked for before the transcript";

  const fs::path untranscribed = take("Fresh", {Track::screen, Track::camera, Track::microphone}, 60);
  // The camera track is still there, so the missing transcript is the one reason left for a
  // refusal.
  fs::remove(untranscribed / "transcript.json");
  EXPECT_EQ(call("punch_ins", {{"project", untranscribed.string()}}).text,
            "No transcript yet; try again once it's transcribed.");

  // 14 s is just under the 15 s minimum. The call succeeds with nothing added, and a per_minute
  // given as text does not turn it into an error.
  const fs::path brief = take("Brief", {Track::screen, Track::camera, Track::microphone}, 14);
  const EditDocument before = savedEdit(brief);
  const ToolResult none = call("punch_ins", {{"project", brief.string()}, {"per_minute", "lots"}});
  ASSERT_TRUE(none.ok) << none.text;
  // Comparing the whole object also proves that no other key, such as at_ms, is present when
  // nothing was added.
  EXPECT_EQ(*none.structured, (Json{{"added", 0}, {"note", "No good moments found (or the video is under 15 s)."}}));
  EXPECT_EQ(savedEdit(brief).timeline, before.timeline);
}

TEST_F(PlanningToolsTest, MakeShortsRefusesWithoutAMomentBeforeItLooksAtThePreset) {
  const fs::path project = demo();
  const std::string noMoment = "No run of whole sentences 15\u201360 s long in this edit to make a short from.";
  // Both the moments and the preset are unusable here, so the text of the answer shows which check
  // comes first.
  EXPECT_EQ(call("make_shorts", {{"project", project.string()}, {"preset", "huge"}}).text, noMoment);
  EXPECT_EQ(
      call("make_shorts", {{"project", project.string()}, {"moments", Json::array({{{"from_seconds", 3}}})}}).text,
      noMoment)
      << "a moment without its end is no moment";

  // A 40 s talk does hold a run of whole sentences of 15 s or more, so the call gets past the
  // moment check and reaches the preset.
  const fs::path talkProject = take("Talk", {Track::screen, Track::microphone}, 40);
  // The spaces around the name are gone from the message, so the tool trims the preset before it
  // looks it up.
  EXPECT_EQ(call("make_shorts", {{"project", talkProject.string()}, {"preset", " fit8 "}}).text,
            "Unknown preset fit8. Use universal1080, youtube4K, small1080, tiny720 or proRes.");
  EXPECT_FALSE(fs::exists(exportsFolder(host))) << "nothing is written for a refused call";
}

TEST_F(PlanningToolsTest, MakeShortsExportsEachGivenMomentTallAndLeavesTheEditAlone) {
  const fs::path project = take("Talk", {Track::screen, Track::microphone}, 20, true);
  const EditDocument before = savedEdit(project);
  // The first moment lies wholly past the 20 s end and the second inside it. Giving the unusable
  // one first shows that it is skipped without failing the call and without freeing its number.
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
  // The one file made is number 2, because number 1 belongs to the moment that held nothing. A
  // caller can so match files to the moments it passed.
  EXPECT_EQ(fs::path(made.at("file").get<std::string>()).filename(), "Talk \u2013 Short 2.mp4")
      << "numbered by the moment's place";
  EXPECT_EQ(made.at("fromSeconds"), 2.0);
  EXPECT_EQ(made.at("toSeconds"), 6.5);
  // 6.5 - 2.0 = 4.5: a given moment is cut at its own ends and is not stretched to the 15 s that
  // picked moments need.
  EXPECT_EQ(made.at("durationSeconds"), 4.5);
  EXPECT_TRUE(made.at("check").contains("ok"));
  // The shape is read from the exported file itself. The source is 160 by 90, so a height above
  // the width can only come from the portrait crop.
  const Json streams = testing::ffprobe(made.at("file").get<std::string>(), {"-show_entries", "stream=width,height"});
  const Json& video = streams.at("streams")[0];
  EXPECT_GT(video.at("height").get<int>(), video.at("width").get<int>()) << streams.dump();
  EXPECT_EQ(savedEdit(project).timeline, before.timeline);
}

TEST(MakeShortsArguments, CountIsAWholeNumberHeldToOneToTen) {
  struct Case {
    Json count;
    // Numbers are cut to whole ones and held to 1 to 10: 2.9 gives 2, -4 gives 1 and 25 gives 10.
    // Whatever is not a JSON number, including true and the text "5", gives the default of 3.
    int shorts;
  } cases[] = {{0, 1}, {-4, 1}, {25, 10}, {2.9, 2}, {7, 7}, {"5", 3}, {true, 3}, {nullptr, 3}, {Json::array(), 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count.dump());
    EXPECT_EQ(shortsCount({{"count", c.count}}), c.shorts);
  }
  EXPECT_EQ(shortsCount(Json::object()), 3);
}

TEST(MakeShortsArguments, GivenMomentsAreWholeObjectsInRecordingTime) {
  using Moment = ShortMaker::Moment;
  struct Case {
    const char* name;
    Json moments;
    std::vector<Moment> taken;
    // True as soon as the list holds one object, even if no moment in it is usable. The tool
    // relies on this difference: offered but unusable moments keep the decision model from being
    // asked.
    bool offered;
  } cases[] = {
      {"one good, one empty",
       Json::array({{{"from_seconds", 30}, {"to_seconds", 70}}, {{"from_seconds", 90}, {"to_seconds", 90}}}),
       {{30000, 70000, "", 1.0}},
       true},
      {"fractions kept",
       Json::array({{{"from_seconds", 12.345}, {"to_seconds", 47.891}}}),
       {{12345, 47891, "", 1.0}},
       true},
      {"backwards, missing and text ends",
       Json::array({{{"from_seconds", 9}, {"to_seconds", 3}},
                    {{"from_seconds", 3}},
                    {{"from_seconds", "3"}, {"to_seconds", 20}}}),
       {},
       true},
      {"no objects in it", Json::array({1, "a"}), {}, false},
      {"empty list", Json::array(), {}, false},
      {"a text", "30-70", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const GivenShortMoments given = givenShortMoments({{"moments", c.moments}});
    ASSERT_EQ(given.moments.size(), c.taken.size());
    for (std::size_t i = 0; i < c.taken.size(); ++i) {
      // Seconds become milliseconds by floating-point arithmetic, so a value such as 12.345 is
      // compared with a small tolerance instead of exactly.
      EXPECT_NEAR(given.moments[i].fromMs, c.taken[i].fromMs, 1e-6);
      EXPECT_NEAR(given.moments[i].toMs, c.taken[i].toMs, 1e-6);
      // Given moments carry no words and a fixed score of 1.0, as the caller has chosen them and
      // nothing is left to rank.
      EXPECT_EQ(given.moments[i].text, "");
      EXPECT_EQ(given.moments[i].score, 1.0);
    }
    EXPECT_EQ(given.offered, c.offered);
  }
  // Twelve moments are twelve, whatever count says.
  Json twelve = Json::array();
  // The moments run from 0 to 15 s, 20 to 35 s and so on up to 220 to 235 s. All are valid, so a
  // size below twelve could only mean that count had cut the list.
  for (int i = 0; i < 12; ++i) twelve.push_back({{"from_seconds", i * 20}, {"to_seconds", i * 20 + 15}});
  EXPECT_EQ(givenShortMoments({{"count", 2}, {"moments", twelve}}).moments.size(), 12u);
}

TEST(MakeShortsArguments, TheCameraFillsTheFrameOnlyWithACameraTrackAndAsTheLayoutSays) {
  // The camera track and the list of cameras are set independently, so the table can pair a list
  // of two cameras with no track, or a track with no list at all.
  const auto manifestWith = [](bool cameraTrack, int cameras) {
    Manifest m;
    if (cameraTrack) m.tracks = {Track::screen, Track::camera};
    if (cameras > 0) {
      m.cameras = std::vector<Manifest::CameraInfo>(std::size_t(cameras));
      for (int i = 0; i < cameras; ++i) (*m.cameras)[std::size_t(i)].file = "camera-" + std::to_string(i) + ".mov";
    }
    return m;
  };
  // "camera" needs just the track, even with no cameras listed. "auto" needs the track and at
  // least two cameras. Other layouts, and "Camera" with a capital, leave the frame unfilled.
  struct Case {
    const char* layout;
    bool cameraTrack;
    int cameras;
    bool full;
  } cases[] = {
      {"camera", false, 2, false}, {"camera", true, 0, true}, {"auto", true, 1, false},   {"auto", true, 2, true},
      {"auto", false, 3, false},   {"keep", true, 2, false},  {"Camera", true, 2, false}, {"wide", true, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + (c.cameraTrack ? " with a camera track, " : " without, ") +
                 std::to_string(c.cameras) + " cameras");
    EXPECT_EQ(shortsCameraFull(c.layout, manifestWith(c.cameraTrack, c.cameras)), c.full);
  }
}

TEST(MakeShortsArguments, PresetsAreTheFiveByTheirExactNames) {
  // The id must come back equal to the name, so that a preset found by name is known to be the
  // right one and not merely some preset.
  for (const char* name : {"universal1080", "youtube4K", "small1080", "tiny720", "proRes"}) {
    const auto preset = shortsPreset(name);
    ASSERT_TRUE(preset) << name;
    EXPECT_EQ(preset->id(), name);
  }
  // The lookup itself neither trims nor ignores case: the trailing space in the last name is
  // enough to miss, though the tool trims its argument beforehand.
  for (const char* name : {"Universal1080", "youtube4k", "fit25", "", "universal1080 "})
    EXPECT_FALSE(shortsPreset(name)) << name;
}

TEST_F(PlanningToolsTest, MakeShortsNamesThePortraitAngleAndRefusesAPresetByItsCase) {
  const fs::path project = take("Phone talk", {Track::screen, Track::camera, Track::microphone}, 40);
  // Two angles, of which only the second is taller than wide (1080 by 1920). The wide one is the
  // main camera, so an answer naming camera-2.mov shows that the shape decided.
  Manifest::CameraInfo wide;
  wide.file = "camera.mov";
  wide.size = {1920, 1080};
  wide.isMain = true;
  Manifest::CameraInfo phone;
  phone.file = "camera-2.mov";
  phone.size = {1080, 1920};
  manifest.cameras = std::vector<Manifest::CameraInfo>{wide, phone};
  // The edit keeps only its first ten seconds: a moment after them holds nothing.
  testing::writeProject(project, manifest, testing::plainEdit(manifest, {testing::seg("s1", 0, 10000)}));
  const Json late = Json::array({{{"from_seconds", 20}, {"to_seconds", 35}}});

  // The moment holds nothing in this edit, yet the preset is what gets refused: its name is
  // checked before the moments are laid over the edit.
  const ToolResult bad =
      call("make_shorts", {{"project", project.string()}, {"moments", late}, {"preset", "Universal1080"}});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.text, "Unknown preset Universal1080. Use universal1080, youtube4K, small1080, tiny720 or proRes.");

  const ToolResult result = call("make_shorts", {{"project", project.string()}, {"moments", late}});
  ASSERT_TRUE(result.ok) << result.text;
  EXPECT_EQ(*result.structured,
            (Json{{"shorts", Json::array()}, {"picked_by", "given"}, {"camera", "portrait camera-2.mov"}}))
      << "every moment cut away is a success without shorts";
  // The folder may or may not have been made, so both outcomes pass as long as no file is in it.
  // The existence test must come first, because is_empty throws on a missing path.
  EXPECT_FALSE(fs::exists(exportsFolder(host)) && !fs::is_empty(exportsFolder(host))) << "nothing written";
}

TEST_F(PlanningToolsTest, MakeShortsNumbersFilesByTheMomentsPlaceAndTakesAFreeName) {
  const fs::path project = take("Talk", {Track::screen, Track::microphone}, 12, true);
  // The edit cuts 4 s to 8 s away.
  testing::writeProject(project, manifest,
                        testing::plainEdit(manifest, {testing::seg("s1", 0, 4000), testing::seg("s2", 8000, 12000)}));
  fs::create_directories(exportsFolder(host));
  // The stream is a temporary, so it is flushed and closed at the end of this statement, and the
  // file is complete before the tool runs.
  std::ofstream(exportsFolder(host) / "Talk \u2013 Short 3.mp4") << "an earlier short";
  // The moments fall before, inside and after the cut. The middle one, 4.5 to 7.5 s, lies wholly
  // in the missing 4 to 8 s, so shorts 1 and 3 are expected and 2 is left out.
  const ToolResult result =
      call("make_shorts", {{"project", project.string()},
                           {"moments", Json::array({{{"from_seconds", 1}, {"to_seconds", 2.5}},
                                                    {{"from_seconds", 4.5}, {"to_seconds", 7.5}},
                                                    {{"from_seconds", 9}, {"to_seconds", 10.5}}})}});
  ASSERT_TRUE(result.ok) << result.text;
  const Json& shorts = result.structured->at("shorts");
  ASSERT_EQ(shorts.size(), 2u) << "the moment in the cut-away stretch makes nothing";
  EXPECT_EQ(fs::path(shorts[0].at("file").get<std::string>()), exportsFolder(host) / "Talk \u2013 Short 1.mp4");
  const fs::path third(shorts[1].at("file").get<std::string>());
  EXPECT_EQ(third.parent_path(), exportsFolder(host));
  EXPECT_NE(third.filename(), "Talk \u2013 Short 3.mp4") << "the file there stays";
  // Only the start of the name is fixed; how the tool makes it unique is left open.
  EXPECT_TRUE(third.filename().string().starts_with("Talk \u2013 Short 3")) << third;
  EXPECT_EQ(readFile(exportsFolder(host) / "Talk \u2013 Short 3.mp4"), "an earlier short");
  // The answer speaks in recording time. In the edit, with 4 s cut away before it, this moment
  // starts at 5 s.
  EXPECT_EQ(shorts[1].at("fromSeconds"), 9.0);
  EXPECT_EQ(shorts[1].at("durationSeconds"), 1.5);
  for (const auto& made : shorts) {
    const Json probe =
        testing::ffprobe(made.at("file").get<std::string>(), {"-show_entries", "stream=codec_type,width,height"});
    EXPECT_GT(probe.at("streams")[0].at("height").get<int>(), probe.at("streams")[0].at("width").get<int>());
  }
}

TEST_F(PlanningToolsTest, MakeShortsMeasuresFacesOnlyOverTheMomentInEachAngleItShows) {
  // The manifest names the tracks but take() makes only the screen and microphone files, so the
  // two camera files are made separately below.
  const fs::path project = take("Two angles", {Track::screen, Track::camera, Track::microphone}, 16, true);
  for (const char* file : {"camera.mov", "phone.mov"})
    testing::makeMovie(project / file, testing::quartersSource(160, 90), 16 * 30);
  EditDocument edit = testing::plainEdit(manifest, {testing::seg("s1", 0, 16000)});
  edit.multicam = Multicam{};
  // The picture changes to the phone at 11.5 s, inside the moment from 10 to 13 s, so the short
  // shows both angles and both need measuring.
  edit.multicam->switches = {{0, "camera.mov", std::nullopt, std::nullopt},
                             {11500, "phone.mov", std::nullopt, std::nullopt}};
  edit.multicam->offsets = std::map<std::string, double>{{"phone.mov", 1200}};
  testing::writeProject(project, manifest, edit);

  const ToolResult result =
      call("make_shorts",
           {{"project", project.string()}, {"moments", Json::array({{{"from_seconds", 10}, {"to_seconds", 13}}})}});
  ASSERT_TRUE(result.ok) << result.text;
  ASSERT_EQ(result.structured->at("shorts").size(), 1u);
  // Every 250 ms step of each range is measured (a face or an empty mark), none outside it.
  const auto measured = [&](const std::string& file) {
    const FaceTrack track = storedFaceTrack(file, project);
    std::vector<double> times = track.empty.value_or(std::vector<double>{});
    for (const auto& p : track.points) times.push_back(p.ms);
    std::sort(times.begin(), times.end());
    return times;
  };
  const std::vector<double> main = measured("camera.mov");
  // Stops the test on an empty list, on which front() and back() would be undefined.
  ASSERT_FALSE(main.empty()) << "the main angle is measured";
  EXPECT_EQ(main.front(), 10000);
  EXPECT_EQ(main.back(), 13000);
  const std::vector<double> phone = measured("phone.mov");
  ASSERT_FALSE(phone.empty()) << "the phone angle is measured";
  // The phone's range is the moment shifted by its 1200 ms offset: 10000 becomes 11200, which
  // falls to the 250 ms step at 11000, and 13000 becomes 14200, which falls to 14000.
  EXPECT_EQ(phone.front(), 11000) << "from the step at or before 11.2 s, its offset added";
  EXPECT_EQ(phone.back(), 14000);

  // A take without a camera track measures nothing.
  const fs::path screenOnly = take("Screen talk", {Track::screen, Track::microphone}, 16, true);
  // The camera file exists and the edit switches to it, so only the missing camera track in the
  // manifest can be the reason that no faces folder appears.
  testing::makeMovie(screenOnly / "camera.mov", testing::quartersSource(160, 90), 16 * 30);
  EditDocument plain = testing::plainEdit(manifest, {testing::seg("s1", 0, 16000)});
  plain.multicam = edit.multicam;
  testing::writeProject(screenOnly, manifest, plain);
  ASSERT_TRUE(call("make_shorts", {{"project", screenOnly.string()},
                                   {"moments", Json::array({{{"from_seconds", 10}, {"to_seconds", 13}}})}})
                  .ok);
  EXPECT_FALSE(fs::exists(screenOnly / "faces"));
}

TEST_F(PlanningToolsTest, CondenseSavesAVersionOrAppliesAndReadsOnlyNumbersAndSwitches) {
  const fs::path project = take("Long talk", {Track::screen, Track::microphone}, 300);
  const EditDocument before = savedEdit(project);
  // Cleanup given as the number 0 switches it off just as false does, so what is lost here comes
  // from dropping passages.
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
  // Every passage is listed once, as kept or dropped. This sum holds only while neither list
  // passes its limit of forty entries.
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
  // The 5-minute talk is shorter than the default target of 20 minutes, so nothing is dropped. Had
  // "1" been read as a number, passages would be missing.
  EXPECT_EQ(applied.structured->at("passagesKept"), applied.structured->at("passages"));
  EXPECT_EQ(EditVersion::list(project).size(), 1u);

  // A real number, but far outside any usable length: it is refused, where a value of the wrong
  // type merely falls back to the default.
  const ToolResult huge = call("condense", {{"project", project.string()}, {"target_minutes", 1e300}});
  EXPECT_FALSE(huge.ok);
  EXPECT_EQ(huge.text, "Pass target_minutes as a number of minutes.");
}

TEST_F(PlanningToolsTest, CondenseNamesTheVersionByTheTargetInWholeMinutes) {
  const fs::path project = take("Long talk", {Track::screen, Track::microphone}, 300);
  // A target below a minute is a minute; halves round away from zero; a target that
  // is not a number is the default 20 minutes.
  const std::pair<Json, std::string> cases[] = {{0.4, "Condensed \u00b7 1 min"},      {12.5, "Condensed \u00b7 13 min"},
                                                {"15", "Condensed \u00b7 20 min"},    {true, "Condensed \u00b7 20 min"},
                                                {nullptr, "Condensed \u00b7 20 min"}, {-3, "Condensed \u00b7 1 min"}};
  for (const auto& [target, name] : cases) {
    Json arguments = {{"project", project.string()}, {"judge", false}};
    // A null in the table stands for leaving the argument out.
    if (!target.is_null()) arguments["target_minutes"] = target;
    const ToolResult result = call("condense", arguments);
    ASSERT_TRUE(result.ok) << target << ": " << result.text;
    EXPECT_EQ(result.structured->at("version"), name) << target;
  }
}

TEST_F(PlanningToolsTest, CondenseCleansUpAsTheOneClickCleanUpDoesUnlessCleanupReadsFalse) {
  // Five minutes of talk with a 2 s pause after every sentence of eight words: the
  // clean-up takes the pauses out; with a target of 20 minutes every passage stays,
  // so what the version loses is the clean-up.
  const fs::path project = take("Paused talk", {Track::screen, Track::microphone}, 300);
  Transcript paused;
  paused.locale = "en-US";
  const char* lines[] = {"we", "moved", "the", "whole", "build", "over", "in", "2024."};
  for (double at = 400; at + 450 < 300000; at += 600) {
    // Taken before the word is added, so it is that word's index, and i % 8 == 7 marks the last
    // word of a sentence.
    const int i = static_cast<int>(paused.words.size());
    paused.words.push_back(testing::word(lines[i % 8], at, at + 450));
    // Comes on top of the loop's 600 ms. The first sentence's last word runs from 4600 to 5050 ms
    // and the next word starts at 7200, a silence of 2150 ms.
    if (i % 8 == 7) at += 2000;
  }
  paused.save(project);
  const EditDocument before = savedEdit(project);

  struct Case {
    Json cleanup;
    bool cleaned;
  };
  // Null leaves the argument out. Only a real false or the number 0 switches the clean-up off; the
  // text "false" counts as absent, and the default is on.
  for (const auto& c :
       {Case{nullptr, true}, Case{true, true}, Case{"false", true}, Case{false, false}, Case{0, false}}) {
    SCOPED_TRACE(c.cleanup.dump());
    Json arguments = {{"project", project.string()}, {"judge", false}};
    if (!c.cleanup.is_null()) arguments["cleanup"] = c.cleanup;
    const ToolResult result = call("condense", arguments);
    ASSERT_TRUE(result.ok) << result.text;
    const Json& answer = *result.structured;
    EXPECT_EQ(answer.at("minutesBefore"), 5.0);
    // With every passage kept, the only thing that can shorten the version is the clean-up, which
    // makes minutesAfter a direct measure of it.
    EXPECT_EQ(answer.at("passagesKept"), answer.at("passages"));
    const double after = answer.at("minutesAfter");
    if (c.cleaned)
      EXPECT_LT(after, 4.6) << "about a minute of pauses goes";
    else
      EXPECT_GE(after, 4.9) << "only the ends go";
    EXPECT_EQ(savedEdit(project), before) << "the clean-up is never stored on its own";
  }
}

TEST_F(PlanningToolsTest, CondenseListsAtMostFortyOfEachAndReportsLockedPassagesAsKept) {
  // 120 passages of 20.4 s, each followed by a 2 s pause, in a 45-minute take whose
  // stretch from 100 s to 130 s is locked.
  const fs::path project = take("Stream", {Track::screen, Track::microphone}, 2700);
  Transcript stream;
  stream.locale = "en-US";
  for (int p = 0; p < 120; ++p)
    for (int i = 0; i < 34; ++i) {
      // Passage p starts at 400 + p * 22400 ms, so passage 4 starts at 90000 and passage 5 at
      // 112400. The last one ends at 2686250, inside the 2700 s take.
      const double at = 400 + p * 22400.0 + i * 600;
      // The 34th word would otherwise end its passage in mid-sentence, since 34 is not a multiple
      // of eight.
      const bool last = i % 8 == 7 || i == 33;
      stream.words.push_back(
          testing::word("topic" + std::to_string(p) + "word" + std::to_string(i) + (last ? "." : ""), at, at + 450));
    }
  stream.save(project);
  // The three segments join without a gap, so the edit still holds the whole recording and the
  // lock is all that sets the middle one apart.
  EditDocument edit = testing::plainEdit(manifest, {testing::seg("s1", 0, 100000), testing::seg("s2", 100000, 130000),
                                                    testing::seg("s3", 130000, 2700000)});
  edit.timeline.segments[1].locked = true;
  testing::writeProject(project, manifest, edit);

  const ToolResult result =
      call("condense", {{"project", project.string()}, {"target_minutes", 25}, {"judge", false}, {"cleanup", false}});
  ASSERT_TRUE(result.ok) << result.text;
  const Json& answer = *result.structured;
  EXPECT_EQ(answer.at("passages"), 120);
  const int kept = answer.at("passagesKept");
  // The two bounds make the limit checks below meaningful: more than 40 kept and, of 120, more
  // than 40 dropped, so both lists have to be shortened.
  EXPECT_GT(kept, 40);
  EXPECT_LT(kept, 80);
  EXPECT_EQ(answer.at("kept").size(), 40U);
  EXPECT_EQ(answer.at("dropped").size(), 40U);
  EXPECT_EQ(answer.at("topics"), 6) << "one a little under every 8 minutes";

  // Passages 4 and 5 (90.0–110.3 s and 112.4–132.7 s) overlap the locked stretch.
  std::vector<double> locked;
  for (const auto& passage : answer.at("kept"))
    if (passage.value("locked", false)) locked.push_back(passage.at("fromSeconds"));
  // Overlap is enough to count as locked: passage 4 begins before the stretch and passage 5 ends
  // after it, and both are reported with their full start times.
  EXPECT_EQ(locked, (std::vector<double>{90.0, 112.4}));
  for (const auto& passage : answer.at("dropped")) EXPECT_FALSE(passage.contains("locked"));
  double previous = -1;
  for (const auto& passage : answer.at("kept")) {
    EXPECT_GT(passage.at("fromSeconds").get<double>(), previous) << "in recording order";
    previous = passage.at("fromSeconds");
  }
}

TEST_F(PlanningToolsTest, CondenseRefusesAnEditWithoutSpeechInOneSentence) {
  const fs::path project = take("Long talk", {Track::screen, Track::microphone}, 300);
  // The talk starts at 0.4 s; an edit of the first 0.3 s holds none of it.
  testing::writeProject(project, manifest, testing::plainEdit(manifest, {testing::seg("s1", 0, 300)}));
  const EditDocument before = savedEdit(project);
  // Apply is set so that a tool that failed late could have touched the edit; afterwards neither
  // the edit nor the list of versions may have changed.
  const ToolResult result = call("condense", {{"project", project.string()}, {"judge", false}, {"apply", true}});
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.text, "No speech left in this edit to condense.");
  EXPECT_EQ(savedEdit(project), before);
  EXPECT_TRUE(EditVersion::list(project).empty());
}

// The condense tool asking a scripted decision service.
class CondenseJudgedTest : public PlanningToolsTest {
 protected:
  // Before the decision service is made, which would make an application without windows.
  static void SetUpTestSuite() { testing::ensureOffscreenApplication(); }
  // The base setup must run first; after it the registry is given the address of the scripted
  // service, so that call() reaches that service.
  void SetUp() override {
    PlanningToolsTest::SetUp();
    registryWithDecisionService(service.address());
  }

  // Built with each test's fixture object, after SetUpTestSuite and before SetUp, so its address
  // exists when SetUp hands it over and its list of requests starts empty.
  testing::FakeDecisionService service;
};

TEST_F(CondenseJudgedTest, TheDecisionModelIsAskedOnlyWhenJudgingAndItsRatingsNameTheJudge) {
  const fs::path project = take("Long talk", {Track::screen, Track::microphone}, 300);
  // Gives every passage the same score, so the test depends on whether the model was asked and not
  // on what it prefers.
  service.script(testing::FakeDecisionService::answering([](const std::string&, const nlohmann::json&) {
    return nlohmann::json{{"type", "score"}, {"score", 2}};
  }));

  const ToolResult rules = call("condense", {{"project", project.string()}, {"target_minutes", 2}, {"judge", false}});
  ASSERT_TRUE(rules.ok) << rules.text;
  EXPECT_EQ(rules.structured->at("judgedBy"), "rules");
  EXPECT_TRUE(service.requests().empty()) << "judge false never asks";

  // "false" as text counts as absent: the model is asked.
  const ToolResult judged =
      call("condense", {{"project", project.string()}, {"target_minutes", 2}, {"judge", "false"}});
  ASSERT_TRUE(judged.ok) << judged.text;
  EXPECT_EQ(judged.structured->at("judgedBy"), "rules + decision model");
  EXPECT_FALSE(service.requests().empty());
}

TEST_F(CondenseJudgedTest, AFailingDecisionModelLeavesTheRulesToDecide) {
  const fs::path project = take("Long talk", {Track::screen, Track::microphone}, 300);
  // Every request is answered with status 500. The tool must treat this as having no ratings: the
  // call still succeeds, saves its version and names only the rules as judge.
  service.script([](const testing::DecisionRequest&, int) { return testing::DecisionReply{500, {}, "{}", {}}; });
  const ToolResult result = call("condense", {{"project", project.string()}, {"target_minutes", 2}});
  ASSERT_TRUE(result.ok) << result.text;
  EXPECT_EQ(result.structured->at("judgedBy"), "rules");
  EXPECT_TRUE(result.structured->contains("version"));
}

TEST_F(CondenseJudgedTest, ApplyRefusesWhenTheEditChangedWhileTheModelWasRating) {
  const fs::path project = take("Long talk", {Track::screen, Track::microphone}, 300);
  // While the model rates the passages, the person trims the edit.
  const EditDocument trimmed = testing::plainEdit(manifest, {testing::seg("s1", 0, 250000)});
  // A copy for the script to capture by value, next to the project path and the trimmed edit.
  const Manifest m = manifest;
  service.script([project, trimmed, m,
                  answer = testing::FakeDecisionService::answering([](const std::string&, const nlohmann::json&) {
                    return nlohmann::json{{"type", "score"}, {"score", 2}};
                  })](const testing::DecisionRequest& request, int index) {
    // The first request arrives after condense has read the 300 s edit and before it stores its
    // result, which is the gap in which a change by the person must be noticed. Writing once is
    // enough.
    if (index == 0) testing::writeProject(project, m, trimmed);
    return answer(request, index);
  });
  const ToolResult result = call("condense", {{"project", project.string()}, {"target_minutes", 2}, {"apply", true}});
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.text,
            "The project's edit changed while it was being condensed, so it was left as it is; run condense again.");
  EXPECT_EQ(savedEdit(project), trimmed) << "the person's trim stays";

  // Unchanged meanwhile, apply goes through.
  const ToolResult again = call("condense", {{"project", project.string()}, {"target_minutes", 2}, {"apply", true}});
  ASSERT_TRUE(again.ok) << again.text;
  EXPECT_EQ(again.structured->at("applied"), true);
  // The second run starts from the trimmed edit, which stays the same while it is rated, so its
  // result may replace it.
  EXPECT_NE(savedEdit(project), trimmed);
}

TEST_F(CondenseJudgedTest, ShortsComeFromTheDecisionModelUnlessTheCallerOfferedMoments) {
  const fs::path project = take("Talk", {Track::screen, Track::microphone}, 40, true);
  service.script(testing::FakeDecisionService::answering([](const std::string&, const nlohmann::json&) {
    return nlohmann::json{{"type", "score"}, {"score", 2}};
  }));
  // Count is cut down, not rounded: 1.9 asks for one short, where rounding would ask for two.
  const ToolResult judged = call("make_shorts", {{"project", project.string()}, {"count", 1.9}});
  ASSERT_TRUE(judged.ok) << judged.text;
  EXPECT_EQ(judged.structured->at("picked_by"), "decision model");
  ASSERT_EQ(judged.structured->at("shorts").size(), 1U) << "count 1.9 is one short";
  const double seconds = judged.structured->at("shorts")[0].at("durationSeconds");
  EXPECT_GE(seconds, 15);
  EXPECT_LE(seconds, 60);
  // Remembered so that the second call can be shown to add no request; the list keeps growing over
  // the whole test.
  const std::size_t asked = service.requests().size();
  ASSERT_GT(asked, 0U);

  // Moments offered but none usable: pace and length decide, the model is not asked.
  const ToolResult offered =
      call("make_shorts", {{"project", project.string()},
                           {"count", 1},
                           {"moments", Json::array({{{"from_seconds", 9}, {"to_seconds", 9}}})}});
  ASSERT_TRUE(offered.ok) << offered.text;
  EXPECT_EQ(offered.structured->at("picked_by"), "pace and length");
  EXPECT_EQ(service.requests().size(), asked);
}

TEST_F(CondenseJudgedTest, AFailingDecisionModelLeavesShortsToPaceAndLength) {
  const fs::path project = take("Talk", {Track::screen, Track::microphone}, 40, true);
  service.script([](const testing::DecisionRequest&, int) { return testing::DecisionReply{500, {}, "{}", {}}; });
  // A failed rating costs neither the call nor the short; picked_by tells the caller which method
  // chose it.
  const ToolResult result = call("make_shorts", {{"project", project.string()}, {"count", 1}});
  ASSERT_TRUE(result.ok) << result.text;
  EXPECT_EQ(result.structured->at("picked_by"), "pace and length");
  EXPECT_EQ(result.structured->at("shorts").size(), 1U);
}

}  // namespace
}  // namespace brevanto
