#pragma once
// Thread: any. Time zones from the system's tz database: whether an id is known, a
// zone's offset at an instant, a local wall-clock time turned into an instant, and
// the device's own zone. An id the database does not know is no zone: every call
// answers "none" for it rather than guessing an offset.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace brevanto::TimeZones {

// A wall-clock time at some place, field by field.
struct LocalTime {
  int year = 1970;
  int month = 1;  // 1…12
  int day = 1;    // 1…31
  int hour = 0;
  int minute = 0;
  int second = 0;
  bool operator==(const LocalTime&) const = default;
};

// The id names a zone of the tz database ("America/Los_Angeles", "UTC").
bool isKnown(std::string_view id);

// Seconds east of UTC of the zone at the instant; none for an unknown id.
std::optional<int> offsetSeconds(std::string_view id, std::chrono::system_clock::time_point instant);

// The wall-clock fields of the instant in the zone; none for an unknown id.
std::optional<LocalTime> localTime(std::string_view id, std::chrono::system_clock::time_point instant);

// The instant of a wall-clock time in the zone. None for an unknown id, for fields
// that are no calendar date or clock time, and for a time the clocks skip (a
// spring-forward gap). A time that occurs twice (the hour after a fall-back) is
// the earlier of the two.
std::optional<std::chrono::system_clock::time_point> instantOf(std::string_view id, const LocalTime& local);

// Clock times and days of an instant in a zone, whatever the person's locale: "h:mm
// a" with "am" and "pm" (19:05 is "7:05 pm"), "yyyy-MM-dd" and "HH:mm". An id the
// database does not know writes in the device's zone.
std::string formatPOSIX(std::chrono::system_clock::time_point instant, std::string_view id);
std::string formatDay(std::chrono::system_clock::time_point instant, std::string_view id);
std::string formatClock(std::chrono::system_clock::time_point instant, std::string_view id);
// Any other ICU date pattern, in the en_US_POSIX locale at the zone's offset then.
std::string formatTime(std::chrono::system_clock::time_point instant, std::string_view id, std::string_view pattern);

// "yyyy-MM-dd HH:mm" read strictly (two-digit fields, 00:00 to 23:59, nothing
// before or after) as a wall-clock time in the zone; none for any other text, an
// unknown zone or a time the clocks skip.
std::optional<std::chrono::system_clock::time_point> parseDayAndClock(std::string_view text, std::string_view id);

// The device's zone: TZ when it is set and names a known zone (a leading ":" is
// allowed), else the zone the system's local time links to, else "UTC".
std::string currentId();

}  // namespace brevanto::TimeZones
