#include <gtest/gtest.h>

#include <QImage>

#include "foundation/Files.h"
#include "looks/BackdropArt.h"
#include "looks/CanvasDrawing.h"
#include "looks/PictureImages.h"
#include "model/looks/BackdropArtKinds.h"
#include "picture/Filters.h"
#include "picture/qt/PictureFiles.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

using namespace picture;

// The encoded 0...255 level of a linear component, for comparing with plain colours.
double level(float linear) { return linearToSrgb(linear) * 255.0; }

TEST(BackdropArtTest, EveryKindDrawsAnOpaqueCanvas) {
  const int w = 160, h = 100;
  QImage sheet(w * 5, h * 3, QImage::Format_RGBA8888);
  int i = 0;
  for (BackdropArt kind : allCases<BackdropArt>()) {
    SCOPED_TRACE(std::string(toText(kind)));
    const Picture p = backdropArtImage(kind, w, h);
    EXPECT_EQ(p.extent(), (Rect{0, 0, w, h}));
    const Raster r = render(p, IRect{0, 0, w, h});
    float least = 1;
    for (int y = 0; y < h; y += 7)
      for (int x = 0; x < w; x += 7) least = std::min(least, r.pixel(x, y).a);
    EXPECT_NEAR(least, 1.0f, 1e-5);
    const QImage tile = toQImage(r);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) sheet.setPixel((i % 5) * w + x, (i / 5) * h + y, tile.pixel(x, y));
    ++i;
  }
  sheet.save(QString::fromStdString(std::string(BV_BINARY_DIR) + "/backdrop-art.png"));
  // Checks draw its two colours; bento's gaps keep its gap colour.
  const Raster checks = render(backdropArtImage(BackdropArt::checks, w, h), IRect{0, 0, w, h});
  for (int x : {5, 20, 35, 50}) {
    const double l = level(checks.pixel(x, 51).r);
    EXPECT_LT(std::min(std::abs(l - 0.91 * 255), std::abs(l - 0.88 * 255)), 1.0) << x;
  }
  const Raster mesh = render(drawBackdropArt(BackdropArt::mesh, 400, 400), IRect{0, 0, 400, 400});
  // Mesh colours sit at the corners: its first at the bottom left, the last at the bottom right.
  EXPECT_GT(mesh.pixel(1, 1).r, mesh.pixel(398, 1).r);
  EXPECT_GT(mesh.pixel(398, 1).g, mesh.pixel(1, 1).g);
}

TEST(BackdropArtTest, ListsTitlesAndCache) {
  EXPECT_EQ(backdropArtPatterns().size(), 6u);
  EXPECT_EQ(backdropArtAbstracts().size(), 9u);
  EXPECT_EQ(backdropArtPatterns().back(), BackdropArt::bento);
  EXPECT_EQ(backdropArtTitle(BackdropArt::grid), "Blueprint");
  EXPECT_EQ(toText(BackdropArt::grid), "grid");
  EXPECT_EQ(backdropArtKey(BackdropArt::dots, 320.4, 200), "dots-320x200");
  const std::size_t before = backdropArtCacheCount();
  backdropArtImage(BackdropArt::paper, 640, 400);  // exactly 256 000 pixels: kept
  backdropArtImage(BackdropArt::paper, 640, 400);
  EXPECT_EQ(backdropArtCacheCount(), before + 1);
  backdropArtImage(BackdropArt::paper, 256001, 1);  // one more: not kept
  EXPECT_EQ(backdropArtCacheCount(), before + 1);
  const QImage preview = backdropArtPreview(BackdropArt::lagoon);
  EXPECT_EQ(preview.size(), QSize(320, 200));
  // The sunrise glows below the picture still light its lower edge.
  const Raster sunrise = render(drawBackdropArt(BackdropArt::sunrise, 200, 100), IRect{0, 0, 200, 100});
  EXPECT_GT(sunrise.pixel(100, 0).r, sunrise.pixel(100, 99).r);
}

TEST(CanvasDrawingTest, EveryGradientRunsFromTopLeftToBottomRight) {
  for (GradientPreset preset : allCases<GradientPreset>()) {
    SCOPED_TRACE(std::string(toText(preset)));
    const auto colors = gradientColors(preset);
    const Raster r = render(backdropImage({CanvasStyle::Backdrop::Gradient{preset}}, 100, 100), IRect{0, 0, 100, 100});
    const Color topLeft = r.pixel(0, 99), bottomRight = r.pixel(99, 0);
    EXPECT_NEAR(level(topLeft.r), colors.first[0] * 255, 2.5);
    EXPECT_NEAR(level(topLeft.b), colors.first[2] * 255, 2.5);
    EXPECT_NEAR(level(bottomRight.g), colors.second[1] * 255, 2.5);
  }
}

