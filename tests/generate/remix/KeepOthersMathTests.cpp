// Putting everyone else back as filmed: masks on the grid, keep weights, the colour
// ring and the blend; brightness signatures, time alignment and presence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "generate/remix/KeepOthersMath.h"

namespace brevanto {
namespace {

namespace K = KeepOthersMath;
using K::Mask;

Mask single(std::int64_t w, std::int64_t h, std::int64_t x, std::int64_t y) {
  Mask m(w, h);
  m.set(x, y);
  return m;
}

Mask block(std::int64_t w, std::int64_t h, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
  Mask m(w, h);
  for (std::int64_t y = y0; y < y1; ++y)
    for (std::int64_t x = x0; x < x1; ++x) m.set(x, y);
  return m;
}

K::Frame solid(int w, int h, std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a = 255) {
  K::Frame f{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
  for (std::size_t i = 0; i < f.bytes.size(); i += 4)
    f.bytes[i] = b, f.bytes[i + 1] = g, f.bytes[i + 2] = r, f.bytes[i + 3] = a;
  return f;
}

TEST(KeepOthersGrid, FitAndCells) {
  struct Fit {
    std::int64_t w, h, side, gw, gh;
  } fits[] = {
      {1920, 1080, 256, 256, 144}, {1920, 1080, 640, 640, 360}, {1920, 1080, 128, 128, 72}, {1920, 1080, 32, 32, 18},
      {832, 480, 256, 256, 148},   {100, 50, 256, 100, 50},     {0, 0, 256, 1, 1}};
  for (const Fit& f : fits)
    EXPECT_EQ(K::fit(f.w, f.h, f.side), std::make_pair(f.gw, f.gh)) << f.w << "x" << f.h << " in " << f.side;
  struct Cells {
    std::int64_t length;
    double share;
    std::int64_t cells;
  } cases[] = {{144, 0.008, 1}, {144, 0, 0}, {27, 0.006, 1}, {144, 0.012, 2}, {144, 0.02, 3}, {144, std::nan(""), 0}};
  for (const Cells& c : cases) EXPECT_EQ(K::cells(c.length, c.share), c.cells) << c.length << " " << c.share;
}

TEST(KeepOthersMasks, CentroidShiftUnionDilationOverlapAndPacking) {
  EXPECT_EQ(single(8, 8, 3, 5).centroid(), (K::Point{3.5, 5.5}));
  EXPECT_FALSE(Mask(8, 8).centroid());
  EXPECT_EQ(single(8, 8, 3, 5).shifted(2, -1), single(8, 8, 5, 4));
  EXPECT_TRUE(single(8, 8, 7, 0).shifted(1, 0).empty());
  EXPECT_EQ(single(8, 8, 1, 1).united(single(8, 8, 2, 2)).count(), 2);
  EXPECT_EQ(single(8, 8, 0, 0).dilated(1), block(8, 8, 0, 0, 2, 2));
  EXPECT_EQ(single(8, 8, 4, 4).dilated(1), block(8, 8, 3, 3, 6, 6));
  EXPECT_EQ(single(8, 8, 4, 4).dilated(0), single(8, 8, 4, 4));
  EXPECT_DOUBLE_EQ(block(8, 8, 0, 0, 2, 2).overlap(block(8, 8, 1, 0, 3, 2)), 2.0 / 6.0);
  EXPECT_DOUBLE_EQ(Mask(8, 8).overlap(Mask(8, 8)), 0);
  // Packed eight cells a byte: a 256 × 144 grid in 4.5 KB, and back to a cell each.
  const Mask big = block(256, 144, 10, 10, 50, 60);
  EXPECT_EQ(big.bytes(), 256u * 144 / 8);
  EXPECT_EQ(Mask::fromCells(256, 144, big.cells()), big);
}

TEST(KeepOthersMasks, SofteningSpreadsASingleCell) {
  const auto all = block(6, 6, 0, 0, 6, 6).softened(2);
  for (const float v : all) EXPECT_NEAR(v, 1, 1e-6);
  const auto soft = single(11, 11, 5, 5).softened(1);
  EXPECT_NEAR(soft[5 * 11 + 5], 9.0 / 81, 1e-6);
  EXPECT_NEAR(soft[3 * 11 + 3], 1.0 / 81, 1e-6);
  EXPECT_NEAR(soft[2 * 11 + 5], 0, 1e-7);
}

TEST(KeepOthersAlpha, WeightsRingAndBackground) {
  K::Tuning t;
  const Mask swapped = block(40, 30, 5, 5, 12, 25);
  const Mask other = block(40, 30, 25, 5, 32, 25);
  // Without anyone else nothing is kept; with the background everything but the
  // swapped person.
  const auto none = K::keepAlpha(std::vector<std::pair<Mask, double>>{}, swapped, t);
  for (const float v : none) EXPECT_EQ(v, 0);
  t.keepBackground = true;
  const auto background = K::keepAlpha(std::vector<std::pair<Mask, double>>{}, Mask(40, 30), t);
  for (const float v : background) EXPECT_NEAR(v, 1, 1e-6);
  t.keepBackground = false;
  // One other person at half weight: half inside that person, nothing on the swapped one.
  const auto half = K::keepAlpha({{other, 0.5}, {swapped, 0.0}}, swapped, t);
  EXPECT_NEAR(half[15 * 40 + 28], 0.5, 1e-6);
  EXPECT_NEAR(half[15 * 40 + 8], 0, 1e-6);
  // The ring lies round the other person, clear of the person and of the swapped one.
  EXPECT_TRUE(K::colourRing(Mask(40, 30), swapped, t).empty());
  const Mask ring = K::colourRing(other, swapped, t);
  EXPECT_FALSE(ring.empty());
  EXPECT_FALSE(ring.at(28, 15));
  EXPECT_FALSE(ring.at(8, 15));
  EXPECT_TRUE(ring.at(36, 15));
  EXPECT_EQ(K::subtract({2, 0.5}, {0.5, -1, 7}), (std::vector<float>{0.5, 0.5}));
}

// The rows resample() reads are all it needs: the others spoilt, it gives the same
// picture, for a steep reduction, a wider and a taller crop, an enlargement and the
// same size.
TEST(KeepOthersBlend, ResampleReadsOnlyTheRowsItNames) {
  struct Case {
    int frameWidth, frameHeight;
    std::int64_t width, height;
  };
  for (const Case& c :
       {Case{1920, 1080, 128, 74}, Case{40, 20, 10, 10}, Case{33, 47, 7, 9}, Case{13, 5, 40, 30}, Case{8, 6, 8, 6}}) {
    SCOPED_TRACE(std::to_string(c.frameWidth) + "x" + std::to_string(c.frameHeight));
    K::Frame frame{c.frameWidth, c.frameHeight,
                   std::vector<std::uint8_t>(std::size_t(c.frameWidth) * c.frameHeight * 4)};
    for (std::size_t i = 0; i < frame.bytes.size(); ++i) frame.bytes[i] = static_cast<std::uint8_t>(i * 37 % 251);
    const std::vector<int> rows = K::resampledRows(c.frameWidth, c.frameHeight, c.width, c.height);
    ASSERT_FALSE(rows.empty());
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));
    EXPECT_EQ(std::adjacent_find(rows.begin(), rows.end()), rows.end());
    EXPECT_GE(rows.front(), 0);
    EXPECT_LT(rows.back(), c.frameHeight);
    EXPECT_LE(rows.size(), std::min<std::size_t>(c.frameHeight, 2 * c.height));
    K::Frame spoilt = frame;
    for (int y = 0; y < c.frameHeight; ++y)
      if (!std::binary_search(rows.begin(), rows.end(), y))
        std::fill_n(spoilt.bytes.begin() + std::ptrdiff_t(y) * c.frameWidth * 4, c.frameWidth * 4, 255);
    EXPECT_EQ(K::resample(spoilt, c.width, c.height), K::resample(frame, c.width, c.height));
  }
  EXPECT_TRUE(K::resampledRows(0, 10, 4, 4).empty());
}

TEST(KeepOthersBlend, ResampleLimitsAndComposite) {
  const K::Frame wide = solid(40, 20, 10, 20, 30);
  const K::Frame square = K::resample(wide, 10, 10);
  EXPECT_EQ(square.width, 10);
  EXPECT_EQ(square.bytes[0], 10);
  EXPECT_EQ(square.bytes[3], 255);
  EXPECT_EQ(K::resample(wide, 40, 20), wide);
  const auto limited = K::limitSpread({0.01, 0.5, 0.1}, {0.1, 0.1, 0.1});
  ASSERT_EQ(limited.size(), 3u);
  EXPECT_NEAR(limited[0], 0.07, 1e-12);
  EXPECT_NEAR(limited[1], 0.14, 1e-12);
  EXPECT_NEAR(limited[2], 0.1, 1e-12);
  const K::Frame remix = solid(32, 32, 0, 0, 0, 9);
  const K::Frame reference = solid(32, 32, 200, 100, 50);
  const std::vector<float> ones(16, 1.0f);
  K::Frame opaque0 = remix;
  K::composite(opaque0, reference, ones, 4, 4, 1, 0, nullptr);
  EXPECT_EQ(opaque0, remix);
  K::Frame copied = remix;
  K::composite(copied, reference, ones, 4, 4, 1, 1, nullptr);
  EXPECT_EQ(copied.bytes[0], 200);
  EXPECT_EQ(copied.bytes[2], 50);
  EXPECT_EQ(copied.bytes[3], 9);
  // Another size is left alone.
  K::Frame other = solid(16, 16, 1, 1, 1);
  K::composite(other, reference, ones, 4, 4, 1, 1, nullptr);
  EXPECT_EQ(other.bytes[0], 1);
  // A thin ring gives fewer than 64 samples: no colour correction.
  Mask ring(8, 8);  // one cell: 16 pixels of the frame
  ring.set(0, 0);
  EXPECT_FALSE(K::colourStats(remix, reference, ring));
  EXPECT_TRUE(K::colourStats(remix, reference, block(4, 4, 0, 0, 4, 4)));
}

TEST(KeepOthersBlend, ColourStatsSampleTheRingsPixelsAlone) {
  // 720 pixels a side: every second pixel of every second row is sampled. The ring
  // holds the right half of a grid with more columns than there are samples across,
  // so some grid columns hold none. Sampled pixels of the reference are 100, those
  // passed over 200, and the left half 0: any pixel read beyond the ring's samples
  // moves the mean or the spread.
  const int side = 720;
  K::Frame reference = solid(side, side, 0, 0, 0);
  for (int y = 0; y < side; ++y)
    for (int x = side / 2; x < side; ++x) {
      const std::uint8_t v = x % 2 == 0 && y % 2 == 0 ? 100 : 200;
      const std::size_t o = (static_cast<std::size_t>(y) * side + x) * 4;
      reference.bytes[o] = reference.bytes[o + 1] = reference.bytes[o + 2] = v;
    }
  const K::Frame remix = solid(side, side, 50, 50, 50);
  const auto stats = K::colourStats(remix, reference, block(500, 4, 250, 0, 500, 4));
  ASSERT_TRUE(stats);
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(stats->sourceMean[c], 100 / 255.0, 1e-12) << c;
    EXPECT_NEAR(stats->sourceDeviation[c], 1e-6, 1e-9) << c;
    EXPECT_NEAR(stats->frameMean[c], 50 / 255.0, 1e-12) << c;
  }
}

