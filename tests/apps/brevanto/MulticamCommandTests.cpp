// Multi-camera takes through the command line: dump-plan's runs, partner track and
// pieces, and render-frame's pair frames (inset, side by side, stacked), each
// picture cropped around its face and never mirrored, and an angle's colour fix.
#include <gtest/gtest.h>

#include <regex>

#include "FramePixels.h"
#include "RunProgram.h"
#include "capture/checks/ChecksTestSupport.h"
#include "compositor/ProjectFixtures.h"
#include "foundation/Files.h"
#include "support/MediaFiles.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

using testing::contains;
using testing::makeMovie;
using testing::rgbAt;
using testing::runProgram;
using testing::seg;
using T = ProjectBundle::Track;
using MulticamCommands = testing::CommandTest;

Multicam::Switch cut(double atMs, std::string camera, std::optional<std::string> partner = std::nullopt,
                     std::optional<Multicam::Pair> pair = std::nullopt) {
  return {atMs, std::move(camera), std::move(partner), pair};
}

Multicam multicam(std::vector<Multicam::Switch> switches, std::map<std::string, double> offsets = {}) {
  Multicam m;
  m.switches = std::move(switches);
  m.offsets = std::move(offsets);
  return m;
}

// A face track of one camera file: the face at (x, y) over [fromMs, toMs].
void writeFace(const fs::path& project, const std::string& stem, double x, double y, double fromMs, double toMs) {
  fs::create_directories(project / "faces");
  std::string points;
  for (double t = fromMs; t <= toMs; t += 500)
    points += fmt::format("{}{{\"ms\":{},\"x\":{},\"y\":{}}}", points.empty() ? "" : ",", t, x, y);
  writeFileAtomically(project / "faces" / (stem + ".json"), "{\"points\":[" + points + "]}");
}

