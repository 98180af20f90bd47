// The zoomed screen and the pointer drawn over it, and the layout geometry.
#include <gtest/gtest.h>

#include "compositor/LayoutGeometry.h"
#include "compositor/ScreenZoom.h"
#include "foundation/Json.h"
#include "picture/Filters.h"

namespace brevanto {
namespace {

using picture::Color;
using picture::Picture;

constexpr double kW = 64, kH = 36;

// Four opaque quarters: red top left, green top right, blue bottom left, white bottom right.
Picture quarters() {
  picture::Raster r(picture::IRect{0, 0, int(kW), int(kH)});
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const bool top = y >= kH / 2, left = x < kW / 2;
      r.setPixel(x, y,
                 top ? (left ? Color::linear(1, 0, 0) : Color::linear(0, 1, 0))
                     : (left ? Color::linear(0, 0, 1) : Color::linear(1, 1, 1)));
    }
  return Picture::raster(std::move(r));
}

Color at(const Picture& p, int x, int yFromTop) {
  const int y = int(kH) - 1 - yFromTop;
  return picture::render(p, picture::IRect{x, y, 1, 1}).pixel(x, y);
}

void expectColor(Color got, Color want, float tolerance = 0.02f) {
  EXPECT_NEAR(got.r, want.r, tolerance);
  EXPECT_NEAR(got.g, want.g, tolerance);
  EXPECT_NEAR(got.b, want.b, tolerance);
  EXPECT_NEAR(got.a, want.a, tolerance);
}

CompositionPlan plan() {
  CompositionPlan p;
  p.screenSize = p.capturedPoints = p.canvasSize = {kW, kH};
  p.document.cursor.isVisible = false;
  return p;
}

Timeline::Zoom zoom(double from, double to, double scale, double cx, double cy, bool follows = false) {
  Timeline::Zoom z;
  z.id = "z", z.sourceStartMs = from, z.sourceEndMs = to, z.scale = scale, z.centerX = cx, z.centerY = cy;
  z.followsCursor = follows;
  return z;
}

TEST(ScreenZoom, AZoomNearACornerStopsAtThePictureEdge) {
  auto p = plan();
  p.document.timeline.zooms = {zoom(1000, 5000, 2, 0.95, 0.05)};
  const Picture z = zoomScreen(quarters(), p, 3000);
  EXPECT_EQ(z.extent(), (picture::Rect{0, 0, kW, kH}));
  // Fully ramped: exactly the top-right quarter fills the screen, its edges too.
  for (int x : {12, 32, 52, 63})
    for (int y : {0, 8, 18, 28}) {
      SCOPED_TRACE(::testing::Message() << x << "," << y);
      expectColor(at(z, x, y), Color::linear(0, 1, 0));
    }
  // At the zoom's very start there is no zoom yet.
  expectColor(at(zoomScreen(quarters(), p, 1000), 4, 3), Color::linear(1, 0, 0));
  // A zoom that follows the pointer, without a pointer, stays on its own centre.
  p.document.timeline.zooms = {zoom(1000, 5000, 2, 0.25, 0.75, true)};
  expectColor(at(zoomScreen(quarters(), p, 3000), 32, 18), Color::linear(0, 0, 1));
}

TEST(ScreenZoom, MotionBlurOnlyWhileTheScaleChanges) {
  auto p = plan();
  p.document.timeline.zooms = {zoom(1000, 5000, 2, 0.5, 0.5)};
  auto draw = [&](double s, bool blur) {
    p.document.zoomMotionBlur = blur;
    return picture::render(zoomScreen(quarters(), p, s), picture::IRect{0, 0, 64, 36});
  };
  auto differing = [](const picture::Raster& a, const picture::Raster& b) {
    int n = 0;
    for (int y = 0; y < 36; ++y)
      for (int x = 0; x < 64; ++x) n += a.pixel(x, y) == b.pixel(x, y) ? 0 : 1;
    return n;
  };
  EXPECT_GT(differing(draw(1200, true), draw(1200, false)), 0);  // ramping in
  EXPECT_EQ(differing(draw(3000, true), draw(3000, false)), 0);  // held at its scale
}

// A pointer resting at (32, 18) from time 0 with a click there, drawn as a white
// 4 x 4 picture whose hot spot is its top-left corner.
CompositionPlan pointerPlan() {
  auto p = plan();
  p.document.cursor = CursorStyle{1.5, 0, true, true, true};
  for (int i = 0; i < 400; ++i) p.cursor.samples.push_back({i * CursorTrack::kStepMs, 32, 18});
  p.cursor.moveTimes = {0};
  p.cursor.clicks = {{0, 32, 18}};
  p.cursor.shapes = {{0, "arrow", 0, 0, 4, 4}};
  p.cursorImages["arrow"] = Picture::color(Color::linear(1, 1, 1)).cropped({0, 0, 4, 4});
  return p;
}

Picture black() { return Picture::color(Color::linear(0, 0, 0)).cropped({0, 0, kW, kH}); }

TEST(ScreenZoom, ClickRingsGrowAndFadeUnderThePointer) {
  const auto p = pointerPlan();
  // 225 ms after the click: halfway, radius 27 and opacity 0.275 (the cursor scale is 1.5).
  const Picture half = zoomScreen(black(), p, 225);
  EXPECT_NEAR(at(half, 32 - 20, 18).a, 1, 1e-6);
  EXPECT_NEAR(at(half, 32 - 20, 18).r, 0.275, 1e-4);
  EXPECT_NEAR(at(half, 32 - 28, 18).r, 0, 1e-6);  // beyond the ring
  // The pointer, 4 x 1.5 = 6 pixels wide, with its hot spot on the position.
  expectColor(at(half, 33, 19), Color::linear(1, 1, 1), 1e-4f);
  expectColor(at(half, 35, 22), Color::linear(1, 1, 1), 1e-4f);
  EXPECT_NEAR(at(half, 39, 19).r, 0.275, 1e-4);  // right of it: only the ring
  EXPECT_NEAR(at(half, 31, 17).r, 0.275, 1e-4);  // above and left of the hot spot: only the ring
  // 451 ms after, the ring is gone.
  EXPECT_NEAR(at(zoomScreen(black(), p, 451), 32 - 20, 18).r, 0, 1e-6);
}

TEST(ScreenZoom, ThePointerHidesWhenIdleOrInvisibleAndNeedsItsPicture) {
  auto p = pointerPlan();
  EXPECT_NEAR(at(zoomScreen(black(), p, 1600), 34, 20).r, 0, 1e-6);  // idle for 1.6 s
  p.document.cursor.hidesWhenIdle = false;
  EXPECT_NEAR(at(zoomScreen(black(), p, 1600), 34, 20).r, 1, 1e-6);
  p.document.cursor.isVisible = false;
  EXPECT_NEAR(at(zoomScreen(black(), p, 100), 34, 20).r, 0, 1e-6);
  EXPECT_NEAR(at(zoomScreen(black(), p, 100), 32 - 20, 18).r, 0, 1e-6);
  // Without its picture the pointer is not drawn; its clicks still are.
  p = pointerPlan();
  p.cursorImages.clear();
  EXPECT_NEAR(at(zoomScreen(black(), p, 225), 34, 20).r, 0.275, 1e-4);
}

TEST(LayoutGeometry, PlacingAPicture) {
  const Picture wide = Picture::color(Color::linear(1, 0, 0)).cropped({0, 0, 40, 10});
  // Contain with a radius: the rounded corners follow the fitted picture.
  const Picture placed = placeImage(wide, false, {0, 0, 40, 40}, 4, 1, 40);
  EXPECT_EQ(placed.extent(), (picture::Rect{0, 15, 40, 10}));
  const auto r = picture::render(placed, picture::IRect{0, 0, 40, 40});
  EXPECT_NEAR(r.pixel(0, 15).a, 0, 0.05);
  EXPECT_NEAR(r.pixel(0, 20).a, 1, 1e-6);
  EXPECT_NEAR(r.pixel(20, 5).a, 0, 1e-6);
  // Cover fills the rectangle; the opacity fades the picture.
  const Picture covered = placeImage(wide, true, {0, 0, 40, 40}, 0, 0.5, 40);
  EXPECT_EQ(covered.extent(), (picture::Rect{0, 0, 40, 40}));
  EXPECT_NEAR(picture::render(covered, picture::IRect{0, 0, 40, 40}).pixel(20, 20).a, 0.5, 1e-6);
  EXPECT_TRUE(placeImage(wide, true, {0, 0, 1, 40}, 0, 1, 40).isEmpty());
  EXPECT_TRUE(placeImage(wide, true, {0, 0, 40, 40}, 0, 0, 40).isEmpty());
  EXPECT_EQ(fitRect(2, {0, 0, 100, 100}), (LayoutRect{0, 25, 100, 50}));
  EXPECT_EQ(fitRect(0.5, {0, 0, 100, 100}), (LayoutRect{25, 0, 50, 100}));
  EXPECT_EQ(fitRect(0, {1, 2, 3, 4}), (LayoutRect{1, 2, 3, 4}));
}

TEST(LayoutGeometry, ZoomWindowAndWhereTheCameraIs) {
  auto p = plan();
  p.document.timeline.zooms = {zoom(0, 10000, 1.0005, 0.9, 0.9)};
  EXPECT_EQ(zoomWindow(p, 5000, {kW, kH}).window, (LayoutRect{0, 0, kW, kH}));
  EXPECT_EQ(zoomWindow(p, 5000, {kW, kH}).scale, 1);

  p.canvasSize = {1920, 1080};
  p.screenSize = p.capturedPoints = {1920, 1080};
  p.document.timeline.sourceDurationMs = 10000;
  Timeline::Segment s;
  s.id = "s1", s.sourceEndMs = 10000;
  p.document.timeline.segments = {s};
  p.cameraTrackID = kCameraTrackID;
  EXPECT_FALSE(cameraRect(p, 100));  // no bubble look
  p.document.bubble = BubbleLook::forgiving(parseJson(R"({"size":"medium","corner":"bottomRight"})"));
  p.document.canvas.backdrop.value = CanvasStyle::Backdrop::None{};
  // Picture in picture: the bubble's square in the bottom-right corner of the screen.
  EXPECT_EQ(cameraRect(p, 100), (picture::Rect{1920 - 24 - 220, 24, 220, 220}));
  p.document.timeline.segments[0].layout = SegmentLayout::facecam;
  EXPECT_EQ(cameraRect(p, 100), (picture::Rect{1920 - 960, 0, 960, 540}));
  p.document.timeline.segments[0].layout = SegmentLayout::stack;
  EXPECT_EQ(cameraRect(p, 100), (picture::Rect{0, 0, 1920, 540}));
  EXPECT_EQ(cameraBandTop(p, std::nullopt, 100), 0.5);
  CaptionStyle top;
  top.position = CaptionStyle::Position::top;
  EXPECT_FALSE(cameraBandTop(p, top, 100));
  p.document.timeline.segments[0].layout = SegmentLayout::split;
  EXPECT_FALSE(cameraRect(p, 100));  // side by side on a wide canvas: no band
  LayoutDesign design;
  design.tall.camera = LayoutDesign::Slot{0, 0, 1, 0.95, 0, LayoutDesign::Slot::Fit::fill, std::nullopt};
  p.document.timeline.segments[0].design = design;
  EXPECT_FALSE(cameraRect(p, 100));  // the camera covers the frame
  EXPECT_TRUE(cameraFillsCanvas(SegmentShown::designed(design), 1920, 1080));
  EXPECT_TRUE(cameraFillsCanvas(SegmentShown::classic(SegmentLayout::camera), 1920, 1080));
  EXPECT_FALSE(cameraFillsCanvas(SegmentShown::classic(SegmentLayout::pip), 1920, 1080));
}

}  // namespace
}  // namespace brevanto