TEST(KeepOthersTiming, SignaturesCandidatesAndIndices) {
  EXPECT_NEAR(K::lumaGrid(solid(8, 8, 128, 128, 128), 2, 2)[3], 128.0 / 255, 1e-6);
  EXPECT_NEAR(K::lumaGrid(solid(8, 8, 255, 0, 0), 2, 2)[0], 0.114, 1e-6);
  using T = K::Timing;
  struct Candidates {
    double fps;
    std::vector<T> list;
  } lists[] = {{29.97, {T::realTime(), T::frameIndexed(15), T::frameIndexed(30), T::frameIndexed(16)}},
               {25, {T::realTime(), T::frameIndexed(12.5), T::frameIndexed(25), T::frameIndexed(16)}},
               {32, {T::realTime(), T::frameIndexed(16), T::frameIndexed(32)}},
               {16, {T::realTime(), T::frameIndexed(8), T::frameIndexed(16)}},
               {0, {T::realTime(), T::frameIndexed(16)}},
               {std::nan(""), {T::realTime(), T::frameIndexed(16)}}};
  for (const auto& c : lists) EXPECT_EQ(K::candidateTimings(c.fps), c.list) << c.fps;
  const std::vector<double> times{0, 0.04, 0.08};
  struct Index {
    double t;
    std::optional<std::int64_t> index;
  } real[] = {{0.05, 1}, {0.0785, 1}, {0.0795, 2}, {0.12, 2}, {0.1211, std::nullopt}, {-1, 0}};
  for (const Index& c : real) EXPECT_EQ(K::sourceIndex(c.t, T::realTime(), times), c.index) << c.t;
  EXPECT_EQ(K::sourceIndex(2.0 / 16, T::frameIndexed(16), times), 2);
  EXPECT_EQ(K::sourceIndex(3.0 / 16, T::frameIndexed(16), times), std::nullopt);
  EXPECT_EQ(K::sourceIndex(0.5, T::realTime(), {1.0}), 0);
  EXPECT_EQ(K::sourceIndex(1.0011, T::realTime(), {1.0}), std::nullopt);
  EXPECT_EQ(K::sourceIndex(0, T::realTime(), {}), std::nullopt);
}

