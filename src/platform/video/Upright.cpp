/*
 * Moves each four-byte pixel to the place a display matrix gives it. The matrix is first rounded
 * to whole numbers, and a picture whose matrix does not pass the checks comes back unchanged.
 */
#include "platform/video/Upright.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace brevanto {

bool isIdentityTransform(const std::array<double, 4>& t) { return t[0] == 1 && t[1] == 0 && t[2] == 0 && t[3] == 1; }

PackedPixels turnedUpright(PackedPixels p, const std::array<double, 4>& t) {
  std::array<int, 4> m{};
  for (int i = 0; i < 4; ++i) {
    if (!std::isfinite(t[i])) return p;
    // Clamping first keeps a huge value within what an int holds; it becomes 2 or -2 and is then
    // turned down below.
    m[i] = static_cast<int>(std::lround(std::clamp(t[i], -2.0, 2.0)));
    if (std::abs(t[i] - m[i]) > 0.001 || std::abs(m[i]) > 1) return p;
  }
  const auto [a, b, c, d] = m;
  if (a == 1 && b == 0 && c == 0 && d == 1) return p;
  if (std::abs(a * d - b * c) != 1) return p;
  const bool turned = a == 0;
  PackedPixels out;
  out.width = turned ? p.height : p.width;
  out.height = turned ? p.width : p.height;
  out.bytes.resize(p.bytes.size());
  // Pixel centres mapped, then moved so the smallest corner lands at zero.
  const double minX = std::min({0.0, double(a * p.width), double(c * p.height), double(a * p.width + c * p.height)});
  const double minY = std::min({0.0, double(b * p.width), double(d * p.height), double(b * p.width + d * p.height)});
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const double cx = x + 0.5, cy = y + 0.5;
      // Centres keep a mirror inside the row: with a = -1 and width 4, minX is -4, so x = 0 gives
      // floor(3.5) = 3, where its corner would give 4.
      const int nx = static_cast<int>(std::floor(a * cx + c * cy - minX));
      const int ny = static_cast<int>(std::floor(b * cx + d * cy - minY));
      std::copy_n(p.bytes.data() + (static_cast<std::size_t>(y) * p.width + x) * 4, 4,
                  out.bytes.data() + (static_cast<std::size_t>(ny) * out.width + nx) * 4);
    }
  return out;
}

}  // namespace brevanto