TEST_F(MulticamCommands, DumpPlanListsRunsPiecesAndThePartnerTrack) {
  const fs::path project = dir / "three.brevn";
  fs::create_directories(project);
  makeMovie(project / "screen.mov", testing::solidSource("204060", 32, 18), 300);
  makeMovie(project / "camera.mov", testing::solidSource("CC8844", 32, 18), 300);
  makeMovie(project / "angle2.mov", testing::solidSource("44CC88", 32, 18), 300);
  makeMovie(project / "angle3.mov", testing::solidSource("8844CC", 32, 18), 90);
  const Manifest m = testing::takeManifest(32, 18, {T::screen, T::camera}, 10);
  EditDocument d = testing::plainEdit(m, {seg("s1", 0, 10000)});
  d.multicam =
      multicam({cut(0, "angle2.mov", "gone.mov"), cut(5000, "angle3.mov", "angle2.mov"), cut(8000, "camera.mov")},
               {{"angle2.mov", -1000}, {"angle3.mov", -4000}});
  testing::writeProject(project, m, d);
  const auto run = runProgram({"dump-plan", project.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string& out = run.out;
  EXPECT_TRUE(contains(out,
                       "angles:       angle2.mov (-1000 ms), angle3.mov (-4000 ms), gone.mov (+0 ms, not "
                       "opened: camera.mov instead)\n"))
      << out;
  EXPECT_TRUE(contains(out, "partner track: 5\n")) << out;
  EXPECT_TRUE(contains(out,
                       "camera runs (source seconds):\n"
                       "    0      0.000     5.000  angle2.mov\n"
                       "    0      5.000     8.000  angle3.mov\n"
                       "    0      8.000    10.000  camera.mov\n"))
      << out;
  EXPECT_TRUE(contains(out,
                       "partner runs (source seconds):\n"
                       "    0      0.000     5.000  gone.mov\n"
                       "    0      5.000     8.000  angle2.mov\n"
                       "    0      8.000    10.000  none\n"))
      << out;
  // The camera track: camera.mov until angle2 began, angle2 in its own time,
  // angle3 for as long as it lasts, camera.mov after it and in its own run.
  EXPECT_TRUE(contains(out,
                       "  track 2 (video), ends at 10.000\n"
                       "        0.000 +    1.000  <- camera.mov 0.000 + 1.000  (speed 1)\n"
                       "        1.000 +    4.000  <- angle2.mov 0.000 + 4.000  (speed 1)\n"
                       "        5.000 +    2.000  <- angle3.mov 1.000 + 2.000  (speed 1)\n"
                       "        7.000 +    1.000  <- camera.mov 7.000 + 1.000  (speed 1)\n"
                       "        8.000 +    2.000  <- camera.mov 8.000 + 2.000  (speed 1)\n"))
      << out;
  // The partner track: empty while the partner's file is missing, angle2 after.
  EXPECT_TRUE(contains(out,
                       "  track 5 (video), ends at 8.000\n"
                       "        0.000 +    5.000  empty\n"
                       "        5.000 +    3.000  <- angle2.mov 4.000 + 3.000  (speed 1)\n"))
      << out;
  EXPECT_TRUE(contains(out, "source tracks 1, 2, 5")) << out;
  EXPECT_TRUE(contains(out, "face tracks:  none")) << out;

  // Two camera files whose switches name only camera.mov: nothing opened, no partner.
  EditDocument only = testing::plainEdit(m, {seg("s1", 0, 4000)});
  only.multicam = multicam({cut(1000, "camera.mov")});
  testing::writeProject(project, m, only);
  const auto plain = runProgram({"dump-plan", project.string()});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_TRUE(contains(plain.out, "angles:       none\npartner track: none\n")) << plain.out;
  EXPECT_TRUE(contains(plain.out, "camera runs (source seconds):\n    0      0.000     4.000  camera.mov\n"))
      << plain.out;
  EXPECT_TRUE(contains(plain.out,
                       "  track 2 (video), ends at 4.000\n"
                       "        0.000 +    4.000  <- camera.mov 0.000 + 4.000  (speed 1)\n"))
      << plain.out;
  EXPECT_FALSE(contains(plain.out, "track 5")) << plain.out;
}

// A two-camera take for pair frames: quartered cameras (red, green / blue, white),
// so a mirror or a crop shows in the pixels.
class PairFrames : public testing::CommandTest {
 protected:
  fs::path make(double screenW, double screenH, CanvasStyle::Aspect aspect, std::optional<Multicam::Pair> pair,
                int cameraW, int cameraH) {
    const fs::path project = dir / "pair.brevn";
    fs::create_directories(project);
    makeMovie(project / "screen.mov", testing::solidSource("202020", int(screenW), int(screenH)), 60);
    makeMovie(project / "camera.mov", testing::quartersSource(cameraW, cameraH), 60);
    // Shifted by 1.5 s, it lasts long enough to cover the whole take.
    makeMovie(project / "angle2.mov", testing::quartersSource(cameraW, cameraH), 120);
    const Manifest m = testing::takeManifest(screenW, screenH, {T::screen, T::camera}, 2);
    EditDocument d = testing::plainEdit(m, {seg("s1", 0, 2000)});
    d.canvas.aspect = aspect;
    d.canvas.padding = 0;
    d.canvas.backdrop.value = CanvasStyle::Backdrop::Solid{0, 0, 0};
    d.bubble = BubbleLook::forgiving(Json{{"shape", "circle"}, {"mirrored", true}});
    d.multicam = multicam({cut(0, "camera.mov", "angle2.mov", pair)}, {{"angle2.mov", 1500}});
    testing::writeProject(project, m, d);
    return project;
  }
  fs::path render(const fs::path& project, const std::string& name, double atMs = 1000) {
    const fs::path png = fs::path(BV_BINARY_DIR) / "screenshots" / ("multicam-" + name + ".png");
    fs::create_directories(png.parent_path());
    const auto run = runProgram(
        {"render-frame", project.string(), "--at", std::to_string(atMs), "--out", png.string(), "--overwrite"});
    EXPECT_EQ(run.status, 0) << run.err;
    return png;
  }
};

bool near(std::array<int, 3> got, std::array<int, 3> want) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(got[i] - want[i]) > 24) return false;
  return true;
}
const std::array<int, 3> kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255}, kBlack{0, 0, 0};

