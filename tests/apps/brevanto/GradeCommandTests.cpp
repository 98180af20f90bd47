// render-frame --grade: a grade tried on one frame of the camera, with look-up tables
// from inside the project only, and the edit left as it was; and a graded camera in an
// exported movie beside ffmpeg's lut3d applying the same cube.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include <QImage>
#include <QString>

#include "RunProgram.h"
#include "compositor/ProjectFixtures.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "support/Processes.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

using testing::makeMovie;
using testing::runProgram;
using testing::seg;
using T = ProjectBundle::Track;
using GradeCommands = testing::CommandTest;

QRgb pixelAt(const fs::path& png, int x, int y) { return QImage(QString::fromStdString(png.string())).pixel(x, y); }

// The full camera: red on the left half, green on the right.
fs::path cameraTake(const fs::path& dir) {
  const fs::path project = dir / "take.brevn";
  fs::create_directories(project);
  makeMovie(project / "screen.mov", testing::solidSource("0000FF", 64, 36), 30);
  makeMovie(project / "camera.mov", "color=c=red:s=128x36:r=30,drawbox=x=64:y=0:w=64:h=36:color=0x00FF00:t=fill", 30);
  Manifest m = testing::takeManifest(64, 36, {T::screen, T::camera}, 1);
  m.cameraSize = Manifest::Size::truncating(128, 36);
  EditDocument d = testing::plainEdit(m, {seg("s1", 0, 1000)});
  d.canvas.defaultLayout = SegmentLayout::camera;
  d.bubble = BubbleLook::forgiving(Json{{"mirrored", false}});
  testing::writeProject(project, m, d);
  return project;
}

// A table that maps every colour to blue.
const char* kAllBlue = "LUT_3D_SIZE 2\n0 0 1\n0 0 1\n0 0 1\n0 0 1\n0 0 1\n0 0 1\n0 0 1\n0 0 1\n";

