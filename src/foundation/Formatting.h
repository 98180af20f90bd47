#pragma once
// Thread: any. The texts of durations and sizes that the whole program shows, so
// the same value reads the same everywhere. The durations use ASCII digits, a
// point and fixed English words whatever the person's language; only byte counts
// follow the locale. Any value gives a text: NaN counts as zero, and values
// beyond what 64 bits hold are held at the limit.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <unicode/locid.h>

namespace brevanto {

// Seconds as minutes and seconds ("%d:%02d", minutes not wrapped into hours, the
// fraction dropped); 0:00 for a negative or non-finite time.
std::string clockText(double seconds);

// m:ss below an hour, else h:mm:ss (hours unpadded and unlimited). The fraction of
// a second is dropped; negative durations read 0:00.
std::string formatElapsed(double seconds);

// m:ss.t below an hour, else h:mm:ss.t: whole tenths (floor), negative as zero.
std::string formatTenths(double ms);

// "12.3 s" below 59.95 seconds (never "60.0 s"), else as formatElapsed.
std::string formatShortDuration(double ms);

// Seconds in words, to the nearest second: "45 s", "1 min", "1 min 30 s", "2 h",
// "1 h 1 min"; negative as zero.
std::string formatWordedDuration(double seconds);

// "under a minute", "7 min", "5 h 7 min" or, from 100 hours on, "100+ h".
std::string formatRoughDuration(double seconds);

// A file size in decimal units, KB (1000 bytes) to TB: "0 KB", "2 KB", "1.5 MB",
// "1.23 GB". KB show no fraction, MB one digit, GB and TB two, trailing zeros
// dropped; a size under 1 KB that is not zero shows as 1 KB. Numbers follow the
// locale's decimal separator and grouping.
std::string formatByteCount(std::int64_t bytes, const icu::Locale& locale = icu::Locale::getDefault());

// A number as the locale writes it: with exactly `fractionDigits` digits after the
// separator when given ("2.5"), else in the locale's default form ("0.75", "2").
// NaN and infinities read as zero.
std::string formatNumber(double value, std::optional<int> fractionDigits = std::nullopt,
                         const icu::Locale& locale = icu::Locale::getDefault());

// A moment as the person's locale writes a medium date with a short time ("Mar 5,
// 2026, 1:07 PM" in en_US), in their time zone; another locale or zone when given.
std::string formatMediumDateShortTime(std::chrono::system_clock::time_point time, const char* locale = nullptr,
                                      const char* timeZone = nullptr);

}  // namespace brevanto
