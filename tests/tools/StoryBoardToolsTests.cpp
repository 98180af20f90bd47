// story_board and story_assemble through the registry's dispatch, on copies of the
// example project with footage indexes of the tests' own: the beats and the contact
// sheet, the candidates per beat, the library's recordings and drone clips (their
// moves from a kept analysis and the telemetry inside the project), and the cut
// with the picks of other recordings placed over it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "model/analysis/FootageIndex.h"
#include "model/edit/EditDocument.h"
#include "model/project/Manifest.h"
#include "recorded/DroneFootage.h"
#include "recorded/FootageIndexBuild.h"
#include "storyboard/StoryBoardModel.h"
#include "tools/StoryBoardTools.h"
#include "tools/ToolsFixture.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ToolsTest;
using Frame = FootageIndex::Frame;

// Screen frames a second apart whose texts share only "Dashboard": each its own scene.
std::vector<Frame> dashboardFrames(int count) {
  // The frames are one second apart, from 0 ms, so the title "Dashboard q0" belongs to the
  // earliest one.
  std::vector<Frame> frames;
  for (int i = 0; i < count; ++i)
    frames.push_back(Frame{1000.0 * i, "screen", {}, {"Dashboard q" + std::to_string(i)}, std::nullopt});
  return frames;
}

// Puts an index into the project folder under the name the tools look for. Leaving the version out
// gives a current index, which is read as it stands. An older number gives one that has to be
// built again.
void writeIndex(const fs::path& project, std::vector<Frame> frames, int version = FootageIndex::kVersion) {
  FootageIndex index;
  index.version = version;
  index.frames = std::move(frames);
  writeFileAtomically(project / FootageIndex::kFileName, index.toJson().dump());
}

// Common ground for both tools: projects with known indexes, a host whose library listing the test
// fills itself, and one way to ask for a board. StoryAssemble builds on it too.
class StoryBoardTools : public ToolsTest {
 protected:
  void TearDown() override {
    // The builder belongs to a shared object that outlives the test, and a test may set one that
    // captures its own locals by reference. It is emptied here so that no later test calls into a
    // counter that is gone.
    FootageIndexBuilds::shared().setBuilder({});
    ToolsTest::TearDown();
  }

  // A copy of the example project in the library with one scene of its own, listed
  // as made `minutesAgo` before now.
  fs::path listedProject(const std::string& name, int minutesAgo) {
    // Age is set by `createdAt` alone. Projects are appended in the order of the calls, which need
    // not be newest first, so a test that expects newest first relies on the tool's ordering and
    // not on the list's.
    const fs::path folder = demo(name + ".brevn");
    writeIndex(folder, {Frame{1000, "screen", {}, {"Slide of " + name}, std::nullopt}});
    ProjectSummary summary;
    summary.url = folder;
    summary.name = name;
    summary.createdAt = std::chrono::system_clock::now() - std::chrono::minutes(minutesAgo);
    host.listed.push_back(summary);
    return folder;
  }

  // A refusal is noted as a failure with the tool's sentence, but it does not end the test. The
  // empty object then takes the place of the missing answer.
  Json board(Json arguments, ToolCallContext context = ToolCallContext::person()) {
    const ToolResult r = call("story_board", std::move(arguments), std::move(context));
    EXPECT_TRUE(r.ok) << r.text;
    return r.structured.value_or(Json::object());
  }

  // The projects of the contact sheet's scenes, in order, each once.
  static std::vector<std::string> projectsOf(const Json& sheet) {
    // Keeps the order of first appearance, so scenes of A, A, B, A give A, B. A sorted set would
    // lose the order that the library test compares.
    std::vector<std::string> out;
    for (const Json& scene : sheet["scenes"]) {
      const std::string project = scene["project"];
      if (std::ranges::find(out, project) == out.end()) out.push_back(project);
    }
    return out;
  }
};