TEST_F(PairFrames, InsetSitsBottomRightOverTheMainCamera) {
  // 1920 x 1080: margin 43.2, inset 576 x 324 with its corner 43.2 from the edges.
  const fs::path project = make(1920, 1080, CanvasStyle::Aspect::source, Multicam::Pair::inset, 320, 180);
  const fs::path png = render(project, "inset");
  // The main camera fills the canvas unmirrored: red top left, white bottom right.
  EXPECT_PRED2(near, rgbAt(png, 100, 100), kRed);
  EXPECT_PRED2(near, rgbAt(png, 1800, 100), kGreen);
  EXPECT_PRED2(near, rgbAt(png, 100, 1000), kBlue);
  // The inset's quarters, 1300.8-1876.8 across and 712.8-1036.8 down, over the
  // main camera's white quarter: each edge where the colour changes.
  EXPECT_PRED2(near, rgbAt(png, 1310, 800), kRed);
  EXPECT_PRED2(near, rgbAt(png, 1290, 800), kWhite);
  EXPECT_PRED2(near, rgbAt(png, 1400, 720), kRed);
  EXPECT_PRED2(near, rgbAt(png, 1400, 705), kWhite);
  EXPECT_PRED2(near, rgbAt(png, 1870, 800), kGreen);
  EXPECT_PRED2(near, rgbAt(png, 1885, 800), kWhite);
  EXPECT_PRED2(near, rgbAt(png, 1400, 1030), kBlue);
  EXPECT_PRED2(near, rgbAt(png, 1400, 1045), kWhite);
}

TEST_F(PairFrames, SideBySideTilesAreFaceCroppedAndNeverMirrored) {
  // 320 x 180, no padding: p = 9.6, g = 6.4, tiles of 147.2 x 160.8.
  const fs::path project = make(320, 180, CanvasStyle::Aspect::source, std::nullopt, 64, 36);
  fs::path png = render(project, "side-by-side-whole");
  // Without face tracks each camera covers its tile from the middle: left of the
  // middle red over blue, unmirrored although the bubble is mirrored.
  EXPECT_PRED2(near, rgbAt(png, 20, 20), kRed);
  EXPECT_PRED2(near, rgbAt(png, 150, 20), kGreen);
  EXPECT_PRED2(near, rgbAt(png, 20, 160), kBlue);
  EXPECT_PRED2(near, rgbAt(png, 180, 20), kRed);
  EXPECT_PRED2(near, rgbAt(png, 160, 90), kBlack);  // the gap
  EXPECT_PRED2(near, rgbAt(png, 4, 90), kBlack);    // the padding

  // A face on the right: the main tile shows the right of its camera. The angle's
  // face, from its 4 s on, is found at 1 s + its 1.5 s shift (within 2 s of it).
  writeFace(project, "camera", 0.9, 0.5, 0, 2000);
  writeFace(project, "angle2", 0.9, 0.5, 4000, 6000);
  png = render(project, "side-by-side-faces");
  EXPECT_PRED2(near, rgbAt(png, 20, 20), kGreen);
  EXPECT_PRED2(near, rgbAt(png, 180, 20), kGreen);
  // Its face track starts too late for 0.5 s (+1.5 s): the angle is whole again.
  png = render(project, "side-by-side-early", 400);
  EXPECT_PRED2(near, rgbAt(png, 20, 20), kGreen);
  EXPECT_PRED2(near, rgbAt(png, 180, 20), kRed);
}

TEST_F(PairFrames, UprightCanvasesStackAndSquareOnesStandSideBySide) {
  // 1080 x 1920 with no padding: p = 32.4, g = 21.6, tiles 1015.2 x 916.8.
  fs::path project = make(1080, 1920, CanvasStyle::Aspect::source, Multicam::Pair::sideBySide, 64, 36);
  fs::path png = render(project, "stacked");
  EXPECT_PRED2(near, rgbAt(png, 300, 100), kRed);      // top tile's top, left of its middle
  EXPECT_PRED2(near, rgbAt(png, 540, 960), kBlack);    // the gap, 949.2-970.8
  EXPECT_PRED2(near, rgbAt(png, 300, 1000), kRed);     // bottom tile's top
  EXPECT_PRED2(near, rgbAt(png, 20, 500), kBlack);     // the padding
  EXPECT_PRED2(near, rgbAt(png, 1000, 1850), kWhite);  // bottom tile's bottom right
  project = make(600, 600, CanvasStyle::Aspect::source, std::nullopt, 64, 36);
  png = render(project, "square");
  EXPECT_PRED2(near, rgbAt(png, 300, 300), kBlack);  // the gap between two tiles
  EXPECT_PRED2(near, rgbAt(png, 100, 100), kRed);
  EXPECT_PRED2(near, rgbAt(png, 400, 100), kRed);
}

