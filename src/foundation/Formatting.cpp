/*
 * Turns durations, sizes, numbers and moments into display text. Most duration texts first bring
 * their value to a 64-bit integer through one clamping conversion, then split it by division and
 * remainder, so odd input ends in a text and not in undefined behaviour. Sizes, numbers and dates
 * go through ICU, whose status is checked before its text is used for the first two. The only
 * state kept between calls is a date format per thread.
 */
#include "foundation/Formatting.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>

#include <fmt/format.h>
#include <memory>

#include <unicode/datefmt.h>
#include <unicode/numberformatter.h>
#include <unicode/timezone.h>

#include "foundation/Text.h"

namespace brevanto {

namespace {

// A real truncated or floored to int64: NaN is zero, anything beyond is held at the limit.
std::int64_t toInt64(double value) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  // The largest int64 is 2^63 - 1, which a double can't hold, so 2^63 itself must be caught here;
  // -2^63 is exact and may go through the cast.
  if (value >= 0x1p63) return std::numeric_limits<std::int64_t>::max();
  if (value < -0x1p63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

std::string hoursClockText(std::int64_t s) {
  const std::int64_t c = std::max<std::int64_t>(s, 0);
  // 3599 gives "59:59" and 3600 gives "1:00:00".
  if (s < 3600) return fmt::format("{}:{:02}", c % 3600 / 60, c % 60);
  return fmt::format("{}:{:02}:{:02}", c / 3600, c % 3600 / 60, c % 60);
}

struct ByteUnit {
  std::string_view name;
  double size;
  int fractionDigits;
};
constexpr std::array<ByteUnit, 4> kByteUnits{{
    {"KB", 1e3, 0},
    {"MB", 1e6, 1},
    {"GB", 1e9, 2},
    {"TB", 1e12, 2},
}};

double roundTo(double value, int digits) {
  const double scale = std::pow(10.0, digits);
  // Halves go away from zero: 1.25 to one digit gives 1.3.
  return std::round(value * scale) / scale;
}

}  // namespace

std::string clockText(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) return "0:00";
  // Clamped as a double first: a huge time never overflows the integer.
  const auto whole = static_cast<long long>(std::floor(std::min(seconds, 9.2e15)));
  // Minutes run on past the hour: 3725.9 gives "62:05".
  return fmt::format("{}:{:02}", whole / 60, whole % 60);
}

std::string formatElapsed(double seconds) { return hoursClockText(toInt64(std::trunc(seconds))); }

std::string formatTenths(double ms) {
  // From here on the unit is a tenth of a second, so an hour is 36000. 3,661,250 ms become 36612
  // tenths and read "1:01:01.2".
  const std::int64_t t = toInt64(std::floor(ms / 100));
  const std::int64_t c = std::max<std::int64_t>(t, 0);
  if (t < 36000) return fmt::format("{}:{:02}.{}", c / 10 % 3600 / 60, c / 10 % 60, c % 10);
  return fmt::format("{}:{:02}:{:02}.{}", c / 36000, c / 10 % 3600 / 60, c / 10 % 60, c % 10);
}

std::string formatShortDuration(double ms) {
  if (std::isnan(ms)) ms = 0;
  // 59.95 s and up would print as 60.0: those read as a clock instead.
  if (ms < 59950) return fmt::format("{:.1f} s", ms > 0 ? ms / 1000 : 0.0);
  return clockText(toInt64(ms) / 1000);
}

std::string formatWordedDuration(double seconds) {
  // Rounding comes before the unit is chosen, so 59.5 becomes 60 and reads "1 min", never "60 s".
  const std::int64_t n = std::max<std::int64_t>(0, toInt64(std::round(std::isnan(seconds) ? 0 : seconds)));
  if (n <= 59) return fmt::format("{} s", n);
  if (n <= 3599) {
    const std::int64_t m = n / 60, r = n % 60;
    return r == 0 ? fmt::format("{} min", m) : fmt::format("{} min {} s", m, r);
  }
  const std::int64_t h = n / 3600, rest = n % 3600;
  return rest == 0 ? fmt::format("{} h", h) : fmt::format("{} h {} min", h, rest / 60);
}

std::string formatRoughDuration(double seconds) {
  const std::int64_t s = toInt64(std::trunc(seconds));
  if (s < 60) return "under a minute";
  const std::int64_t m = s / 60;
  // 5999 minutes, "99 h 59 min", is the last value spelled out.
  if (m > 5999) return "100+ h";
  if (m >= 60) return fmt::format("{} h {} min", m / 60, m % 60);
  return fmt::format("{} min", m);
}

std::string formatByteCount(std::int64_t bytes, const icu::Locale& locale) {
  // Made a double before the sign is dropped, because the smallest int64 has no positive
  // counterpart.
  const double magnitude = std::abs(static_cast<double>(bytes));
  std::size_t unit = 0;
  while (unit + 1 < kByteUnits.size() && magnitude >= kByteUnits[unit + 1].size) ++unit;
  double value = roundTo(magnitude / kByteUnits[unit].size, kByteUnits[unit].fractionDigits);
  // 999,999 bytes round to 1000 KB: that is 1 MB.
  if (value >= 1000 && unit + 1 < kByteUnits.size()) {
    ++unit;
    value = roundTo(magnitude / kByteUnits[unit].size, kByteUnits[unit].fractionDigits);
  }
  if (value == 0 && bytes != 0) value = 1;  // a file that holds something never reads 0 KB
  // The sign returns only now, as the unit and the rounding worked on the magnitude: -1500 bytes
  // read as -2 KB.
  if (bytes < 0) value = -value;

  UErrorCode status = U_ZERO_ERROR;
  // A maximum and not a fixed number of digits, so 2,000,000 bytes read "2 MB" while 1,500,000
  // keep their "1.5 MB".
  const auto formatter = icu::number::NumberFormatter::withLocale(locale).precision(
      icu::number::Precision::maxFraction(kByteUnits[unit].fractionDigits));
  const icu::UnicodeString number = formatter.formatDouble(value, status).toString(status);
  const std::string digits = U_SUCCESS(status) ? toUtf8(number) : fmt::format("{}", value);
  return fmt::format("{} {}", digits, kByteUnits[unit].name);
}

std::string formatNumber(double value, std::optional<int> fractionDigits, const icu::Locale& locale) {
  if (!std::isfinite(value)) value = 0;
  UErrorCode status = U_ZERO_ERROR;
  auto formatter = icu::number::NumberFormatter::withLocale(locale);
  // ICU calls do nothing once the status holds a failure, so the single check after the chain
  // covers both steps.
  const icu::UnicodeString number =
      (fractionDigits ? formatter.precision(icu::number::Precision::fixedFraction(*fractionDigits)) : formatter)
          .formatDouble(value, status)
          .toString(status);
  return U_SUCCESS(status) ? toUtf8(number) : fmt::format("{}", value);
}

std::string formatMediumDateShortTime(std::chrono::system_clock::time_point date, const char* locale,
                                      const char* timeZone) {
  // Making a format costs far more than using it; the person's own is kept per
  // thread for as long as their locale stays the same.
  thread_local std::unique_ptr<icu::DateFormat> usual;
  // The locale name the kept format was made for; a different default locale makes the next call
  // build a new one.
  thread_local std::string usualLocale;
  std::unique_ptr<icu::DateFormat> own;
  icu::DateFormat* format = nullptr;
  if (!locale && !timeZone) {
    const std::string current = icu::Locale::getDefault().getName();
    if (!usual || usualLocale != current) {
      usual.reset(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort,
                                                          icu::Locale::getDefault()));
      usualLocale = current;
    }
    format = usual.get();
  } else {
    const icu::Locale where = locale ? icu::Locale(locale) : icu::Locale::getDefault();
    own.reset(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, where));
    // The format takes ownership of the zone, so it is created only when there is a format to
    // adopt it.
    if (own && timeZone) own->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
    format = own.get();
  }
  if (!format) return {};
  // ICU counts a moment as milliseconds since the Unix epoch, so anything finer is dropped.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
  icu::UnicodeString text;
  format->format(static_cast<UDate>(ms), text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace brevanto
