#pragma once
// Thread: any. Pictures of four bytes a pixel turned by a track's display matrix, so
// that a recording made on its side shows upright.

#include <array>
#include <cstdint>
#include <vector>

namespace brevanto {

struct PackedPixels {
  int width = 0, height = 0;
  std::vector<std::uint8_t> bytes;  // four bytes a pixel, rows packed from the top
};

// Whether the display matrix's linear part (a, b, c, d) is the identity.
bool isIdentityTransform(const std::array<double, 4>& t);

// The pixels under the display matrix's linear part (x' = a x + c y, y' = b x + d y,
// top-left origin), when it is a quarter turn or a mirror; unchanged otherwise.
PackedPixels turnedUpright(PackedPixels p, const std::array<double, 4>& t);

}  // namespace brevanto