TEST_F(MulticamCommands, AnAnglesColourFixReachesTheCameraThroughItsTag) {
  const fs::path project = dir / "colour.brevn";
  fs::create_directories(project);
  makeMovie(project / "screen.mov", testing::solidSource("202020", 64, 36), 60);
  makeMovie(project / "camera.mov", testing::solidSource("C0C0C0", 64, 36), 60);
  makeMovie(project / "angle2.mov", testing::solidSource("C0C0C0", 64, 36), 60);
  const Manifest m = testing::takeManifest(64, 36, {T::screen, T::camera}, 2);
  EditDocument d = testing::plainEdit(m, {seg("s1", 0, 2000)});
  d.canvas.defaultLayout = SegmentLayout::camera;
  Multicam mc = multicam({cut(1000, "angle2.mov")});
  mc.color["angle2.mov"] = {0.5, 1, 1};
  d.multicam = mc;
  testing::writeProject(project, m, d);
  for (const auto& [at, fixed] : {std::pair{500.0, false}, std::pair{1500.0, true}}) {
    SCOPED_TRACE(at);
    const fs::path png = dir / "colour.png";
    const auto run = runProgram(
        {"render-frame", project.string(), "--at", std::to_string(at), "--out", png.string(), "--overwrite"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto c = rgbAt(png, 32, 18);
    EXPECT_NEAR(c[1], 192, 3);
    if (fixed)
      EXPECT_LT(c[0], 170);
    else
      EXPECT_NEAR(c[0], 192, 3);
  }
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// The program with a home of the test's own, as the tools run it.
testing::ProgramRun runTool(const fs::path& home, const std::string& tool, const Json& arguments) {
  testing::StartedProgram program({BV_PROGRAM, "tool", tool, arguments.dump()},
                                  {{"HOME", home.string()},
                                   {"XDG_CONFIG_HOME", (home / "config").string()},
                                   {"XDG_DATA_HOME", (home / "data").string()},
                                   {"QT_QPA_PLATFORM", "offscreen"}});
  return program.wait(std::chrono::minutes(2));
}

TEST_F(MulticamCommands, AutocutMakesItsCutsAndClearAnglesTakesThemAway) {
  const fs::path project = dir / "two.brevn";
  fs::create_directories(project);
  makeMovie(project / "screen.mov", testing::solidSource("202020", 32, 18), 1260);
  // Both cameras film one drawn face, 9 pictures a second so that the colour samples
  // fall on pictures; the second one darker in red and green.
  const fs::path face = dir / "face.png";
  ASSERT_TRUE(testing::drawnFace(640, 480, QRectF(220, 110, 200, 260)).save(QString::fromStdString(face.string())));
  for (const auto& [file, filter] :
       {std::pair{"camera.mov", "null"}, {"camera-2.mov", "colorchannelmixer=rr=0.5:gg=0.5"}})
    testing::ffmpeg({"-loop", "1", "-framerate", "9", "-i", face.string(), "-t", "42", "-vf",
                     std::string(filter) + ",format=rgb24", "-c:v", "png", (project / file).string()});
  Manifest m = testing::takeManifest(32, 18, {T::screen, T::camera}, 42);
  Manifest::CameraInfo main, second;
  main.file = "camera.mov";
  main.isMain = true;
  second.file = "camera-2.mov";
  m.cameras = std::vector<Manifest::CameraInfo>{main, second};
  testing::writeProject(project, m, testing::plainEdit(m, {seg("s1", 0, 42000)}));
  Transcript transcript;
  transcript.locale = "en-US";
  // A sentence every 2.8 s for 42 s.
  for (int k = 0; k < 60; ++k) {
    Word w;
    w.text = k % 4 == 3 ? "words." : "words";
    w.startMs = k * 700 + 100;
    w.endMs = w.startMs + 500;
    transcript.words.push_back(w);
  }
  transcript.save(project);

  const auto cut =
      runTool(dir, "multicam_autocut", {{"project", project.string()}, {"preset", "calm"}, {"match_colors", true}});
  ASSERT_EQ(cut.status, 0) << cut.err << cut.out;
  const Json answer = Json::parse(cut.out);
  const auto cuts = answer.at("cuts").get<int>();
  EXPECT_GE(cuts, 2) << cut.out;
  EXPECT_EQ(answer.at("cameras"), 2);
  EXPECT_EQ(answer.at("matchedColors"), true);
  EditDocument edited = EditDocument::load(project, m);
  ASSERT_TRUE(edited.multicam);
  EXPECT_EQ(static_cast<int>(edited.multicam->switches.size()), cuts);
  EXPECT_EQ(edited.multicam->switches.front().camera, "camera-2.mov");
  // The second camera's face is darker in red and green: its gains lift them, up to 1.6.
  ASSERT_TRUE(edited.multicam->color.count("camera-2.mov"));
  EXPECT_NEAR(edited.multicam->color.at("camera-2.mov").red, 1.6, 0.01);
  EXPECT_NEAR(edited.multicam->color.at("camera-2.mov").blue, 1, 0.05);

  const auto clear = runTool(dir, "clear_angles", {{"project", project.string()}, {"colours", true}});
  ASSERT_EQ(clear.status, 0) << clear.err << clear.out;
  EXPECT_NE(clear.out.find("The main camera shows throughout."), std::string::npos) << clear.out;
  edited = EditDocument::load(project, m);
  EXPECT_TRUE(!edited.multicam || edited.multicam->switches.empty());
  const auto again = runTool(dir, "clear_angles", {{"project", project.string()}});
  EXPECT_NE(again.out.find("The main camera shows throughout."), std::string::npos) << again.out;

  // A preset of no name cuts as calm does.
  const auto unknown = runTool(dir, "multicam_autocut", {{"project", project.string()}, {"preset", "wild"}});
  ASSERT_EQ(unknown.status, 0) << unknown.err << unknown.out;
  EXPECT_EQ(Json::parse(unknown.out).at("cuts"), cuts) << unknown.out;
}

TEST_F(MulticamCommands, MatchColorsPrintsEachExtraCamerasGainsFromTheFace) {
  const fs::path project = dir / "faces.brevn";
  fs::create_directories(project);
  const fs::path face = dir / "face.png";
  ASSERT_TRUE(testing::drawnFace(640, 480, QRectF(220, 110, 200, 260)).save(QString::fromStdString(face.string())));
  auto still = [&](const std::string& name, const std::string& filter) {
    testing::ffmpeg({"-loop", "1", "-framerate", "2", "-i", face.string(), "-t", "9", "-vf", filter + ",format=rgb24",
                     "-c:v", "png", (project / name).string()});
  };
  still("camera.mov", "null");
  still("camera-2.mov", "colorchannelmixer=rr=0.8:gg=1:bb=0.9");
  still("camera-3.mov", "drawbox=x=0:y=0:w=640:h=480:color=gray:t=fill");
  Manifest m = testing::takeManifest(640, 480, {T::screen, T::camera}, 9);
  m.cameras = std::vector<Manifest::CameraInfo>{};
  for (const char* file : {"camera-2.mov", "camera.mov", "camera-3.mov"}) {
    Manifest::CameraInfo camera;
    camera.file = file;
    camera.isMain = std::string(file) == "camera.mov";
    m.cameras->push_back(camera);
  }
  testing::writeProject(project, m, testing::plainEdit(m, {seg("s1", 0, 9000)}));
  const auto run = runProgram({"match-colors", project.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  std::smatch gains;
  ASSERT_TRUE(std::regex_search(run.out, gains,
                                std::regex(R"(^camera-2\.mov: red ([0-9.]+), green ([0-9.]+), blue ([0-9.]+)\n)")))
      << run.out;
  EXPECT_NEAR(std::stod(gains[1]), 1 / 0.8, 0.02);
  EXPECT_NEAR(std::stod(gains[2]), 1, 0.02);
  EXPECT_NEAR(std::stod(gains[3]), 1 / 0.9, 0.02);
  EXPECT_TRUE(
      contains(run.out, "camera-3.mov: no face seen in both cameras at the same moments; its colour stays as it is.\n"))
      << run.out;

  m.cameras->resize(1);
  m.cameras->front().file = "camera.mov";
  m.cameras->front().isMain = true;
  testing::writeProject(project, m, testing::plainEdit(m, {seg("s1", 0, 9000)}));
  const auto alone = runProgram({"match-colors", project.string()});
  EXPECT_EQ(alone.status, 2);
  EXPECT_NE(alone.err.find("no camera besides the main one"), std::string::npos) << alone.err;
}

}  // namespace
}  // namespace brevanto
