// Chapter starts chosen from topic-change scores before the writing model names them.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "generate/writing/ChapterRules.h"

namespace brevanto {
namespace {

using Sections = std::vector<ChapterRules::Section>;
using Starts = std::optional<std::vector<long long>>;

// Every section gets the same text, since these rules look only at start times.
Sections at(std::vector<double> startsMs) {
  Sections out;
  for (double t : startsMs) out.push_back({t, "s"});
  return out;
}

Sections everyTwentySeconds(std::size_t count) {
  Sections out;
  for (std::size_t i = 0; i < count; ++i) out.push_back({i * 20000.0, "s"});
  return out;
}

TEST(ChapterRules, StartsFollowTheBestScoresUnderTheTenSecondRules) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // In the five-section case, 0.3 is the best score and adds section 2, then 0.2 adds section 3.
  // That makes three with section 0, and the next score is under 0.5, so picking stops.
  const struct {
    const char* what;
    Sections sections;
    // scores[i] belongs to the boundary between sections i and i + 1, so taking it makes section i
    // + 1 a start. A NaN must be replaced before ranking, because it has no order among numbers.
    std::vector<double> scores;
    double durationMs;
    // Section indexes in ascending order, beginning with 0, or nullopt when fewer than three
    // starts survive.
    Starts starts;
  } cases[] = {
      {"two sections give no fixed starts", everyTwentySeconds(2), {1.0}, 60000, std::nullopt},
      {"no sections", {}, {}, 60000, std::nullopt},
      {"scores under 0.5 still make three, then end the picking",
       everyTwentySeconds(5),
       {0.1, 0.3, 0.2, 0.05},
       100000,
       std::vector<long long>{0, 2, 3}},
      {"the twelfth start ends the picking; equal scores keep boundary order", everyTwentySeconds(41),
       std::vector<double>(40, 1.0), 820000, std::vector<long long>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"a section 8 s before the end is never taken",
       at({0, 20000, 40000, 60000}),
       {0, 0, 1},
       68000,
       std::vector<long long>{0, 1, 2}},
      {"nothing answered: the first boundaries that keep the rules",
       at({0, 5000, 15000, 30000, 50000}),
       {0, 0, 0, 0},
       100000,
       std::vector<long long>{0, 2, 3}},
      {"only 0 and one more survive the spacing", at({0, 5000, 15000, 20000}), {1, 1, 1}, 30000, std::nullopt},
      {"a high score too near a start already taken is passed over",
       at({0, 20000, 26000, 50000, 80000}),
       {0.9, 0.8, 0.7, 0.6},
       120000,
       std::vector<long long>{0, 1, 3, 4}},
      {"an unreadable score counts as none",
       everyTwentySeconds(4),
       {nan, 0.9, 0.8},
       100000,
       std::vector<long long>{0, 2, 3}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ChapterRules::pickStarts(c.scores, c.sections, c.durationMs), c.starts) << c.what;
}

// Exactly ten seconds is far enough on either side. The chosen sections start at 0 and 30000, so
// 10000 and 20000 are clear but 9999 and 20001 are not. Section 1 at 12000 isn't chosen, so it
// blocks nothing, although 10000 is only two seconds from it.
TEST(ChapterRules, AStartIsClearTenSecondsFromEveryChosenSection) {
  const Sections sections = at({0, 12000, 30000});
  const std::vector<long long> chosen{0, 2};
  const struct {
    double startMs;
    bool clear;
  } cases[] = {{10000, true}, {9999, false}, {20000, true}, {20001, false}, {40000, true}, {39999, false}};
  for (const auto& c : cases) EXPECT_EQ(ChapterRules::isClear(c.startMs, chosen, sections), c.clear) << c.startMs;
  // With nothing chosen there is nothing to be too close to.
  EXPECT_TRUE(ChapterRules::isClear(5000, {}, sections));
}

}  // namespace
}  // namespace brevanto
