#include "capture/EncoderQuality.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace brevanto {

namespace {

struct QualityRow {
  double quality;
  double x264;
  double x265;
};

// Our own table, in rising quality. The qualities the camera-file choices give
// (0.8 and 0.7 for the main camera, 0.75 and 0.65 for extra ones) have rows of
// their own, near each encoder's "visually good" and "small" factors; 1 is near
// transparent.
constexpr std::array<QualityRow, 7> kRateFactors{{
    {0.0, 40, 44},
    {0.5, 28, 32},
    {0.65, 24, 28},
    {0.7, 23, 27},
    {0.75, 21, 25},
    {0.8, 20, 23},
    {1.0, 14, 16},
}};

}  // namespace

std::optional<int> constantRateFactor(VideoCodec codec, double quality) {
  if (codec == VideoCodec::proRes422Proxy) return std::nullopt;
  const double q = std::isfinite(quality) ? std::clamp(quality, 0.0, 1.0) : 1.0;
  const auto factor = [codec](const QualityRow& r) { return codec == VideoCodec::hevc ? r.x265 : r.x264; };
  for (std::size_t i = 1; i < kRateFactors.size(); ++i) {
    const auto& low = kRateFactors[i - 1];
    const auto& high = kRateFactors[i];
    if (q > high.quality) continue;
    const double t = (q - low.quality) / (high.quality - low.quality);
    return static_cast<int>(std::lround(factor(low) + t * (factor(high) - factor(low))));
  }
  return static_cast<int>(std::lround(factor(kRateFactors.back())));
}

}  // namespace brevanto
