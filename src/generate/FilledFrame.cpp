#include "generate/FilledFrame.h"

#include <algorithm>
#include <cmath>

namespace brevanto {

FramePoint pointInFilledFrame(double x, double y, double w, double h, double frameWidth, double frameHeight) {
  if (!(w > 0) || !(h > 0)) return {frameWidth / 2, frameHeight / 2};
  const double s = std::max(frameWidth / w, frameHeight / h);
  const double fx = std::round(x * w * s - (w * s - frameWidth) / 2);
  const double fy = std::round((1 - y) * h * s - (h * s - frameHeight) / 2);
  // Not above 0 (NaN too) is 0; then at most the last pixel.
  const auto clamp = [](double v, double size) { return std::min(v > 0 ? v : 0.0, size - 1); };
  return {clamp(fx, frameWidth), clamp(fy, frameHeight)};
}

}  // namespace brevanto
