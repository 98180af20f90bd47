// Where the placement buttons put a box on wide, tall and square canvases, the keys of
// the entrance animations (the float on and off its 1.5 s grid, and lengths that are
// no use), and how one key goes into a lane.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "editor/inspector/ItemPresets.h"

namespace brevanto {
namespace {

using P = Box::Placement;

// A box is stored by its centre and size, as fractions of the canvas. The margin is 4% of the
// width, turned into a fraction of the height: on 1920 by 1080 that is 0.04 * 1920 / 1080, about
// 0.0711. A full frame shrinks to 0.35, so its top left centre is x = 0.04 + 0.175 = 0.215 and y =
// 0.0711 + 0.175, about 0.2461.
TEST(ItemPresetsTest, PlacementsKeepTheShapeInPixelsWithEvenMargins) {
  const Box full = Box::full();
  struct Case {
    const char* what;
    Box from;
    P placement;
    double width, height;
    Box expected;
  } cases[] = {
      {"wide, full frame to top left", full, P::topLeft, 1920, 1080, {0.215, 0.04 * 1920 / 1080 + 0.175, 0.35, 0.35}},
      {"wide, a band to bottom right", {0.3, 0.3, 0.5, 0.2}, P::bottomRight, 1920, 1080,
       {0.71, 1 - 0.04 * 1920 / 1080 - 0.1, 0.5, 0.2}},
      {"wide, full frame to the centre", full, P::center, 1920, 1080, {0.5, 0.5, 0.35, 0.35}},
      {"full always fills", {0.2, 0.7, 0.1, 0.6}, P::full, 1920, 1080, full},
      {"a sliver is widened, its height follows", {0.5, 0.5, 0.02, 0.04}, P::topRight, 1920, 1080,
       {0.96 - 0.025, 0.04 * 1920 / 1080 + 0.05, 0.05, 0.1}},
      {"tall canvas, full frame to bottom left", full, P::bottomLeft, 1080, 1920,
       {0.215, 1 - 0.04 * 1080 / 1920 - 0.175, 0.35, 0.35}},
      {"tall canvas, a widened sliver is capped at the full height, its width kept", {0.5, 0.5, 0.02, 0.5},
       P::topLeft, 1080, 1920, {0.065, 0.04 * 1080 / 1920 + 0.5, 0.05, 1}},
      {"square canvas, a square to top right", {0.5, 0.5, 0.3, 0.3}, P::topRight, 1080, 1080, {0.81, 0.19, 0.3, 0.3}},
  };
  // The sliver grows from 0.02 to 0.05 wide, a factor of 2.5, so 0.04 high becomes 0.1. In the
  // tall case 0.5 * 2.5 would be 1.25 and is cut to 1. The band keeps its width of 0.5, so 0.35 is
  // no upper limit for boxes that are not the full frame.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Box got = placedBox(c.from, c.placement, c.width, c.height);
    EXPECT_NEAR(got.x, c.expected.x, 1e-9);
    EXPECT_NEAR(got.y, c.expected.y, 1e-9);
    EXPECT_NEAR(got.w, c.expected.w, 1e-9);
    EXPECT_NEAR(got.h, c.expected.h, 1e-9);
  }
  // Both margins of the first case are the same distance in pixels: 76.8.
  const Box corner = placedBox(full, P::topLeft, 1920, 1080);
  // Taking half the size off the centre gives the edge of the box, which is then turned into
  // pixels.
  EXPECT_NEAR((corner.x - corner.w / 2) * 1920, 76.8, 1e-6);
  EXPECT_NEAR((corner.y - corner.h / 2) * 1080, 76.8, 1e-6);
}

TrackItem itemOf(double durationMs, double x = 0.5, double y = 0.5) {
  TrackItem item;
  item.durationMs = durationMs;
  item.box = {x, y, 0.3, 0.3};
  return item;
}

// Drops the ease, so the float's table can list plain time and value pairs; the ease is checked
// key by key next to it.
std::vector<std::pair<double, double>> times(const std::vector<KeyPoint>& keys) {
  std::vector<std::pair<double, double>> out;
  for (const auto& k : keys) out.emplace_back(k.t, k.v);
  return out;
}

TEST(ItemPresetsTest, TheFloatKeysEveryOneAndAHalfSecondsAndStopsAtTheEdit) {
  // A smaller y is higher on the canvas, so the float moves between its resting place and 0.012
  // above it.
  const double Y = 0.6, up = 0.6 - 0.012;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    double durationMs, editMs;
    std::vector<std::pair<double, double>> expected;
  } cases[] = {
      {"off the grid", 4000, 60000, {{0, Y}, {1500, up}, {3000, Y}}},
      {"on the grid", 3000, 60000, {{0, Y}, {1500, up}, {3000, Y}}},
      {"on the grid, odd count", 4500, 60000, {{0, Y}, {1500, up}, {3000, Y}, {4500, up}}},
      {"shorter than a step", 1000, 60000, {{0, Y}}},
      {"length 0", 0, 60000, {{0, Y}}},
      {"negative length counts as 0", -500, 60000, {{0, Y}}},
      {"not a number counts as 0", nan, 60000, {{0, Y}}},
      {"endless counts as 0", inf, 60000, {{0, Y}}},
      {"far past the edit stops at the edit", 1e12, 3100, {{0, Y}, {1500, up}, {3000, Y}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A key that falls exactly on the end is kept: 4500 ms gives keys at 0, 1500, 3000 and 4500.
    // The length is cut to the edit first; 1e12 ms would otherwise ask for more than 600 million
    // keys.
    const auto lanes = entranceKeyframes(EntrancePreset::gentleFloat, itemOf(c.durationMs, 0.5, Y), c.editMs);
    ASSERT_EQ(lanes.size(), 1u);
    const auto& keys = lanes.at("y");
    EXPECT_EQ(times(keys), c.expected);
    for (const auto& k : keys) EXPECT_EQ(k.ease, Easing::easeInOut);
  }
}

TEST(ItemPresetsTest, TheOtherPresetsReplaceEveryLane) {
  const auto pop = entranceKeyframes(EntrancePreset::pop, itemOf(200), 10000);
  ASSERT_EQ(pop.size(), 1u);
  EXPECT_EQ(pop.at("scale"), (std::vector<KeyPoint>{{0, 0.8, Easing::overshoot}, {400, 1.0, Easing::linear}}))
      << "the 400 ms key stays on a shorter item";
  const auto zoom = entranceKeyframes(EntrancePreset::slowZoom, itemOf(7250), 10000);
  // The closing key sits at the item's own length, 7250, so the zoom lasts as long as the item.
  EXPECT_EQ(zoom.at("scale"), (std::vector<KeyPoint>{{0, 1.0, Easing::linear}, {7250, 1.08, Easing::linear}}));
  const auto slide = entranceKeyframes(EntrancePreset::slideIn, itemOf(5000, 0.7), 10000);
  ASSERT_EQ(slide.size(), 2u);
  // The slide starts 0.25 to the left of the item's place: 0.7 - 0.25 = 0.45. The opacity is done
  // at 300 ms, before the movement ends at 500.
  EXPECT_NEAR(slide.at("x")[0].v, 0.45, 1e-12);
  EXPECT_EQ(slide.at("x")[1], (KeyPoint{500, 0.7, Easing::linear}));
  EXPECT_EQ(slide.at("opacity"), (std::vector<KeyPoint>{{0, 0, Easing::smooth}, {300, 1, Easing::linear}}));
}

TEST(ItemPresetsTest, AKeyWithinTwentyMillisecondsIsTheSameKey) {
  const std::vector<KeyPoint> lane{{0, 1, Easing::snappy}, {1000, 2, Easing::overshoot}};
  struct Case {
    const char* what;
    double t, v;
    std::optional<Easing> ease;
    std::vector<KeyPoint> expected;
  } cases[] = {
      {"19 ms after a key changes its value, not its time", 1019, 5, std::nullopt,
       {{0, 1, Easing::snappy}, {1000, 5, Easing::overshoot}}},
      {"a given ease is taken", 990, 5, Easing::linear, {{0, 1, Easing::snappy}, {1000, 5, Easing::linear}}},
      {"20 ms away is a new key, with the earlier key's ease", 1020, 5, std::nullopt,
       {{0, 1, Easing::snappy}, {1000, 2, Easing::overshoot}, {1020, 5, Easing::overshoot}}},
      {"between two keys: the earlier one's ease, sorted in", 500, 3, std::nullopt,
       {{0, 1, Easing::snappy}, {500, 3, Easing::snappy}, {1000, 2, Easing::overshoot}}},
      {"before every key: smooth", -100, 3, std::nullopt,
       {{-100, 3, Easing::smooth}, {0, 1, Easing::snappy}, {1000, 2, Easing::overshoot}}},
  };
  // Every case starts from the same lane, as upsertKey returns a new one. The limit itself is
  // outside: 1019 is 19 ms from 1000 and changes that key, 1020 is 20 ms away and adds one. The
  // reach goes both ways, as 990 also finds the key at 1000.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(upsertKey(lane, c.t, c.v, c.ease), c.expected);
  }
  // An empty lane has no earlier key to take the ease from, so smooth is used here too.
  EXPECT_EQ(upsertKey({}, 300, 1, std::nullopt), (std::vector<KeyPoint>{{300, 1, Easing::smooth}}));
}

}  // namespace
}  // namespace brevanto
