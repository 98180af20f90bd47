// render-frame of the full-camera layout on a take whose camera has a face track,
// and enhance-camera on takes with and without a face to measure.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include "RunProgram.h"
#include "compositor/ProjectFixtures.h"
#include "foundation/Files.h"
#include "foundation/Json.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

using testing::makeMovie;
using testing::runProgram;
using testing::seg;
using T = ProjectBundle::Track;
using CameraLayoutCommands = testing::CommandTest;

QRgb pixelAt(const fs::path& png, int x, int y) { return QImage(QString::fromStdString(png.string())).pixel(x, y); }

// A take of a blue screen and a camera whose left half is red and right half green.
fs::path cameraTake(const fs::path& dir, SegmentLayout layout) {
  const fs::path project = dir / "take.brevn";
  fs::create_directories(project / "faces");
  makeMovie(project / "screen.mov", testing::solidSource("0000FF", 64, 36), 30);
  makeMovie(project / "camera.mov", "color=c=red:s=128x36:r=30,drawbox=x=64:y=0:w=64:h=36:color=0x00FF00:t=fill", 30);
  Manifest m = testing::takeManifest(64, 36, {T::screen, T::camera}, 1);
  m.cameraSize = Manifest::Size::truncating(128, 36);
  EditDocument d = testing::plainEdit(m, {seg("s1", 0, 1000)});
  d.canvas.defaultLayout = layout;
  d.bubble = BubbleLook::forgiving(Json{{"mirrored", false}});
  testing::writeProject(project, m, d);
  return project;
}

