#pragma once
// Thread: any (pure). Reals that become whole numbers: a duration read from a file,
// a threshold in a sentence. A double beyond what an integer holds (or not a number
// at all) must never be converted directly.

#include <cstdint>

namespace brevanto {

// The value cut toward zero and held within int64; NaN and infinities give 0.
// Round or floor first where that is wanted.
std::int64_t clampedInt64(double value);

}  // namespace brevanto
