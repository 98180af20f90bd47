/*
 * Checks how the number in an identifier is read and how an unused one is chosen. Both
 * nextIdentifier and IdCounter start from the numbers already taken; the counter also remembers
 * what it has handed out, so the order of its calls decides the answers.
 */
#include <gtest/gtest.h>

#include <limits>

#include "foundation/Ids.h"

namespace brevanto {
namespace {

// The whole rest must be one number with at most one sign: item3 leaves tem3 and so has none.
TEST(Identifiers, NumbersAreReadAfterTheFirstCharacter) {
  struct Case {
    const char* id;
    std::optional<std::int64_t> number;
  } cases[] = {
      {"s12", 12},
      {"s007", 7},
      {"x9", 9},
      {"s-5", -5},
      {"s+5", 5},
      {"s", std::nullopt},
      {"shot", std::nullopt},
      {"item3", std::nullopt},
      {"s+-5", std::nullopt},
      {"s-", std::nullopt},
      {"s 5", std::nullopt},
      {"s5 ", std::nullopt},
      {"", std::nullopt},
      {"s9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"s9223372036854775808", std::nullopt},  // does not fit
      {"\xc3\xa9"
       "4",
       4},  // a two-byte first character
  };
  for (const auto& c : cases) EXPECT_EQ(identifierNumber(c.id), c.number) << c.id;
}

TEST(Identifiers, NextIsOnePastTheLargest) {
  EXPECT_EQ(nextIdentifier("s", {}), "s1");
  EXPECT_EQ(nextIdentifier("s", {3, 10}), "s11");
  // The largest number counts even when negative: -5 gives -4, not 1.
  EXPECT_EQ(nextIdentifier("s", {-5}), "s-4");
  IdCounter counter("s", {4, 1});
  EXPECT_EQ(counter.next(), "s5");
  EXPECT_EQ(counter.next(), "s6");
}

TEST(Identifiers, NeverRepeatsAtTheTopOfTheRange) {
  constexpr auto top = std::numeric_limits<std::int64_t>::max();
  // One past the top would overflow, so the lowest free number from 1 up is taken, here 3.
  EXPECT_EQ(nextIdentifier("s", {top, 1, 2, 4}), "s3");
  IdCounter counter("i", {top - 1, 2});
  EXPECT_EQ(counter.next(), "i9223372036854775807");
  EXPECT_EQ(counter.next(), "i1");
  EXPECT_EQ(counter.next(), "i3");
  EXPECT_EQ(counter.next(), "i4");
}

}  // namespace
}  // namespace brevanto