TEST_F(CameraLayoutCommands, TheFullCameraIsCutAroundTheFaceOnItsTrack) {
  const fs::path project = cameraTake(dir, SegmentLayout::camera);
  auto run = runProgram({"render-frame", project.string(), "--at", "500", "--out", (dir / "plain.png").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  // Without a track the camera's middle fills the frame: red left, green right.
  EXPECT_EQ(qRed(pixelAt(dir / "plain.png", 5, 18)), 255);
  EXPECT_EQ(qGreen(pixelAt(dir / "plain.png", 58, 18)), 255);
  Json points = Json::array();
  for (double ms = 0; ms <= 1000; ms += 100) points.push_back({{"ms", ms}, {"x", 0.1}, {"y", 0.5}});
  writeFileAtomically(project / "faces" / "camera.json", Json{{"points", points}}.dump());
  run = runProgram({"render-frame", project.string(), "--at", "500", "--out", (dir / "face.png").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  // The crop keeps to the face at the left edge: red across.
  EXPECT_EQ(qRed(pixelAt(dir / "face.png", 5, 18)), 255);
  EXPECT_EQ(qRed(pixelAt(dir / "face.png", 58, 18)), 255);
  EXPECT_EQ(qGreen(pixelAt(dir / "face.png", 58, 18)), 0);
}

TEST_F(CameraLayoutCommands, EnhanceCameraWithoutAFaceStoresNothingAndSaysSo) {
  const fs::path project = cameraTake(dir, SegmentLayout::pip);
  const std::string before = readFile(project / "edit.json");
  auto run = runProgram({"enhance-camera", project.string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("No face was found in camera.mov"), std::string::npos) << run.err;
  EXPECT_EQ(readFile(project / "edit.json"), before);
  for (const char* bad : {"1.5", "-0.1", "nan", "x"}) {
    SCOPED_TRACE(bad);
    run = runProgram({"enhance-camera", project.string(), "--amount", bad});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("is not a number from 0 to 1"), std::string::npos) << run.err;
  }
}

TEST_F(CameraLayoutCommands, TheBubbleFadesInALongSilenceWhenTheEditHidesTheCamera) {
  // Eight seconds: words in the first and the last second, a silence between.
  const fs::path project = dir / "quiet.brevn";
  fs::create_directories(project);
  makeMovie(project / "screen.mov", testing::solidSource("0000FF", 64, 36), 240);
  makeMovie(project / "camera.mov", testing::solidSource("FF0000", 36, 36), 240);
  Manifest m = testing::takeManifest(64, 36, {T::screen, T::camera}, 8);
  m.cameraSize = Manifest::Size::truncating(36, 36);
  EditDocument d = testing::plainEdit(m, {seg("s1", 0, 8000)});
  d.canvas.defaultLayout = SegmentLayout::pip;
  d.bubble = BubbleLook::forgiving(Json{{"shape", "rectangle"}, {"size", "large"}, {"mirrored", false}});
  d.cameraHidesInSilence = true;
  testing::writeProject(project, m, d);
  Transcript words;
  words.locale = "en-US";
  words.words = {Word{"Hello", 100, 900, 1.0, {}}, Word{"again", 7000, 7800, 1.0, {}}};
  words.save(project);
  auto bubbleRed = [&](double ms) {
    const fs::path out = dir / fmt::format("at-{}.png", ms);
    const auto run =
        runProgram({"render-frame", project.string(), "--at", fmt::format("{}", ms), "--out", out.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    // The bubble is sized for the recorded screen: on this small frame it covers
    // the top left.
    return qRed(pixelAt(out, 5, 5));
  };
  EXPECT_EQ(bubbleRed(500), 255);      // speaking
  EXPECT_EQ(bubbleRed(4000), 0);       // hidden in the silence
  const int fading = bubbleRed(1550);  // 150 ms into the fade-out
  EXPECT_GT(fading, 60);
  EXPECT_LT(fading, 240);
  EXPECT_EQ(bubbleRed(7200), 255);  // back before the last word
}

// A take whose camera is the astronaut photograph of python3-skimage, darkened by
// the levels given (1 leaves it as it is).
fs::path astronautTake(const fs::path& dir, const std::string& name, double level) {
  const fs::path project = dir / name;
  fs::create_directories(project);
  const fs::path raw = dir / "astronaut.rgb";
  if (!fs::exists(raw))
    testing::runTool({"/usr/bin/python3", "-c",
                      "import sys\nfrom skimage import data\nopen(sys.argv[1], 'wb').write(data.astronaut().tobytes())",
                      raw.string()});
  testing::ffmpeg({"-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "512x512", "-framerate", "30", "-stream_loop", "-1",
                   "-i", raw.string(), "-frames:v", "60", "-vf",
                   fmt::format("scale=720:720,colorchannelmixer=rr={0}:gg={0}:bb={0}", level), "-c:v", "png",
                   (project / "camera.mov").string()});
  makeMovie(project / "screen.mov", testing::solidSource("203040", 720, 720), 60);
  const Manifest m = testing::takeManifest(720, 720, {T::screen, T::camera}, 2);
  testing::writeProject(project, m, testing::plainEdit(m, {seg("s1", 0, 2000)}));
  return project;
}

TEST_F(CameraLayoutCommands, EnhanceCameraStoresWhatTheFaceAndFrameLightCallFor) {
  struct Stored {
    double keyLight, shadows, noise, sharpness, faceX, faceY, faceWidth, amount;
  };
  auto measure = [&](const std::string& name, double level, const std::string& amount) {
    const fs::path project = astronautTake(dir, name, level);
    const auto run = runProgram({"enhance-camera", project.string(), "--amount", amount});
    EXPECT_EQ(run.status, 0) << run.err;
    const Json e = Json::parse(readFile(project / "edit.json")).at("cameraEnhance");
    EXPECT_EQ(e.size(), 11u);
    EXPECT_EQ(e.at("highlights").get<double>(), 0.85);
    EXPECT_EQ(e.at("contrast").get<double>(), 0.02);
    EXPECT_EQ(e.at("vibrance").get<double>(), 0.15);
    return Stored{e.at("keyLight"), e.at("shadows"), e.at("noise"),     e.at("sharpness"),
                  e.at("faceX"),    e.at("faceY"),   e.at("faceWidth"), e.at("amount")};
  };
  const Stored bright = measure("bright.brevn", 1, "1");
  const Stored dark = measure("dark.brevn", 0.5, "0.5");
  for (const Stored& s : {bright, dark}) {
    // One darkness behind the shadows, the noise and the sharpness.
    const double darkness = (s.shadows - 0.2) / 0.15;
    EXPECT_GE(darkness, 0);
    EXPECT_LE(darkness, 1);
    EXPECT_NEAR(s.noise, 0.012 + 0.02 * darkness, 1e-9);
    EXPECT_NEAR(s.sharpness, 0.45 - 0.15 * darkness, 1e-9);
    EXPECT_GE(s.keyLight, 0);
    EXPECT_LE(s.keyLight, 0.6);
    // Her face: left of the middle in the upper half, about a fifth of the width.
    EXPECT_GT(s.faceX, 0.3);
    EXPECT_LT(s.faceX, 0.65);
    EXPECT_LT(s.faceY, 0.5);
    EXPECT_GT(s.faceWidth, 0.1);
    EXPECT_LT(s.faceWidth, 0.5);
  }
  EXPECT_GT(dark.shadows, bright.shadows);
  EXPECT_EQ(bright.amount, 1);
  EXPECT_EQ(dark.amount, 0.5);
}

}  // namespace
}  // namespace brevanto
