// Block flow between two small grey pictures: where blocks lie, which are skipped,
// a shifted picture, the fewest vectors that make a motion, and the stored form.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/Json.h"
#include "model/timeline/BlockFlow.h"

namespace brevanto {
namespace {

// A textured picture: smooth bumps that differ from block to block, moved right by `shift`.
std::vector<float> texture(int width, int height, int shift = 0) {
  std::vector<float> out(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Sampling at x - shift carries the pattern to the right: what stood at x = 10 stands at x =
      // 14 for a shift of 4.
      const double s = x - shift;
      out[static_cast<std::size_t>(y) * width + x] =
          static_cast<float>(0.5 + 0.2 * std::sin(s * 0.7 + y * 0.3) + 0.2 * std::cos(s * 0.23 - y * 0.61));
    }
  return out;
}

// Each case passes the same picture twice, so only the block layout and the size limits decide the
// count.
TEST(BlockFlow, BlocksLieInsideTheMarginAndOnlyTexturedOnesCount) {
  struct Case {
    const char* what;
    int width, height, block;
    std::size_t most;  // vectors at most
    bool any;
  };
  // The first case has four columns (20, 28, 36, 44) and two rows, so at most 8 vectors. Four
  // blocks of 8 need 32 pixels, one more than the second case has.
  for (const Case& c :
       {Case{"64 × 48, block 8: bx 20..44, by 20, 28", 64, 48, 8, 8, true},
        Case{"31 wide is under four blocks", 31, 48, 8, 0, false}, Case{"a block under 2 pixels", 64, 48, 1, 0, false},
        Case{"a block of 0", 64, 48, 0, 0, false}}) {
    const auto image = texture(c.width, c.height);
    const auto found = BlockFlow::vectors(image, image, c.width, c.height, c.block, 6);
    // An upper bound only, since a block with too little texture gives no vector.
    EXPECT_LE(found.size(), c.most) << c.what;
    EXPECT_EQ(!found.empty(), c.any) << c.what;
  }
  const auto image = texture(64, 48);
  for (const auto& v : BlockFlow::vectors(image, image, 64, 48, 8, 6)) {
    EXPECT_EQ(v.u, 0);
    EXPECT_EQ(v.v, 0);
    // A vector's x is its block's centre measured from the picture's middle, in picture widths:
    // here from -0.125 to 0.25.
    EXPECT_GE(v.x, (20 + 4 - 32) / 64.0);
    EXPECT_LE(v.x, (44 + 4 - 32) / 64.0);
  }
  const std::vector<float> flat(64 * 48, 0.5f);
  EXPECT_TRUE(BlockFlow::vectors(flat, flat, 64, 48, 8, 6).empty()) << "no texture, no vectors";
  EXPECT_EQ(BlockFlow::motion(BlockFlow::vectors(flat, flat, 64, 48, 8, 6)), BlockFlow::Motion{});
  EXPECT_TRUE(BlockFlow::vectors(image, texture(64, 40), 64, 48, 8, 6).empty()) << "pictures of other sizes";
}

TEST(BlockFlow, AShiftedPictureMovesEveryBlockByTheShift) {
  const int w = 96, h = 54;
  const auto found = BlockFlow::vectors(texture(w, h), texture(w, h, 4), w, h, 8, 6);
  // With fewer than six vectors the motion below would be the default one, so the test stops here.
  ASSERT_GE(found.size(), 6U);
  for (const auto& v : found) {
    // Displacements are in picture widths too: 4 pixels of 96.
    EXPECT_DOUBLE_EQ(v.u, 4.0 / w);
    EXPECT_DOUBLE_EQ(v.v, 0);
  }
  const BlockFlow::Motion m = BlockFlow::motion(found);
  EXPECT_NEAR(m.tx, 4.0 / w, 1e-12);
  EXPECT_NEAR(m.ty, 0, 1e-12);
  EXPECT_NEAR(m.zoom, 0, 1e-12);
  EXPECT_NEAR(m.rotation, 0, 1e-12);
}

TEST(BlockFlow, SixVectorsMakeAMotionAndFiveDoNot) {
  // A zoom of 0.1 and a turn of 0.05 about the middle, shifted by (0.01, -0.02).
  std::vector<BlockFlow::Vector> vectors;
  for (int i = 0; i < 6; ++i) {
    const double x = -0.3 + 0.12 * i, y = (i % 3 - 1) * 0.1;
    // At i = 0, x = -0.3 and y = -0.1 give u = 0.01 - 0.03 + 0.005 = -0.015 and v = -0.02 - 0.015
    // - 0.01 = -0.045.
    vectors.push_back({x, y, 0.01 + 0.1 * x - 0.05 * y, -0.02 + 0.05 * x + 0.1 * y});
  }
  const BlockFlow::Motion six = BlockFlow::motion(vectors);
  EXPECT_NEAR(six.tx, 0.01, 1e-12);
  EXPECT_NEAR(six.ty, -0.02, 1e-12);
  EXPECT_NEAR(six.zoom, 0.1, 1e-12);
  EXPECT_NEAR(six.rotation, 0.05, 1e-12);
  // The five left still fit the same motion exactly, so only their number can change the result.
  vectors.pop_back();
  EXPECT_EQ(BlockFlow::motion(vectors), BlockFlow::Motion{}) << "five, however large";
  // Without any spread in position, zoom and rotation can't be told from the shift, so they come
  // out as 0.
  const std::vector<BlockFlow::Vector> onePlace(6, {0.1, 0.1, 0.02, 0.03});
  EXPECT_EQ(BlockFlow::motion(onePlace), (BlockFlow::Motion{0.02, 0.03, 0, 0})) << "all at one place";
}

TEST(BlockFlow, HalvedAndStored) {
  // Each value is the mean of a 2 × 2 square: (0 + 1 + 1 + 1) / 4 = 0.75 and (2 + 9 + 2 + 9) / 4 =
  // 5.5. The odd third row is dropped.
  const BlockFlow::Plane half = BlockFlow::halved({0, 1, 2, 9, 1, 1, 2, 9, 7, 7, 7, 9}, 4, 3);
  EXPECT_EQ(half.width, 2);
  EXPECT_EQ(half.height, 1);
  EXPECT_EQ(half.values, (std::vector<float>{0.75f, 5.5f}));
  const BlockFlow::Motion m{0.1, -0.2, 0.03, 0.004};
  EXPECT_EQ(BlockFlow::motionFromJson(BlockFlow::toJson(m)), m);
  // One missing or non-numeric field voids the whole motion; the valid tx of 1 isn't kept.
  for (const Json& bad : {Json(nullptr), Json{{"tx", 1}}, Json{{"tx", 1}, {"ty", "2"}, {"zoom", 0}, {"rotation", 0}}})
    EXPECT_EQ(BlockFlow::motionFromJson(bad), BlockFlow::Motion{}) << bad.dump();
}

}  // namespace
}  // namespace brevanto
