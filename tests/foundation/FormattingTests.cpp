/*
 * Pins the exact text that the duration, number and byte-count formatters give, at ordinary values
 * and at the edges. The duration tests pass a formatter and a table of values to one helper;
 * number and byte formatting also take a locale, so those tests call the functions directly.
 * Elapsed and rough durations are given in seconds, tenths and short durations in milliseconds. No
 * state is shared, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "foundation/Formatting.h"

namespace brevanto {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Case {
  double value;
  const char* expected;
};

// Takes a plain function of one double, so a formatter that needs a locale or a digit count does
// not fit. The trace names the value, as a failure in the loop reports the same line for each row.
void check(std::string (*format)(double), std::initializer_list<Case> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.value));
    EXPECT_EQ(format(c.value), c.expected);
  }
}

TEST(Formatting, Elapsed) {
  // Part seconds are cut, not rounded, so 59.999 stays 0:59. Hours are not folded into days: 97389
  // = 27 * 3600 + 3 * 60 + 9.
  check(formatElapsed, {{0, "0:00"},
                        {7, "0:07"},
                        {59.999, "0:59"},
                        {3599, "59:59"},
                        {3600, "1:00:00"},
                        {3723, "1:02:03"},
                        {97389, "27:03:09"},
                        {-5, "0:00"},
                        {-3600.5, "0:00"},
                        {kNaN, "0:00"},
                        {-kInf, "0:00"}});
  EXPECT_EQ(formatElapsed(kInf), "2562047788015215:30:07");  // held at the int64 limit
}

TEST(Formatting, Tenths) {
  // Cut to whole tenths: 1234.9 ms holds 12 of them, giving 0:01.2.
  check(formatTenths, {{0, "0:00.0"},
                       {99.9, "0:00.0"},
                       {100, "0:00.1"},
                       {1234.9, "0:01.2"},
                       {3'599'999, "59:59.9"},
                       {3'600'000, "1:00:00.0"},
                       {-50, "0:00.0"},
                       {kNaN, "0:00.0"}});
}

TEST(Formatting, ShortDuration) {
  // One decimal is used while it stays below 60.0. From 59,950 ms it would round up to that, so
  // the clock form takes over, which cuts to 0:59.
  check(formatShortDuration, {{1234, "1.2 s"},
                              {-10, "0.0 s"},
                              {-0.0, "0.0 s"},
                              {59'949, "59.9 s"},
                              {59'950, "0:59"},
                              {59'999, "0:59"},
                              {60'000, "1:00"},
                              {3'600'000, "1:00:00"},
                              {kNaN, "0.0 s"}});
}

TEST(Formatting, RoughDuration) {
  // 18,420 s is 5 * 3600 + 7 * 60. Hours and minutes stop at 100 h, which is 360,000 s.
  check(formatRoughDuration, {{59, "under a minute"},
                              {-120, "under a minute"},
                              {60, "1 min"},
                              {3599, "59 min"},
                              {3600, "1 h 0 min"},
                              {18'420, "5 h 7 min"},
                              {359'999, "99 h 59 min"},
                              {360'000, "100+ h"},
                              {kInf, "100+ h"}});
}

TEST(Formatting, NumbersFollowTheLocale) {
  const icu::Locale english("en_US"), german("de_DE");
  EXPECT_EQ(formatNumber(2.5, 1, english), "2.5");
  EXPECT_EQ(formatNumber(2.5, 1, german), "2,5");
  EXPECT_EQ(formatNumber(2, 1, english), "2.0");
  EXPECT_EQ(formatNumber(0.75, std::nullopt, english), "0.75");
  EXPECT_EQ(formatNumber(2, std::nullopt, german), "2");
  // Values that are not finite are written as zero, still with the digits asked for.
  EXPECT_EQ(formatNumber(std::nan(""), 1, english), "0.0");
  EXPECT_EQ(formatNumber(INFINITY, std::nullopt, english), "0");
}

TEST(Formatting, ByteCountsInDecimalUnitsFromKbToTb) {
  const icu::Locale english("en_US"), german("de_DE");
  struct ByteCase {
    std::int64_t bytes;
    const char* english;
    const char* german;
  };
  const ByteCase cases[] = {
      {0, "0 KB", "0 KB"},
      {1, "1 KB", "1 KB"},  // not empty, so not 0
      {2'000, "2 KB", "2 KB"},
      {1'499, "1 KB", "1 KB"},
      {999'999, "1 MB", "1 MB"},  // not 1000 KB
      {1'250'000, "1.3 MB", "1,3 MB"},
      {1'500'000'000, "1.5 GB", "1,5 GB"},
      {1'234'567'890, "1.23 GB", "1,23 GB"},
      {2'000'000'000'000, "2 TB", "2 TB"},
      {1'234'000'000'000'000, "1,234 TB", "1.234 TB"},  // never larger than TB
      {-2'000, "-2 KB", "-2 KB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(formatByteCount(c.bytes, english), c.english);
    EXPECT_EQ(formatByteCount(c.bytes, german), c.german);
  }
  // The smallest int64 has no positive counterpart, so simply negating it to format its size would
  // overflow.
  EXPECT_EQ(formatByteCount(std::numeric_limits<std::int64_t>::max(), english), "9,223,372.04 TB");
  EXPECT_EQ(formatByteCount(std::numeric_limits<std::int64_t>::min(), english), "-9,223,372.04 TB");
}

}  // namespace
}  // namespace brevanto
