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
  d.bubble = BubbleLook{StoredJson(Json{{"mirrored", false}})};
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

}  // namespace
}  // namespace brevanto
