#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "foundation/Numbers.h"

namespace brevanto {
namespace {

// Converting such values straight to an integer is undefined: a 1e300 read from a
// file once had to print as a number of milliseconds.
TEST(ClampedInt64, CutsTowardZeroAndHoldsEverythingElseInRange) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    double value;
    std::int64_t expected;
  };
  for (const auto& c : {
           Case{450.9, 450},
           Case{-450.9, -450},
           Case{0.0, 0},
           Case{-0.0, 0},
           Case{9007199254740993.0, 9007199254740992},
           Case{1e300, kMax},
           Case{0x1p63, kMax},
           Case{-0x1p63, kMin},
           Case{-1e300, kMin},
           Case{std::numeric_limits<double>::infinity(), 0},
           Case{-std::numeric_limits<double>::infinity(), 0},
           Case{std::numeric_limits<double>::quiet_NaN(), 0},
       }) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(clampedInt64(c.value), c.expected);
  }
}

}  // namespace
}  // namespace brevanto
