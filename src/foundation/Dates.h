#pragma once
// Thread: any. The date forms the program's files and its peers exchange: seconds
// since 1 January 2001 00:00:00 UTC, and ISO 8601 texts in UTC.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/JsonFwd.h"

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

// A moment of the program's files: ISO 8601 internet date-times in UTC without a
// fraction of a second ("2026-03-05T13:07:09Z"); the fraction is dropped on writing.
using InternetDate = std::chrono::system_clock::time_point;
std::string encodeInternetDate(InternetDate date);
// Reads "Z" or a numeric offset; a fraction of a second or any other form fails,
// and so does a moment the clock cannot hold.
std::optional<InternetDate> decodeInternetDate(std::string_view text);

// The codec of a date field: its internet date-time; a text of any other form fails
// with a sentence quoting it.
struct InternetDateCodec {
  static InternetDate decode(const Json& j);
  static Json encode(InternetDate date);
};

}  // namespace brevanto
