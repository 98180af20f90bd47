// A picture item that holds its place is drawn from pixels kept between frames: each
// frame must look as the same frame drawn afresh does, opaque pictures (kept in 8
// bits) and see-through ones alike, also while the item fades.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "compositor/FrameStages.h"
#include "picture/Filters.h"

namespace brevanto {
namespace {

constexpr int kW = 320, kH = 180;

// A busy picture (stripes over a gradient), at an opacity.
picture::Picture busyPicture(double opacity) {
  const picture::Picture gradient = picture::linearGradient({0, 0}, picture::Color::srgb(0.9, 0.2, 0.1), {256, 144},
                                                            picture::Color::srgb(0.1, 0.3, 0.9));
  const picture::Picture stripes =
      picture::stripes({13, 7}, picture::Color::srgb(1, 1, 0.6, 0.7), picture::Color::srgb(0, 0, 0, 0), 5, 0.5);
  picture::Picture p = stripes.composited(gradient).cropped({0, 0, 256, 144});
  if (opacity < 1) p = picture::dissolve({}, p, opacity);
  return picture::rasterized(p);
}

CompositionPlan planWith(const picture::Picture& image) {
  CompositionPlan p;
  Timeline::Segment a;
  a.id = "a", a.sourceStartMs = 0, a.sourceEndMs = 2000;
  p.document.timeline.segments = {a};
  p.document.timeline.sourceDurationMs = 2000;
  p.screenSize = p.capturedPoints = p.canvasSize = {kW, kH};
  TrackItem item;
  item.id = "picture", item.kind = TrackItem::Kind::image, item.file = "picture.png";
  item.anchor = Anchor::output(0), item.durationMs = 1000;
  item.box = {0.6, 0.4, 0.4, 0.4};  // half the picture's size
  item.fadeInMs = 200;
  Track track;
  track.id = "items", track.kind = Track::Kind::overlay, track.items = {item};
  p.document.timeline.tracks = {track};
  p.overlayImages["picture"] = image;
  return p;
}

std::vector<std::uint8_t> pixels(const picture::Picture& p) {
  std::vector<std::uint8_t> out(4 * kW * kH);
  picture::renderRgba8(p, {0, 0, kW, kH}, out.data(), 4 * kW);
  return out;
}

TEST(OverlayItems, APictureHoldingItsPlaceLooksAsWhenDrawnAfresh) {
  const picture::Picture under =
      picture::checkerboard({3, 5}, picture::Color::srgb(0.2, 0.6, 0.3), picture::Color::srgb(0.8, 0.8, 0.8), 9, 1)
          .cropped({0, 0, kW, kH});
  for (const double opacity : {1.0, 0.6}) {
    SCOPED_TRACE(fmt::format("picture opacity {}", opacity));
    const CompositionPlan plan = planWith(busyPicture(opacity));
    FrameStages stages;
    CompositorCaches kept;
    // Fading in, then whole: the placement stays, so later frames use kept pixels.
    for (const double t : {100.0, 133.0, 166.0, 300.0, 333.0, 366.0}) {
      SCOPED_TRACE(fmt::format("at {} ms", t));
      CompositorCaches fresh;
      const auto again = pixels(stages.overlayItems(kept, under, plan, t, std::nullopt, {}));
      const auto first = pixels(stages.overlayItems(fresh, under, plan, t, std::nullopt, {}));
      int worst = 0;
      for (std::size_t i = 0; i < first.size(); ++i) worst = std::max(worst, std::abs(first[i] - again[i]));
      EXPECT_LE(worst, 1);
      EXPECT_NE(first, pixels(under)) << "the picture is drawn";
    }
  }
}

}  // namespace
}  // namespace brevanto