TEST(KeepOthersTiming, BestTimingNeedsHalfTheFramesAndAClearWin) {
  using T = K::Timing;
  // The remix holds reference frame n at n / 16 s; the reference runs at 30.
  std::vector<std::vector<float>> source, remix;
  std::vector<double> sourceTimes, remixTimes;
  for (int n = 0; n < 60; ++n) {
    source.push_back({static_cast<float>(n % 7) / 7});
    sourceTimes.push_back(n / 30.0);
  }
  for (int n = 0; n < 40; ++n) {
    remix.push_back(source[n]);
    remixTimes.push_back(n / 16.0);
  }
  EXPECT_EQ(K::bestTiming(remix, remixTimes, source, sourceTimes, K::candidateTimings(16)), T::frameIndexed(16));
  // A candidate matching fewer than half the frames is never taken, even at score 0.
  EXPECT_EQ(K::bestTiming(remix, remixTimes, {source[0]}, {0.0}, {T::frameIndexed(16)}), std::nullopt);
  EXPECT_EQ(K::bestTiming({}, {}, source, sourceTimes, K::candidateTimings(16)), std::nullopt);
  // Nearly equal scores keep the first.
  const std::vector<std::vector<float>> one{{0.1f}};
  const auto kept =
      K::bestTiming(one, {0.5}, {{0.0f}, {0.2f - 1e-7f}}, {0.0, 1.0}, {T::frameIndexed(1), T::frameIndexed(2)});
  EXPECT_EQ(kept, T::frameIndexed(1));
}

TEST(KeepOthersPresence, ShortRunsAndWeights) {
  EXPECT_EQ(K::dropShortRuns({1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1}, 8),
            (std::vector<std::uint8_t>{0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(K::dropShortRuns({0, 1, 1}, 3), (std::vector<std::uint8_t>{0, 0, 0}));
  struct Case {
    std::vector<std::uint8_t> presence;
    std::vector<double> weights;
  } cases[] = {{{1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}},
               {{0, 1, 1, 1, 0}, {0, 0.8, 0.6, 0.8, 0}},
               {{1, 1, 1, 1, 0, 0, 0}, {1, 1, 0.8, 0.6, 0, 0, 0}},
               {{0, 0, 1, 0, 0}, {0, 0, 0.2, 0, 0}}};
  for (const Case& c : cases) {
    const auto got = K::presenceWeights(c.presence, 5);
    ASSERT_EQ(got.size(), c.weights.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.weights[i], 1e-12) << i;
  }
  EXPECT_EQ(K::presenceWeights({0, 3}, 1), (std::vector<double>{0, 1}));
}

}  // namespace
}  // namespace brevanto
