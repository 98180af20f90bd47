/*
 * Answers time-zone questions by looking the id up in the tz database and working from the zone's
 * offset at the instant asked about. The conversions give an empty optional for an unknown id or a
 * failed lookup, so callers need no exception handling for either. The formatting functions
 * instead fall back to the device's zone and then to UTC. ICU only handles free patterns, and it
 * is handed the offset found here, so both libraries show the same clock time. Nothing is cached
 * here: the device's zone is worked out again from the environment and the file system whenever it
 * is needed.
 */
#include "foundation/TimeZones.h"

#include <date/tz.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>

#include <cstdio>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace brevanto::TimeZones {

namespace {

// locate_zone reports an unknown name by throwing; here that becomes null, which callers must
// check. The zone belongs to the library's database, so nobody frees it.
const date::time_zone* find(std::string_view id) {
  if (id.empty()) return nullptr;
  try {
    return date::locate_zone(id);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// The zone id a path into the zoneinfo folder names ("/usr/share/zoneinfo/Europe/Paris").
std::string idFromZoneinfoPath(const std::filesystem::path& path) {
  // Normalizing works on the text alone, so the path need not exist; the last "zoneinfo/" marks
  // where the id starts.
  const std::string text = path.lexically_normal().string();
  const std::string marker = "zoneinfo/";
  const auto at = text.rfind(marker);
  if (at == std::string::npos) return {};
  std::string id = text.substr(at + marker.size());
  // These subfolders repeat the zones under the same names, so "posix/Europe/Paris" becomes
  // "Europe/Paris".
  for (const char* prefix : {"posix/", "right/"})
    if (id.rfind(prefix, 0) == 0) id.erase(0, std::string_view(prefix).size());
  return id;
}

}  // namespace

bool isKnown(std::string_view id) { return find(id) != nullptr; }

std::optional<int> offsetSeconds(std::string_view id, std::chrono::system_clock::time_point instant) {
  const auto* zone = find(id);
  if (!zone) return std::nullopt;
  try {
    const auto info = zone->get_info(std::chrono::time_point_cast<std::chrono::seconds>(instant));
    return static_cast<int>(info.offset.count());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<LocalTime> localTime(std::string_view id, std::chrono::system_clock::time_point instant) {
  const auto offset = offsetSeconds(id, instant);
  if (!offset) return std::nullopt;
  const auto local = std::chrono::time_point_cast<std::chrono::seconds>(instant) + std::chrono::seconds(*offset);
  // Flooring rounds towards the past, so the time of day stays non-negative before 1970 too: 00:30
  // UTC on 1970-01-01 at offset -3600 is -1800 s, which gives 1969-12-31 and 23:30.
  const auto day = date::floor<date::days>(local);
  const date::year_month_day ymd{day};
  const date::hh_mm_ss clock{local - day};
  return LocalTime{static_cast<int>(ymd.year()),
                   static_cast<int>(static_cast<unsigned>(ymd.month())),
                   static_cast<int>(static_cast<unsigned>(ymd.day())),
                   static_cast<int>(clock.hours().count()),
                   static_cast<int>(clock.minutes().count()),
                   static_cast<int>(clock.seconds().count())};
}

std::optional<std::chrono::system_clock::time_point> instantOf(std::string_view id, const LocalTime& local) {
  const auto* zone = find(id);
  if (!zone) return std::nullopt;
  // Checked before the casts below, because date's month and day types hold only small unsigned
  // values and could not keep a negative or large number as it is.
  if (local.month < 1 || local.month > 12 || local.day < 1 || local.day > 31) return std::nullopt;
  if (local.hour < 0 || local.hour > 23 || local.minute < 0 || local.minute > 59 || local.second < 0 ||
      local.second > 59)
    return std::nullopt;
  const date::year_month_day ymd{date::year{local.year}, date::month{static_cast<unsigned>(local.month)},
                                 date::day{static_cast<unsigned>(local.day)}};
  // Catches days that pass the range check but are missing from that month, such as 31 April.
  if (!ymd.ok()) return std::nullopt;
  const auto wall = date::local_days{ymd} + std::chrono::hours(local.hour) + std::chrono::minutes(local.minute) +
                    std::chrono::seconds(local.second);
  try {
    const auto info = zone->get_info(wall);
    switch (info.result) {
      case date::local_info::unique:
        return std::chrono::system_clock::time_point{wall.time_since_epoch() - info.first.offset};
      // `first` holds the offset in force before the change. When clocks go back from +2 h to +1
      // h, 02:30 becomes 00:30 UTC, the earlier of 00:30 and 01:30.
      case date::local_info::ambiguous:
        return std::chrono::system_clock::time_point{wall.time_since_epoch() - info.first.offset};
      default:
        return std::nullopt;  // the clocks skip this time
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

namespace {

// The wall-clock fields in the zone, or in the device's zone when the id is unknown.
std::pair<LocalTime, std::string> fieldsIn(std::chrono::system_clock::time_point instant, std::string_view id) {
  std::string zone(id);
  if (!isKnown(zone)) zone = currentId();
  auto local = localTime(zone, instant);
  if (!local) {
    zone = "UTC";
    local = localTime(zone, instant);
  }
  // The zone actually used goes back with the fields, so formatTime can take its offset from the
  // same one.
  return {local.value_or(LocalTime{}), zone};
}

// The caller must make sure that `at + count` lies within the text. -1 can't be mistaken for a
// value, since digits alone never give a negative number.
int digitsAt(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::string formatPOSIX(std::chrono::system_clock::time_point instant, std::string_view id) {
  const auto local = fieldsIn(instant, id).first;
  // Hours 0 and 12 both show as 12: 00:05 is "12:05 am" and 13:05 is "1:05 pm".
  const int hour12 = local.hour % 12 == 0 ? 12 : local.hour % 12;
  char text[16];
  std::snprintf(text, sizeof text, "%d:%02d %s", hour12, local.minute, local.hour < 12 ? "am" : "pm");
  return text;
}

std::string formatDay(std::chrono::system_clock::time_point instant, std::string_view id) {
  const auto local = fieldsIn(instant, id).first;
  char text[24];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.year, local.month, local.day);
  return text;
}

std::string formatClock(std::chrono::system_clock::time_point instant, std::string_view id) {
  const auto local = fieldsIn(instant, id).first;
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", local.hour, local.minute);
  return text;
}

std::string formatTime(std::chrono::system_clock::time_point instant, std::string_view id, std::string_view pattern) {
  const std::string zone = fieldsIn(instant, id).second;
  const int offset = offsetSeconds(zone, instant).value_or(0);
  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat format(
      icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
      icu::Locale("en_US_POSIX"), status);
  if (U_FAILURE(status)) return {};
  // The formatter takes ownership of the zone. A SimpleTimeZone built this way has a fixed offset
  // in milliseconds (+2 h is 7200000) and no daylight rules, so it is right for this instant only.
  format.adoptTimeZone(new icu::SimpleTimeZone(offset * 1000, icu::UnicodeString::fromUTF8(zone)));
  const double millis =
      static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(instant.time_since_epoch()).count());
  icu::UnicodeString out;
  format.format(millis, out);
  std::string utf8;
  out.toUTF8String(utf8);
  return utf8;
}

std::optional<std::chrono::system_clock::time_point> parseDayAndClock(std::string_view text, std::string_view id) {
  // The length test comes first, so the fixed positions read here and by digitsAt exist.
  if (text.size() != 16 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':') return std::nullopt;
  const int year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2), day = digitsAt(text, 8, 2);
  const int hour = digitsAt(text, 11, 2), minute = digitsAt(text, 14, 2);
  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0) return std::nullopt;
  // Digits are all that was checked so far; month 13 or hour 24 is refused by instantOf.
  return instantOf(id, {year, month, day, hour, minute, 0});
}

std::string currentId() {
  if (const char* tz = std::getenv("TZ"); tz && *tz) {
    std::string_view id = tz;
    if (id.front() == ':') id.remove_prefix(1);
    if (isKnown(id)) return std::string(id);
    // A path into the zoneinfo folder names its zone too.
    const std::string fromPath = idFromZoneinfoPath(std::filesystem::path(id));
    if (!fromPath.empty() && isKnown(fromPath)) return fromPath;
  }
  std::error_code error;
  // With the error code, a missing file or one that is no link doesn't throw but leads to "UTC".
  const auto target = std::filesystem::read_symlink("/etc/localtime", error);
  if (!error) {
    const std::string id = idFromZoneinfoPath(target);
    if (!id.empty() && isKnown(id)) return id;
  }
  return "UTC";
}

}  // namespace brevanto::TimeZones
