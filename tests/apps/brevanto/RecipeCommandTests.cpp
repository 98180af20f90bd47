/*
 * Runs the recipe commands as a user would and checks their exit status, their printed text and
 * the project files they leave. Planning is tested on copies of demo projects, with a camera movie
 * made so that the moment of the reveal is known. Placing is tested on a copy of the generated
 * example project: a hand-written plan and a list of result files go in, and the edit, its
 * reported length and an export are checked afterwards. The last test collects arguments and files
 * that must be refused without an edit being written.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "RunProgram.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "support/MediaFiles.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

using testing::runProgram;

using RecipeCommand = testing::CommandTest;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The plan's JSON: the printed object before the notes.
Json planIn(const std::string& out) {
  // A "Reveal:" line, where there is one, ends the JSON, and otherwise "Notes:" does. With
  // neither, find gives npos and the whole output is parsed, so stray text then makes the parse
  // fail.
  return parseJson(
      out.substr(0, out.find("\nReveal:") == std::string::npos ? out.find("\nNotes:") : out.find("\nReveal:")));
}

// The project's manifest with another length.
void setDuration(const fs::path& project, double seconds) {
  // Changes only what the manifest says. The movies keep their length, so a test that sets this
  // should supply a movie to match.
  Json manifest = parseJson(readFile(project / "manifest.json"));
  manifest["duration"] = seconds;
  writeFileAtomically(project / "manifest.json", manifest.dump());
}

// The project's manifest with another frame rate, which its exports take.
void setFrameRate(const fs::path& project, int fps) {
  Json manifest = parseJson(readFile(project / "manifest.json"));
  manifest["framesPerSecond"] = fps;
  writeFileAtomically(project / "manifest.json", manifest.dump());
}

// Makes a convex quad of pure green on grey in a PNG, with ffmpeg: a pixel is
// inside when it lies on the inner side of all four edges.
void drawScene(const fs::path& file, int width, int height, const std::array<std::pair<int, int>, 4>& quad) {
  // For an edge from a to b the sign of (b - a) x (P - a) tells the side on which P lies. With y
  // pointing down, the inside is positive only if the corners run clockwise on the screen. For the
  // edge (200,120) to (760,100) and the point (480,270) it is 560*150 + 20*280 = 89600, so the
  // point is inside.
  std::string inside;
  for (std::size_t i = 0; i < 4; ++i) {
    const auto [ax, ay] = quad[i];
    const auto [bx, by] = quad[(i + 1) % 4];
    // Each gte gives 1 or 0, so their product is 1 only where all four edges agree. The brackets
    // round the numbers keep a negative difference from running into the minus sign before it.
    inside += (i ? "*" : "") + fmt::format("gte(({})*(Y-({}))-({})*(X-({})),0)", bx - ax, ay, by - ay, ax);
  }
  // 0x40 is 64, the same grey the geq expression gives outside the quad; inside it gives 16, 208,
  // 32. The single quotes keep the commas of the expression from being read as separators between
  // filters.
  testing::ffmpeg({"-f", "lavfi", "-i", fmt::format("color=c=0x404040:s={}x{}:d=1,format=rgb24", width, height),
                   "-frames:v", "1", "-vf",
                   fmt::format("geq=r='if({0},16,64)':g='if({0},208,64)':b='if({0},32,64)'", inside), file.string()});
}

TEST_F(RecipeCommand, FindsTheRevealWhereTheCameraPictureChanges) {
  const fs::path project = copyOfDemo("take.brevn");
  // Seven seconds of grey and five of test picture, the length of the movie made below.
  setDuration(project, 12);
  // Grey for 7 s, then a busy test picture.
  testing::ffmpeg({"-f", "lavfi", "-i", "color=c=gray:s=320x240:r=30:d=7", "-f", "lavfi", "-i",
                   "testsrc2=s=320x240:r=30:d=5", "-filter_complex", "[0:v][1:v]concat=n=2:v=1[v]", "-map", "[v]",
                   "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                   (project / "camera.mov").string()});
  // "Finally, here it is." is spoken from 6800 to 7900 ms, around the change of picture at 7000,
  // while the earlier sentence ends at 2500. Speech and picture therefore point to the same
  // moment.
  writeFileAtomically(project / "transcript.json",
                      R"({"version": 1, "locale": "en-US", "source": "microphone", "words": [
    {"text": "So", "startMs": 1000, "endMs": 1200}, {"text": "today", "startMs": 1250, "endMs": 1600},
    {"text": "a", "startMs": 1650, "endMs": 1700}, {"text": "new", "startMs": 1750, "endMs": 2000},
    {"text": "kettle.", "startMs": 2050, "endMs": 2500}, {"text": "Finally,", "startMs": 6800, "endMs": 7200},
    {"text": "here", "startMs": 7250, "endMs": 7450}, {"text": "it", "startMs": 7500, "endMs": 7600},
    {"text": "is.", "startMs": 7650, "endMs": 7900}]})");
  // The short name "unboxing" is enough; the plan carries the full one, unboxingPolish.
  const auto run = runProgram({"recipe-plan", project.string(), "unboxing", "--product", "Aero Kettle"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Json plan = planIn(run.out);
  EXPECT_EQ(plan["recipe"], "unboxingPolish");
  ASSERT_EQ(plan["jobs"].size(), 3u);
  // The replay's clip starts 1200 ms before the reveal, so the reveal is worked out from it: a
  // clip from 5800 ms means a reveal at 7000. A change of that lead has to be made here too.
  const double reveal = plan["jobs"][0]["source"]["clip"]["fromMs"].get<double>() + 1200;
  EXPECT_NEAR(reveal, 7000, 500) << run.out;
  EXPECT_EQ(plan["jobs"][1]["title"], "Hero shot of Aero Kettle");
  EXPECT_EQ(plan["jobs"][1]["inputs"]["aspect"], "16:9");
  EXPECT_TRUE(contains(run.out, "Notes:\n  The replay and the hero shot go in right after the reveal;")) << run.out;
  EXPECT_TRUE(contains(run.out, "Flows: slowMotion, product, soundEffect\n")) << run.out;
  EXPECT_TRUE(contains(run.out, "Estimate: ")) << run.out;
}

TEST_F(RecipeCommand, PlansTheOtherRecipes) {
  // The file name matters: without --about, the hook recipe takes its subject from it and prints
  // "About: Tea time". The space also shows that such a path gets through.
  const fs::path project = copyOfDemo("Tea time.brevn");
  struct Case {
    std::vector<std::string> args;
    std::string recipe, says;
  };
  // The recipes are named in several ways on purpose: by title, with underscores, in camel case
  // and by a short word. Each case names the recipe its plan must carry and one text found only
  // through its own options or defaults.
  const Case cases[] = {
      {{"Device mockup", "--device", "Laptop", "--place", "a desk"}, "deviceMockup", "Flows: mockupScene\n"},
      {{"device_mockup", "--device", "Phone", "--place", "a café", "--all"}, "deviceMockup", "for the whole video;"},
      {{"hook"}, "hookIntro", "About: Tea time\n"},
      {{"hookIntro", "--about", "kettles"}, "hookIntro", "About: kettles\n"},
      {{"podcast"}, "podcastMulticam", "Label speakers first: close-ups follow who's talking."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args{"recipe-plan", project.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto run = runProgram(args);
    // Stops the test at the first case that fails, since there would be no plan to parse.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(planIn(run.out)["recipe"], c.recipe);
    EXPECT_TRUE(contains(run.out, c.says)) << run.out;
  }
}

TEST_F(RecipeCommand, SuggestsRecipesBestFirst) {
  const fs::path project = copyOfDemo("take.brevn");
  const auto run = runProgram({"recipes", project.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  // The whole output is compared, so the scores, their falling order and the wording are all fixed
  // here.
  EXPECT_EQ(run.out,
            "0.90  Device mockup (device_mockup): A screen recording: open on it inside a laptop or phone.\n"
            "0.55  Hook intro (hook_intro): Open with a shot that says what the video is about.\n"
            "0.20  Unboxing polish (unboxing_polish): On camera with a product? Polish its reveal.\n");
}

// The corners of the screen in the generated scene.
constexpr std::array<std::pair<int, int>, 4> kSceneCorners{{{200, 120}, {760, 100}, {780, 440}, {180, 420}}};

// The example project in `dir` with the unboxing recipe's generated media placed by
// `brevanto recipe-place`: a mockup scene, a slow-motion replay, a sound and one
// sound whose moment was cut.
fs::path placedExample(const fs::path& dir) {
  // The script writes to a folder in the build tree that other tests use too, so the test works on
  // a copy and leaves that one as it was.
  testing::runTool({BV_SOURCE_DIR "/scripts/make-example-project.sh", BV_BINARY_DIR "/examples"});
  const fs::path project = dir / "example.brevn";
  fs::copy(BV_BINARY_DIR "/examples/example.brevn", project, fs::copy_options::recursive);
  // Its export at 10 frames a second draws the placed media as at 30, in a third of the frames.
  setFrameRate(project, 10);
  // results.json names these files as made/..., relative to the folder it lies in, so the folder
  // has to stay directly under dir.
  const fs::path made = dir / "made";
  fs::create_directories(made);
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=640x360:r=30:d=2", "-c:v", "libx264", "-preset", "ultrafast",
                   "-pix_fmt", "yuv420p", (made / "replay.mp4").string()});
  testing::makeTone(made / "asmr.wav", 1.5, 48000, 1);
  drawScene(made / "scene.png", 960, 540, kSceneCorners);
  // One job for each lane: look, insert and sfx, and a second sound whose moment is not in the
  // edit. The edit keeps the first eight seconds of the recording, so 4000 and 6300 ms can be
  // placed while 9000 falls into a cut.
  writeFileAtomically(dir / "plan.json", R"({"recipe":"unboxingPolish","jobs":[
    {"id":"mockup","flow":"mockupScene","title":"Laptop in a scene: a desk","inputs":{},"source":{"none":{}},
     "lane":"look","sourceMs":0,"durationMs":6000,"volume":0},
    {"id":"replay","flow":"slowMotion","title":"Slow-motion replay of the reveal","inputs":{"factor":"2×"},
     "source":{"clip":{"fromMs":3800,"toMs":6300}},"fileKey":"video","lane":"insert","sourceMs":6300,"volume":0},
    {"id":"asmr","flow":"soundEffect","title":"Unboxing sound under the reveal","inputs":{},"source":{"none":{}},
     "lane":"sfx","sourceMs":4000,"volume":0.7},
    {"id":"lost","flow":"soundEffect","title":"Pop","inputs":{},"source":{"none":{}},"lane":"sfx","sourceMs":9000,
     "volume":0.7}],"shots":[],"notes":[]})");
  writeFileAtomically(dir / "results.json",
                      R"({"mockup":"made/scene.png","replay":"made/replay.mp4","asmr":"made/asmr.wav",
                          "lost":"made/asmr.wav"})");
  const auto run =
      runProgram({"recipe-place", project.string(), (dir / "plan.json").string(), (dir / "results.json").string()});
  // These are EXPECT checks because the function returns a value, which ASSERT does not allow. The
  // callers therefore ask HasFailure before they go on.
  EXPECT_EQ(run.status, 0) << run.err;
  // The sound is reported before the replay although the plan lists it after, so the order of
  // these lines is not that of the jobs. A job that cannot be placed is skipped with its reason
  // and does not change the status.
  EXPECT_EQ(run.out,
            "Placed: Laptop in a scene: a desk: the first 6 s\n"
            "Placed: Unboxing sound under the reveal at 0:04\n"
            "Placed: Slow-motion replay of the reveal inserted at 0:06\n"
            "Skipped: Pop: 0:09 was cut from the edit, so it wasn't placed\n");
  return project;
}

TEST_F(RecipeCommand, PlacesGeneratedMediaOnTheExampleProject) {
  const fs::path project = placedExample(dir);
  // Ends the test here if placing went wrong, as the checks below would only fail in its wake.
  ASSERT_FALSE(HasFailure());
  const Json edit = parseJson(readFile(project / "edit.json"));
  const Json& timeline = edit["timeline"];
  std::size_t freezes = 0;
  Json design;
  for (const auto& s : timeline["segments"]) {
    // A segment without the key counts as 0, and true counts as 1.
    freezes += s.value("freeze", false);
    // The mockup covers the first 6 s, so its design is on the segment that starts at source time
    // 0. If none is found, design stays null and the is_object check fails.
    if (s.contains("design") && s["sourceStartMs"] == 0) design = s["design"];
  }
  EXPECT_EQ(freezes, 1u);
  ASSERT_TRUE(design.is_object()) << timeline.dump();
  EXPECT_EQ(design["id"], "mockup");
  // The edit refers to a copy inside the project, not to the file in made, so the project can be
  // moved on its own.
  EXPECT_EQ(design["mockup"]["scene"], "generated/scene.png");
  EXPECT_TRUE(fs::exists(project / "generated" / "scene.png"));
  // The corners found from the picture, within a pixel of those drawn once the
  // screen area's growth is taken back.
  const auto& quad = design["mockup"]["quad"];
  double cx = 0, cy = 0;
  // The quad holds x and y by turns as fractions of the picture, so they are scaled by 960 and
  // 540. Growing a quad about its centre leaves the mean of its corners in place, so the mean of
  // the found corners serves as that centre.
  for (int i = 0; i < 4; ++i) cx += quad[2 * i].get<double>() * 960 / 4, cy += quad[2 * i + 1].get<double>() * 540 / 4;
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const double x = quad[2 * i].get<double>() * 960, y = quad[2 * i + 1].get<double>() * 540;
    // The centre of the drawn corners is (480, 270). The first corner's x of 200 is stored as 480
    // - 280 * 1.012 = 196.64, and dividing the distance by 1.012 gives 200 again.
    EXPECT_NEAR(cx + (x - cx) / 1.012, kSceneCorners[i].first, 1.0);
    EXPECT_NEAR(cy + (y - cy) / 1.012, kSceneCorners[i].second, 1.0);
  }
  std::vector<std::string> items;
  for (const auto& track : timeline["tracks"])
    for (const auto& item : track["items"])
      items.push_back(track["name"].get<std::string>() + ": " + item["file"].get<std::string>());
  // The comparison is of the full list, so it also shows that the skipped sound left no item
  // behind.
  EXPECT_EQ(items, (std::vector<std::string>{"Sounds: generated/asmr.wav", "Overlay: generated/replay.mp4"}));

  // The timeline command reads a timeline by itself, not a whole edit.
  writeFileAtomically(dir / "timeline.json", timeline.dump());
  const auto shown = runProgram({"timeline", (dir / "timeline.json").string()});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_TRUE(contains(shown.out, "Edit duration: 26000 ms of 30000 ms recorded")) << shown.out;
}

TEST_F(RecipeCommand, TheExampleProjectWithGeneratedMediaPlacedExports) {
  const fs::path project = placedExample(dir);
  ASSERT_FALSE(HasFailure());
  const auto exported =
      runProgram({"export", project.string(), "--preset", "tiny720", "--out", (dir / "placed.mp4").string()});
  ASSERT_EQ(exported.status, 0) << exported.err;
  const auto format = testing::ffprobe(dir / "placed.mp4", {"-show_format"});
  // 26 s is the edit length that the test above reads from the timeline command. The tolerance is
  // one frame at the 10 frames a second set in placedExample.
  EXPECT_NEAR(std::stod(std::string(format["format"]["duration"])), 26.0, 0.1);
}

// A still given for the slow-motion replay goes in as a picture: laid as a clip it
// left an edit that could not be exported.
TEST_F(RecipeCommand, AStillGivenForAClipGoesInAsAPictureAndTheProjectStillExports) {
  testing::runTool({BV_SOURCE_DIR "/scripts/make-example-project.sh", BV_BINARY_DIR "/examples"});
  const fs::path project = dir / "example.brevn";
  fs::copy(BV_BINARY_DIR "/examples/example.brevn", project, fs::copy_options::recursive);
  setFrameRate(project, 10);
  // Only its first eight seconds are kept, so that the export is short.
  Json trimmed = parseJson(readFile(project / "edit.json"));
  // The replay's moment at 6300 ms lies in this first segment, so it can still be placed after the
  // others are gone.
  trimmed["timeline"]["segments"] = Json::array({trimmed["timeline"]["segments"][0]});
  writeFileAtomically(project / "edit.json", trimmed.dump());
  fs::create_directories(dir / "made");
  testing::ffmpeg(
      {"-f", "lavfi", "-i", "color=c=orange:s=640x360", "-frames:v", "1", (dir / "made" / "still.png").string()});
  // The job still asks for a video, from a slow-motion flow. Only the result file, a PNG, says
  // that it is a picture.
  writeFileAtomically(dir / "plan.json", R"({"recipe":"unboxingPolish","jobs":[
    {"id":"replay","flow":"slowMotion","title":"Slow-motion replay of the reveal","inputs":{},
     "source":{"clip":{"fromMs":3800,"toMs":6300}},"fileKey":"video","lane":"insert","sourceMs":6300,"volume":0}],
    "shots":[],"notes":[]})");
  writeFileAtomically(dir / "results.json", R"({"replay":"made/still.png"})");
  const auto run =
      runProgram({"recipe-place", project.string(), (dir / "plan.json").string(), (dir / "results.json").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Placed: Slow-motion replay of the reveal inserted at 0:06\n");
  std::vector<std::string> kinds;
  const Json edit = parseJson(readFile(project / "edit.json"));
  for (const auto& track : edit["timeline"]["tracks"])
    for (const auto& item : track["items"]) kinds.push_back(item["kind"]);
  // Exactly one item, and its kind follows the file that was given and not the flow of the job.
  EXPECT_EQ(kinds, std::vector<std::string>{"image"});

  const auto exported =
      runProgram({"export", project.string(), "--preset", "tiny720", "--out", (dir / "placed.mp4").string()});
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_TRUE(fs::exists(dir / "placed.mp4"));
}

TEST_F(RecipeCommand, RefusesWhatItCannotUse) {
  const fs::path project = copyOfDemo("take.brevn");
  // Three files, each for its own refusal: a plan whose job has no flow, a plan that is well
  // formed but has no jobs, and results that name a file which does not exist.
  writeFileAtomically(dir / "bad-plan.json", R"({"recipe":"hookIntro","jobs":[{"id":"hook"}],"shots":[],"notes":[]})");
  writeFileAtomically(dir / "plan.json", R"({"recipe":"hookIntro","jobs":[],"shots":[],"notes":[]})");
  writeFileAtomically(dir / "missing.json", R"({"hook":"nowhere.mp4"})");
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const std::string p = project.string();
  // The bad plan is run twice because its message must name both the file and the field,
  // jobs[0].flow. A missing result file is refused even with the plan that has no jobs, so the
  // results are checked in their own right.
  const Case cases[] = {
      {{"recipes"}, "Usage: brevanto recipes PROJECT.brevn"},
      {{"recipe-plan", p}, "Usage: brevanto recipe-plan"},
      {{"recipe-plan", p, "cooking"}, "No recording recipe is called \"cooking\". The recipes: Device mockup,"},
      {{"recipe-plan", p, "device mockup"}, "needs the device and the place: --device D --place P."},
      {{"recipe-plan", p, "unboxing"}, "needs the product's name: --product P."},
      {{"recipe-plan", p, "podcast", "--topics", "many"}, "--topics takes a whole number"},
      {{"recipe-plan", p, "hook", "--loud"}, "brevanto recipe-plan has no option --loud"},
      {{"recipe-place", p, (dir / "bad-plan.json").string(), (dir / "missing.json").string()},
       (dir / "bad-plan.json").string()},
      {{"recipe-place", p, (dir / "bad-plan.json").string(), (dir / "missing.json").string()}, "jobs[0].flow"},
      {{"recipe-place", p, (dir / "plan.json").string(), (dir / "missing.json").string()},
       "nowhere.mp4 is not a file."},
      {{"recipe-place", p, (dir / "plan.json").string()}, "Usage: brevanto recipe-place"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    const auto run = runProgram(c.args);
    // Status 2 and a message on the error output hold for wrong usage and for unusable files
    // alike.
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(contains(run.err, c.says)) << run.err;
  }
  // The demo project starts without an edit.json, so finding one here would mean that a refused
  // command had saved something.
  EXPECT_FALSE(fs::exists(project / "edit.json"));
}

}  // namespace
}  // namespace brevanto