TEST(CanvasDrawingTest, PicturesAndTheirFallback) {
  testing::ScratchFolder scratch;
  const std::string missing = (scratch / "gone.png").string();
  EXPECT_FALSE(readPictureFile(missing));
  // A picture backdrop without its picture draws the graphite gradient.
  const Raster graphite = render(backdropImage({CanvasStyle::Backdrop::Image{missing}}, 50, 50), IRect{0, 0, 50, 50});
  const Raster expected =
      render(backdropImage({CanvasStyle::Backdrop::Gradient{GradientPreset::graphite}}, 50, 50), IRect{0, 0, 50, 50});
  EXPECT_EQ(graphite.pixel(10, 40), expected.pixel(10, 40));
  // A 40 x 30 picture: left half red, right half blue, filled over 19.2 x 10.8 (scale 0.48).
  Raster file(IRect{0, 0, 40, 30});
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) file.setPixel(x, y, x < 20 ? Color::srgb(1, 0, 0) : Color::srgb(0, 0, 1));
  writePng(file, scratch / "pic.png");
  auto pixels = readPictureFile(scratch / "pic.png");
  ASSERT_TRUE(pixels);
  const Picture loaded = Picture::raster(std::move(*pixels));
  EXPECT_EQ(loaded.extent(), (Rect{0, 0, 40, 30}));
  const Picture filled = aspectFill(loaded, {0, 0, 192, 108});
  EXPECT_EQ(filled.extent(), (Rect{0, 0, 192, 108}));
  const Raster f = render(filled, IRect{0, 0, 192, 108});
  EXPECT_NEAR(f.pixel(10, 54).r, 1, 1e-3);
  EXPECT_NEAR(f.pixel(180, 54).b, 1, 1e-3);
  // Filled to its very edges: the picture drawn larger than it is does not fade out
  // into nothing at the rectangle's border.
  for (const auto& [x, y] : {std::pair{0, 0}, {0, 54}, {191, 54}, {191, 107}, {96, 0}, {96, 107}}) {
    SCOPED_TRACE(::testing::Message() << x << ", " << y);
    EXPECT_NEAR(f.pixel(x, y).a, 1, 1e-3);
    EXPECT_NEAR(f.pixel(x, y).r + f.pixel(x, y).b, 1, 1e-3);
  }
  // The backdrop draws the picture it is given, filled over the canvas.
  const Raster drawn =
      render(backdropImage({CanvasStyle::Backdrop::Image{"pic.png"}}, 192, 108, loaded), IRect{0, 0, 192, 108});
  EXPECT_EQ(drawn.pixel(10, 54), f.pixel(10, 54));
  EXPECT_EQ(drawn.pixel(180, 54), f.pixel(180, 54));
}

// An uncompressed 24-bit BMP of `width` x `height` declared, holding `rows` rows.
std::string bmp(std::uint32_t width, std::uint32_t height, std::uint32_t rows) {
  std::string out;
  const auto put = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(char((v >> (8 * i)) & 0xff));
  };
  const std::uint32_t stride = (width * 3 + 3) / 4 * 4;
  out += "BM";
  put(54 + stride * rows, 4), put(0, 4), put(54, 4);
  put(40, 4), put(width, 4), put(height, 4), put(1, 2), put(24, 2), put(0, 4), put(0, 4), put(2835, 4), put(2835, 4),
      put(0, 4), put(0, 4);
  out.append(std::size_t(stride) * rows, '\x80');
  return out;
}

TEST(PictureFilesTest, AFewBytesDeclaringMillionsOfPixelsAreRefusedUndecoded) {
  const auto whole = decodePicture(bmp(8, 4, 4));
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->width(), 8);
  EXPECT_EQ(whole->height(), 4);
  // 8 x 8,058,116 declared in under 200 bytes: decoded, it took a gigabyte.
  EXPECT_FALSE(decodePicture(bmp(8, 8'058'116, 4)));
}

