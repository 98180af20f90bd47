// Lanczos-3 scaling, separable: each output row is a weighted sum of a few rows
// already filtered across, kept in a small ring so every input row is filtered
// once per band of output rows.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "picture/Filters.h"
#include "picture/Node.h"

namespace brevanto::picture {

namespace {

constexpr int kLobes = 3;

double lanczos(double t) {
  t = std::abs(t);
  if (t < 1e-9) return 1;
  if (t >= kLobes) return 0;
  const double pt = M_PI * t;
  return kLobes * std::sin(pt) * std::sin(pt / kLobes) / (pt * pt);
}

// The taps of one axis: output pixel i reads `taps` inputs from first[i].
struct Taps {
  int taps = 0;
  std::vector<int> first;
  std::vector<float> weights;  // taps per output pixel
};

// Output pixels [o0, o0 + n) of an axis scaled by s and moved by off (output = s
// input + off).
Taps makeTaps(int o0, int n, double s, double off) {
  const double f = std::min(s, 1.0);
  const double radius = kLobes / f;
  Taps t;
  t.taps = static_cast<int>(std::ceil(2 * radius)) + 1;
  t.first.resize(static_cast<std::size_t>(n));
  t.weights.assign(static_cast<std::size_t>(n) * t.taps, 0.0f);
  std::vector<double> w(static_cast<std::size_t>(t.taps));
  for (int i = 0; i < n; ++i) {
    const double u = (o0 + i + 0.5 - off) / s - 0.5;  // input position, pixel centres at whole numbers
    const int first = static_cast<int>(std::floor(u - radius)) + 1;
    double sum = 0;
    for (int k = 0; k < t.taps; ++k) sum += w[k] = lanczos((first + k - u) * f);
    t.first[i] = first;
    for (int k = 0; k < t.taps; ++k) t.weights[static_cast<std::size_t>(i) * t.taps + k] = static_cast<float>(sum != 0 ? w[k] / sum : 0);
  }
  return t;
}

template <int T>
void acrossFixed(const float* in, const Taps& t, int base, float* out, int n) {
  for (int i = 0; i < n; ++i) {
    const float* p = in + 4 * (t.first[i] - base);
    const float* w = t.weights.data() + static_cast<std::size_t>(i) * T;
    float a0 = 0, a1 = 0, a2 = 0, a3 = 0;
    for (int k = 0; k < T; ++k) {
      a0 += w[k] * p[4 * k], a1 += w[k] * p[4 * k + 1], a2 += w[k] * p[4 * k + 2], a3 += w[k] * p[4 * k + 3];
    }
    out[4 * i] = a0, out[4 * i + 1] = a1, out[4 * i + 2] = a2, out[4 * i + 3] = a3;
  }
}

template <int... T>
bool acrossAny(std::integer_sequence<int, T...>, const float* in, const Taps& t, int base, float* out, int n) {
  return ((t.taps == T + 7 ? (acrossFixed<T + 7>(in, t, base, out, n), true) : false) || ...);
}

void across(const float* in, const Taps& t, int base, float* out, int n) {
  // Filters of 7 to 26 taps (scales from 1 down to about a quarter) with the tap
  // count known to the compiler.
  if (acrossAny(std::make_integer_sequence<int, 20>{}, in, t, base, out, n)) return;
  for (int i = 0; i < n; ++i) {
    const float* p = in + 4 * (t.first[i] - base);
    const float* w = t.weights.data() + static_cast<std::size_t>(i) * t.taps;
    float a[4] = {0, 0, 0, 0};
    for (int k = 0; k < t.taps; ++k)
      for (int c = 0; c < 4; ++c) a[c] += w[k] * p[4 * k + c];
    for (int c = 0; c < 4; ++c) out[4 * i + c] = a[c];
  }
}

class LanczosNode final : public Node {
 public:
  LanczosNode(NodePtr input, double sx, double sy, double ox, double oy)
      : Node(Affine{sx, 0, 0, sy, ox, oy}.apply(input->extent()), {input}), sx_(sx), sy_(sy), ox_(ox), oy_(oy) {}
  Access access(int) const override { return Access::raster; }
  bool makesRaster() const override { return true; }
  IRect inputRegion(int, const IRect& r) const override {
    const int px = static_cast<int>(std::ceil(kLobes / std::min(sx_, 1.0))) + 2;
    const int py = static_cast<int>(std::ceil(kLobes / std::min(sy_, 1.0))) + 2;
    return Rect{(r.x - ox_) / sx_, (r.y - oy_) / sy_, r.width / sx_, r.height / sy_}.pixelBounds().outset(px, py);
  }
  // A further scale and move folds into this one filter pass. When the two scales
  // together shrink, a source that samples itself is sampled straight at the new
  // size instead, as a finished picture scaled down would be.
  std::optional<Picture> resampledBy(const Affine& t) const override {
    if (!(t.a > 0 && t.d > 0)) return std::nullopt;
    const Affine total{sx_ * t.a, 0, 0, sy_ * t.d, ox_ * t.a + t.tx, oy_ * t.d + t.ty};
    if (total.a <= 1 && total.d <= 1 && total.a >= kFilterBelowScale && total.d >= kFilterBelowScale)
      if (NodePtr drawn = inputs()[0]->drawnTransformed(total)) return Picture(std::move(drawn));
    return lanczosTransform(Picture(inputs()[0]), total.a, total.d, total.tx, total.ty);
  }