TEST_F(StoryBoardTools, BeatsRankTheScenesAndNoBeatsGiveTheContactSheet) {
  const fs::path project = demo();
  // 75 scenes are more than the 60 of a contact sheet and the 12 of a beat, so the counts below
  // show the limits and not a shortage of scenes.
  writeIndex(project, dashboardFrames(75));
  // A case with `sheet` set expects the contact sheet and leaves `candidates` empty. Without it
  // the answer must hold one entry in `candidates` for each beat that is not blank.
  struct Case {
    std::string name;
    Json arguments;
    std::optional<std::size_t> sheet;     // scenes of the contact sheet
    std::vector<std::size_t> candidates;  // per kept beat
  };
  const Json dashboard = Json::array({"Show the dashboard"});
  // per_beat is held to 1 through 12: 0 gives 1 and 50 gives 12. A fraction loses its decimals, so
  // 2.9 gives 2, and text such as "3" is passed over for the default 6. The 1e300 cases matter
  // because converting such a number straight to an integer is undefined in C++. Blank beats are
  // dropped, and if none remain the contact sheet is given. A beat that matches nothing keeps its
  // place with an empty list, hence {0, 6}.
  const std::vector<Case> cases{
      {"no beats", Json::object(), 60, {}},
      {"a line of spaces", {{"beats", {"   "}}}, 60, {}},
      {"blank lines dropped", {{"beats", {"Show the dashboard", "   ", ""}}}, std::nullopt, {6}},
      {"per_beat 0", {{"beats", dashboard}, {"per_beat", 0}}, std::nullopt, {1}},
      {"per_beat 50", {{"beats", dashboard}, {"per_beat", 50}}, std::nullopt, {12}},
      {"per_beat as text", {{"beats", dashboard}, {"per_beat", "3"}}, std::nullopt, {6}},
      {"per_beat a fraction", {{"beats", dashboard}, {"per_beat", 2.9}}, std::nullopt, {2}},
      {"per_beat huge", {{"beats", dashboard}, {"per_beat", 1e300}}, std::nullopt, {12}},
      {"per_beat hugely negative", {{"beats", dashboard}, {"per_beat", -1e300}}, std::nullopt, {1}},
      {"a beat matching nothing", {{"beats", {"Giraffes at dawn", "dashboard"}}}, std::nullopt, {0, 6}},
  };
  for (const Case& c : cases) {
    Json arguments = c.arguments;
    arguments["project"] = project.string();
    const Json answer = board(arguments);
    if (c.sheet) {
      ASSERT_TRUE(answer.contains("scenes")) << c.name << answer.dump();
      EXPECT_EQ(answer["scenes"].size(), *c.sheet) << c.name;
      // "why" explains a match with a beat, as the ranked answer further down shows, so a sheet
      // made without beats has none.
      EXPECT_FALSE(answer["scenes"][0].contains("why")) << c.name;
      EXPECT_EQ(answer["scenes"][0]["title"], "Dashboard q0") << c.name;
      continue;
    }
    // This has to stop the test when the counts differ, because the loop below indexes the beats
    // by the expected number.
    ASSERT_EQ(answer["beats"].size(), c.candidates.size()) << c.name << answer.dump();
    for (std::size_t i = 0; i < c.candidates.size(); ++i)
      EXPECT_EQ(answer["beats"][i]["candidates"].size(), c.candidates[i]) << c.name << " beat " << i;
  }
  // All 75 scenes hold the word "Dashboard", and the earliest is expected first. Its score is the
  // full 1.0 although "Show the" stands in none of the scene texts.
  const Json ranked = board({{"project", project.string()}, {"beats", {"Show the dashboard"}}});
  const Json& best = ranked["beats"][0];
  EXPECT_EQ(best["beat"], "Show the dashboard");
  EXPECT_EQ(best["candidates"][0]["why"], "Dashboard q0");
  EXPECT_EQ(best["candidates"][0]["score"], 1.0);
  EXPECT_EQ(best["candidates"][0]["project"], project.string());
  EXPECT_EQ(best["candidates"][0]["track"], "screen");
}

