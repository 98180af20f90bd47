#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "compositor/CanvasCaches.h"
#include "looks/CanvasDrawing.h"
#include "picture/Picture.h"
#include "picture/Raster.h"

namespace brevanto {
namespace {

TEST(CanvasCachesTest, DrawsOncePerStyleAndSize) {
  CanvasCaches caches;
  CanvasStyle style;
  const auto first = caches.baseImage(style, {192, 108}, {192, 108});
  const auto second = caches.baseImage(style, {192, 108}, {192, 108});
  EXPECT_EQ(first.node(), second.node());  // the second frame renders nothing
  EXPECT_EQ(caches.baseDraws(), 1);
  EXPECT_EQ(caches.backdropDraws(), 1);
  EXPECT_EQ(first.extent(), (picture::Rect{0, 0, 192, 108}));
  // Only the corner radius: the backdrop stays, the base is drawn again.
  style.cornerRadius = 0.05;
  caches.baseImage(style, {192, 108}, {192, 108});
  EXPECT_EQ(caches.baseDraws(), 2);
  EXPECT_EQ(caches.backdropDraws(), 1);
  // Only the screen's size: the same.
  caches.baseImage(style, {100, 108}, {192, 108});
  EXPECT_EQ(caches.baseDraws(), 3);
  EXPECT_EQ(caches.backdropDraws(), 1);
  // A new backdrop payload draws both.
  style.backdrop.value = CanvasStyle::Backdrop::Solid{0.1, 0.2, 0.3};
  caches.baseImage(style, {100, 108}, {192, 108});
  EXPECT_EQ(caches.backdropDraws(), 2);
  EXPECT_NE(CanvasCaches::backdropKey(style, 1, 2), CanvasCaches::backdropKey(style, 2, 1));
}

TEST(CanvasCachesTest, KeepsTheDrawingWhenRenderingFails) {
  int attempts = 0;
  CanvasCaches caches([&](const picture::Picture&) -> std::optional<picture::Picture> {
    ++attempts;
    return std::nullopt;
  });
  const auto a = caches.backdropImage(CanvasStyle{}, 64, 36);
  const auto b = caches.backdropImage(CanvasStyle{}, 64, 36);
  EXPECT_FALSE(a.isEmpty());
  EXPECT_EQ(a.node(), b.node());
  EXPECT_EQ(attempts, 1);
}

// A canvas drawn before the frames (beside a build) stands in for the caches'
// own drawing of the same style and sizes, and only that one.
TEST(CanvasCachesTest, ACanvasDrawnBeforeIsTakenForItsOwnStyleAndSizes) {
  const CanvasStyle style;
  const CanvasStyle::Size screen{160, 90}, canvas{192, 108};
  const DrawnCanvas drawn = CanvasCaches::draw(style, screen, canvas);
  CanvasCaches caches;
  caches.take(drawn);
  EXPECT_EQ(caches.baseImage(style, screen, canvas).node(), drawn.base.node());
  EXPECT_EQ(caches.backdropImage(style, canvas.width, canvas.height).node(), drawn.backdrop.node());
  EXPECT_EQ(caches.baseDraws(), 0);
  EXPECT_EQ(caches.backdropDraws(), 0);
  caches.baseImage(style, {100, 90}, canvas);
  EXPECT_EQ(caches.baseDraws(), 1) << "another screen size is drawn";
  // A cache that holds an entry already keeps it.
  CanvasCaches busy;
  busy.baseImage(style, {100, 90}, canvas);
  busy.take(drawn);
  busy.baseImage(style, {100, 90}, canvas);
  EXPECT_EQ(busy.baseDraws(), 1);

  CanvasStyle filling = style;
  filling.screenFit = CanvasStyle::ScreenFit::fill;
  const DrawnCanvas backdropOnly = CanvasCaches::draw(filling, screen, canvas);
  EXPECT_TRUE(backdropOnly.baseKey.empty()) << "a screen that fills the canvas needs no base";
  EXPECT_EQ(backdropOnly.backdropKey, CanvasCaches::backdropKey(filling, canvas.width, canvas.height));
}

// The kept image is drawn a band of rows at a time: every band in its place, the
// shadow's blur read across the bands' edges as in the drawing made whole.
TEST(CanvasCachesTest, TheKeptBaseImageIsTheDrawingMadeWhole) {
  const CanvasStyle style;                                     // a gradient, padding and a shadow
  const CanvasStyle::Size screen{400, 300}, canvas{420, 333};  // 333 rows: two bands and a part
  CanvasCaches caches;
  const picture::Picture kept = caches.baseImage(style, screen, canvas);
  const picture::Picture drawing =
      place(style, picture::Picture::color(picture::Color::clear()).cropped({0, 0, screen.width, screen.height}),
            caches.backdropImage(style, canvas.width, canvas.height), canvas)
          .cropped({0, 0, canvas.width, canvas.height});
  const picture::IRect whole{0, 0, 420, 333};
  auto pixels = [&](const picture::Picture& p) {
    std::vector<std::uint8_t> out(4 * 420 * 333);
    picture::renderRgba8(p, whole, out.data(), 4 * 420);
    return out;
  };
  const auto a = pixels(kept), b = pixels(drawing);
  int apart = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    ASSERT_LE(std::abs(a[i] - b[i]), 1) << "pixel " << i / 4 % 420 << ", row " << i / 4 / 420;
    apart += a[i] != b[i];
  }
  EXPECT_LT(apart, 50);
}

// A 1080p canvas is drawn in bands of float rows no frame asks for again: once the
// canvas is kept in 8 bits, none of those blocks stays held for reuse.
TEST(CanvasCachesTest, DrawingThe1080pCanvasKeepsNoFloatBlocks) {
  picture::releaseKeptBlocks();
  CanvasCaches caches;
  const picture::Picture kept = caches.baseImage(CanvasStyle{}, {1600, 900}, {1920, 1080});
  EXPECT_EQ(kept.extent(), (picture::Rect{0, 0, 1920, 1080}));
  EXPECT_EQ(picture::keptBlockBytes(), 0u);
}

}  // namespace
}  // namespace brevanto