  void render(const RasterInputs& in, const IRect& region, Raster& out) const override {
    const Raster& src = in.raster(0);
    const Taps tx = makeTaps(region.x, region.width, sx_, ox_);
    const Taps ty = makeTaps(region.y, region.height, sy_, oy_);
    const int inX0 = tx.first.front(), inX1 = tx.first.back() + tx.taps;
    const int padded = inX1 - inX0;
    const int W = region.width;
    const std::size_t floats = 4 * static_cast<std::size_t>(W);
    const IRect& b = src.bounds();
    // Pieces of many rows: each piece filters across the input rows it needs once,
    // and neighbouring pieces share the rows at their seam.
    in.pool().parallelFor(region.height, 32, [&](int begin, int end) {
      // Ring of rows filtered across, indexed by input row modulo its size.
      const int ringSize = ty.taps;
      std::vector<float> ring(static_cast<std::size_t>(ringSize) * floats);
      std::vector<int> held(static_cast<std::size_t>(ringSize), std::numeric_limits<int>::min());
      std::vector<float> line(4 * static_cast<std::size_t>(padded));
      auto filtered = [&](int y) -> const float* {
        const int slot = ((y % ringSize) + ringSize) % ringSize;
        float* dst = ring.data() + static_cast<std::size_t>(slot) * floats;
        if (held[slot] == y) return dst;
        held[slot] = y;
        const float* srcRow = nullptr;
        if (y >= b.y && y < b.maxY()) {
          if (inX0 >= b.x && inX1 <= b.maxX()) {
            srcRow = src.row(y) + 4 * (inX0 - b.x);
          } else {
            std::fill(line.begin(), line.end(), 0.0f);
            const int a = std::max(inX0, b.x), e = std::min(inX1, b.maxX());
            if (e > a) std::memcpy(line.data() + 4 * (a - inX0), src.row(y) + 4 * (a - b.x), sizeof(float) * 4 * (e - a));
            srcRow = line.data();
          }
        }
        if (srcRow == nullptr)
          std::memset(dst, 0, sizeof(float) * floats);
        else
          across(srcRow, tx, inX0, dst, W);
        return dst;
      };
      std::vector<const float*> rows(static_cast<std::size_t>(ty.taps));
      for (int j = begin; j < end; ++j) {
        for (int k = 0; k < ty.taps; ++k) rows[k] = filtered(ty.first[j] + k);
        float* o = out.row(region.y + j);
        const float* w = ty.weights.data() + static_cast<std::size_t>(j) * ty.taps;
        std::memset(o, 0, sizeof(float) * floats);
        for (int k = 0; k < ty.taps; ++k) {
          const float wk = w[k];
          if (wk == 0) continue;
          const float* p = rows[k];
          for (std::size_t c = 0; c < floats; ++c) o[c] += wk * p[c];
        }
      }
    });
  }

 private:
  double sx_, sy_, ox_, oy_;
};

// The mean of each k x k block of the input: a picture 1/k the size, read once.
class BoxReduceNode final : public Node {
 public:
  BoxReduceNode(NodePtr input, int k)
      : Node(Affine::scale(1.0 / k, 1.0 / k).apply(input->extent()), {input}), k_(k) {}
  Access access(int) const override { return Access::raster; }
  IRect inputRegion(int, const IRect& r) const override { return {r.x * k_, r.y * k_, r.width * k_, r.height * k_}; }
  void row(const RowInputs& in, int y, int x, int n, float* out) const override {
    const Raster& src = in.raster(0);
    const IRect& b = src.bounds();
    const float scale = 1.0f / static_cast<float>(k_ * k_);
    std::memset(out, 0, sizeof(float) * 4 * static_cast<std::size_t>(n));
    for (int dy = 0; dy < k_; ++dy) {
      const int sy = y * k_ + dy;
      if (sy < b.y || sy >= b.maxY()) continue;
      const float* row = src.row(sy);
      for (int i = 0; i < n; ++i) {
        const int sx0 = (x + i) * k_;
        for (int dx = 0; dx < k_; ++dx) {
          const int sx = sx0 + dx;
          if (sx < b.x || sx >= b.maxX()) continue;
          const float* p = row + 4 * (sx - b.x);
          for (int c = 0; c < 4; ++c) out[4 * i + c] += p[c];
        }
      }
    }
    for (int i = 0; i < 4 * n; ++i) out[i] *= scale;
  }

 private:
  int k_;
};

}  // namespace

Picture lanczosScale(const Picture& input, double scale, double aspectRatio) {
  return lanczosTransform(input, scale * aspectRatio, scale, 0, 0);
}

Picture lanczosTransform(const Picture& input, double sx, double sy, double tx, double ty) {
  if (input.isEmpty() || !(sx > 0) || !(sy > 0)) return {};
  if (sx == 1 && sy == 1) return input.translated(tx, ty);
  // Shrinking far, whole blocks are averaged first so the filter stays short; the
  // filter still decides the result's sharpness.
  const int k = static_cast<int>(std::floor(0.5 / std::max(sx, sy)));
  if (k >= 2 && input.extent().x == 0 && input.extent().y == 0)
    return Picture(std::make_shared<LanczosNode>(std::make_shared<BoxReduceNode>(input.node(), k), sx * k, sy * k, tx, ty));
  return Picture(std::make_shared<LanczosNode>(input.node(), sx, sy, tx, ty));
}

}  // namespace brevanto::picture
