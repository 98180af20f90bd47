/*
 * Turns mouse clicks into zooms: clicks near each other in time and on screen form a cluster, each
 * cluster gets a span of source time, and spans that almost touch merge. Clicks are in pixels,
 * while zoom centres and target areas are fractions of the frame. Several expectations sit exactly
 * on a limit, with a twin just past it.
 */
#include <gtest/gtest.h>

#include "model/planning/AutoZoom.h"

namespace brevanto {
namespace {

using Click = CursorTrack::Click;

Timeline::Zoom zoom(std::string id, double start, double end, double scale, double cx, double cy, bool follows) {
  return {std::move(id), start, end, scale, cx, cy, follows};
}

TEST(AutoZoomTest, ClickSpansFromTheExamples) {
  struct Case {
    const char* name;
    double clickMs;
    double start, end;
  } cases[] = {
      {"middle", 5000, 4200, 6800},
      {"near the start", 100, 0, 2000},
      {"near the end", 59500, 58000, 60000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto zooms = planAutoZooms({{c.clickMs, 960, 540}}, {}, 1920, 1080, 60000);
    ASSERT_EQ(zooms.size(), 1u);
    // A span runs from 800 ms before the click to 1800 ms after it. At 100 ms it stops at 0 and
    // stretches to 2000 ms long; at 59500 ms it ends at 60000 and reaches back to 58000.
    EXPECT_EQ(zooms[0], zoom("z1", c.start, c.end, 1.8, 0.5, 0.5, true));
  }
  EXPECT_EQ(planAutoZooms({{500, 10, 10}}, {}, 1920, 1080, 1200)[0].sourceEndMs, 1200);
  EXPECT_TRUE(planAutoZooms({}, {}, 1920, 1080, 60000).empty());
  EXPECT_TRUE(planAutoZooms({{5000, 1, 1}}, {}, 0, 1080, 60000).empty());
}

TEST(AutoZoomTest, ClusteringLimits) {
  struct Case {
    const char* name;
    Click second;
    std::size_t clusters;
  } cases[] = {
      {"2500 ms apart", {3500, 100, 100}, 1},  {"2501 ms apart", {3501, 100, 100}, 2},
      {"0.3 wide apart", {1500, 676, 100}, 1}, {"just over 0.3", {1500, 676.5, 100}, 2},
      {"0.3 high apart", {1500, 100, 400}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The later click is passed first, so input need not be in time order. The distance limit is
    // 0.3 × 1920 = 576 pixels across, hence 676.
    EXPECT_EQ(clusterClicks({c.second, {1000, 100, 100}}, 1920, 1000).size(), c.clusters);
  }
}

TEST(AutoZoomTest, MergesTouchingZooms) {
  // Two clusters far apart on screen; the second starts 300 ms after the first ends.
  const auto merged = planAutoZooms({{1000, 100, 100}, {3900, 1800, 1000}}, {}, 1920, 1080, 60000);
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].sourceStartMs, 200);
  // The first span ends at 1000 + 1800 = 2800 and the second starts at 3900 - 800 = 3100, so a gap
  // of 300 ms still merges and 301 does not.
  EXPECT_EQ(merged[0].sourceEndMs, 5700);
  const auto apart = planAutoZooms({{1000, 100, 100}, {3901, 1800, 1000}}, {}, 1920, 1080, 60000);
  ASSERT_EQ(apart.size(), 2u);
  EXPECT_EQ(apart[1].id, "z2");
  // The wider view wins: a spread-out cluster (1.25) merged with a single click (1.8).
  const auto wider =
      planAutoZooms({{1000, 0, 0}, {2000, 540, 0}, {3000, 1080, 0}, {5200, 1900, 1000}}, {}, 1920, 1080, 60000);
  ASSERT_EQ(wider.size(), 1u);
  EXPECT_EQ(wider[0].scale, 1.25);
}

TEST(AutoZoomTest, TargetsFrameTheArea) {
  const ZoomTargets targets{{5000, {0.45, 0.475, 0.1, 0.05}}};
  const auto z = planAutoZooms({{5000, 960, 540}}, targets, 1920, 1080, 60000);
  ASSERT_EQ(z.size(), 1u);
  EXPECT_DOUBLE_EQ(z[0].scale, 2.5);
  EXPECT_NEAR(z[0].centerX, 0.5, 1e-12);
  EXPECT_NEAR(z[0].centerY, 0.5, 1e-12);
  EXPECT_FALSE(z[0].followsCursor);
  // At scale 2.5 half the view is 0.2 wide, so a centre of 0.1 moves to 0.2 to stay inside the
  // frame.
  EXPECT_NEAR(zoomFraming({0.05, 0.4, 0.1, 0.05}).centerX, 0.2, 1e-12);
  EXPECT_DOUBLE_EQ(zoomFraming({0.05, 0.1, 0.9, 0.2}).scale, 1.2);
}

}  // namespace
}  // namespace brevanto
