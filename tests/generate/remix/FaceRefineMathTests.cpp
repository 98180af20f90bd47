// The face refine step's arithmetic: the followed face, the crop plan, the refiner's
// denoise, the crop video's length, and the crop and feathered paste of pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "generate/remix/FaceRefineMath.h"

namespace brevanto {
namespace {

namespace M = FaceRefineMath;
using M::Rect;

Rect centred(double cx, double cy, double w, double h) { return {cx - w / 2, cy - h / 2, w, h}; }

M::Frame solid(int w, int h, std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a = 255) {
  M::Frame f{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
  for (std::size_t i = 0; i < f.bytes.size(); i += 4) {
    f.bytes[i] = b;
    f.bytes[i + 1] = g;
    f.bytes[i + 2] = r;
    f.bytes[i + 3] = a;
  }
  return f;
}

ComfyFlow flowWith(RunValues params) {
  ComfyFlow f;
  f.id = "faceRefine";
  f.params = std::move(params);
  return f;
}

TEST(FaceRefineTuning, CanvasAndFrameMultipleFromTheFlow) {
  struct Case {
    Json canvas, multiple;
    std::int64_t wantCanvas, wantMultiple;
  } cases[] = {
      {40, 4, 64, 4},        {1000.9, 0, 1000, 1},
      {"768", "x", 768, 8},  {std::nan(""), std::numeric_limits<double>::infinity(), 768, 8},
      {1e300, -5.5, 768, 1}, {nullptr, nullptr, 768, 8},
  };
  for (const Case& c : cases) {
    RunValues params;
    if (!c.canvas.is_null()) params["canvas"] = c.canvas;
    if (!c.multiple.is_null()) params["frame_multiple"] = c.multiple;
    const M::Tuning t = M::tuning(flowWith(params));
    EXPECT_EQ(t.canvas, c.wantCanvas) << c.canvas.dump();
    EXPECT_EQ(t.frameMultiple, c.wantMultiple) << c.multiple.dump();
  }
  EXPECT_EQ(M::tuning(ComfyFlow{}).canvas, 768);
  try {
    M::tuning(flowWith({{"canvas", 4097}}));
    FAIL() << "a canvas above 4096 was taken";
  } catch (const FlowError& e) {
    EXPECT_EQ(e.which(), FlowError::Case::badInput);
    EXPECT_EQ(e.subject(), "canvas");
  }
  EXPECT_EQ(M::tuning(flowWith({{"canvas", 4096}})).canvas, 4096);
}

TEST(FaceRefinePick, LargestFirstThenNearestWithinReach) {
  // Equal areas without a previous box: the first detected.
  const auto first = M::pickFace({{0, 0, 10, 10}, {50, 50, 10, 10}, {5, 5, 4, 4}}, std::nullopt);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (Rect{0, 0, 10, 10}));
  EXPECT_FALSE(M::pickFace({}, std::nullopt));
  const Rect previous = centred(500, 300, 100, 100);
  struct Case {
    double cx;
    bool chosen;
  } cases[] = {{640, true}, {650, true}, {660, false}};
  for (const Case& c : cases) {
    const auto got = M::pickFace({centred(c.cx, 300, 80, 80)}, previous);
    EXPECT_EQ(got.has_value(), c.chosen) << c.cx;
  }
  // The nearest within reach wins over a larger one further off.
  const auto nearest = M::pickFace({centred(600, 300, 120, 120), centred(520, 300, 40, 40)}, previous);
  ASSERT_TRUE(nearest);
  EXPECT_DOUBLE_EQ(nearest->midX(), 520);
}

TEST(FaceRefineSeries, GapsSmoothingAndMedians) {
  EXPECT_TRUE(M::fillGaps({}, {}).empty());
  EXPECT_EQ(M::fillGaps({9, 9, 9}, {false, false, false}), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(M::fillGaps({0, 2, 0, 0, 8, 0}, {false, true, false, false, true, false}),
            (std::vector<double>{2, 2, 4, 6, 8, 8}));
  // Two values, or window 1: unchanged.
  EXPECT_EQ(M::smooth({1, 5}, 21), (std::vector<double>{1, 5}));
  EXPECT_EQ(M::smooth({1, 5, 9, 2}, 1), (std::vector<double>{1, 5, 9, 2}));
  // Window 2 is a three-tap kernel with sigma 0.5, mirrored at the ends.
  const double k0 = std::exp(-2.0), k1 = 1.0;
  const double sum = 2 * k0 + k1;
  const auto s = M::smooth({0, 3, 0}, 2);
  EXPECT_NEAR(s[0], (k0 * 3 + k1 * 0 + k0 * 3) / sum, 1e-12);
  EXPECT_NEAR(s[1], (k0 * 0 + k1 * 3 + k0 * 0) / sum, 1e-12);
  EXPECT_DOUBLE_EQ(M::median({10, 20, 30, 100}), 25);
  EXPECT_DOUBLE_EQ(M::median({3, 1, 2}), 2);
  EXPECT_DOUBLE_EQ(M::median({}), 0);
  M::Tuning t;
  t.denoiseWindow = 1;
  EXPECT_NEAR(M::denoiseCurve({75}, t)[0], 0.675, 1e-12);
  EXPECT_DOUBLE_EQ(M::denoiseCurve({10, 200}, t)[0], 1.0);
  EXPECT_DOUBLE_EQ(M::denoiseCurve({10, 200}, t)[1], 0.35);
}

TEST(FaceRefinePlan, BoxesFollowTheFaceInsideTheFrame) {
  const M::Tuning t;
  EXPECT_FALSE(M::plan({std::nullopt, std::nullopt}, {1920, 1080}, t));
  EXPECT_FALSE(M::plan({centred(100, 100, 50, 50)}, {0, 1080}, t));
  struct Case {
    double cx, height, side, boxX;
  } cases[] = {
      {960, 300, 750, 585},   // centred
      {960, 500, 1080, 420},  // as tall as the frame
      {100, 300, 750, 0},     // pushed in at the left edge
      {960, 0.8, 2.5, 958.75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    const auto p = M::plan({centred(c.cx, 540, c.height, c.height)}, {1920, 1080}, t);
    ASSERT_TRUE(p);
    EXPECT_DOUBLE_EQ(p->boxes[0].width, c.side);
    EXPECT_DOUBLE_EQ(p->boxes[0].x, c.boxX);
    EXPECT_DOUBLE_EQ(p->faceHeights[0], c.side / 2.5);
  }
  // A face near the left edge sits left of the canvas centre.
  const auto left = M::plan({centred(100, 540, 300, 300)}, {1920, 1080}, t);
  EXPECT_LT(left->faceRects[0].midX(), 384);
}

TEST(FaceRefinePlan, ALoneFaceIsHeldAtBothEndsWithWeightsBelowHalf) {
  std::vector<std::optional<Rect>> track(50);
  track[5] = centred(400, 300, 80, 100);
  const auto p = M::plan(track, {1280, 720}, M::Tuning{});
  ASSERT_TRUE(p);
  ASSERT_EQ(p->boxes.size(), 50u);
  for (const Rect& b : p->boxes) EXPECT_EQ(b, p->boxes[0]);
  EXPECT_NEAR(p->weights[5], 0.22, 0.01);
  for (std::size_t i = 11; i < 50; ++i) EXPECT_DOUBLE_EQ(p->weights[i], 0) << i;
  // No weight reaches 0.5: the medians and the strength use every frame.
  EXPECT_EQ(p->medianFaceRect(), p->faceRects[0]);
  EXPECT_NEAR(p->strength(1.0), M::roundHalfAway(p->denoise[0] * 20) / 20, 1e-12);
}

TEST(FaceRefinePlan, StrengthInSteps) {
  struct Case {
    double mean, maxDenoise, strength;
  } cases[] = {{0.62, 1, 0.6}, {0.625, 1, 0.65}, {0.02, 1, 0.1}, {0.9, 0.5, 0.5}};
  for (const Case& c : cases) {
    M::Plan p;
    p.weights = {1, 1};
    p.denoise = {c.mean, c.mean};
    EXPECT_NEAR(p.strength(c.maxDenoise), c.strength, 1e-12) << c.mean;
  }
  EXPECT_DOUBLE_EQ(M::Plan{}.strength(0.7), 0.7);
  EXPECT_DOUBLE_EQ(M::Plan{}.strength(3), 1.0);
}

TEST(FaceRefinePlan, CropVideoLength) {
  struct Case {
    std::int64_t count, multiple, extra, frames;
  } cases[] = {{100, 8, 8, 113}, {100, 4, 8, 109}, {100, 1, 8, 108}, {0, 8, 8, 9}, {0, 8, 0, 1}};
  for (const Case& c : cases) EXPECT_EQ(M::cropFrameCount(c.count, c.multiple, c.extra), c.frames) << c.count;
}

TEST(FaceRefinePixels, CropSamplesBilinearlyAndClampsAtTheEdges) {
  EXPECT_TRUE(M::crop(solid(8, 8, 1, 2, 3), {0, 0, 8, 8}, 0).bytes.empty());
  // A left-to-right ramp of blue.
  M::Frame ramp = solid(4, 2, 0, 0, 0, 7);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) ramp.bytes[(y * 4 + x) * 4] = static_cast<std::uint8_t>(x * 60);
  const M::Frame same = M::crop(ramp, {0, 0, 4, 4}, 4);
  ASSERT_EQ(same.width, 4);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(same.bytes[x * 4], x * 60) << x;
  EXPECT_EQ(same.bytes[3], 255);
  // Half the box a pixel: halfway samples, clamped past the last column.
  const M::Frame twice = M::crop(ramp, {2, 0, 2, 2}, 4);
  EXPECT_EQ(twice.bytes[0], 105);      // x = 1.75
  EXPECT_EQ(twice.bytes[3 * 4], 180);  // x = 3.25, clamped to the last column
}

TEST(FaceRefinePixels, RampsAndWeightedStatistics) {
  EXPECT_TRUE(M::ramp(0, 3, 0, 4).empty());
  EXPECT_EQ(M::ramp(6, 0, 1.5, 3.4), (std::vector<double>{0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(M::ramp(4, 0, -10, 40), (std::vector<double>{1, 1, 1, 1}));
  // Feather 20 on 10 samples: a five-tap kernel; the edge values repeat.
  const auto soft = M::ramp(10, 20, 0, 10);
  for (const double v : soft) EXPECT_NEAR(v, 1, 1e-12);
  const auto edge = M::ramp(10, 20, 5, 10);
  EXPECT_GT(edge[4], 0);
  EXPECT_LT(edge[4], 1);
  EXPECT_NEAR(edge[9], 1, 1e-12);
  const auto [mean, sd] = M::weightedStats({{0, 0, 0}, {1, 1, 1}}, {1, 3});
  EXPECT_DOUBLE_EQ(mean[0], 0.75);
  EXPECT_NEAR(sd[0], std::sqrt(0.1875), 1e-12);
  const auto [flat, floor] = M::weightedStats({{0.5, 0.5, 0.5}}, {});
  EXPECT_DOUBLE_EQ(flat[0], 0);
  EXPECT_DOUBLE_EQ(floor[0], 1e-6);
}

TEST(FaceRefinePixels, PasteBlendsOnlyTheFaceAndKeepsAlpha) {
  const M::Tuning t;
  const M::Frame source = solid(100, 100, 40, 80, 120, 77);
  const Rect box{20, 20, 60, 60};
  const Rect face{192, 192, 384, 384};  // the middle half of a 768 canvas
  // Alpha 0 leaves every byte.
  M::Frame untouched = source;
  M::paste(solid(768, 768, 250, 250, 250), untouched, t, box, face, 24, 0);
  EXPECT_EQ(untouched, source);
  struct Case {
    double colorMatch;
    int wantBlue;  // blue at the face's centre
  } cases[] = {{0, 200}, {1, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colorMatch);
    M::Tuning tuned = t;
    tuned.colorMatch = c.colorMatch;
    M::Frame into = source;
    // A refined crop of another size than the canvas (512 for 768).
    M::paste(solid(512, 512, 200, 200, 200), into, tuned, box, face, 24, 1);
    const std::size_t centre = (50 * 100 + 50) * 4;
    EXPECT_NEAR(into.bytes[centre], c.wantBlue, 1);
    EXPECT_EQ(into.bytes[centre + 3], 77);
    // Outside the box nothing changes.
    EXPECT_EQ(into.bytes[(5 * 100 + 5) * 4], 40);
  }
}

}  // namespace
}  // namespace brevanto
