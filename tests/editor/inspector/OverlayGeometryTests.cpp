// The geometry of drags on the player: fitting the picture, snap lines and their tie
// rules, moves, corner resizes, seam and caption steps, slot clamps and squares.
#include <gtest/gtest.h>

#include <cmath>

#include "editor/inspector/OverlayGeometry.h"

namespace brevanto {
namespace {

void expectBox(const Box& actual, const Box& expected, double tolerance = 1e-9) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.w, expected.w, tolerance);
  EXPECT_NEAR(actual.h, expected.h, tolerance);
}

TEST(OverlayGeometry, ThePictureIsFittedCentredAndBoxesMappedIntoIt) {
  struct Case {
    QSizeF content, container;
    QRectF expected;
  } cases[] = {
      {{1920, 1080}, {960, 720}, {0, 90, 960, 540}}, {{1080, 1920}, {960, 720}, {277.5, 0, 405, 720}},
      {{0, 0}, {960, 720}, {480, 360, 0, 0}},      // nothing to show: empty, at the centre
      {{0.5, 0.5}, {100, 100}, {25, 25, 50, 50}},  // a side of 0.5 scales as if it were 1
      {{1920, 1080}, {0, 0}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.content.width() << "x" << c.content.height());
    EXPECT_EQ(aspectFitRect(c.content, c.container), c.expected);
  }
  EXPECT_EQ(viewRect(Box{0.5, 0.5, 0.5, 0.25}, QRectF(0, 90, 960, 540)), QRectF(240, 90 + 202.5, 480, 135));
}

TEST(OverlayGeometry, SquareSlotsAreTheSquareOfTheirShorterSide) {
  LayoutDesign::Slot slot = LayoutDesign::Slot::at(0, 0, 0.5, 1);
  expectBox(slotBox(slot, {1080, 1920}), {0.25, 0.5, 0.5, 1});
  slot.square = true;
  expectBox(slotBox(slot, {1080, 1920}), {0.25, 0.5, 0.5, 0.28125});
  // A slot taller than wide on a wide frame is a square by its width... in pixels.
  expectBox(slotBox(LayoutDesign::Slot::at(0.5, 0, 0.5, 1), {1920, 1080}), {0.75, 0.5, 0.5, 1});
}

TEST(OverlayGeometry, EdgeAndCentreSnapsKeepTheirTieRules) {
  struct EdgeCase {
    double value, extent;
    std::optional<double> line;
  } edges[] = {
      {0.34, 600, 1.0 / 3},                                                      // 4 points away
      {0.36, 600, std::nullopt}, {1.0 / 6, 30, 0.0},                             // as near 0 as 1/3: the smaller line
      {0.995, 600, 1.0},         {0.505, 600, 0.5},  {0.52, 600, std::nullopt},  // 12 points
      {-0.005, 600, 0.0},
  };
  for (const auto& c : edges) {
    SCOPED_TRACE(::testing::Message() << c.value << " over " << c.extent);
    const auto line = snapEdge(c.value, c.extent);
    ASSERT_EQ(line.has_value(), c.line.has_value());
    if (line) {
      EXPECT_NEAR(*line, *c.line, 1e-12);
    }
  }

  // Centre 5 points from 1/2, low edge 2 points from 1/3: the edge moves the box less.
  const double extent = 600, half = 0.5 - 1.0 / 3 + 3.0 / extent;
  const double centre = 0.5 + 5.0 / extent;
  const auto byEdge = snapCentre(centre, half, extent);
  ASSERT_TRUE(byEdge);
  EXPECT_NEAR(byEdge->line, 1.0 / 3, 1e-12);
  EXPECT_NEAR(byEdge->centre, 1.0 / 3 + half, 1e-12);
  // The centre and both edges 2 points from a line, moving the box alike: the
  // centre wins the tie.
  const auto byCentre = snapCentre(0.5 + 2.0 / 512, 0.5, 512);
  ASSERT_TRUE(byCentre);
  EXPECT_NEAR(byCentre->line, 0.5, 1e-12);
  EXPECT_NEAR(byCentre->centre, 0.5, 1e-12);
  EXPECT_FALSE(snapCentre(0.42, 0.05, 600));
}

TEST(OverlayGeometry, MovesFollowThePointerAndSnapUnlessSnappingIsOff) {
  const QRectF picture(0, 0, 600, 600);
  const Box start{0.3, 0.3, 0.2, 0.2};
  // 0.3 + 0.195: the centre is 3 points from 1/2 and snaps there.
  const BoxStep snapped = boxAfterMove(start, {117, 0}, picture, true);
  expectBox(snapped.box, {0.5, 0.3, 0.2, 0.2});
  EXPECT_EQ(snapped.guides, (SnapGuides{0.5, std::nullopt}));
  const BoxStep free = boxAfterMove(start, {117, 0}, picture, false);
  expectBox(free.box, {0.495, 0.3, 0.2, 0.2});
  EXPECT_EQ(free.guides, SnapGuides{});
  // Nothing within reach: the box follows the pointer exactly.
  const BoxStep plain = boxAfterMove(start, {30, 30}, picture, true);
  expectBox(plain.box, {0.35, 0.35, 0.2, 0.2});
  EXPECT_EQ(plain.guides, SnapGuides{});
}

