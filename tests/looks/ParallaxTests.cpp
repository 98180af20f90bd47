// The depth push-in on a picture: the depth normalised from a sample, the grows
// at the start, middle and end, the region padding, and the picture pulled in by
// the grow the depth asks for at each pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "looks/Parallax.h"
#include "picture/Filters.h"

namespace brevanto {
namespace {

using picture::Picture;

constexpr int W = 200, H = 100;

// Red rising linearly from `from` at the left edge to `to` at the right (linear values).
Picture ramp(double from, double to) {
  return picture::linearGradient({0, 0}, picture::Color::linear(from, from, from), {W, 0},
                                 picture::Color::linear(to, to, to))
      .cropped({0, 0, W, H});
}

float redAt(const Picture& p, int x, int y) { return picture::render(p, {x, y, 1, 1}).row(y)[0]; }

TEST(Parallax, GrowsRiseEasedFromNothingToTheirFullAmount) {
  struct Case {
    double progress;
    float far, near;
  };
  for (const Case& c : std::vector<Case>{{0, 0, 0},
                                         {-1, 0, 0},
                                         {0.5, 0.0175f, 0.055f},
                                         {1, 0.035f, 0.11f},
                                         {3, 0.035f, 0.11f},
                                         {std::nan(""), 0, 0}}) {
    SCOPED_TRACE(c.progress);
    const ParallaxGrows g = parallaxGrows(c.progress);
    EXPECT_NEAR(g.far, c.far, 1e-6);
    EXPECT_NEAR(g.near, c.near, 1e-6);
  }
  EXPECT_DOUBLE_EQ(parallaxPad({0, 0, 2000, 1000}), 120);
}

TEST(Parallax, TheDepthIsStretchedOverZeroToOneFromItsSample) {
  const Picture d = normalizedDepth(ramp(0.2, 0.6));
  EXPECT_NEAR(redAt(d, 0, 50), 0, 0.02);
  EXPECT_NEAR(redAt(d, W - 1, 50), 1, 0.02);
  EXPECT_NEAR(redAt(d, W / 2, 50), 0.5, 0.02);
  const picture::Raster px = picture::render(d, {W / 2, 50, 1, 1});
  EXPECT_NEAR(px.row(50)[1], px.row(50)[0], 1e-6) << "copied into green";
  EXPECT_NEAR(px.row(50)[2], px.row(50)[0], 1e-6) << "and blue";
  // A flat depth does not divide by zero.
  const Picture flat = normalizedDepth(ramp(0.5, 0.5));
  EXPECT_TRUE(std::isfinite(redAt(flat, 10, 10)));
  EXPECT_NEAR(redAt(flat, 10, 10), 0, 1e-3);
}

TEST(Parallax, NearPartsGrowByTheNearGrowAndFarPartsByTheFar) {
  // A picture whose red tells where it was sampled: x / W.
  const Picture picture = ramp(0, 1);
  EXPECT_EQ(applyParallax(picture, ramp(0, 1), 0).node(), picture.node()) << "unchanged at the start";
  struct Case {
    const char* name;
    double depth;  // everywhere, already normalised
    double grow;
  };
  for (const Case& c : std::vector<Case>{{"far", 0.1, 1.035}, {"near", 0.95, 1.11}, {"between", 0.525, 1.0725}}) {
    SCOPED_TRACE(c.name);
    const Picture depth = Picture::color(picture::Color::linear(c.depth, c.depth, c.depth)).cropped({0, 0, W, H});
    const Picture out = applyParallax(picture, depth, 1);
    EXPECT_EQ(out.extent(), picture.extent());
    for (int x : {10, 60, 150, 190}) {
      SCOPED_TRACE(x);
      const double sampled = W / 2.0 + (x + 0.5 - W / 2.0) / c.grow;
      EXPECT_NEAR(redAt(out, x, 50) * W, sampled, 0.05);
    }
  }
  // The middle stays where it is at every progress.
  const Picture out = applyParallax(picture, ramp(0, 1), 0.7);
  EXPECT_NEAR(redAt(out, W / 2, 50) * W, W / 2.0 + 0.5, 0.05);
}

}  // namespace
}  // namespace brevanto