TEST_F(StoryBoardTools, SceneTimesAreTenthsAndSaidIsShort) {
  const fs::path project = demo();
  // Two frames with the same text make one scene. The expected times fit a margin of two seconds
  // on each side: 3234 - 2000 = 1234 ms gives 1.2, and 3678 + 2000 = 5678 ms gives 5.7, which is
  // rounded, as cutting off would give 5.6.
  writeIndex(project, {Frame{3234, "screen", {}, {"Pricing plans"}, std::nullopt},
                       Frame{3678, "screen", {}, {"Pricing plans"}, std::nullopt}});
  const Json sheet = board({{"project", project.string()}});
  ASSERT_EQ(sheet["scenes"].size(), 1u) << sheet.dump();
  const Json& scene = sheet["scenes"][0];
  EXPECT_EQ(scene["from_s"], 1.2);
  EXPECT_EQ(scene["to_s"], 5.7);
  EXPECT_EQ(scene["title"], "Pricing plans");
  EXPECT_FALSE(scene["said"].get<std::string>().empty()) << "the example's words inside the span";
  // `size()` counts bytes, so the limit of 160 is on the encoded text; letters outside ASCII take
  // more than one each.
  EXPECT_LE(scene["said"].get<std::string>().size(), 160u);
  EXPECT_FALSE(scene.contains("drone_move"));
}

TEST_F(StoryBoardTools, IndexesAreReusedByVersionAndBuiltOnceWhenOutdated) {
  int built = 0;
  // Replaces the real reading of footage with one that counts its calls. Its title differs from
  // those written below, so each answer shows whether it came from the kept index or from a build.
  FootageIndexBuilds::shared().setBuilder([&](const ProjectBundle&, std::stop_token) {
    ++built;
    FootageIndex index;
    index.frames = {Frame{2000, "screen", {}, {"Freshly read"}, std::nullopt}};
    return index;
  });
  const fs::path current = demo("Current.brevn");
  writeIndex(current, {Frame{2000, "screen", {}, {"Kept slide"}, std::nullopt}});
  const fs::path old = demo("Old.brevn");
  // The last argument is the index version. The title "Old slide" must not turn up in the answer,
  // since an outdated index is replaced and not served.
  writeIndex(old, {Frame{2000, "screen", {}, {"Old slide"}, std::nullopt}}, 1);
  const fs::path none = demo("Unindexed.brevn");

  EXPECT_EQ(board({{"project", current.string()}})["scenes"][0]["title"], "Kept slide");
  EXPECT_EQ(built, 0) << "a current index is used as it is";
  EXPECT_EQ(board({{"project", old.string()}})["scenes"][0]["title"], "Freshly read");
  EXPECT_EQ(built, 1) << "version 1 is built again";
  EXPECT_EQ(board({{"project", none.string()}})["scenes"][0]["title"], "Freshly read");
  // One build for the outdated index and one for the project without an index; the current one
  // added none.
  EXPECT_EQ(built, 2);
}

