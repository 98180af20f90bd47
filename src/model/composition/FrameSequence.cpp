#include "model/composition/FrameSequence.h"

#include <algorithm>
#include <cmath>

namespace brevanto {

std::optional<std::filesystem::path> FrameSequence::frameURL(double atMs) const {
  if (files.empty()) return std::nullopt;
  // A frame's own time, i / rate seconds in milliseconds, lands a hair below the
  // whole number it stands for: without the allowance it would show the frame before.
  const double index = std::floor(atMs / 1000 * fps + 1e-6);
  const double last = static_cast<double>(files.size() - 1);
  const double clamped = std::isnan(index) ? 0 : std::clamp(index, 0.0, last);
  return files[static_cast<std::size_t>(clamped)];
}

}  // namespace brevanto