// The one bounded reader: a stated largest size refused with a sentence, pictures
// scaled while they are decoded, one budget for several reads, and a folder the
// file must lie in.
TEST(PictureFilesTest, TheBoundedReaderStatesItsLimitsAndKeepsToItsBudget) {
  testing::ScratchFolder scratch;
  auto refusal = [](const std::filesystem::path& file, const PictureReadOptions& options) {
    try {
      readPicture(file, options);
      return std::string("read");
    } catch (const PictureError& e) {
      return std::string(e.what());
    }
  };
  writeFileAtomically(scratch / "wide.bmp", bmp(20000, 1, 1));
  EXPECT_EQ(
      refusal(scratch / "wide.bmp", {}),
      "The picture " + (scratch / "wide.bmp").string() +
          " is 20000 x 1 pixels; pictures of at most 16384 pixels a side and 8192 x 8192 pixels in all are read.");

  Raster wide(IRect{0, 0, 400, 200});
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 400; ++x) wide.setPixel(x, y, x < 200 ? Color::srgb(1, 0, 0) : Color::srgb(0, 0, 1));
  writePng(wide, scratch / "wide.png");
  PictureBudget budget(rasterBytes(100, 50) * 3 / 2);
  PictureReadOptions small;
  small.largestSide = 100;
  small.budget = &budget;
  const Raster first = readPicture(scratch / "wide.png", small);
  EXPECT_EQ(first.width(), 100);
  EXPECT_EQ(first.height(), 50);
  EXPECT_NEAR(first.pixel(10, 25).r, 1, 1e-3);
  EXPECT_NEAR(first.pixel(90, 25).b, 1, 1e-3);
  EXPECT_EQ(budget.left(), rasterBytes(100, 50) / 2);
  EXPECT_NE(refusal(scratch / "wide.png", small).find("was left out: the pictures of this edit would take more memory"),
            std::string::npos);
  EXPECT_EQ(budget.left(), rasterBytes(100, 50) / 2) << "a refused read takes nothing";
  small.largestSide = 20;
  EXPECT_EQ(readPicture(scratch / "wide.png", small).width(), 20) << "a smaller one still fits";

  std::filesystem::create_directories(scratch / "project");
  std::filesystem::create_symlink(scratch / "wide.png", scratch / "project" / "linked.png");
  PictureReadOptions inside;
  inside.within = scratch / "project";
  EXPECT_NE(refusal(scratch / "project" / "linked.png", inside).find("it leads out of its folder"), std::string::npos);
  EXPECT_NE(refusal(scratch / "project" / "../wide.png", inside).find("it leads out of its folder"), std::string::npos);
}

TEST(CanvasDrawingTest, PlacesTheScreenWithCornersAndShadow) {
  const Picture screen = Picture::color(Color::srgb(1, 1, 1)).cropped({0, 0, 160, 90});
  const Picture backdrop = Picture::color(Color::srgb(0, 0, 1)).cropped({0, 0, 160, 90});
  CanvasStyle style;
  style.padding = 0;
  style.cornerRadius = 0;
  // Padding 0: the screen touches the edges, square corners.
  Raster r = render(place(style, screen, backdrop, {160, 90}), IRect{0, 0, 160, 90});
  EXPECT_NEAR(level(r.pixel(0, 0).r), 255, 0.5);
  EXPECT_NEAR(level(r.pixel(159, 89).g), 255, 0.5);
  style.padding = 0.1;
  style.cornerRadius = 0.2;
  r = render(place(style, screen, backdrop, {160, 90}), IRect{0, 0, 160, 90});
  // Inset by 9 on the short side; a round corner shows the backdrop; the shadow darkens below.
  EXPECT_NEAR(level(r.pixel(80, 45).g), 255, 0.5);
  EXPECT_LT(level(r.pixel(16, 9).r), 10);  // the frame is 128 x 72 from (16, 9)
  EXPECT_NEAR(level(r.pixel(16, 40).r), 255, 0.5);
  EXPECT_LT(level(r.pixel(80, 5).b), level(r.pixel(80, 85).b));
  // No backdrop: no inset, no corners, no shadow.
  style.backdrop.value = CanvasStyle::Backdrop::None{};
  style.shadow = true;
  r = render(place(style, screen, backdrop, {160, 90}), IRect{0, 0, 160, 90});
  EXPECT_NEAR(level(r.pixel(0, 0).r), 255, 0.5);
}

TEST(CanvasDrawingTest, CubeTablesBecomeEngineCubes) {
  CubeLUT invert;
  invert.size = 2;
  for (int b = 0; b < 2; ++b)
    for (int g = 0; g < 2; ++g)
      for (int r = 0; r < 2; ++r) invert.values.insert(invert.values.end(), {1.0f - r, 1.0f - g, 1.0f - b});
  const Raster out =
      render(colorCube(Picture::color(Color::srgb(0.2, 0.6, 1.0)), renderCube(invert, 17)), IRect{0, 0, 1, 1});
  EXPECT_NEAR(linearToSrgb(out.pixel(0, 0).r), 0.8, 1e-4);
  EXPECT_NEAR(linearToSrgb(out.pixel(0, 0).b), 0.0, 1e-4);
}

}  // namespace
}  // namespace brevanto
