#include "model/composition/FrameSequence.h"

#include <algorithm>
#include <cmath>

namespace brevanto {

std::optional<std::filesystem::path> FrameSequence::frameURL(double atMs) const {
  if (files.empty()) return std::nullopt;
  const double index = std::trunc(atMs / 1000 * fps);
  const double last = static_cast<double>(files.size() - 1);
  const double clamped = std::isnan(index) ? 0 : std::clamp(index, 0.0, last);
  return files[static_cast<std::size_t>(clamped)];
}

}  // namespace brevanto