TEST_F(StoryBoardTools, TheLibraryAddsTheNewestRecordingsAndUpToTenDroneClips) {
  const fs::path self = listedProject("This", 2);
  std::vector<fs::path> newest;
  // The ages come out as 1 minute for Newer 0 and 4 to 8 minutes for Newer 1 to 5, with This at 2.
  // The asking project is therefore among the five newest without being the newest itself.
  for (int i = 0; i < 6; ++i) newest.push_back(listedProject("Newer " + std::to_string(i), i == 0 ? 1 : 3 + i));
  // Newest first: Newer 0, This, Newer 1, Newer 2, Newer 3 (the five newest), then
  // Newer 4 and 5. Twelve drone clips older than all of them, and one of the newest
  // recordings is a drone clip too.
  std::vector<fs::path> drones;
  // The drone clips are 100 to 111 minutes old, so Drone 0 to 9 are the ten newest of them, and
  // Drone 10 and 11 must be left out. The `drone.json` is what marks a project as a drone clip.
  for (int i = 0; i < 12; ++i) {
    drones.push_back(listedProject("Drone " + std::to_string(i), 100 + i));
    writeFileAtomically(drones.back() / "drone.json", R"({"place": "Lake Bled"})");
  }
  writeFileAtomically(newest[1] / "drone.json", R"({"place": "Bled castle"})");

  const Json off = board({{"project", self.string()}, {"library", "true"}});
  EXPECT_EQ(projectsOf(off), std::vector<std::string>{self.string()}) << "only a boolean or number turns it on";
  EXPECT_EQ(host.refreshes, 0);

  const Json on = board({{"project", self.string()}, {"library", true}});
  // The asking project leads although Newer 0 is younger. Newer 1 is a drone clip as well, yet it
  // appears once, among the five newest, and does not use up one of the ten drone places that
  // follow.
  std::vector<std::string> expected{self.string(), newest[0].string(), newest[1].string(), newest[2].string(),
                                    newest[3].string()};
  for (int i = 0; i < 10; ++i) expected.push_back(drones[std::size_t(i)].string());
  EXPECT_EQ(projectsOf(on), expected);
  EXPECT_EQ(host.refreshes, 1) << "the library is asked to rescan";
  for (const Json& scene : on["scenes"]) {
    if (scene["project"] == drones[0].string()) {
      EXPECT_EQ(scene["drone_move"], "static") << "no camera.mov to analyse";
      EXPECT_EQ(scene["place"], "Lake Bled");
    }
    if (scene["project"] == self.string()) {
      EXPECT_FALSE(scene.contains("drone_move"));
    }
  }

  // A remote caller's library search keeps to what it could name itself.
  const fs::path outside = dir / "Elsewhere" / "Outside.brevn";
  fs::create_directories(outside.parent_path());
  fs::copy(testing::kDemoProject, outside, fs::copy_options::recursive);
  writeIndex(outside, {Frame{1000, "screen", {}, {"Outside slide"}, std::nullopt}});
  ProjectSummary elsewhere;
  elsewhere.url = outside;
  elsewhere.name = "Outside";
  // Made now, it is the newest of all, so it is sure to be among the five newest before the rule
  // for remote callers removes it.
  elsewhere.createdAt = std::chrono::system_clock::now();
  host.listed.push_back(elsewhere);
  // The number 1 turns the library on just as `true` does.
  const Json remote = board({{"project", self.string()}, {"library", 1}}, ToolCallContext::agent("phone", true));
  const auto reached = projectsOf(remote);
  EXPECT_EQ(std::ranges::find(reached, outside.string()), reached.end());
  // The five newest are now Outside, Newer 0, This, Newer 1 and Newer 2. Without Outside four
  // remain, and with ten drone clips that makes 14. Newer 3 does not move up into the freed place.
  EXPECT_EQ(reached.size(), 14u) << "the outside project took one of the five newest; the rest are read";
  // Naming the project directly meets the same limit, but as a refusal, where the library search
  // just leaves it out.
  const ToolResult named = call("story_board", {{"project", outside.string()}}, ToolCallContext::agent("phone", true));
  EXPECT_FALSE(named.ok);
  EXPECT_EQ(named.text, ProjectText::remoteOutsideLibrary);
}

// A kept analysis for a clip file of the test's own bytes, stamped as the clip is.
void keepAnalysis(const fs::path& clip, const std::vector<DroneFrameSample>& samples) {
  // The clip has to be written first: its size and time of change are read below for the stamp,
  // and writing it again afterwards would make the stamp disagree with the file.
  writeFileAtomically(clip, "not really a movie");
  Json list = Json::array();
  for (const auto& s : samples)
    list.push_back(
        Json{{"ms", s.ms}, {"luma", s.luma}, {"change", s.change}, {"focusX", s.focusX}, {"focusY", s.focusY}});
  // `file_clock` may count from an epoch of its own, so the time is converted to the system clock
  // before it is kept as seconds since 1970.
  const double modified =
      std::chrono::duration<double>(std::chrono::file_clock::to_sys(fs::last_write_time(clip)).time_since_epoch())
          .count();
  const fs::path kept = DroneFootage::cacheFile(clip);
  fs::create_directories(kept.parent_path());
  writeFileAtomically(kept, Json{{"version", DroneFootage::kAnalysisVersion},
                                 {"file", clip.filename().string()},
                                 {"fileSize", static_cast<std::int64_t>(fs::file_size(clip))},
                                 {"modified", modified},
                                 {"samples", list}}
                                .dump());
}

