#include "picture/Convert.h"

#include <algorithm>

namespace brevanto::picture {

Raster fromRgba8(const std::uint8_t* pixels, int width, int height, std::ptrdiff_t bytesPerRow, bool premultiplied,
                 int x, int y) {
  Raster r(IRect{x, y, width, height});
  const float* decode = srgb8DecodeTable();
  for (int j = 0; j < height; ++j) {
    const std::uint8_t* s = pixels + (height - 1 - j) * bytesPerRow;
    float* d = r.row(y + j);
    for (int i = 0; i < width; ++i) {
      const float a = static_cast<float>(s[4 * i + 3]) / 255.0f;
      if (premultiplied) {
        // Stored colours are the encoded straight colour times the opacity.
        const float k = a > 0 ? 255.0f / static_cast<float>(s[4 * i + 3]) : 0.0f;
        for (int c = 0; c < 3; ++c) {
          const float straight = std::min(1.0f, static_cast<float>(s[4 * i + c]) / 255.0f * k);
          d[4 * i + c] = srgbToLinear(straight) * a;
        }
      } else {
        for (int c = 0; c < 3; ++c) d[4 * i + c] = decode[s[4 * i + c]] * a;
      }
      d[4 * i + 3] = a;
    }
  }
  return r;
}

void toRgba8Row(const float* s, std::uint8_t* d, int n) {
  const std::uint8_t* encode = srgb8EncodeTable();
  constexpr float kSteps = kSrgb8EncodeSteps - 1;
  auto level = [&](float v) { return encode[static_cast<int>(std::clamp(v, 0.0f, 1.0f) * kSteps + 0.5f)]; };
  for (int i = 0; i < n; ++i) {
    const float a = std::clamp(s[4 * i + 3], 0.0f, 1.0f);
    const float inv = a >= 1.0f ? 1.0f : a > 0 ? 1.0f / a : 0.0f;
    for (int c = 0; c < 3; ++c) d[4 * i + c] = level(s[4 * i + c] * inv);
    d[4 * i + 3] = static_cast<std::uint8_t>(a * 255.0f + 0.5f);
  }
}

void toRgba8(const Raster& r, std::uint8_t* pixels, std::ptrdiff_t bytesPerRow) {
  const IRect& b = r.bounds();
  for (int j = 0; j < b.height; ++j) toRgba8Row(r.row(b.y + j), pixels + (b.height - 1 - j) * bytesPerRow, b.width);
}

}  // namespace brevanto::picture
