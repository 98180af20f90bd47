#pragma once
// Thread: any (plain values). Exact media time: a 64-bit count of 1/timescale
// seconds. Compositions keep every time in this form, so cuts, speed changes and
// gaps add up without the drift of floating-point seconds.

#include <compare>
#include <cstdint>
#include <string>

namespace brevanto {

struct MediaTime {
  std::int64_t value = 0;
  std::int32_t timescale = 1;

  // The timescale compositions are built at: times made from milliseconds are
  // exact to the microsecond and to every common frame rate.
  static constexpr std::int32_t kCompositionTimescale = 600000;

  static MediaTime zero() { return {0, 1}; }
  // Seconds at a timescale, rounded half away from zero; a timescale below 1 counts as 1.
  static MediaTime fromSeconds(double seconds, std::int32_t timescale);
  // Milliseconds as seconds = ms / 1000 at the composition timescale.
  static MediaTime fromMs(double ms, std::int32_t timescale = kCompositionTimescale) {
    return fromSeconds(ms / 1000, timescale);
  }

  double seconds() const { return static_cast<double>(value) / timescale; }
  double ms() const { return seconds() * 1000; }

  // The same time at another timescale, rounded half away from zero.
  MediaTime converted(std::int32_t to) const;
  // This time times the ratio of two times (a duration scaled as `to` is to `from`),
  // at this time's timescale; `from` must not be zero.
  MediaTime scaled(MediaTime to, MediaTime from) const;

  // Times compare by what they stand for: 1/2 equals 300000/600000.
  friend std::strong_ordering operator<=>(MediaTime a, MediaTime b);
  friend bool operator==(MediaTime a, MediaTime b) { return (a <=> b) == 0; }

  // Sums and differences at a timescale both sides share exactly when it fits,
  // else at the larger of the two.
  MediaTime operator+(MediaTime o) const;
  MediaTime operator-(MediaTime o) const;
  MediaTime& operator+=(MediaTime o) { return *this = *this + o; }

  // "value/timescale".
  std::string text() const;
};

struct MediaTimeRange {
  MediaTime start;
  MediaTime duration;

  MediaTime end() const { return start + duration; }
  bool isEmpty() const { return !(duration > MediaTime::zero()); }
  // start <= t < end.
  bool contains(MediaTime t) const { return start <= t && t < end(); }
  // The overlap of two ranges; an empty range at the later start when they miss.
  MediaTimeRange intersection(const MediaTimeRange& o) const;
  bool operator==(const MediaTimeRange& o) const { return start == o.start && duration == o.duration; }
};

}  // namespace brevanto