TEST(OverlayGeometry, CornerResizesKeepTheAnchorTheMinimumAndTheAspect) {
  const QRectF picture(0, 0, 1000, 1000);
  // Past the opposite corner with no line in reach: 0.03 square at the bottom right.
  const Box start{0.4, 0.4, 0.1, 0.1};
  const BoxStep crushed = boxAfterResize(start, OverlayCorner::topLeft, {400, 400}, picture, false, false);
  expectBox(crushed.box, {0.45 - 0.015, 0.45 - 0.015, 0.03, 0.03});
  // Keeping the aspect of 0.2 × 0.1 while widening to 0.4 gives 0.2 high, moving the
  // dragged corner's edge.
  const Box wide{0.3, 0.3, 0.2, 0.1};
  const BoxStep held = boxAfterResize(wide, OverlayCorner::bottomRight, {200, 0}, picture, true, false);
  expectBox(held.box, {0.4, 0.35, 0.4, 0.2});
  const BoxStep heldTop = boxAfterResize(wide, OverlayCorner::topRight, {200, 0}, picture, true, false);
  expectBox(heldTop.box, {0.4, 0.25, 0.4, 0.2});
  // The moving edges snap after the minimum: the right edge to 2/3, the bottom to 1/2.
  const BoxStep snapped = boxAfterResize(wide, OverlayCorner::bottomRight, {264, 148}, picture, false, true);
  expectBox(snapped.box, {(0.2 + 2.0 / 3) / 2, 0.375, 2.0 / 3 - 0.2, 0.25});
  EXPECT_EQ(snapped.guides, (SnapGuides{2.0 / 3, 0.5}));
  // A box with no width holds its shape by 0.001 instead.
  const BoxStep thin = boxAfterResize(Box{0.5, 0.5, 0, 0.1}, OverlayCorner::bottomRight, {10, 0}, picture, true, false);
  EXPECT_NEAR(thin.box.h, 0.03 * 0.1 / 0.001, 1e-9);
}

TEST(OverlayGeometry, SeamStepsSnapAndSlotsStayInsideTheFrame) {
  EXPECT_NEAR(seamAfterDrag(0.5, -60, 600, false).position, 0.4, 1e-12);
  const SeamStep snapped = seamAfterDrag(0.5, -97, 600, true);  // 0.3383: 3 points from 1/3
  EXPECT_NEAR(snapped.position, 1.0 / 3, 1e-12);
  EXPECT_NEAR(*snapped.guide, 1.0 / 3, 1e-12);
  EXPECT_NEAR(seamAfterDrag(0.5, -480, 600, true).position, 0.5 - 0.8, 1e-12) << "the setter holds the bounds";
  EXPECT_NEAR(seamAfterDrag(0.5, 0.5, 0.2, false).position, 1.0, 1e-12) << "a picture under 1 point divides by 1";

  struct Case {
    Box in, out;
  } cases[] = {
      {{0.95, 0.5, 0.2, 0.2}, {0.9, 0.5, 0.2, 0.2}},
      {{0.3, 0.3, 1.4, 0.5}, {0.5, 0.3, 1, 0.5}},
      {{-0.2, 1.3, 0.4, 0.4}, {0.2, 0.8, 0.4, 0.4}},
      {{0.5, 0.5, 1, 1}, {0.5, 0.5, 1, 1}},
  };
  for (const auto& c : cases) expectBox(clampSlotBox(c.in), c.out);
}

TEST(OverlayGeometry, CaptionDragsSnapToThreeGuidesAndKeepToTheirRange) {
  struct Case {
    double start, translation, height;
    bool snapping;
    double y;
    std::optional<double> guide;
  } cases[] = {
      {0.84, -372.6, 540, true, 0.16, 0.16},          // reaches 0.15: 0.16 is 5.4 points away
      {0.6, -56.7, 540, true, 0.5, 0.5},              // 0.495 snaps to the middle
      {0.6, -60.48, 540, true, 0.488, std::nullopt},  // 0.488 is 6.5 points away
      {0.6, -56.7, 540, false, 0.495, std::nullopt},  // Alt or Ctrl held
      {0.5, -1000, 540, true, 0.08, std::nullopt},    // past the top
      {0.5, 1000, 540, true, 0.92, std::nullopt},     // past the bottom
      {0.8, 21.6, 540, true, 0.84, 0.84},
      {0.5, 0.2, 0.5, false, 0.7, std::nullopt},  // a picture under 1 point divides by 1
      {0.5, 0.2, 0.5, true, 0.16, 0.16},          // ... and then every guide is in reach
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.start << " + " << c.translation);
    const CaptionStep step = captionAfterDrag(c.start, c.translation, c.height, c.snapping);
    EXPECT_NEAR(step.y, c.y, 1e-9);
    EXPECT_EQ(step.guide, c.guide);
  }
  // The band: 0.86 of the width, 0.13 of the height but never under 30 points.
  EXPECT_EQ(captionBand(QRectF(0, 0, 200, 200), 0.5).height(), 30);
  EXPECT_NEAR(captionBand(QRectF(0, 0, 400, 400), 0.5).height(), 52, 1e-9);
  EXPECT_NEAR(captionBand(QRectF(100, 0, 400, 400), 0.5).left(), 128, 1e-9);
}

}  // namespace
}  // namespace brevanto
