/*
 * Rounds the coefficients to whole numbers and looks the four up in a table of seven turns and
 * mirrors; the identity has no row, so it falls through to nothing.
 */
#include "model/composition/ImageOrientation.h"

#include <cmath>

namespace brevanto {

std::optional<ImageOrientation> imageOrientation(double a, double b, double c, double d) {
  int whole[4];
  const double v[4] = {a, b, c, d};
  for (int i = 0; i < 4; ++i) {
    const double r = std::round(v[i]);
    // The negated <= also rejects NaN and infinity, whose difference is NaN. 0.9995 passes as 1,
    // while 0.99 does not.
    if (!(std::abs(v[i] - r) <= 0.001)) return std::nullopt;
    whole[i] = static_cast<int>(r);
  }
  struct Entry {
    int a, b, c, d;
    ImageOrientation o;
  };
  static constexpr Entry kTable[] = {
      {-1, 0, 0, 1, ImageOrientation::upMirrored},   {-1, 0, 0, -1, ImageOrientation::down},
      {1, 0, 0, -1, ImageOrientation::downMirrored}, {0, 1, 1, 0, ImageOrientation::leftMirrored},
      {0, 1, -1, 0, ImageOrientation::right},        {0, -1, -1, 0, ImageOrientation::rightMirrored},
      {0, -1, 1, 0, ImageOrientation::left},
  };
  for (const auto& e : kTable)
    if (e.a == whole[0] && e.b == whole[1] && e.c == whole[2] && e.d == whole[3]) return e.o;
  return std::nullopt;
}

}  // namespace brevanto
