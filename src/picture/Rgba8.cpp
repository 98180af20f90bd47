#include "picture/Rgba8.h"

#include <cmath>
#include <cstring>

#include "picture/Color.h"
#include "picture/Node.h"

namespace brevanto::picture {

namespace {

// One 8-bit pixel as a premultiplied linear colour.
inline void decode(const std::uint8_t* p, const float* table, float* out) {
  if (p[3] == 255) {
    out[0] = table[p[0]], out[1] = table[p[1]], out[2] = table[p[2]], out[3] = 1;
    return;
  }
  const float a = static_cast<float>(p[3]) * (1.0f / 255.0f);
  out[0] = table[p[0]] * a, out[1] = table[p[1]] * a, out[2] = table[p[2]] * a, out[3] = a;
}

class Rgba8Node final : public Node {
 public:
  Rgba8Node(Rgba8Image image, const Affine& t)
      : Node(t.apply(Rect{0, 0, double(image.width), double(image.height)}), {}),
        image_(std::move(image)),
        transform_(t),
        inverse_(t.inverted()),
        whole_(t.isIntegerTranslation()) {}

  NodePtr drawnTransformed(const Affine& t) const override {
    return std::make_shared<Rgba8Node>(image_, transform_.followedBy(t));
  }
  std::optional<Picture> resampledBy(const Affine& t) const override {
    // Shrunk far, the filter of resampled() is wanted instead of sampling.
    if (std::abs(transform_.a * t.a) < 0.5 || std::abs(transform_.d * t.d) < 0.5) return std::nullopt;
    return Picture(drawnTransformed(t));
  }

  void row(const RowInputs&, int y, int x, int n, float* out) const override {
    const float* table = srgb8DecodeTable();
    if (whole_) {
      const int sy = y - static_cast<int>(transform_.ty), sx0 = x - static_cast<int>(transform_.tx);
      const std::uint8_t* src = image_.pixels + (image_.height - 1 - sy) * image_.bytesPerRow;
      for (int i = 0; i < n; ++i) decode(src + 4 * (sx0 + i), table, out + 4 * i);
      return;
    }
    // Pixel centres of the image at whole numbers, y counted upwards.
    const Point p = inverse_.apply(Point{x + 0.5, y + 0.5});
    double u = p.x - 0.5, v = p.y - 0.5;
    const double du = inverse_.a, dv = inverse_.b;
    const int W = image_.width, H = image_.height;
    float taps[4][4];
    for (int i = 0; i < n; ++i, u += du, v += dv) {
      float* o = out + 4 * i;
      o[0] = o[1] = o[2] = o[3] = 0;
      if (!(u > -1.0 && u < W && v > -1.0 && v < H)) continue;
      const double fu = std::floor(u), fv = std::floor(v);
      const int x0 = static_cast<int>(fu), y0 = static_cast<int>(fv);
      const float ax = static_cast<float>(u - fu), ay = static_cast<float>(v - fv);
      const float w[4] = {(1 - ax) * (1 - ay), ax * (1 - ay), (1 - ax) * ay, ax * ay};
      for (int k = 0; k < 4; ++k) {
        const int xs = x0 + (k & 1), ys = y0 + (k >> 1);
        if (xs < 0 || xs >= W || ys < 0 || ys >= H) {
          std::memset(taps[k], 0, sizeof taps[k]);
          continue;
        }
        decode(image_.pixels + (H - 1 - ys) * image_.bytesPerRow + 4 * xs, table, taps[k]);
      }
      for (int c = 0; c < 4; ++c) o[c] = w[0] * taps[0][c] + w[1] * taps[1][c] + w[2] * taps[2][c] + w[3] * taps[3][c];
    }
  }

 private:
  Rgba8Image image_;
  Affine transform_, inverse_;
  bool whole_;
};

}  // namespace

Picture rgba8Picture(Rgba8Image image) {
  if (image.width <= 0 || image.height <= 0 || image.pixels == nullptr) return {};
  return Picture(std::make_shared<Rgba8Node>(std::move(image), Affine{}));
}

}  // namespace brevanto::picture
