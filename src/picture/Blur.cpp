// Gaussian blur: the exact separable kernel for small sigmas, three box blurs of
// matched width from sigma 2 up (constant cost per pixel whatever the sigma).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "picture/Filters.h"
#include "picture/Node.h"

namespace brevanto::picture {

namespace {

constexpr double kBoxFromSigma = 2.0;

struct Box {
  int left, right;
};

// The three boxes whose sum matches a Gaussian's spread: d = floor(s 3 sqrt(2 pi) / 4
// + 0.5); odd d gives three centred boxes, even d two boxes of d offset half a pixel
// each way and one of d + 1 centred.
std::vector<Box> boxesFor(double sigma) {
  const int d = static_cast<int>(std::floor(sigma * 3 * std::sqrt(2 * M_PI) / 4 + 0.5));
  if (d % 2 == 1) {
    const int r = (d - 1) / 2;
    return {{r, r}, {r, r}, {r, r}};
  }
  return {{d / 2, d / 2 - 1}, {d / 2 - 1, d / 2}, {d / 2, d / 2}};
}

std::vector<float> gaussianWeights(double sigma, int radius) {
  std::vector<float> w(2 * radius + 1);
  double sum = 0;
  std::vector<double> v(w.size());
  for (int k = -radius; k <= radius; ++k) sum += v[k + radius] = std::exp(-(k * k) / (2 * sigma * sigma));
  for (std::size_t i = 0; i < w.size(); ++i) w[i] = static_cast<float>(v[i] / sum);
  return w;
}

// A row of the input from x0, n pixels, transparent outside the raster.
void readRow(const Raster& r, int y, int x0, int n, float* out) {
  std::memset(out, 0, sizeof(float) * 4 * static_cast<std::size_t>(n));
  const IRect& b = r.bounds();
  if (y < b.y || y >= b.maxY()) return;
  const int a = std::max(x0, b.x), e = std::min(x0 + n, b.maxX());
  if (e > a) std::memcpy(out + 4 * (a - x0), r.row(y) + 4 * (a - b.x), sizeof(float) * 4 * static_cast<std::size_t>(e - a));
}

// One box pass along a row of n pixels, zeros beyond both ends.
void boxRow(const float* in, float* out, int n, Box box) {
  const float k = 1.0f / static_cast<float>(box.left + box.right + 1);
  float s[4] = {0, 0, 0, 0};
  for (int i = 0; i < std::min(box.right, n); ++i)
    for (int c = 0; c < 4; ++c) s[c] += in[4 * i + c];
  for (int i = 0; i < n; ++i) {
    const int add = i + box.right, drop = i - box.left - 1;
    if (add < n)
      for (int c = 0; c < 4; ++c) s[c] += in[4 * add + c];
    if (drop >= 0)
      for (int c = 0; c < 4; ++c) s[c] -= in[4 * drop + c];
    for (int c = 0; c < 4; ++c) out[4 * i + c] = s[c] * k;
  }
}

// One box pass down the columns [c0, c1) (in floats) of a stack of rows, zeros
// beyond the top and bottom.
void boxColumns(const std::vector<float*>& in, const std::vector<float*>& out, std::size_t c0, std::size_t c1, Box box) {
  const int n = static_cast<int>(in.size());
  const float k = 1.0f / static_cast<float>(box.left + box.right + 1);
  std::vector<float> s(c1 - c0, 0.0f);
  float* sum = s.data();
  const std::size_t w = c1 - c0;
  for (int j = 0; j < std::min(box.right, n); ++j) {
    const float* p = in[j] + c0;
    for (std::size_t c = 0; c < w; ++c) sum[c] += p[c];
  }
  for (int j = 0; j < n; ++j) {
    const int add = j + box.right, drop = j - box.left - 1;
    if (add < n) {
      const float* p = in[add] + c0;
      for (std::size_t c = 0; c < w; ++c) sum[c] += p[c];
    }
    if (drop >= 0) {
      const float* p = in[drop] + c0;
      for (std::size_t c = 0; c < w; ++c) sum[c] -= p[c];
    }
    float* o = out[j] + c0;
    for (std::size_t c = 0; c < w; ++c) o[c] = sum[c] * k;
  }
}

class GaussianNode final : public Node {
 public:
  GaussianNode(NodePtr input, double sigma)
      : Node(input->extent().outset(3 * sigma, 3 * sigma), {input}), sigma_(sigma) {
    if (sigma_ < kBoxFromSigma) {
      radius_ = static_cast<int>(std::ceil(3 * sigma_));
      weights_ = gaussianWeights(sigma_, radius_);
      support_ = radius_;
    } else {
      boxes_ = boxesFor(sigma_);
      int l = 0, r = 0;
      for (const auto& b : boxes_) l += b.left, r += b.right;
      support_ = std::max(l, r);
    }
    // The extent grows by 3 sigma; the boxes reach a little further.
    setBounds(input->bounds().outset(support_, support_).intersected(bounds().outset(1, 1)));
  }
  Access access(int) const override { return Access::raster; }
  bool makesRaster() const override { return true; }
  IRect inputRegion(int, const IRect& r) const override { return r.outset(support_, support_); }

