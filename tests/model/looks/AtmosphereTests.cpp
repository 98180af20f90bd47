// The atmosphere's stored form, its cleaning and the focus pulls over time.
#include <gtest/gtest.h>

#include "foundation/Json.h"
#include "model/looks/Atmosphere.h"

namespace brevanto {
namespace {

using W = PersonLook::Window;

Atmosphere atmosphere(double fog, double light, std::string color, std::optional<std::vector<W>> pulls = std::nullopt) {
  return Atmosphere{.fog = fog, .light = light, .color = std::move(color), .pulls = std::move(pulls)};
}

// Reading and writing back must give the same JSON, so absent pulls leave no key behind, not even
// a null one.
TEST(Atmosphere, ThreeKeysAreRequiredAndPullsAreWrittenOnlyWhenThere) {
  const Json j = Json::parse(R"({"fog": 0.5, "light": 0.25, "color": "#7CF7FF"})");
  EXPECT_EQ(Atmosphere::fromJson(j), atmosphere(0.5, 0.25, "#7CF7FF"));
  EXPECT_EQ(Atmosphere::fromJson(j).toJson(), j);
  const Json withPulls = Json::parse(R"({"fog": 0, "light": 0, "color": "fff", "pulls": [{"fromMs": 1, "toMs": 2}]})");
  EXPECT_EQ(Atmosphere::fromJson(withPulls).toJson(), withPulls);
  for (const char* key : {"fog", "light", "color"}) {
    SCOPED_TRACE(key);
    // A fresh copy for each key, so that exactly one is missing at a time.
    Json k = j;
    k.erase(key);
    EXPECT_ANY_THROW(Atmosphere::fromJson(k));
  }
}

// A pull that ends before it starts is dropped and the rest are sorted by start; when none is left
// the list becomes absent, not empty. Fog of 0.001 alone cleans to nothing, but a pull keeps the
// atmosphere alive.
TEST(Atmosphere, CleaningUpperCasesClampsAndSortsPulls) {
  struct Case {
    const char* name;
    Atmosphere in;
    std::optional<Atmosphere> out;
  };
  const std::vector<Case> cases = {
      {"upper-cased, no sign added", atmosphere(0.5, 0, "7cf7ff"), atmosphere(0.5, 0, "7CF7FF")},
      {"a colour word", atmosphere(0.5, 0, "teal"), atmosphere(0.5, 0, "#FFFFFF")},
      {"clamped", atmosphere(1.4, -0.2, "#FFFFFF"), atmosphere(1, 0, "#FFFFFF")},
      {"too faint", atmosphere(0.001, 0, "#FFFFFF"), std::nullopt},
      {"faint with a pull", atmosphere(0.001, 0, "#FFFFFF", std::vector<W>{{1, 2}}),
       atmosphere(0.001, 0, "#FFFFFF", std::vector<W>{{1, 2}})},
      {"pulls", atmosphere(0.5, 0, "#FFFFFF", std::vector<W>{{5000, 4000}, {3000, 3500}, {1000, 2000}}),
       atmosphere(0.5, 0, "#FFFFFF", std::vector<W>{{1000, 2000}, {3000, 3500}})},
      {"no pull left", atmosphere(0.5, 0, "#FFFFFF", std::vector<W>{{5000, 4000}}), atmosphere(0.5, 0, "#FFFFFF")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.in.sanitized(), c.out);
  }
}

// The fades lie outside the window and last 250 ms each: 875 is halfway from 750 to 1000, so the
// strength is 0.5, and 2125 mirrors it after the end.
TEST(Atmosphere, APullFadesInHoldsAndFadesOut) {
  const Atmosphere a = atmosphere(0, 0, "#FFFFFF", std::vector<W>{{1000, 2000}});
  for (const auto& [t, s] : std::vector<std::pair<double, double>>{
           {750, 0}, {875, 0.5}, {1000, 1}, {1500, 1}, {2000, 1}, {2125, 0.5}, {2250, 0}}) {
    SCOPED_TRACE(t);
    EXPECT_NEAR(a.pullStrength(t), s, 1e-9);
    // Fog and light are both zero here, so the pull alone decides whether anything shows.
    EXPECT_EQ(a.shows(t), s > 0.001);
  }
  // Fog does not count as a pull, so without a list the strength is 0.
  EXPECT_EQ(atmosphere(0.5, 0, "#FFFFFF").pullStrength(1000), 0);
}

}  // namespace
}  // namespace brevanto
