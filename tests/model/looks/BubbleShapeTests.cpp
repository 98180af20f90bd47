/*
 * Fixes the order and spelling of the bubble's shapes and sizes, and the number that belongs to
 * each. Names are matched exactly, so a changed capital reads as nothing.
 */
#include <gtest/gtest.h>

#include <vector>

#include "model/looks/BubbleShape.h"

namespace brevanto {
namespace {

TEST(BubbleShapeTest, CasesAreListedInMenuOrderAndNamedExactly) {
  EXPECT_EQ(allCases<BubbleShape>(), (std::vector{BubbleShape::circle, BubbleShape::squircle,
                                                  BubbleShape::roundedRectangle, BubbleShape::rectangle}));
  EXPECT_EQ(allCases<BubbleSize>(), (std::vector{BubbleSize::small, BubbleSize::medium, BubbleSize::large}));
  EXPECT_EQ(fromText<BubbleShape>("roundedRectangle"), BubbleShape::roundedRectangle);
  for (const char* text : {"Circle", "oval", ""}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(fromText<BubbleShape>(text), std::nullopt);
  }
  EXPECT_EQ(fromText<BubbleSize>("Large"), std::nullopt);
}

TEST(BubbleShapeTest, SidesAndOutlines) {
  EXPECT_EQ(sidePoints(BubbleSize::small), 160);
  EXPECT_EQ(sidePoints(BubbleSize::medium), 220);
  EXPECT_EQ(sidePoints(BubbleSize::large), 320);
  // Read as n in |x|^n + |y|^n = 1, 2 gives a true circle, and larger values push the curve out
  // towards the corners until 40 is close to a rectangle.
  EXPECT_EQ(outlineExponent(BubbleShape::circle), 2);
  EXPECT_EQ(outlineExponent(BubbleShape::squircle), 5);
  EXPECT_EQ(outlineExponent(BubbleShape::roundedRectangle), 9);
  EXPECT_EQ(outlineExponent(BubbleShape::rectangle), 40);
}

}  // namespace
}  // namespace brevanto
