// Measuring shots for a colour match: the sky left out, the statistics, the match's
// limits and the words that describe it.
#include <gtest/gtest.h>

#include "model/looks/SceneMatching.h"

namespace brevanto {
namespace {

// A frame whose top `skyRows` rows are pale blue and the rest the given colour.
RgbaFrame frame(int width, int height, int skyRows, std::array<std::uint8_t, 3> ground) {
  RgbaFrame f{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width * height * 4), 255)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const auto at = static_cast<std::size_t>((y * width + x) * 4);
      const std::array<std::uint8_t, 3> c = y < skyRows ? std::array<std::uint8_t, 3>{150, 190, 240} : ground;
      for (int k = 0; k < 3; ++k) f.rgba[at + static_cast<std::size_t>(k)] = c[static_cast<std::size_t>(k)];
    }
  return f;
}

TEST(SceneMatching, TheSkyIsLeftOutUnlessItIsNearlyEverything) {
  const auto pixels = labPixels(frame(96, 54, 20, {90, 70, 50}), 96);
  ASSERT_TRUE(pixels);
  const auto sky = skyMask(*pixels);
  EXPECT_TRUE(sky[0]);
  EXPECT_FALSE(sky[static_cast<std::size_t>(30 * 96)]);
  const auto ground = labStatistics(std::vector<RgbaFrame>{frame(96, 54, 20, {90, 70, 50})}, true);
  const auto whole = labStatistics(std::vector<RgbaFrame>{frame(96, 54, 20, {90, 70, 50})}, false);
  ASSERT_TRUE(ground && whole);
  EXPECT_NEAR(ground->deviation[0], 0, 1e-3);  // only the brown ground is measured
  EXPECT_GT(whole->mean[0], ground->mean[0]);
  // A frame that is nearly all sky is measured whole.
  const auto allSky = labStatistics(std::vector<RgbaFrame>{frame(96, 54, 50, {90, 70, 50})}, true);
  ASSERT_TRUE(allSky);
  EXPECT_GT(allSky->mean[0], 60);
  // Blown-out white has no usable pixels.
  EXPECT_FALSE(labStatistics(std::vector<RgbaFrame>{frame(96, 54, 0, {255, 255, 255})}, false));
  EXPECT_FALSE(labStatistics(std::vector<RgbaFrame>{}, false));
}

TEST(SceneMatching, TheMatchMovesTowardTheReferenceWithinItsLimits) {
  const LabStatistics drone{{40, 0, 0}, {10, 4, 0.2}};
  const LabStatistics camera{{70, 20, -5}, {20, 1, 3}};
  const SceneMatch m = sceneMatch(drone, camera, 1.7);
  EXPECT_EQ(m.pivot, drone.mean);
  EXPECT_DOUBLE_EQ(m.gain[0], 1.35);  // 2 held at the top
  EXPECT_DOUBLE_EQ(m.gain[1], 0.6);   // 0.25 held at the bottom
  EXPECT_DOUBLE_EQ(m.gain[2], 1);     // no spread to scale
  EXPECT_DOUBLE_EQ(m.shift[0], 18);
  EXPECT_DOUBLE_EQ(m.shift[1], 12);
  EXPECT_DOUBLE_EQ(m.shift[2], -5);
  EXPECT_DOUBLE_EQ(m.amount, 1);
  EXPECT_DOUBLE_EQ(sceneMatch(drone, camera, -0.2).amount, 0);
}

TEST(SceneMatching, SummaryInPlainWords) {
  struct Case {
    SceneMatch match;
    std::string words;
  };
  const std::vector<Case> cases{
      {{{50, 0, 0}, {1, 1, 1}, {0.5, 0.5, 0.5}, 1}, "already close"},
      {{{50, 0, 0}, {1.2, 1, 1}, {6, 0, 4}, 0.6}, "brighter, warmer (yellower), more contrast"},
      {{{50, 0, 0}, {0.9, 1, 1}, {-3, -4, -3}, 0.5}, "darker, greener, cooler (bluer), softer contrast"},
      {{{50, 0, 0}, {1, 1, 1}, {0, 3, 0}, 0.3}, "already close"},  // 0.9 after the amount
      {{{50, 0, 0}, {1, 1, 1}, {0, 3, 0}, 0.4}, "warmer (redder)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.match.summary(), c.words);
}

}  // namespace
}  // namespace brevanto
