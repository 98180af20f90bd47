#pragma once
// Thread: any. Encoder quality (0 to 1, higher is better) as x264 and x265 take
// it: a constant rate factor.

#include <optional>

#include "model/project/RecordingPreset.h"

namespace brevanto {

// The constant rate factor for a quality, from our own table: the two encoders do
// not share a quality scale, and x265 reaches the picture of x264 at a higher
// factor. Qualities between the table's rows are interpolated; the result is a
// whole number. None for codecs that take no rate factor (ProRes).
std::optional<int> constantRateFactor(VideoCodec codec, double quality);

}  // namespace brevanto
