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
  MediaTime converted(std::int32_t to) const {
    if (to == timescale && to > 0) return *this;
    return convertedSlowly(to);
  }
  // This time times the ratio of two times (a duration scaled as `to` is to `from`),
  // at this time's timescale; `from` must not be zero.
  MediaTime scaled(MediaTime to, MediaTime from) const;

  // Times compare by what they stand for: 1/2 equals 300000/600000.
  // A build does these by the thousand, nearly all at one scale: that case is
  // worked here, the rest out of line.
  friend std::strong_ordering operator<=>(MediaTime a, MediaTime b) {
    // At one scale, or against nothing (zero is {0, 1}), the values tell.
    if (a.timescale > 0 && b.timescale > 0 && (a.timescale == b.timescale || a.value == 0 || b.value == 0))
      return a.value <=> b.value;
    return compareScales(a, b);
  }
  friend bool operator==(MediaTime a, MediaTime b) { return (a <=> b) == 0; }

  // Sums and differences at a timescale both sides share exactly when it fits,
  // else at the larger of the two. Against zero() (scale 1, which every scale is
  // a multiple of) that is the other side as it is, worked here as well.
  MediaTime operator+(MediaTime o) const {
    if (timescale == o.timescale && timescale > 0) return {value + o.value, timescale};
    if (o.value == 0 && o.timescale == 1 && timescale > 0) return *this;
    if (value == 0 && timescale == 1 && o.timescale > 0) return o;
    return sumAcrossScales(o, false);
  }
  MediaTime operator-(MediaTime o) const {
    if (timescale == o.timescale && timescale > 0) return {value - o.value, timescale};
    if (o.value == 0 && o.timescale == 1 && timescale > 0) return *this;
    if (value == 0 && timescale == 1 && o.timescale > 0) return {-o.value, o.timescale};
    return sumAcrossScales(o, true);
  }
  MediaTime& operator+=(MediaTime o) { return *this = *this + o; }

  // "value/timescale".
  std::string text() const;

 private:
  MediaTime convertedSlowly(std::int32_t to) const;
  static std::strong_ordering compareScales(MediaTime a, MediaTime b);
  MediaTime sumAcrossScales(MediaTime o, bool subtract) const;
};

struct MediaTimeRange {
  MediaTime start;
  MediaTime duration;

  MediaTime end() const { return start + duration; }
  bool isEmpty() const { return duration.value <= 0; }  // !(duration > 0) at any scale
  // start <= t < end.
  bool contains(MediaTime t) const { return start <= t && t < end(); }
  // The overlap of two ranges; an empty range at the later start when they miss.
  MediaTimeRange intersection(const MediaTimeRange& o) const {
    const MediaTime s = start < o.start ? o.start : start;
    const MediaTime a = end(), b = o.end();
    const MediaTime e = b < a ? b : a;
    return {s, e > s ? e - s : MediaTime{0, s.timescale}};
  }
  bool operator==(const MediaTimeRange& o) const { return start == o.start && duration == o.duration; }
};

}  // namespace brevanto