// A full circle of 30 m around a point, level.
std::string circleTelemetry() {
  Json samples = Json::array();
  // 37 samples at steps of 10 degrees, so the last one closes the circle on the first.
  for (int i = 0; i <= 36; ++i) {
    const double a = i * 10 * 3.14159265358979 / 180;
    // Metres become degrees by way of the earth's radius of 6371000 m. Longitude is divided by
    // 0.69, about the cosine of 46.36 degrees, because meridians lie closer together there;
    // without it the path would be an ellipse.
    samples.push_back(Json{{"t", i * 0.25},
                           {"relativeAltitude", 40},
                           {"latitude", 46.36 + 30 * std::sin(a) / 6371000 * 180 / 3.14159265358979},
                           {"longitude", 14.09 + 30 * std::cos(a) / 6371000 * 180 / 3.14159265358979 / 0.69}});
  }
  // The summary agrees with the samples: 36 steps of 0.25 s are 9 s, and 2 x pi x 30 m is about
  // 188 m.
  return Json{{"samples", samples},
              {"summary", {{"maxAltitude", 40}, {"distance", 188}, {"seconds", 9}, {"frames", 37}}}}
      .dump();
}

TEST_F(StoryBoardTools, ADroneClipsMoveComesFromItsPicturesAndItsTelemetryInsideTheProject) {
  const fs::path clip = demo("Drone.brevn");
  writeIndex(clip, {Frame{1000, "camera", {"lake"}, {}, std::nullopt}});
  // Pictures without a horizon that keep changing: looking straight down.
  std::vector<DroneFrameSample> samples;
  for (int i = 0; i < 40; ++i) {
    DroneFrameSample s;
    s.ms = 200.0 * i;
    s.luma = 0.4;
    s.change = s.saliencyChange = 0.05;
    samples.push_back(s);
  }
  // The file is no movie, so the moves below can come only from the kept analysis and the
  // telemetry.
  keepAnalysis(clip / "camera.mov", samples);
  writeFileAtomically(clip / "flight.json", circleTelemetry());
  // Beside the project, where "../flight-outside.json" would lead.
  const fs::path outside = clip.parent_path() / "flight-outside.json";
  // The same circle as inside the project. If either outside path were followed, the answer would
  // be "orbit" and not "top-down".
  writeFileAtomically(outside, circleTelemetry());

  struct Case {
    std::string drone;
    std::string move;
  };
  // Usable telemetry decides the move over the pictures; if it is not named, not there or outside
  // the project, the pictures decide. The absolute path needs a case of its own, since appending
  // one to a folder with `operator/` yields the absolute path itself.
  const std::vector<Case> cases{
      {R"({"place": "Bled", "telemetryFile": "flight.json"})", "orbit"},
      {R"({"place": "Bled"})", "top-down"},
      {R"({"place": "Bled", "telemetryFile": "missing.json"})", "top-down"},
      {R"({"place": "Bled", "telemetryFile": "../flight-outside.json"})", "top-down"},
      {R"({"place": "Bled", "telemetryFile": ")" + outside.string() + R"("})", "top-down"},
  };
  for (const Case& c : cases) {
    // Only `drone.json` changes between cases, so a move remembered from the first case would show
    // up as "orbit" in the later ones.
    writeFileAtomically(clip / "drone.json", c.drone);
    const Json sheet = board({{"project", clip.string()}});
    ASSERT_EQ(sheet["scenes"].size(), 1u) << sheet.dump();
    EXPECT_EQ(sheet["scenes"][0]["drone_move"], c.move) << c.drone;
    EXPECT_EQ(sheet["scenes"][0]["place"], "Bled");
  }
  // An aerial beat finds it.
  const Json beat = board({{"project", clip.string()}, {"beats", {"Drone orbit opener"}}});
  EXPECT_EQ(beat["beats"][0]["candidates"].size(), 1u) << beat.dump();
}

// Swaps `add_recording` for a recorder, so the clips that story_assemble places over the cut can
// be checked as calls, apart from the cut itself.
class StoryAssemble : public StoryBoardTools {
 protected:
  void SetUp() override {
    StoryBoardTools::SetUp();
    project = demo();
    other = demo("Other.brevn");
    // Each call is noted before the recorder throws, so a failed clip is in `clips` as well. The
    // recording named "fails" is the way to ask for that failure.
    ASSERT_TRUE(
        registry().replaceRun("add_recording", [this](Json arguments, ToolCallContext c) -> QCoro::Task<ToolValue> {
          clips.push_back(arguments);
          callers.push_back(c.caller);
          sessions.push_back(c.scratchSession);
          if (arguments["recording"] == "fails") throw ToolError("No such take.");
          co_return Json("placed");
        }));
  }

