/*
 * Converts between clock moments, seconds counted from 2001 and ISO 8601 texts. There are two
 * separate readers: parseIsoDateTime works through sscanf and timegm, decodeInternetDate through
 * position checks and chrono's calendar types. For the latter, parseInternetDate yields whole
 * seconds, holdable checks their range, and only then are they converted to the clock's finer
 * unit. InternetDateCodec parses a failed text a second time, to tell a date out of range from a
 * malformed one.
 */
#include "foundation/Dates.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>

#include <fmt/format.h>

#include "foundation/Json.h"
#include "foundation/Text.h"

namespace brevanto {

double secondsSince2001(std::chrono::system_clock::time_point time) {
  return std::chrono::duration<double>(time.time_since_epoch()).count() - kSecondsFrom1970To2001;
}

std::optional<std::chrono::system_clock::time_point> timeFromSecondsSince2001(double seconds) {
  // NaN and infinity survive the addition, so testing the sum is enough. The test must precede the
  // cast: 9.0e9 seconds is 9.0e18 nanoseconds, just under the 64-bit limit of about 9.22e18.
  const double since1970 = seconds + kSecondsFrom1970To2001;
  // Within about ±292 years of 1970 at the clock's nanoseconds.
  if (!std::isfinite(since1970) || std::fabs(since1970) > 9.0e9) return std::nullopt;
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(since1970)));
}

std::string isoDateTime(std::chrono::system_clock::time_point time) {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::seconds>(time));
  std::tm utc{};
  // gmtime_r fills the caller's own struct, where gmtime would share a static one between threads.
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string isoDay(std::chrono::system_clock::time_point time) {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::seconds>(time));
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
  return text;
}

std::optional<std::chrono::system_clock::time_point> parseIsoDateTime(std::string_view text) {
  // yyyy-MM-ddTHH:mm:ss then Z or ±HH:mm
  if (text.size() < 20) return std::nullopt;
  std::tm tm{};
  const std::string s(text);
  int y, mo, d, h, mi, se;
  char rest[8] = {};
  // "%7s" takes at most seven characters, which with the terminator fill rest. All seven
  // conversions must succeed, so a text with no zone fails here.
  if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%7s", &y, &mo, &d, &h, &mi, &se, rest) != 7) return std::nullopt;
  // sscanf's widths are maximums, so "2026-3-05T13:07:09+01:00" gets through it. Its second "-"
  // then sits at index 6 instead of 7 and is caught here, which also makes substr(19) the start of
  // the zone.
  if (s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 60) return std::nullopt;
  int offset = 0;
  const std::string zone = s.substr(19);
  if (zone == "Z" || zone == "z") {
    offset = 0;
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':' && std::isdigit(zone[1]) &&
             std::isdigit(zone[2]) && std::isdigit(zone[4]) && std::isdigit(zone[5])) {
    // "+05:30" gives 5 * 3600 + 30 * 60 = 19,800 seconds.
    offset = ((zone[1] - '0') * 10 + (zone[2] - '0')) * 3600 + ((zone[4] - '0') * 10 + (zone[5] - '0')) * 60;
    if (zone[0] == '-') offset = -offset;
  } else {
    return std::nullopt;
  }
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = se;
  // timegm reads the fields as UTC whatever the system's time zone. Taking the offset off
  // afterwards turns 13:07:09+02:00 into 11:07:09Z.
  const std::time_t t = timegm(&tm);
  return std::chrono::system_clock::from_time_t(t - offset);
}

namespace {

using namespace std::chrono;

// Takes ASCII digits only, so signs and spaces fail, and so does a text that ends too early. After
// a failure out may hold part of a number; use it only when this returns true.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
  if (at + count > text.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

std::string encodeInternetDate(InternetDate date) {
  // Floors rather than truncates: half a second before 1970 belongs to 23:59:59 on 1969-12-31,
  // while truncation would move it to midnight. It also keeps secs - day from being negative.
  const auto secs = floor<seconds>(date);
  const auto day = floor<days>(secs);
  const year_month_day ymd{day};
  const hh_mm_ss time{secs - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count());
}

namespace {

// The moment an internet date-time names, in whole seconds, which hold any year
// the text can name; nothing when the text has another form.
std::optional<sys_seconds> parseInternetDate(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS then Z, +HH:MM or +HHMM (or -).
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (text.size() < 20 || !digits(text, 0, 4, y) || text[4] != '-' || !digits(text, 5, 2, mo) || text[7] != '-' ||
      !digits(text, 8, 2, d) || text[10] != 'T' || !digits(text, 11, 2, h) || text[13] != ':' ||
      !digits(text, 14, 2, mi) || text[16] != ':' || !digits(text, 17, 2, s))
    return std::nullopt;
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // ok() knows month lengths and leap years, so 2026-02-30 is refused.
  if (!ymd.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;

  // Holds at least one character because of the length check above, so zone[0] can be read below.
  std::string_view zone = text.substr(19);
  int offsetMinutes = 0;
  if (zone != "Z") {
    int oh = 0, om = 0;
    const bool colon = zone.size() == 6 && zone[3] == ':';
    const bool compact = zone.size() == 5;
    if ((zone[0] != '+' && zone[0] != '-') || !(colon || compact) || !digits(zone, 1, 2, oh) ||
        !digits(zone, colon ? 4 : 3, 2, om) || oh > 23 || om > 59)
      return std::nullopt;
    // "+05:30" and "+0530" both give 330; the minutes start at index 4 with a colon and 3 without.
    offsetMinutes = (zone[0] == '-' ? -1 : 1) * (oh * 60 + om);
  }
  const sys_seconds local = sys_days{ymd} + hours{h} + minutes{mi} + seconds{s};
  // Local time is UTC plus the offset, so 13:07:09-05:00 becomes 18:07:09Z.
  return local - minutes{offsetMinutes};
}

// Whether a moment lies within what InternetDate holds (nanoseconds from 1970 in
// 64 bits: from 1677 to 2262); converting one outside would wrap around.
bool holdable(sys_seconds moment) {
  // The limits are rounded inward to whole seconds. Comparing with the unrounded ones would first
  // convert the moment to nanoseconds, the very overflow this prevents.
  return moment >= ceil<seconds>(InternetDate::min()) && moment <= floor<seconds>(InternetDate::max());
}

}  // namespace

std::optional<InternetDate> decodeInternetDate(std::string_view text) {
  const auto moment = parseInternetDate(text);
  if (!moment || !holdable(*moment)) return std::nullopt;
  return time_point_cast<InternetDate::duration>(*moment);
}

InternetDate InternetDateCodec::decode(const Json& j) {
  const auto text = JsonCodec<std::string>::decode(j);
  if (const auto date = decodeInternetDate(text)) return *date;
  if (parseInternetDate(text))
    throw DecodingError::described(
        fmt::format("\"{}\" lies outside the dates from 1678 to 2261 that can be stored.", printable(text)));
  throw DecodingError::described(
      fmt::format("\"{}\" is not an internet date-time such as 2026-03-05T13:07:09Z.", printable(text)));
}

Json InternetDateCodec::encode(InternetDate date) { return encodeJson(encodeInternetDate(date)); }

}  // namespace brevanto
