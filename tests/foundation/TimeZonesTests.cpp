/*
 * Checks lookups of time zones by id, conversion between instants and local times in both
 * directions, and the texts for clocks and days with their strict parse. An unknown zone or
 * impossible time comes back as an empty optional, not as an exception. Expected values are fixed
 * epoch seconds and calendar fields, so they don't depend on the machine's clock. The device-zone
 * test changes TZ for the whole process and has to put it back before other tests run.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/TimeZones.h"

namespace brevanto {
namespace {

using namespace std::chrono;
namespace tz = TimeZones;

system_clock::time_point unix(long long seconds) { return system_clock::time_point{std::chrono::seconds(seconds)}; }

TEST(TimeZones, KnownIdsAndOffsets) {
  EXPECT_TRUE(tz::isKnown("America/Los_Angeles"));
  EXPECT_TRUE(tz::isKnown("UTC"));
  EXPECT_TRUE(tz::isKnown("Pacific/Kiritimati"));
  // Ids must match exactly, including case, and a path is no id. Every lookup has to refuse them
  // itself: falling back to UTC would give a believable but wrong time.
  for (const char* unknown : {"", "Mars/Olympus", "america/los_angeles", "Etc/Unknown", "../../etc/passwd"}) {
    EXPECT_FALSE(tz::isKnown(unknown)) << unknown;
    EXPECT_EQ(tz::offsetSeconds(unknown, unix(0)), std::nullopt) << unknown;
    EXPECT_EQ(tz::localTime(unknown, unix(0)), std::nullopt) << unknown;
    EXPECT_EQ(tz::instantOf(unknown, {2025, 6, 21, 12, 0, 0}), std::nullopt) << unknown;
  }
  struct Case {
    const char* id;
    long long at;
    // Seconds to add to UTC to get local time, positive to the east: 19800 is 5 h 30 min.
    int offset;
  } cases[] = {
      {"America/Los_Angeles", 1750507200, -7 * 3600},  // 2025-06-21, daylight time
      {"America/Los_Angeles", 1735732800, -8 * 3600},  // 2025-01-01, standard time
      {"Pacific/Kiritimati", 1750507200, 14 * 3600},
      {"Asia/Kolkata", 1750507200, 19800},
      {"America/Mexico_City", 1782043200, -6 * 3600},  // 2026-06-21: no daylight time since 2022
      {"UTC", 1750507200, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(tz::offsetSeconds(c.id, unix(c.at)), c.offset) << c.id << " " << c.at;
}

// The last check needs rounding down, not toward zero: one second before the epoch belongs to the
// previous day.
TEST(TimeZones, LocalTimesBothWays) {
  // 2025-06-21 20:35:00 UTC-7 is 2025-06-22 03:35:00 UTC.
  const auto instant = tz::instantOf("America/Los_Angeles", {2025, 6, 21, 20, 35, 0});
  ASSERT_TRUE(instant);
  EXPECT_EQ(duration_cast<seconds>(instant->time_since_epoch()).count(), 1750563300);
  EXPECT_EQ(tz::localTime("America/Los_Angeles", *instant), (tz::LocalTime{2025, 6, 21, 20, 35, 0}));
  // Tokyo is 16 hours ahead of Los Angeles in June, so 20:35 becomes 12:35 on the next day.
  EXPECT_EQ(tz::localTime("Asia/Tokyo", *instant), (tz::LocalTime{2025, 6, 22, 12, 35, 0}));
  // Before 1970 too.
  EXPECT_EQ(tz::localTime("UTC", unix(-1)), (tz::LocalTime{1969, 12, 31, 23, 59, 59}));
}

TEST(TimeZones, GapsAndImpossibleFieldsAreNoTime) {
  // Fields out of range are refused rather than carried over: 24:00 doesn't turn into midnight of
  // the next day, nor month 13 into January.
  const tz::LocalTime refused[] = {
      {2025, 3, 9, 2, 30, 0},   // spring forward in Los Angeles: 02:00 to 03:00 does not occur
      {2025, 2, 29, 12, 0, 0},  // no such day
      {2025, 13, 1, 12, 0, 0}, {2025, 6, 21, 24, 0, 0}, {2025, 6, 21, 12, 60, 0}, {2025, 6, 0, 12, 0, 0},
  };
  for (const auto& local : refused)
    EXPECT_EQ(tz::instantOf("America/Los_Angeles", local), std::nullopt)
        << local.year << "-" << local.month << "-" << local.day << " " << local.hour << ":" << local.minute;
  // The repeated hour of a fall-back reads as its first occurrence (daylight time, UTC-7).
  const auto repeated = tz::instantOf("America/Los_Angeles", {2025, 11, 2, 1, 30, 0});
  ASSERT_TRUE(repeated);
  // This is 08:30 UTC; the second 01:30, in standard time, would be 3600 seconds later.
  EXPECT_EQ(duration_cast<seconds>(repeated->time_since_epoch()).count(), 1762072200);
}

TEST(TimeZones, TheDeviceZoneFollowsTzWhenItIsKnown) {
  // The value is copied at once because setenv and unsetenv may invalidate the pointer. Afterwards
  // the pointer is just tested for null, which tells an unset TZ from an empty one.
  const char* saved = std::getenv("TZ");
  const std::string before = saved ? saved : "";
  struct Case {
    const char* tz;
    const char* expected;  // nullptr: whatever the system's own zone is
  } cases[] = {
      {"Asia/Tokyo", "Asia/Tokyo"},
      {":Europe/Paris", "Europe/Paris"},
      {"/usr/share/zoneinfo/America/Chicago", "America/Chicago"},
      {"Nowhere/Special", nullptr},
  };
  ::unsetenv("TZ");
  // Read while TZ is unset and before the loop sets it, as this is the answer expected when TZ
  // names no known zone.
  const std::string system = tz::currentId();
  EXPECT_TRUE(tz::isKnown(system)) << system;
  // A leading colon is dropped, and a path into the zoneinfo folder is reduced to the id after it.
  for (const auto& c : cases) {
    ::setenv("TZ", c.tz, 1);
    EXPECT_EQ(tz::currentId(), c.expected ? std::string(c.expected) : system) << c.tz;
  }
  if (saved)
    ::setenv("TZ", before.c_str(), 1);
  else
    ::unsetenv("TZ");
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

TEST(TimeZoneTexts, ClockTimesDaysAndTheStrictParse) {
  namespace tz = TimeZones;
  const auto evening = *tz::instantOf("America/Los_Angeles", {2025, 6, 21, 19, 5, 0});
  // The 12-hour clock has no hour 0: midnight is 12 am and noon 12 pm. The hour isn't padded, the
  // minutes are.
  struct Case {
    int hour, minute;
    const char* posix;
  } clocks[] = {{19, 5, "7:05 pm"}, {0, 0, "12:00 am"}, {12, 0, "12:00 pm"}, {11, 59, "11:59 am"}, {9, 30, "9:30 am"}};
  for (const auto& c : clocks)
    EXPECT_EQ(tz::formatPOSIX(*tz::instantOf("Asia/Tokyo", {2025, 1, 2, c.hour, c.minute, 0}), "Asia/Tokyo"), c.posix);
  EXPECT_EQ(tz::formatDay(evening, "America/Los_Angeles"), "2025-06-21");
  // 19:05 in Los Angeles is 02:05 UTC, which is already 11:05 on the 22nd in Tokyo.
  EXPECT_EQ(tz::formatDay(evening, "Asia/Tokyo"), "2025-06-22");
  EXPECT_EQ(tz::formatClock(evening, "America/Los_Angeles"), "19:05");
  EXPECT_EQ(tz::formatTime(evening, "America/Los_Angeles", "EEE d MMM"), "Sat 21 Jun");

  // Every field has a fixed width and nothing may stand before or after the text. Good form isn't
  // enough: 2025-03-09 02:30 falls in the Los Angeles gap, so it is refused in this zone.
  struct Parse {
    const char* text;
    bool reads;
  } parses[] = {
      {"2025-06-21 19:05", true},
      {"2025-06-21 00:00", true},
      {"2025-06-21 24:00", false},
      {"2025-06-21 19:05x", false},
      {" 2025-06-21 19:05", false},
      {"2025-6-21 19:05", false},
      {"2025-02-30 10:00", false},
      {"2025-03-09 02:30", false},
      {"2025-06-21T19:05", false},
      {"2025-06-21 19:60", false},
      {"", false},
  };
  for (const auto& p : parses)
    EXPECT_EQ(tz::parseDayAndClock(p.text, "America/Los_Angeles").has_value(), p.reads) << p.text;
  EXPECT_EQ(tz::parseDayAndClock("2025-06-21 19:05", "America/Los_Angeles"), evening);
  EXPECT_EQ(tz::parseDayAndClock("2025-06-21 19:05", "Mars/Olympus"), std::nullopt);
}

}  // namespace
}  // namespace brevanto