  // The span is passed on unchecked, so cases can ask for negative, empty or overlong ones.
  Json pick(const fs::path& from, double fromS, double toS, std::string track = "screen") const {
    return Json{{"project", from.string()}, {"from_s", fromS}, {"to_s", toS}, {"track", track}};
  }

  fs::path project, other;
  // One call adds one entry to each of these three lists. Some tests clear `clips` alone, after
  // which the indexes no longer match.
  std::vector<Json> clips;
  std::vector<std::string> callers;
  std::vector<std::optional<std::string>> sessions;
};

TEST_F(StoryAssemble, PicksBecomeThePiecesAndOtherRecordingsComeInWhereTheyStand) {
  struct Case {
    std::string name;
    Json picks;
    std::vector<std::pair<double, double>> pieces;  // source ms
    std::vector<double> clipsAt;                    // output_ms asked for
    // Length of the pieces from this recording only; clips laid over them add nothing.
    double seconds;
  };
  // A clip is asked for 1 ms before the end of the cut so far: after 2000 ms at 1999, after 4000
  // ms at 3999. The pick of 50 ms is dropped, so the cut stays at 1000 ms and both clips around it
  // get 999. With nothing before it a clip goes to 0, not to -1. The span -2 to 99 is cut to the
  // recording's 6.4 s.
  const std::vector<Case> cases{
      {"between and after pieces",
       {pick(project, 0, 2), pick(other, 1, 3, "camera"), pick(project, 3, 5), pick(other, 0, 1)},
       {{0, 2000}, {3000, 5000}},
       {1999, 3999},
       4.0},
      {"a short pick between others moves nothing",
       {pick(project, 0, 1), pick(other, 0, 1), pick(project, 2, 2.05), pick(other, 1, 2)},
       {{0, 1000}},
       {999, 999},
       1.0},
      {"clamped to the recording", {pick(project, -2, 99)}, {{0, 6400}}, {}, 6.4},
      {"an outside first", {pick(other, 0, 1), pick(project, 1, 2)}, {{1000, 2000}}, {0}, 1.0},
  };
  for (const Case& c : cases) {
    clips.clear();
    const ToolResult r = call("story_assemble", {{"project", project.string()}, {"picks", c.picks}});
    ASSERT_TRUE(r.ok) << c.name << ": " << r.text;
    const Json& answer = *r.structured;
    EXPECT_EQ(answer["pieces"], c.pieces.size()) << c.name;
    EXPECT_EQ(answer["clipsFromOtherRecordings"], c.clipsAt.size()) << c.name;
    EXPECT_EQ(answer["seconds"], c.seconds) << c.name;
    // The cases share one project, so the exact number of segments also shows that each cut
    // replaces the one before.
    const EditDocument edit = savedEdit(project);
    ASSERT_EQ(edit.timeline.segments.size(), c.pieces.size()) << c.name;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      EXPECT_EQ(edit.timeline.segments[i].sourceStartMs, c.pieces[i].first) << c.name;
      EXPECT_EQ(edit.timeline.segments[i].sourceEndMs, c.pieces[i].second) << c.name;
      EXPECT_EQ(edit.timeline.segments[i].speed, 1) << c.name;
    }
    ASSERT_EQ(clips.size(), c.clipsAt.size()) << c.name;
    for (std::size_t i = 0; i < clips.size(); ++i) {
      EXPECT_EQ(clips[i]["output_ms"], c.clipsAt[i]) << c.name;
      EXPECT_EQ(clips[i]["project"], project.string());
      EXPECT_EQ(clips[i]["recording"], other.string());
      EXPECT_EQ(clips[i]["placement"], "full");
    }
  }
  // `clips` is emptied at the start of a case, so it still holds the one call of the last case.
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_EQ(clips.front()["from_s"], 0) << "the pick's own values";
  EXPECT_EQ(clips.front()["to_s"], 1);
  EXPECT_EQ(callers.front(), "assistant") << "placed as a local call by the assistant";

  // The camera track goes along, and a clip that fails is passed over.
  clips.clear();
  const ToolResult some = call(
      "story_assemble",
      {{"project", project.string()},
       {"picks",
        {pick(project, 0, 1), pick(other, 0, 1, "camera"), Json{{"project", "fails"}, {"from_s", 0}, {"to_s", 1}}}}});
  ASSERT_TRUE(some.ok) << some.text;
  // The answer counts placed clips only, while `clips` holds both calls; `clips[1]` below is the
  // one that failed.
  EXPECT_EQ((*some.structured)["clipsFromOtherRecordings"], 1);
  EXPECT_EQ(clips[0]["track"], "camera");
  EXPECT_EQ(clips[1]["track"], "screen") << "a pick without a track is of the screen";
}

