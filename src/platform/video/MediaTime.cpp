#include "platform/video/MediaTime.h"

#include <algorithm>
#include <array>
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

// The scale two times meet at. A build mixes the composition's scale with a file's
// or two in thousands of sums, so the last few pairs are remembered: finding a
// common multiple each time cost more than the sums.
std::int32_t commonTimescale(std::int32_t a, std::int32_t b) {
  // Times of one file, or of a file and whole milliseconds, mostly share one or
  // have one scale a multiple of the other: no common multiple to search for.
  if (a == b) return a;
  if (a > b) std::swap(a, b);
  struct Pair {
    std::int32_t low = 0, high = 0, common = 0;
  };
  thread_local std::array<Pair, 4> recent{};
  thread_local std::size_t next = 0;
  for (const Pair& p : recent)
    if (p.low == a && p.high == b) return p.common;
  std::int32_t common = 0;
  if (a > 0 && b % a == 0) {
    common = b;
  } else {
    const std::int64_t l = std::lcm(static_cast<std::int64_t>(a), static_cast<std::int64_t>(b));
    common = l <= std::numeric_limits<std::int32_t>::max() ? static_cast<std::int32_t>(l) : b;
  }
  recent[next] = {a, b, common};
  next = (next + 1) % recent.size();
  return common;
}

// How many of `to`'s units make one of `from`'s, when `to` is a multiple of it;
// 0 otherwise. Remembered for the last few pairs, as above.
std::int64_t exactFactor(std::int32_t from, std::int32_t to) {
  struct Pair {
    std::int32_t from = 0, to = 0;
    std::int64_t factor = 0;
  };
  thread_local std::array<Pair, 4> recent{};
  thread_local std::size_t next = 0;
  for (const Pair& p : recent)
    if (p.from == from && p.to == to) return p.factor;
  const std::int64_t factor = from > 0 && to % from == 0 ? to / from : 0;
  recent[next] = {from, to, factor};
  next = (next + 1) % recent.size();
  return factor;
}

}  // namespace

MediaTime MediaTime::fromSeconds(double seconds, std::int32_t timescale) {
  timescale = std::max<std::int32_t>(timescale, 1);
  if (!std::isfinite(seconds)) return {0, timescale};
  return {static_cast<std::int64_t>(std::round(seconds * timescale)), timescale};
}

MediaTime MediaTime::convertedSlowly(std::int32_t to) const {
  to = std::max<std::int32_t>(to, 1);
  if (to == timescale) return *this;
  // To a multiple of its own scale a time converts exactly, without dividing (the
  // sums and differences of a build do so thousands of times).
  std::int64_t exact = 0;
  if (const std::int64_t factor = exactFactor(timescale, to);
      factor != 0 && !__builtin_mul_overflow(value, factor, &exact))
    return {exact, to};
  return {divideRounded(Wide(value) * to, timescale), to};
}

MediaTime MediaTime::scaled(MediaTime to, MediaTime from) const {
  const Wide n = Wide(value) * to.value * from.timescale;
  const Wide d = Wide(to.timescale) * from.value;
  if (d == 0) return *this;
  return {d < 0 ? divideRounded(-n, -d) : divideRounded(n, d), timescale};
}

std::strong_ordering MediaTime::compareScales(MediaTime a, MediaTime b) {
  const Wide l = Wide(a.value) * b.timescale, r = Wide(b.value) * a.timescale;
  if (l < r) return std::strong_ordering::less;
  if (l > r) return std::strong_ordering::greater;
  return std::strong_ordering::equal;
}

MediaTime MediaTime::sumAcrossScales(MediaTime o, bool subtract) const {
  const std::int32_t ts = commonTimescale(timescale, o.timescale);
  const std::int64_t a = converted(ts).value, b = o.converted(ts).value;
  return {subtract ? a - b : a + b, ts};
}

std::string MediaTime::text() const { return fmt::format("{}/{}", value, timescale); }

}  // namespace brevanto
