// The colour adjustments by their properties: neutral settings change nothing, each
// moves colours the way it is named for, and the tone curve passes through its points.
#include <gtest/gtest.h>

#include <vector>

#include "picture/Filters.h"

namespace brevanto::picture {
namespace {

// One pixel of each grey level 0, 0.1 ... 1 (encoded) in a row.
Picture greys() {
  Raster r(IRect{0, 0, 11, 1});
  // Encoded level i / 10 sits at x = i, so an index into any row below also names its input grey.
  for (int i = 0; i <= 10; ++i) r.setPixel(i, 0, Color::srgb(i / 10.0, i / 10.0, i / 10.0));
  return Picture::raster(std::move(r));
}

// Reads the red channel alone, which is enough while the three channels are equal, and encodes it
// again so that entry i of an unchanged row is i / 10.
std::vector<float> encodedRow(const Picture& p) {
  const Raster r = render(p, IRect{0, 0, 11, 1});
  std::vector<float> v;
  for (int i = 0; i <= 10; ++i) v.push_back(linearToSrgb(r.pixel(i, 0).r));
  return v;
}

TEST(Adjustments, NeutralSettingsChangeNothing) {
  const std::vector<float> base = encodedRow(greys());
  // Neutral is not zero for every argument: two of the colour controls and the first
  // highlight-shadow argument rest at 1, and the tone curve rests on the diagonal.
  const std::vector<Picture> neutral{exposureAdjust(greys(), 0),
                                     colorControls(greys(), 0, 1, 1),
                                     highlightShadowAdjust(greys(), 1, 0),
                                     toneCurve(greys(), {{0, 0}, {0.25, 0.25}, {0.5, 0.5}, {0.75, 0.75}, {1, 1}}),
                                     vibrance(greys(), 0),
                                     noiseReduction(greys(), 0, 0)};
  for (std::size_t k = 0; k < neutral.size(); ++k) {
    SCOPED_TRACE(k);
    const auto row = encodedRow(neutral[k]);
    for (int i = 0; i <= 10; ++i) EXPECT_NEAR(row[i], base[i], 1e-4);
  }
}

TEST(Adjustments, EachMovesColoursItsOwnWay) {
  const auto base = encodedRow(greys());
  const auto brighter = encodedRow(exposureAdjust(greys(), 1));
  const auto lifted = encodedRow(highlightShadowAdjust(greys(), 1, 0.5));
  const auto tamed = encodedRow(highlightShadowAdjust(greys(), 0.5, 0));
  const auto curve = encodedRow(toneCurve(greys(), {{0, 0}, {0.25, 0.2}, {0.5, 0.5}, {0.75, 0.8}, {1, 1}}));
  // The ends are left out because the strict comparisons fail there: doubling black still gives
  // black, and lifted white stays white. Starting at 1 also keeps curve[i - 1] in range.
  for (int i = 1; i <= 9; ++i) {
    SCOPED_TRACE(i);
    EXPECT_GT(brighter[i], base[i]);
    EXPECT_GT(lifted[i], base[i]);
    EXPECT_LT(tamed[i], base[i]);
    EXPECT_GE(curve[i], curve[i - 1]);  // monotone
  }
  EXPECT_NEAR(lifted[10], 1, 1e-4);  // white stays white
  EXPECT_NEAR(tamed[0], 0, 1e-4);
  EXPECT_NEAR(curve[5], 0.5, 1e-3);
  // Entry 2 (0.2) lies near the point pulled down from 0.25 to 0.2, and entry 8 near the one
  // pushed up from 0.75 to 0.8.
  EXPECT_LT(curve[2], base[2]);
  EXPECT_GT(curve[8], base[8]);
  // Exposure doubles linear light per stop.
  const Raster a = render(exposureAdjust(greys(), 1), IRect{0, 0, 11, 1});
  // Compared in linear light: encoded 0.3 is about 0.073 linear, doubled about 0.146, which
  // encodes to about 0.42 and not 0.6.
  EXPECT_NEAR(a.pixel(3, 0).r, 2 * srgbToLinear(0.3f), 1e-5);
}

TEST(Adjustments, VibranceRaisesDullColoursMoreThanVividOnes) {
  Raster r(IRect{0, 0, 2, 1});
  r.setPixel(0, 0, Color::srgb(0.5, 0.45, 0.45));
  r.setPixel(1, 0, Color::srgb(0.9, 0.1, 0.1));
  const Raster out = render(vibrance(Picture::raster(std::move(r)), 0.5), IRect{0, 0, 2, 1});
  const float dull = linearToSrgb(out.pixel(0, 0).r) - linearToSrgb(out.pixel(0, 0).g);
  const float vivid = linearToSrgb(out.pixel(1, 0).r) - linearToSrgb(out.pixel(1, 0).g);
  // The encoded red-green gap is expected to grow by 1 + amount * (1 - gap): 0.05 by 1.475, but
  // 0.8 only by 1.1.
  EXPECT_NEAR(dull / 0.05f, 1 + 0.5f * 0.95f, 0.02);
  EXPECT_NEAR(vivid / 0.8f, 1 + 0.5f * 0.2f, 0.02);
}

TEST(Adjustments, NoiseReductionSmoothsSpecklesAndKeepsEdges) {
  Raster r(IRect{0, 0, 20, 1});
  for (int i = 0; i < 20; ++i) {
    // Ten pixels alternate between 0.29 and 0.31, then a step up to a flat 0.8.
    const double v = i < 10 ? 0.3 + (i % 2 ? 0.01 : -0.01) : 0.8;
    r.setPixel(i, 0, Color::srgb(v, v, v));
  }
  const Picture in = Picture::raster(std::move(r));
  const Raster out = render(noiseReduction(in, 0.02, 0.5), IRect{0, 0, 20, 1});
  // These neighbours start 0.02 apart, well away from the step, so passing means losing over a
  // quarter of the speckle.
  const float speckle = std::abs(linearToSrgb(out.pixel(4, 0).r) - linearToSrgb(out.pixel(5, 0).r));
  EXPECT_LT(speckle, 0.015);
  // Pixels 9 and 10 flank the step. The one-sided bounds allow overshoot but fail if either side
  // bleeds into the other.
  EXPECT_GT(linearToSrgb(out.pixel(10, 0).r), 0.79);  // the edge stays sharp or sharper
  EXPECT_LT(linearToSrgb(out.pixel(9, 0).r), 0.32);
}

}  // namespace
}  // namespace brevanto::picture