TEST_F(StoryAssemble, NewSegmentIdsFollowTheHighestAndTheCutIsOneUndoStep) {
  // The ids have a gap on purpose. Numbering by count would give s3 after two segments, an id
  // already taken; numbering from the highest, s7, gives s8.
  EditDocument edit = savedEdit(project);
  Timeline::Segment third, seventh;
  third.id = "s3";
  third.sourceEndMs = 1000;
  seventh.id = "s7";
  seventh.sourceStartMs = 2000;
  seventh.sourceEndMs = 3000;
  edit.timeline.segments = {third, seventh};
  edit.save(project);
  // Declared before the editor that is given it, so it is destroyed after it.
  QUndoStack undo;
  const auto editor = openedEditor(project, undo);
  const ToolResult r =
      call("story_assemble",
           {{"project", project.string()}, {"picks", {pick(project, 4, 5), pick(project, 0, 1), pick(project, 2, 3)}}});
  ASSERT_TRUE(r.ok) << r.text;
  ASSERT_EQ(undo.count(), 1);
  EXPECT_EQ(undo.text(0), "Story Board Cut");
  // Read from the open editor's document, which is where the cut goes while the project is open.
  const auto& segments = editor->document()->timeline.segments;
  ASSERT_EQ(segments.size(), 3u);
  EXPECT_EQ(segments[0].id, "s8");
  EXPECT_EQ(segments[1].id, "s9");
  EXPECT_EQ(segments[2].id, "s10");
  EXPECT_EQ(segments[0].sourceStartMs, 4000) << "in story order";
}

TEST_F(StoryAssemble, RefusalsChangeNothing) {
  const EditDocument before = savedEdit(project);
  // A complete project that could be opened, so its refusal is due to where it lies and not to a
  // missing file.
  const fs::path outside = dir / "Elsewhere" / "Outside.brevn";
  fs::create_directories(outside.parent_path());
  fs::copy(testing::kDemoProject, outside, fs::copy_options::recursive);
  ToolCallContext remote = ToolCallContext::assistant();
  remote.remote = true;
  struct Case {
    std::string name;
    Json picks;
    std::string text;
    ToolCallContext context = ToolCallContext::person();
  };
  // One entry that is no pick refuses the whole list, even beside a good one, and a span of no
  // length leaves nothing to use. Clips need a piece of this recording beneath them: 7 to 9 lies
  // past its end at 6.4 s, so nothing of it remains.
  const std::vector<Case> cases{
      {"one object, not a list", pick(project, 0, 1), std::string(StoryBoardText::passPicks)},
      {"an empty span only", {pick(project, 5, 5)}, std::string(StoryBoardText::passPicks)},
      {"a list with a number", {pick(project, 0, 1), 3}, std::string(StoryBoardText::passPicks)},
      {"only other recordings", {pick(other, 0, 1), pick(other, 1, 2)}, std::string(StoryBoardText::pickThisRecording)},
      {"this recording after its end",
       {pick(project, 7, 9), pick(other, 0, 1)},
       std::string(StoryBoardText::pickThisRecording)},
      {"a remote pick outside the library",
       {pick(project, 0, 1), pick(outside, 0, 1)},
       std::string(ProjectText::remoteOutsideLibrary),
       remote},
  };
  for (const Case& c : cases) {
    const ToolResult r = call("story_assemble", {{"project", project.string()}, {"picks", c.picks}}, c.context);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.text, c.text) << c.name;
    EXPECT_EQ(savedEdit(project).timeline.segments, before.timeline.segments) << c.name;
  }
  // The remote case also held a good pick, so the list is checked before anything is placed.
  EXPECT_TRUE(clips.empty());
  // The same outside pick from the person on this computer is placed.
  const ToolResult local =
      call("story_assemble", {{"project", project.string()}, {"picks", {pick(project, 0, 1), pick(outside, 0, 1)}}});
  ASSERT_TRUE(local.ok) << local.text;
  EXPECT_EQ(clips.size(), 1u);
}

