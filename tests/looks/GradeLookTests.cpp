/*
 * Renders small synthetic pictures through the grade and film-effect functions and compares single
 * pixels with the untouched picture or a known value. A test builds a Picture, passes it through
 * applyGrade or applyFilmEffects, and rasterises the result at a fixed size. The four numbers
 * after the frame in applyFilmEffects act here as grain, bloom, aberration and time in seconds.
 * The colour table from gradeColorCube is checked twice: on one flat colour, and against the
 * ffmpeg command run on the same image, so that command has to be installed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include <QImage>
#include <QString>

#include "looks/GradeLook.h"
#include "picture/Rgba8.h"
#include "picture/qt/PictureFiles.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

using picture::Picture;
using picture::Rect;

constexpr int kW = 96, kH = 64;
const Rect kFrame{0, 0, kW, kH};

Picture grey(double v) { return Picture::color(picture::Color::srgb(v, v, v)).cropped(kFrame); }

picture::Raster draw(const Picture& p) { return picture::render(p, picture::IRect{0, 0, kW, kH}); }

TEST(GradeLookTest, VignetteKeepsTheMiddleAndDarkensTheCorners) {
  const Grade g{.vignette = 0.5};
  const auto out = draw(applyGrade(grey(0.6), g, nullptr, 0));
  const auto in = draw(grey(0.6));
  EXPECT_NEAR(out.pixel(kW / 2, kH / 2).r, in.pixel(kW / 2, kH / 2).r, 1e-6);
  for (auto [x, y] : {std::pair{0, 0}, {kW - 1, 0}, {0, kH - 1}, {kW - 1, kH - 1}}) {
    // The sum tells which corner failed: 0, 95, 63 and 158 are all different.
    SCOPED_TRACE(x + y);
    EXPECT_LT(out.pixel(x, y).r, in.pixel(x, y).r * 0.8);
  }
}

TEST(GradeLookTest, BloomSpreadsHighlights) {
  // A bright bar on a dark frame: the pixels beside it get lighter (the glow's radius
  // is 2 % of the shorter side).
  const Picture bar = Picture::color(picture::Color::srgb(1, 1, 1)).cropped({44, 0, 8, kH}).composited(grey(0.1));
  const auto before = draw(bar);
  const auto after = draw(applyFilmEffects(bar, kFrame, 0, 0.8, 0, 0));
  // The bar covers x 44 to 51 and the radius is 2 % of 64, or 1.28 pixels, so column 42, centred
  // 1.5 pixels from the edge, catches glow while column 10 lies far out of reach.
  EXPECT_GT(after.pixel(42, 32).r, before.pixel(42, 32).r + 0.01);
  EXPECT_NEAR(after.pixel(10, 32).r, before.pixel(10, 32).r, 0.005);
  // Values above 1 act as 1.
  const auto one = draw(applyFilmEffects(bar, kFrame, 0, 1, 0, 0));
  const auto five = draw(applyFilmEffects(bar, kFrame, 0, 5, 0, 0));
  EXPECT_EQ(one.pixel(42, 32), five.pixel(42, 32));
}

TEST(GradeLookTest, AberrationMovesRedRightAndBlueLeft) {
  // A white bar: red spills past its right edge, blue past its left, green stays.
  const Rect big{0, 0, 960, 640};  // the shift is 0.4 % of the shorter side
  // The bar covers x 400 to 559. The shift is 0.4 % of 640, or 2.56 pixels; on the 96 x 64 frame
  // it would be about a quarter of a pixel, too little to fill a whole column.
  const Picture wide = Picture::color(picture::Color::srgb(1, 1, 1))
                           .cropped({400, 0, 160, 640})
                           .composited(Picture::color(picture::Color::srgb(0, 0, 0)).cropped(big));
  const auto out = picture::render(applyFilmEffects(wide, big, 0, 0, 1, 0), picture::IRect{0, 0, 960, 640});
  // Red now ends at 562.56, so column 561 is fully red, while blue starts at 397.44 and fills
  // column 398.
  EXPECT_GT(out.pixel(561, 300).r, 0.2f);
  EXPECT_LT(out.pixel(561, 300).b, 0.01f);
  EXPECT_GT(out.pixel(398, 300).b, 0.2f);
  EXPECT_LT(out.pixel(398, 300).r, 0.01f);
  EXPECT_LT(out.pixel(561, 300).g, 0.01f);
  const auto capped = picture::render(applyFilmEffects(wide, big, 0, 0, 3, 0), picture::IRect{0, 0, 960, 640});
  EXPECT_EQ(capped.pixel(561, 300), out.pixel(561, 300));
}

TEST(GradeLookTest, GrainRepeatsWithinAFrameOfOutputTimeAndChangesAtTheNext) {
  const Picture p = grey(0.5);
  // The grain changes 24 times a second: 1/48 s still lies in the first frame, 1/24 s starts the
  // second.
  const auto at0 = draw(applyFilmEffects(p, kFrame, 0.5, 0, 0, 0));
  const auto atHalf = draw(applyFilmEffects(p, kFrame, 0.5, 0, 0, 1.0 / 48));
  const auto atNext = draw(applyFilmEffects(p, kFrame, 0.5, 0, 0, 1.0 / 24));
  int same = 0, differs = 0, varied = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      same += at0.pixel(x, y) == atHalf.pixel(x, y);
      differs += at0.pixel(x, y).r != atNext.pixel(x, y).r;
      varied += std::abs(at0.pixel(x, y).r - at0.pixel(0, 0).r) > 0.01;
    }
  EXPECT_EQ(same, kW * kH);
  EXPECT_GT(differs, kW * kH / 2);
  EXPECT_GT(varied, kW * kH / 2);
  const auto strong = draw(applyFilmEffects(p, kFrame, 1, 0, 0, 0));
  const auto stronger = draw(applyFilmEffects(p, kFrame, 9, 0, 0, 0));
  EXPECT_EQ(strong.pixel(7, 7), stronger.pixel(7, 7));
}

TEST(GradeLookTest, TheCubeColoursThePicture) {
  const Grade g{.look = Grade::Look::bw};
  const auto cube = gradeColorCube(g, nullptr, nullptr);
  const Picture orange = Picture::color(picture::Color::srgb(0.5, 0.4, 0.3)).cropped(kFrame);
  const auto out = draw(applyGrade(orange, g, cube, 0));
  // Pixels hold linear values, so the expected grey goes through Color::srgb before the
  // comparison.
  const picture::Color want = picture::Color::srgb(0.401764, 0.401764, 0.401764);
  EXPECT_NEAR(out.pixel(3, 3).r, want.r, 2e-3);
  EXPECT_NEAR(out.pixel(3, 3).b, want.b, 2e-3);
  // A neutral grade hands the picture back untouched.
  EXPECT_EQ(draw(applyGrade(orange, Grade{}, nullptr, 0)).pixel(3, 3), draw(orange).pixel(3, 3));
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// The engine's cube beside FFmpeg's lut3d (trilinear) applying the same baked cube,
// written out as a .cube file, on the same 8-bit frame.
TEST(GradeLookTest, TheCubeMatchesFFmpegLut3dOnTheSameFrame) {
  testing::ScratchFolder dir;
  constexpr int w = 256, h = 64;
  std::vector<std::uint8_t> in(4 * w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = in.data() + 4 * (y * w + x);
      // Red rises while blue falls, and green climbs by 4 a row, so the frame crosses many cells
      // of the cube instead of staying on its grey axis.
      p[0] = std::uint8_t(x), p[1] = std::uint8_t(y * 4), p[2] = std::uint8_t(255 - x), p[3] = 255;
    }
  picture::writePng(in.data(), w, h, 4 * w, dir.path() / "in.png");
  const Grade g{.look = Grade::Look::tealOrange, .intensity = 0.8, .exposure = 0.4, .saturation = 0.2};
  const auto cube = gradeColorCube(g, nullptr, nullptr);
  {
    // The inner scope closes the stream, which flushes the file before ffmpeg reads it.
    std::ofstream f(dir.path() / "grade.cube");
    // The size is fixed, so the cube must hold 33 x 33 x 33 = 35,937 triples, stored with red
    // changing fastest as the .cube format expects.
    f << "LUT_3D_SIZE 33\n";
    for (std::size_t i = 0; i < cube->rgb.size(); i += 3)
      f << cube->rgb[i] << ' ' << cube->rgb[i + 1] << ' ' << cube->rgb[i + 2] << '\n';
  }
  // lut3d interpolates tetrahedrally unless told otherwise, hence the explicit trilinear.
  const auto run =
      testing::runCommand({"ffmpeg", "-loglevel", "error", "-y", "-i", (dir.path() / "in.png").string(), "-vf",
                           "lut3d=file=" + (dir.path() / "grade.cube").string() + ":interp=trilinear", "-pix_fmt",
                           "rgba", (dir.path() / "theirs.png").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const QImage theirs =
      QImage(QString::fromStdString((dir.path() / "theirs.png").string())).convertToFormat(QImage::Format_RGBA8888);
  // An image that fails to load has width 0 and stops here, before its scan lines are read.
  ASSERT_EQ(theirs.width(), w);
  std::vector<std::uint8_t> ours(4 * w * h);
  picture::renderRgba8(
      picture::colorCube(picture::rgba8Picture(picture::Rgba8Image{w, h, 4 * w, in.data(), nullptr}), cube),
      picture::IRect{0, 0, w, h}, ours.data(), 4 * w);
  double sum = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        sum += std::abs(int(ours[4 * (y * w + x) + c]) - int(theirs.constScanLine(y)[4 * x + c]));
  EXPECT_LE(sum / (3.0 * w * h), 1.0);  // within 1/255 on average
}

}  // namespace
}  // namespace brevanto
