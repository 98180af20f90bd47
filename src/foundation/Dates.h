#pragma once
// Thread: any. The date forms the program's files and its peers exchange: seconds
// since 1 January 2001 00:00:00 UTC, and ISO 8601 texts in UTC.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace brevanto {

// 2001-01-01 00:00:00 UTC in Unix seconds.
inline constexpr double kSecondsFrom1970To2001 = 978307200;
double secondsSince2001(std::chrono::system_clock::time_point time);
// None for a number that is not finite or lies beyond the clock's range.
std::optional<std::chrono::system_clock::time_point> timeFromSecondsSince2001(double seconds);

// ISO 8601 in UTC with a trailing "Z", whole seconds.
std::string isoDateTime(std::chrono::system_clock::time_point time);
// "yyyy-MM-dd" in UTC.
std::string isoDay(std::chrono::system_clock::time_point time);
// An ISO 8601 internet date-time (a zone designator, no fraction); none when it does not read.
std::optional<std::chrono::system_clock::time_point> parseIsoDateTime(std::string_view text);

}  // namespace brevanto
