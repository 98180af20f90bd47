#include "foundation/Dates.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace brevanto {

double secondsSince2001(std::chrono::system_clock::time_point time) {
  return std::chrono::duration<double>(time.time_since_epoch()).count() - kSecondsFrom1970To2001;
}

std::optional<std::chrono::system_clock::time_point> timeFromSecondsSince2001(double seconds) {
  const double since1970 = seconds + kSecondsFrom1970To2001;
  // Within about ±292 years of 1970 at the clock's nanoseconds.
  if (!std::isfinite(since1970) || std::fabs(since1970) > 9.0e9) return std::nullopt;
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(since1970)));
}

std::string isoDateTime(std::chrono::system_clock::time_point time) {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::seconds>(time));
  std::tm utc{};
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
  if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%7s", &y, &mo, &d, &h, &mi, &se, rest) != 7) return std::nullopt;
  if (s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 60) return std::nullopt;
  int offset = 0;
  const std::string zone = s.substr(19);
  if (zone == "Z" || zone == "z") {
    offset = 0;
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':' && std::isdigit(zone[1]) &&
             std::isdigit(zone[2]) && std::isdigit(zone[4]) && std::isdigit(zone[5])) {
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
  const std::time_t t = timegm(&tm);
  return std::chrono::system_clock::from_time_t(t - offset);
}

}  // namespace brevanto