  void render(const RasterInputs& in, const IRect& region, Raster& out) const override {
    const Raster& src = in.raster(0);
    const int s = support_;
    const int W = region.width, H = region.height;
    // Rows of the input region, blurred across.
    Raster across(IRect{region.x, region.y - s, W, H + 2 * s});
    in.pool().parallelFor(H + 2 * s, 8, [&](int begin, int end) {
      const int padded = W + 2 * s;
      std::vector<float> a(4 * static_cast<std::size_t>(padded)), b(a.size());
      for (int j = begin; j < end; ++j) {
        const int y = region.y - s + j;
        readRow(src, y, region.x - s, padded, a.data());
        float* dst = across.row(y);
        if (boxes_.empty()) {
          const int R = radius_;
          const float* w = weights_.data();
          for (int i = 0; i < W; ++i) {
            float acc[4] = {0, 0, 0, 0};
            const float* p = a.data() + 4 * (i + s - R);
            for (int k = 0; k <= 2 * R; ++k)
              for (int c = 0; c < 4; ++c) acc[c] += w[k] * p[4 * k + c];
            for (int c = 0; c < 4; ++c) dst[4 * i + c] = acc[c];
          }
        } else {
          boxRow(a.data(), b.data(), padded, boxes_[0]);
          boxRow(b.data(), a.data(), padded, boxes_[1]);
          boxRow(a.data(), b.data(), padded, boxes_[2]);
          std::memcpy(dst, b.data() + 4 * s, sizeof(float) * 4 * static_cast<std::size_t>(W));
        }
      }
    });
    const std::size_t floats = 4 * static_cast<std::size_t>(W);
    if (boxes_.empty()) {
      const int R = radius_;
      in.pool().parallelFor(H, 8, [&](int begin, int end) {
        for (int j = begin; j < end; ++j) {
          const int y = region.y + j;
          float* o = out.row(y);
          std::memset(o, 0, sizeof(float) * floats);
          for (int k = -R; k <= R; ++k) {
            const float w = weights_[static_cast<std::size_t>(k + R)];
            const float* p = across.row(y + k);
            for (std::size_t c = 0; c < floats; ++c) o[c] += w * p[c];
          }
        }
      });
      return;
    }
    // Down the columns, in bands of columns so each band's running sums stay in cache.
    Raster spare(across.bounds());
    std::vector<float*> rowsA, rowsB, rowsOut;
    for (int y = across.bounds().y; y < across.bounds().maxY(); ++y) {
      rowsA.push_back(across.row(y));
      rowsB.push_back(spare.row(y));
      // The last pass writes the region's rows straight into the output.
      rowsOut.push_back(y >= region.y && y < region.maxY() ? out.row(y) : spare.row(y));
    }
    constexpr std::size_t kBand = 256;
    const int bands = static_cast<int>((floats + kBand - 1) / kBand);
    in.pool().parallelFor(bands, 1, [&](int begin, int end) {
      for (int band = begin; band < end; ++band) {
        const std::size_t c0 = band * kBand, c1 = std::min(floats, c0 + kBand);
        boxColumns(rowsA, rowsB, c0, c1, boxes_[0]);
        boxColumns(rowsB, rowsA, c0, c1, boxes_[1]);
        boxColumns(rowsA, rowsOut, c0, c1, boxes_[2]);
      }
    });
  }

 private:
  double sigma_;
  int radius_ = 0;
  int support_ = 0;
  std::vector<float> weights_;
  std::vector<Box> boxes_;
};

}  // namespace

Picture gaussianBlur(const Picture& input, double sigma) {
  if (input.isEmpty() || !(sigma > 0)) return input;
  return Picture(std::make_shared<GaussianNode>(input.node(), sigma));
}

}  // namespace brevanto::picture
