/*
 * Checks where device frames and grid cells are placed inside a box. One calculation fits a phone
 * or laptop shape into the box and centres it, the other divides the box among up to four items.
 * Each test compares the resulting rectangles with positions worked out by hand, including boxes
 * that do not start at the origin.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/timeline/DeviceFrame.h"

namespace brevanto {
namespace {

// The tolerance is there because the expected sizes are rounded by hand, such as 461.538 for 6000
// ÷ 13.
void expectNear(const Rect& actual, const Rect& expected, const char* label) {
  SCOPED_TRACE(label);
  EXPECT_NEAR(actual.x, expected.x, 0.01);
  EXPECT_NEAR(actual.y, expected.y, 0.01);
  EXPECT_NEAR(actual.width, expected.width, 0.01);
  EXPECT_NEAR(actual.height, expected.height, 0.01);
}

TEST(DeviceFrames, FittedRectTakesTheDeviceShapeAndCentresIt) {
  using K = DeviceFrame::Kind;
  const double wide = 1920.0 / 1080.0;
  const double tall = 1080.0 / 1920.0;
  struct Case {
    const char* label;
    K kind;
    Rect box;
    double aspect;
    Rect expected;
  };
  // An upright phone is 6 to 13, so a height of 1000 gives a width of 461.538. It lies down only
  // when the media is wider than tall, so square media and an undefined aspect leave it upright.
  // The laptop stays 80 to 53 for tall and wide media alike: a height of 900 allows 1358.49, and a
  // width of 1000 gives 662.5.
  const std::vector<Case> cases{
      {"lying phone for wide media", K::phone, {0, 0, 1000, 1000}, wide, {0, 500 - 461.538 / 2, 1000, 461.538}},
      {"upright phone for tall media", K::phone, {0, 0, 1000, 1000}, tall, {500 - 461.538 / 2, 0, 461.538, 1000}},
      {"square media stays upright", K::phone, {0, 0, 1000, 1000}, 1.0, {500 - 461.538 / 2, 0, 461.538, 1000}},
      {"undefined aspect stays upright",
       K::phone,
       {0, 0, 1000, 1000},
       std::nan(""),
       {500 - 461.538 / 2, 0, 461.538, 1000}},
      {"laptop limited by height", K::laptop, {0, 0, 1600, 900}, tall, {800 - 1358.49 / 2, 0, 1358.49, 900}},
      {"laptop limited by width", K::laptop, {0, 0, 1000, 1000}, wide, {0, 500 - 662.5 / 2, 1000, 662.5}},
      {"centred on a box away from the origin",
       K::laptop,
       {200, 100, 1600, 900},
       wide,
       {200 + 800 - 1358.49 / 2, 100, 1358.49, 900}},
      {"a box given with negative size is the same area",
       K::laptop,
       {1800, 1000, -1600, -900},
       wide,
       {200 + 800 - 1358.49 / 2, 100, 1358.49, 900}},
  };
  for (const auto& c : cases) {
    expectNear(DeviceFrame::fittedRect(c.kind, c.box, c.aspect), c.expected, c.label);
  }
}

// The ratio is checked without the rounding tolerance used above. Media of aspect 2 lays the phone
// down at 13 to 6, and the 300 wide box then limits it by width.
TEST(DeviceFrames, FittedRectKeepsTheExactShapeRatio) {
  const Rect r = DeviceFrame::fittedRect(DeviceFrame::Kind::laptop, {0, 0, 1600, 900}, 1);
  EXPECT_DOUBLE_EQ(r.width / r.height, 80.0 / 53.0);
  const Rect p = DeviceFrame::fittedRect(DeviceFrame::Kind::phone, {0, 0, 300, 900}, 2);
  EXPECT_DOUBLE_EQ(p.width / p.height, 13.0 / 6.0);
  EXPECT_DOUBLE_EQ(p.width, 300);
}

TEST(DeviceFrames, GridCellsLayOutUpToFourItems) {
  const Rect box{0, 0, 1000, 500};
  struct Case {
    const char* label;
    int count;
    std::vector<Rect> expected;
  };
  // The gap is 0.04 × 500 = 20, so cells are (1000 - 20) ÷ 2 = 490 wide and, in two rows, 240
  // high. A lone third cell starts at 500 - 245 = 255. Counts below one act as one and counts
  // above four as four.
  const std::vector<Case> cases{
      {"negative count: whole box", -3, {box}},
      {"none: whole box", 0, {box}},
      {"one: whole box", 1, {box}},
      {"two side by side at full height", 2, {{0, 0, 490, 500}, {510, 0, 490, 500}}},
      {"three: the third centred below", 3, {{0, 0, 490, 240}, {510, 0, 490, 240}, {255, 260, 490, 240}}},
      {"four: two by two", 4, {{0, 0, 490, 240}, {510, 0, 490, 240}, {0, 260, 490, 240}, {510, 260, 490, 240}}},
      {"six: only four cells", 6, {{0, 0, 490, 240}, {510, 0, 490, 240}, {0, 260, 490, 240}, {510, 260, 490, 240}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto cells = DeviceFrame::gridCells(c.count, box);
    ASSERT_EQ(cells.size(), c.expected.size());
    for (size_t i = 0; i < cells.size(); ++i) expectNear(cells[i], c.expected[i], "cell");
  }
}

TEST(DeviceFrames, GridCellsFollowTheBoxOrigin) {
  // Gap 0.04 × 400 = 16; cells (800 − 16) ÷ 2 = 392 wide, (400 − 16) ÷ 2 = 192 high.
  const auto cells = DeviceFrame::gridCells(3, Rect{100, 50, 800, 400});
  ASSERT_EQ(cells.size(), 3u);
  expectNear(cells[0], {100, 50, 392, 192}, "first");
  // The second column starts at 100 + 392 + 16 = 508, and the second row at 50 + 192 + 16 = 258.
  expectNear(cells[1], {508, 50, 392, 192}, "second");
  expectNear(cells[2], {500 - 196, 258, 392, 192}, "third, centred on the box");
}

}  // namespace
}  // namespace brevanto