TEST_F(GradeCommands, AGradeTriedOnOneFrameLeavesTheEditAlone) {
  const fs::path project = cameraTake(dir);
  fs::create_directories(project / "assets" / "luts");
  writeFileAtomically(project / "assets" / "luts" / "blue.cube", kAllBlue);
  writeFileAtomically(dir / "outside.cube", kAllBlue);
  const std::string editBefore = readFile(project / "edit.json");

  auto frame = [&](const std::string& name, const Json& grade) {
    const fs::path file = dir / (name + ".json");
    writeFileAtomically(file, grade.dump());
    const fs::path out = dir / (name + ".png");
    const auto run =
        runProgram({"render-frame", project.string(), "--at", "500", "--out", out.string(), "--grade", file.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    return std::pair{pixelAt(out, 10, 18), pixelAt(out, 54, 18)};
  };
  Grade bw{.look = Grade::Look::bw};
  const auto [left, right] = frame("bw", bw.toJson());
  EXPECT_EQ(qRed(left), qGreen(left));
  EXPECT_EQ(qGreen(left), qBlue(left));
  EXPECT_GT(qRed(right), qRed(left) + 60);  // green is the brighter colour

  Grade inside{.lut = "assets/luts/blue.cube"};
  const auto [blueLeft, blueRight] = frame("inside", inside.toJson());
  EXPECT_GT(qBlue(blueLeft), 240);
  EXPECT_LT(qRed(blueLeft), 10);

  // A table outside the project is missing: the exposure still shows, the table does not.
  Grade outside{.exposure = -1, .lut = "../outside.cube"};
  const auto [darkLeft, darkRight] = frame("outside", outside.toJson());
  EXPECT_GT(qRed(darkLeft), 100);
  EXPECT_LT(qRed(darkLeft), 230);
  EXPECT_LT(qBlue(darkLeft), 10);

  EXPECT_EQ(readFile(project / "edit.json"), editBefore);

  writeFileAtomically(dir / "bad.json", R"({"look":"sunset"})");
  const auto run = runProgram({"render-frame", project.string(), "--at", "500", "--out", (dir / "bad.png").string(),
                               "--grade", (dir / "bad.json").string()});
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("The grade in"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(dir / "bad.png"));
}

// The example project cut to its first second with the camera filling the frame.
fs::path shortCameraExample(const fs::path& dir) {
  testing::runTool({BV_SOURCE_DIR "/scripts/make-example-project.sh", (dir / "ex").string()});
  const fs::path project = dir / "ex" / "example.brevn";
  Json edit = Json::parse(readFile(project / "edit.json"));
  edit["timeline"]["segments"] =
      Json::array({Json{{"id", "s1"}, {"sourceStartMs", 0}, {"sourceEndMs", 1000}, {"speed", 1}}});
  edit["timeline"]["zooms"] = Json::array();
  edit["canvas"]["defaultLayout"] = "camera";
  writeFileAtomically(project / "edit.json", edit.dump());
  return project;
}

// Frames five times a second of a movie as PNG files named <stem>-N.png.
void framesOf(const fs::path& movie, const fs::path& stem) {
  const auto run = testing::runCommand({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", movie.string(), "-vf",
                                        "fps=5,scale=in_color_matrix=bt709:out_color_matrix=bt709,format=rgb24",
                                        stem.string() + "-%d.png"});
  ASSERT_EQ(run.status, 0) << run.err;
}

// A table that mixes the channels a little, so that it shows in every colour.
const char* kMixing =
    "LUT_3D_SIZE 2\n0.05 0 0.1\n0.9 0.1 0\n0.1 0.8 0.05\n0.95 0.9 0\n0 0.1 0.85\n0.85 0.1 0.9\n0.1 0.95 "
    "0.9\n1 1 0.95\n";

TEST_F(GradeCommands, AnExportedGradeMatchesFFmpegLut3dApplyingTheBakedCube) {
  const fs::path project = shortCameraExample(dir);
  auto exportTo = [&](const fs::path& out) {
    const auto run = runProgram({"export", project.string(), "--out", out.string()});
    ASSERT_EQ(run.status, 0) << run.err;
  };
  exportTo(dir / "plain.mp4");

  fs::create_directories(project / "assets" / "luts");
  writeFileAtomically(project / "assets" / "luts" / "mixing.cube", kMixing);
  const Grade grade{.look = Grade::Look::tealOrange,
                    .intensity = 0.7,
                    .contrast = 0.1,
                    .lut = "assets/luts/mixing.cube",
                    .lutAmount = 0.8};
  Json edit = Json::parse(readFile(project / "edit.json"));
  edit["grade"] = grade.toJson();
  writeFileAtomically(project / "edit.json", edit.dump());
  exportTo(dir / "graded.mp4");

  const CubeLUT table = CubeLUT::parse(kMixing);
  const std::vector<float> cube = grade.bakeCube(&table, nullptr);
  {
    std::ofstream f(dir / "grade.cube");
    f << "LUT_3D_SIZE " << Grade::kCubeSize << "\n";
    for (std::size_t i = 0; i < cube.size(); i += 3) f << cube[i] << ' ' << cube[i + 1] << ' ' << cube[i + 2] << '\n';
  }
  framesOf(dir / "plain.mp4", dir / "plain");
  framesOf(dir / "graded.mp4", dir / "ours");
  const auto run = testing::runCommand(
      {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", (dir / "plain-%d.png").string(), "-vf",
       "lut3d=file=" + (dir / "grade.cube").string() + ":interp=trilinear", (dir / "theirs-%d.png").string()});
  ASSERT_EQ(run.status, 0) << run.err;

  // The middle of the frame is camera whatever the layout's margins.
  int frames = 0;
  for (int n = 1; fs::exists(dir / ("ours-" + std::to_string(n) + ".png")); ++n, ++frames) {
    SCOPED_TRACE(n);
    const QImage ours(QString::fromStdString((dir / ("ours-" + std::to_string(n) + ".png")).string()));
    const QImage theirs(QString::fromStdString((dir / ("theirs-" + std::to_string(n) + ".png")).string()));
    const QImage plain(QString::fromStdString((dir / ("plain-" + std::to_string(n) + ".png")).string()));
    ASSERT_EQ(ours.size(), theirs.size());
    const int x0 = ours.width() / 4, x1 = 3 * ours.width() / 4, y0 = ours.height() / 4, y1 = 3 * ours.height() / 4;
    double diff = 0, graded = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const QRgb a = ours.pixel(x, y), b = theirs.pixel(x, y), p = plain.pixel(x, y);
        diff += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
        graded += std::abs(qRed(a) - qRed(p)) + std::abs(qGreen(a) - qGreen(p)) + std::abs(qBlue(a) - qBlue(p));
      }
    const double pixels = 3.0 * (x1 - x0) * (y1 - y0);
    EXPECT_LE(diff / pixels, 1.0);     // within 1/255 on average
    EXPECT_GT(graded / pixels, 10.0);  // and the grade did change the picture
  }
  EXPECT_GE(frames, 4);
}

}  // namespace
}  // namespace brevanto
