// render-frame --grade: a grade tried on one frame of the camera, with look-up tables
// from inside the project only, and the edit left as it was.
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
  d.bubble = BubbleLook{StoredJson(Json{{"mirrored", false}})};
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

}  // namespace
}  // namespace brevanto
