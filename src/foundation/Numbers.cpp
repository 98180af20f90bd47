/*
 * Range checks come before the cast, which is undefined outside int64.
 */
#include "foundation/Numbers.h"

#include <cmath>
#include <limits>

namespace brevanto {

std::int64_t clampedInt64(double value) {
  if (!std::isfinite(value)) return 0;
  // The largest int64 has no exact double; 2^63 does.
  if (value >= 0x1p63) return std::numeric_limits<std::int64_t>::max();
  if (value <= -0x1p63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

}  // namespace brevanto
