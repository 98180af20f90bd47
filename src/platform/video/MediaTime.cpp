#include "platform/video/MediaTime.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>

#include <fmt/format.h>

namespace brevanto {

namespace {

using Wide = __int128;

// n / d rounded half away from zero (d > 0).
std::int64_t divideRounded(Wide n, Wide d) {
  const Wide q = n / d, r = n % d;
  Wide out = q;
  if (2 * (r < 0 ? -r : r) >= d) out += n < 0 ? -1 : 1;
  return static_cast<std::int64_t>(out);
}

std::int32_t commonTimescale(std::int32_t a, std::int32_t b) {
  // Times of one file, or of a file and whole milliseconds, mostly share one or
  // have one scale a multiple of the other: no common multiple to search for.
  if (a == b) return a;
  if (a > 0 && b > 0) {
    if (b % a == 0) return b;
    if (a % b == 0) return a;
  }
  const std::int64_t l = std::lcm(static_cast<std::int64_t>(a), static_cast<std::int64_t>(b));
  return l <= std::numeric_limits<std::int32_t>::max() ? static_cast<std::int32_t>(l) : std::max(a, b);
}

}  // namespace

MediaTime MediaTime::fromSeconds(double seconds, std::int32_t timescale) {
  timescale = std::max<std::int32_t>(timescale, 1);
  if (!std::isfinite(seconds)) return {0, timescale};
  return {static_cast<std::int64_t>(std::round(seconds * timescale)), timescale};
}

MediaTime MediaTime::converted(std::int32_t to) const {
  to = std::max<std::int32_t>(to, 1);
  if (to == timescale) return *this;
  // To a multiple of its own scale a time converts exactly, without dividing (the
  // sums and differences of a build do so thousands of times).
  std::int64_t exact = 0;
  if (timescale > 0 && to % timescale == 0 && !__builtin_mul_overflow(value, to / timescale, &exact))
    return {exact, to};
  return {divideRounded(Wide(value) * to, timescale), to};
}

MediaTime MediaTime::scaled(MediaTime to, MediaTime from) const {
  const Wide n = Wide(value) * to.value * from.timescale;
  const Wide d = Wide(to.timescale) * from.value;
  if (d == 0) return *this;
  return {d < 0 ? divideRounded(-n, -d) : divideRounded(n, d), timescale};
}

std::strong_ordering operator<=>(MediaTime a, MediaTime b) {
  if (a.timescale == b.timescale && a.timescale > 0) return a.value <=> b.value;
  const Wide l = Wide(a.value) * b.timescale, r = Wide(b.value) * a.timescale;
  if (l < r) return std::strong_ordering::less;
  if (l > r) return std::strong_ordering::greater;
  return std::strong_ordering::equal;
}

MediaTime MediaTime::operator+(MediaTime o) const {
  const std::int32_t ts = commonTimescale(timescale, o.timescale);
  return {converted(ts).value + o.converted(ts).value, ts};
}

MediaTime MediaTime::operator-(MediaTime o) const {
  const std::int32_t ts = commonTimescale(timescale, o.timescale);
  return {converted(ts).value - o.converted(ts).value, ts};
}

std::string MediaTime::text() const { return fmt::format("{}/{}", value, timescale); }

MediaTimeRange MediaTimeRange::intersection(const MediaTimeRange& o) const {
  const MediaTime s = std::max(start, o.start), e = std::min(end(), o.end());
  return {s, e > s ? e - s : MediaTime{0, s.timescale}};
}

}  // namespace brevanto
