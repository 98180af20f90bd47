#include <gtest/gtest.h>

#include <vector>

#include "model/looks/KeyPoint.h"

namespace brevanto {
namespace {

std::vector<double> times(const std::vector<KeyPoint>& lane) {
  std::vector<double> out;
  for (const auto& k : lane) out.push_back(k.t);
  return out;
}

TEST(PopKeyframes, LanesOfAPop) {
  const auto lanes = KeyPoint::popKeyframes(1300);
  ASSERT_EQ(lanes.size(), 2u);
  EXPECT_EQ(
      lanes.at("scale"),
      (std::vector<KeyPoint>{{0, 0.6, Easing::overshoot}, {140, 1.12, Easing::easeOut}, {220, 1.0, Easing::linear}}));
  EXPECT_EQ(
      lanes.at("opacity"),
      (std::vector<KeyPoint>{
          {0, 0, Easing::easeOut}, {90, 1, Easing::linear}, {1100, 1, Easing::easeOut}, {1300, 0, Easing::linear}}));
}

// A short overlay would fade out before it had faded in; its lane stays in time order.
TEST(PopKeyframes, ShortOverlaysKeepTheirLaneInOrder) {
  struct Case {
    double durationMs;
    std::vector<double> expected;
  };
  for (const Case& c : std::vector<Case>{{1500, {0, 90, 1300, 1500}},
                                         {290, {0, 90, 90, 290}},
                                         {250, {0, 90, 90, 250}},
                                         {100, {0, 90, 90, 100}},
                                         {40, {0, 90, 90, 90}}}) {
    SCOPED_TRACE(c.durationMs);
    const auto lane = KeyPoint::popKeyframes(c.durationMs).at("opacity");
    EXPECT_EQ(times(lane), c.expected);
    // Fully shown once faded in, and the sorted lane reads as the keys say.
    if (c.durationMs > 90) {
      EXPECT_EQ(KeyPoint::interpolate(&lane, 90), 1.0);
    }
  }
}

}  // namespace
}  // namespace brevanto
