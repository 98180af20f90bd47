// Shoot planning's records and queries held against what they are written to answer:
// one row per case where the program once answered otherwise.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "director/Shoot.h"

namespace brevanto {
namespace {

TEST(ShootPlanningAsWritten, SpokenWordsLeaveOutBracketsThenAsides) {
  // Directions in square brackets are taken out before asides in round ones, so an
  // aside is read on what is left once the directions are gone.
  const struct {
    const char* text;
    std::int64_t words;
  } rows[] = {
      {"a (b [c) d] e)", 1},
      {"[x (y] z) w", 2},
  };
  for (const auto& row : rows) EXPECT_EQ(spokenWordCount(row.text), row.words) << row.text;
}

}  // namespace
}  // namespace brevanto
