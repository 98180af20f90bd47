// Eased zooms, reframing, the bubble's square, face tracks and the orientation of
// a transform.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/Json.h"
#include "model/composition/BubbleGeometry.h"
#include "model/composition/FaceTrack.h"
#include "model/composition/ImageOrientation.h"
#include "model/composition/ReframePath.h"
#include "model/composition/ZoomEasing.h"

namespace brevanto {
namespace {

// Times are milliseconds of the source. Each zoom gets the same id, so the tests tell zooms apart
// by address, not by id.
Timeline::Zoom zoom(double from, double to, double scale) {
  Timeline::Zoom z;
  z.id = "z";
  z.sourceStartMs = from, z.sourceEndMs = to, z.scale = scale;
  return z;
}

TEST(ZoomEasing, RampsInAndOutAndTheFirstZoomWins) {
  const std::vector<Timeline::Zoom> zooms{zoom(1000, 1600, 2), zoom(1500, 7000, 3)};
  struct Case {
    double at, scale;
  } cases[] = {{999, 1},  {1000, 1}, {1150, 1.5},
               {1300, 2}, {1600, 1}, {1700, 1 + (3 - 1) * 4 * std::pow(200.0 / 450, 3)},
               {4000, 3}, {7000, 1}, {7001, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    // The first zoom lasts 600 ms and ramps for half of that. At 1150 the ramp is at 150 / 300 =
    // 0.5, and 4 * 0.5^3 = 0.5 gives 1.5. The long zoom ramps for 450 ms, so 1700 lies 200 / 450
    // into it. At 1600 the first zoom still counts, its end included, and has returned to 1,
    // though the second would already be at about 1.09.
    EXPECT_NEAR(zoomScale(zooms, c.at), c.scale, 1e-12);
  }
  // Both zooms cover 1550, and the result points into the caller's vector, so it lives no longer
  // than that vector. NaN compares false with every bound and so lies in no zoom.
  EXPECT_EQ(zoomCovering(zooms, 1550), &zooms[0]);
  EXPECT_EQ(zoomCovering(zooms, std::nan("")), nullptr);
  // A zoom of 2 ms or less measures its ramp in milliseconds.
  EXPECT_NEAR(zoomScale({zoom(0, 2, 2)}, 0.25), 1 + 4 * std::pow(0.25, 3), 1e-12);
}

// A pointer that never moves, so any movement of the centre in a test comes from the path's own
// rules. The loop includes 120, which makes 121 samples.
CursorTrack still(double x, double y) {
  CursorTrack t;
  for (int i = 0; i <= 120; ++i) t.samples.push_back({i * CursorTrack::kStepMs, x, y});
  return t;
}

TEST(ReframePath, FollowsThePointerInsideTheSource) {
  const CanvasStyle::Size source{1920, 1080}, crop{608, 1080};
  // No path is made when there is nothing to follow: here the crop is within half a pixel of the
  // source's size, and on the next line the span has no length. The result is then an empty list,
  // not one fixed centre.
  EXPECT_TRUE(ReframePath::following(still(500, 500), source, {1919.5, 1079.5}, 0, 1000, 3000).centers.empty());
  EXPECT_TRUE(ReframePath::following(still(500, 500), source, crop, 1000, 1000, 3000).centers.empty());
  const auto steady = ReframePath::following(still(700, 540), source, crop, 0, 1000, 3000);
  // Whole samples over the span, and two more: 1000 ms is 29.99... steps.
  EXPECT_EQ(steady.centers.size(), 31u);
  // The crop is as high as the source, so y can only be 540. The pointer's x of 700 leaves room
  // for half the crop on both sides, and the path begins there without first moving to it.
  for (const auto& c : steady.centers) EXPECT_EQ(c, (ReframePath::Point{700, 540}));
  // Near the edge the crop stops at the border.
  const auto edge = ReframePath::following(still(10, 540), source, crop, 0, 1000, 3000);
  // Half of the crop's 608 is 304, the smallest x at which its left edge is still inside the
  // source, although the pointer is at 10.
  EXPECT_EQ(edge.centers.back(), (ReframePath::Point{304, 540}));
  // A jump moves the centre gradually.
  CursorTrack jump;
  for (int i = 0; i <= 120; ++i) {
    const double t = i * CursorTrack::kStepMs;
    jump.samples.push_back({t, t >= 500 ? 1500.0 : 400.0, 540});
  }
  const auto moving = ReframePath::following(jump, source, crop, 0, 1000, 3000);
  // Sample 14 is at about 467 ms, before the jump at 500, and must not know of it yet. Sample 20
  // is at about 667 ms: it has left 400 but is still short of 1500 - 0.22 * 608 = 1366.24.
  const double settled = moving.centers[14].x;
  EXPECT_NEAR(settled, 400, 1e-9);
  EXPECT_GT(moving.centers[20].x, 400);
  EXPECT_LT(moving.centers[20].x, 1500 - 0.22 * 608);
  // Look-ups before, between and after the samples.
  EXPECT_EQ(moving.center(-50), moving.centers.front());
  EXPECT_EQ(moving.center(1e6), moving.centers.back());
  // Halfway between two samples the centre is their mean. Times outside the path take its first or
  // last centre, and a path without samples has no centre at all.
  EXPECT_NEAR(moving.center(20.5 * ReframePath::kStepMs)->x, (moving.centers[20].x + moving.centers[21].x) / 2, 1e-9);
  EXPECT_FALSE(ReframePath{}.center(0));
}

TEST(ReframePath, FileTimesNeverCountMoreSamplesThanTheSourceHolds) {
  const CanvasStyle::Size source{1920, 1080}, crop{608, 1080};
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  struct Case {
    double from, to, duration;
    std::size_t samples;
  } cases[] = {
      {0, 1000, 3000, 31},                       // the span is shorter than the source
      {0, 1e12, 1000, 31},                       // a damaged end time: as many samples as one second holds
      {0, 1e300, 1000, 31},                      // too large to count in samples
      {0, 1000, 0, 31},                          // an unknown duration bounds nothing
      {0, 1000, nan, 31},   {1000, 0, 3000, 0},  // inverted
      {nan, 1000, 3000, 0}, {0, nan, 3000, 0},  {-inf, inf, 3000, 0}, {0, inf, 3000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << " " << c.to << " " << c.duration);
    // The duration has to limit the span before it is turned into a count, for 1e300 fits no
    // integer type. A duration of zero or NaN sets no limit. A start or end that is not finite
    // gives no samples, even where the duration could have cut it: 0 to infinity in 3000 ms yields
    // none.
    EXPECT_EQ(ReframePath::following(still(700, 540), source, crop, c.from, c.to, c.duration).centers.size(),
              c.samples);
  }
}

TEST(BubbleGeometry, SquareInItsCornerAtTheRecordedSize) {
  BubbleGeometry b;  // medium, bottom right
  // Sizes are given for the recorded height and grow with the canvas: 2160 / 1080 = 2, so the
  // margin of 24 becomes 48 and the side of 220 becomes 440. The square's origin is then at 3352,
  // 1672.
  EXPECT_EQ(b.frame({0, 0, 3840, 2160}, 1080), (CanvasStyle::Rect{3840 - 48 - 440, 2160 - 48 - 440, 440, 440}));
  b.size = BubbleGeometry::Size::small;
  b.corner = BubbleGeometry::Corner::topLeft;
  // A recorded height of 0 counts as 1, which avoids a division by zero. The scale is then 50 / 1,
  // and the square is far larger than the canvas, as nothing clips it to the rectangle. That
  // rectangle's own origin is added to the margin.
  EXPECT_EQ(b.frame({10, 20, 100, 50}, 0), (CanvasStyle::Rect{10 + 24 * 50, 20 + 24 * 50, 160 * 50, 160 * 50}));
  // Fields come from the stored look; a field that does not read keeps its default.
  const auto read = BubbleGeometry::of(BubbleLook::forgiving(parseJson(
      R"({"shape":"circle","size":"large","corner":"oval","mirrored":false,"facecamScale":1.2,"background":{"none":{}}})")));
  EXPECT_EQ(read.shape, BubbleGeometry::Shape::circle);
  EXPECT_EQ(read.size, BubbleGeometry::Size::large);
  // "oval" is no corner, so this one field falls back to the bottom right while the fields around
  // it are kept.
  EXPECT_EQ(read.corner, BubbleGeometry::Corner::bottomRight);
  EXPECT_FALSE(read.mirrored);
  EXPECT_EQ(read.facecamScale, 1.2);
  EXPECT_EQ(read.exponent(), 2);
  EXPECT_EQ(BubbleGeometry::of(BubbleLook::forgiving(Json::array())), BubbleGeometry{});
}

TEST(FaceTrack, SmoothsFindsAndCrops) {
  FaceTrack two{{{0, 0.2, 0.5}, {250, 0.9, 0.5}}, std::vector<double>{500}};
  // Two points are too few to smooth, so the track comes back as it was, its list of empty times
  // included.
  EXPECT_EQ(two.smoothed(), two);
  // An outlier between steady samples goes; small jitter stays still; a jump of
  // 0.2 ends 0.06 short before the mean pass.
  FaceTrack track;
  const double xs[] = {0.5, 0.5, 0.9, 0.5, 0.52, 0.48, 0.5};
  for (int i = 0; i < 7; ++i) track.points.push_back({i * 250.0, xs[i], 0.4});
  const auto smooth = track.smoothed();
  // empty is optional: a track that never had the list must not gain one by being smoothed.
  EXPECT_FALSE(smooth.empty);
  for (const auto& p : smooth.points) EXPECT_NEAR(p.x, 0.5, 1e-12);
  FaceTrack jump;
  for (int i = 0; i < 12; ++i) jump.points.push_back({i * 250.0, i < 4 ? 0.3 : 0.5, 0.5});
  // The jump is at sample 4 and the last sample is 11, so by then the position has settled and its
  // neighbours are equal: 0.5 - 0.06 = 0.44.
  EXPECT_NEAR(jump.smoothed().points.back().x, 0.44, 1e-12);

  const FaceTrack near{{{0, 0.2, 0.5}, {1000, 0.4, 0.5}}, {}};
  // Between points no more than the reach apart the position is interpolated: a quarter of the way
  // from 0.2 to 0.4 is 0.25. Outside the track the nearest point holds for 2000 ms, that limit
  // included.
  EXPECT_NEAR(near.position(250)->x, 0.25, 1e-12);
  EXPECT_EQ(near.position(-2000)->x, 0.2);
  EXPECT_FALSE(near.position(-2001));
  EXPECT_EQ(near.position(3000)->x, 0.4);
  EXPECT_FALSE(near.position(3001));
  const FaceTrack far{{{0, 0.2, 0.5}, {10000, 0.4, 0.5}}, {}};
  // Over a gap of 10 s nothing is interpolated: 1500 ms is within reach of the first point and
  // takes its position unchanged.
  EXPECT_EQ(far.position(1500)->x, 0.2);
  EXPECT_FALSE(far.position(5000));  // the later point is chosen, and it is too far
  EXPECT_FALSE(FaceTrack{}.position(0));

  // A 9:16 crop of full height is 1080 * 9 / 16 = 607.5 wide, and centred on 960 it starts at 960
  // - 303.75 = 656.25. With the face at 0.05 it would start below zero, so it stops at 0.
  EXPECT_EQ(FaceTrack::crop(1920, 1080, 9.0 / 16, 0.5, 0.5), (CanvasStyle::Rect{656.25, 0, 607.5, 1080}));
  EXPECT_EQ(FaceTrack::crop(1920, 1080, 9.0 / 16, 0.05, 0.5).x, 0);
  // Upright, the face sits 40 % down the crop instead of in its middle: 960 - 0.4 * 607.5 = 717.
  // With the face at 0.1 that would be 192 - 243, so the crop stops at the top. An aspect of 0
  // gives the whole picture.
  EXPECT_EQ(FaceTrack::crop(1080, 1920, 16.0 / 9, 0.5, 0.5), (CanvasStyle::Rect{0, 717, 1080, 607.5}));
  EXPECT_EQ(FaceTrack::crop(1080, 1920, 16.0 / 9, 0.5, 0.1).y, 0);
  EXPECT_EQ(FaceTrack::crop(1080, 1920, 0, 0.5, 0.1), (CanvasStyle::Rect{0, 0, 1080, 1920}));

  EXPECT_EQ(FaceTrack::fileURL("camera-2.mov", "/p.brevn"), std::filesystem::path("/p.brevn/faces/camera-2.json"));
  EXPECT_EQ(FaceTrack::fromJson(parseJson(R"({"points":[{"ms":1,"x":0.5,"y":0.25}],"other":3})")).points.size(), 1u);
  // points is required even when empty times are given, whereas a key the track does not know is
  // ignored.
  EXPECT_THROW(FaceTrack::fromJson(parseJson(R"({"empty":[1]})")), DecodingError);
}

TEST(ImageOrientation, WholeTurnsAndMirrorsOnly) {
  struct Case {
    double a, b, c, d;
    std::optional<ImageOrientation> want;
  } cases[] = {
      {1, 0, 0, 1, std::nullopt},
      {0.9995, 0, 0, 1.0004, std::nullopt},
      {-1, 0, 0, 1, ImageOrientation::upMirrored},
      {-1, 0, 0, -1, ImageOrientation::down},
      {1, 0, 0, -1, ImageOrientation::downMirrored},
      {0, 1, 1, 0, ImageOrientation::leftMirrored},
      {0, 1, -1, 0, ImageOrientation::right},
      {0, -1, -1, 0, ImageOrientation::rightMirrored},
      {0, -1, 1, 0, ImageOrientation::left},
      {0.5, 0.5, -0.5, 0.5, std::nullopt},
      {2, 0, 0, 2, std::nullopt},
      {0.998, 0, 0, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << " " << c.b << " " << c.c << " " << c.d);
    // No value means two things: the picture is already upright, or the transform is none of the
    // eight, such as a 45 degree turn or a doubling. A caller cannot tell these apart from the
    // result.
    EXPECT_EQ(imageOrientation(c.a, c.b, c.c, c.d), c.want);
  }
}

}  // namespace
}  // namespace brevanto