// In a scratch edit session the cut goes into the session's draft, and so do the
// clips over it.
TEST_F(StoryAssemble, InAnEditSessionTheCutAndItsClipsStayInTheDraft) {
  const EditDocument before = savedEdit(project);
  const std::string key = beginScratchSession(host, project.string(), "Trial", "test");
  ToolCallContext trial = ToolCallContext::assistant();
  trial.scratchSession = key;
  const ToolResult r = call(
      "story_assemble", {{"project", project.string()}, {"picks", {pick(project, 0, 2), pick(other, 0, 1)}}}, trial);
  ASSERT_TRUE(r.ok) << r.text;
  // One segment, because the pick of the other recording becomes a clip and not a piece.
  EXPECT_EQ(host.draftAt(key).draft.timeline.segments.size(), 1u);
  EXPECT_EQ(savedEdit(project).timeline.segments, before.timeline.segments);
  ASSERT_EQ(sessions.size(), 1u);
  // `add_recording` is only a recorder here, so the session handed on to it is what shows where
  // the clip would go.
  EXPECT_EQ(sessions[0], key);
}

// The storyboard sheet's model over the program's scene collection and this
// registry: its cut lands in the open editor as one step, made as the editor.
TEST_F(StoryAssemble, TheSheetsCutIsOneUndoStepOfTheOpenEditor) {
  // Different texts make two scenes. With the margin of two seconds the second starts at 4500 -
  // 2000 = 2500 ms, and the first, which would start before the recording, at 0.
  writeIndex(project, {Frame{1000, "screen", {}, {"Open the dashboard"}, std::nullopt},
                       Frame{4500, "screen", {}, {"Pricing plans"}, std::nullopt}});
  QUndoStack undo;
  const auto editor = openedEditor(project, undo);
  StoryBoardModel sheet(project.string(), registry(), StoryBoardModel::scenesOf(host));
  sheet.load();
  // Loading goes on in the event loop, which this wait keeps running for up to ten seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.loading(); }, 10000));
  ASSERT_FALSE(sheet.problem()) << *sheet.problem();
  ASSERT_EQ(sheet.scenes().size(), 2u);
  // The beats are started against the order of the recording, so that story order and recording
  // order can be told apart below.
  sheet.startBeat(sheet.scenes()[1]);
  sheet.startBeat(sheet.scenes()[0]);
  // The outer optional says whether the cut has finished, the inner one holds the sentence of a
  // problem. Finished and well is an outer value with an empty inner one.
  std::optional<std::optional<std::string>> outcome;
  // The lambda is a coroutine and reaches its captures through the lambda object, so it needs a
  // name that lives until the wait below is over; a temporary would be gone at the first
  // suspension.
  auto run = [&]() -> QCoro::Task<> { outcome = co_await sheet.assemble(); };
  run();
  ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 10000));
  // The streamed part is evaluated only if the check fails, so the inner optional is read only
  // when it holds a sentence.
  EXPECT_FALSE(*outcome) << **outcome;
  ASSERT_EQ(undo.count(), 1);
  EXPECT_EQ(undo.text(0), "Story Board Cut");
  const auto& segments = editor->document()->timeline.segments;
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0].sourceStartMs, 2500) << "the pricing scene first, as the story goes";
  EXPECT_EQ(segments[1].sourceStartMs, 0);

  // A project gone since is the read's sentence, and the scenes read before stay.
  fs::remove_all(project);
  sheet.load();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.loading(); }, 10000));
  ASSERT_TRUE(sheet.problem());
  EXPECT_EQ(*sheet.problem(), "No Brevanto project at " + project.string() + ".");
  EXPECT_EQ(sheet.scenes().size(), 2u);
}

}  // namespace
}  // namespace brevanto
