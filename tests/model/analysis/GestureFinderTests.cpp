#include <gtest/gtest.h>

#include <vector>

#include "model/analysis/GestureFinder.h"

namespace brevanto {
namespace {

using namespace GestureFinder;

TEST(GestureFinder, SampleTimes) {
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> stretches;
    std::size_t most;
    std::vector<double> expected;
  };
  const std::vector<Case> cases{
      {"up to the most, in stretch order", {{0, 600}, {1000, 2000}}, 4, {0, 250, 500, 1000}},
      {"a backwards stretch is ignored", {{900, 100}, {0, 500}}, 10, {0, 250, 500}},
      {"a stretch of no length is one time", {{300, 300}}, 10, {300}},
      {"not sorted", {{1000, 1250}, {0, 0}}, 10, {1000, 1250, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sampleTimes(c.stretches, c.most, 250), c.expected);
  }
  const std::vector<std::pair<double, double>> one{{0, 1000}};
  EXPECT_TRUE(sampleTimes(one, 10, 0).empty());
}

// A hand with the wrist at (0.5, 0.8) whose fingers point up (or down) from it; each
// finger's middle joint 0.1 out, its tip 0.2 out when stretched and 0.09 when bent.
Fingers hand(std::array<bool, 5> up, double direction = -1) {
  Fingers f;
  for (std::size_t i = 0; i < 5; ++i) {
    const double x = 0.4 + 0.05 * static_cast<double>(i);
    f[i].middle = {x, 0.8 + direction * 0.1};
    f[i].tip = {x, 0.8 + direction * (up[i] ? 0.2 : 0.09)};
  }
  return f;
}

TEST(GestureFinder, Classify) {
  struct Case {
    const char* name;
    Fingers fingers;
    std::optional<Kind> kind;
    int count;
  };
  const std::vector<Case> cases{
      {"point", hand({false, true, false, false, false}), Kind::point, 1},
      {"point with the thumb out", hand({true, true, false, false, false}), Kind::point, 1},
      {"palm held up", hand({true, true, true, true, true}), Kind::palm, 5},
      {"palm held down counts four", hand({true, true, true, true, true}, 1), Kind::count, 4},
      {"two", hand({false, true, true, false, false}), Kind::count, 2},
      {"three with the thumb", hand({true, true, true, true, false}), Kind::count, 3},
      {"no index, no count", hand({false, false, true, true, false}), std::nullopt, 0},
      {"a fist", hand({false, false, false, false, false}), std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto s = classify(c.fingers, 0.5, 0.8, 1000);
    ASSERT_EQ(s.has_value(), c.kind.has_value());
    if (!s) continue;
    EXPECT_EQ(s->kind, *c.kind);
    EXPECT_EQ(s->fingers, c.count);
  }
  // A point is where the index tip is; the others at the palm's centre.
  const auto point = classify(hand({false, true, false, false, false}), 0.5, 0.8, 0);
  EXPECT_DOUBLE_EQ(point->x, 0.45);
  EXPECT_DOUBLE_EQ(point->y, 0.6);
  const auto palm = classify(hand({true, true, true, true, true}), 0.5, 0.8, 0);
  EXPECT_DOUBLE_EQ(palm->x, 0.5);
  EXPECT_DOUBLE_EQ(palm->y, 0.75);
}

Sample at(double ms, Kind kind = Kind::point, int fingers = 1, double x = 0.5) { return {ms, kind, fingers, x, 0.5}; }

TEST(GestureFinder, Joining) {
  struct Case {
    const char* name;
    std::vector<Sample> samples;
    std::vector<std::pair<double, double>> expected;  // from, to
  };
  const std::vector<Case> cases{
      {"a run of three", {at(0), at(250), at(500)}, {{0, 500}}},
      {"too short", {at(0), at(250)}, {}},
      {"400 ms continues", {at(0), at(400), at(800)}, {{0, 800}}},
      {"450 ms breaks", {at(0), at(250), at(700), at(950)}, {}},
      {"three then four are two runs",
       {at(0, Kind::count, 3), at(250, Kind::count, 3), at(500, Kind::count, 4), at(750, Kind::count, 4)},
       {}},
      {"another kind in the same frame breaks the run", {at(0), at(250), at(250, Kind::palm, 5), at(500)}, {}},
      {"sorted first", {at(500), at(0), at(250)}, {{0, 500}}},
      {"2999 ms after is dropped", {at(0), at(250), at(500), at(3499), at(3749), at(3999)}, {{0, 500}}},
      {"3000 ms after is kept", {at(0), at(250), at(500), at(3500), at(3750), at(4000)}, {{0, 500}, {3500, 4000}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<double, double>> got;
    for (const auto& g : gestures(c.samples, 250, 500, 3000)) got.emplace_back(g.fromMs, g.toMs);
    EXPECT_EQ(got, c.expected);
  }
  EXPECT_EQ(
      gestures({at(0, Kind::palm, 5, 0.25), at(250, Kind::palm, 5, 0.5), at(500, Kind::palm, 5, 0.75)}, 250, 500, 3000),
      (std::vector<Gesture>{{Kind::palm, 0, 500, 5, 0.5, 0.5}}));
}

}  // namespace
}  // namespace brevanto
