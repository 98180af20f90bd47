// The box passes in running sums, several rows side by side so that each sum waits
// less on its own last addition. Built at -O3 with the rest of the engine.
#include "picture/BoxPasses.h"

#include <algorithm>
#include <cstddef>

#include "picture/Vector.h"

namespace brevanto::picture {

namespace {

inline Float4 pixelAt(const float* p) { return *reinterpret_cast<const UnalignedFloat4*>(p); }
inline void storePixel(float* p, const Float4& v) { *reinterpret_cast<UnalignedFloat4*>(p) = v; }

// One box pass along `n` rows of w pixels of four floats (rows `stride` floats
// apart): each pixel the mean of those from `left` before it to `right` after, the
// edge pixels repeated outward. The rows go side by side, so that each running sum
// waits less on its own last addition.
template <int n>
void boxAlongRowsTogether(const float* in, float* out, std::size_t stride, int w, BlurBox box) {
  const float f = 1.0f / float(box.left + box.right + 1);
  const Float4 k = {f, f, f, f};
  const auto at = [&](int row, int x) { return pixelAt(in + stride * row + 4 * std::clamp(x, 0, w - 1)); };
  Float4 sum[n];
  for (int i = 0; i < n; ++i) {
    sum[i] = Float4{0, 0, 0, 0};
    for (int j = -box.left; j <= box.right; ++j) sum[i] += at(i, j);
    storePixel(out + stride * i, sum[i] * k);
  }
  for (int x = 1; x < w; ++x)
    for (int i = 0; i < n; ++i) {
      sum[i] += at(i, x + box.right) - at(i, x - 1 - box.left);
      storePixel(out + stride * i + 4 * x, sum[i] * k);
    }
}

#ifdef BV_AVX2_PATH
// boxAlongRowsTogether() over four rows, two to each eight-float sum (the same
// additions for each value, so the same results).
BV_AVX2 void boxAlongFourRowsAvx2(const float* in, float* out, std::size_t stride, int w, BlurBox box) {
  const __m256 k = _mm256_set1_ps(1.0f / float(box.left + box.right + 1));
  // Rows 0 and 1 in the first sum, 2 and 3 in the second: a pixel's four floats
  // of the upper row in the low half.
  const float* rows[2] = {in, in + 2 * stride};
  float* outs[2] = {out, out + 2 * stride};
  __m256 sum[2];
  for (int i = 0; i < 2; ++i) {
    sum[i] = _mm256_setzero_ps();
    for (int j = -box.left; j <= box.right; ++j) {
      const float* p = rows[i] + 4 * std::clamp(j, 0, w - 1);
      sum[i] = _mm256_add_ps(sum[i], _mm256_loadu2_m128(p + stride, p));
    }
    _mm256_storeu2_m128(outs[i] + stride, outs[i], _mm256_mul_ps(sum[i], k));
  }
  for (int x = 1; x < w; ++x) {
    const std::size_t add = 4 * std::size_t(std::min(x + box.right, w - 1));
    const std::size_t drop = 4 * std::size_t(std::max(x - 1 - box.left, 0));
    for (int i = 0; i < 2; ++i) {
      const float *a = rows[i] + add, *d = rows[i] + drop;
      sum[i] =
          _mm256_add_ps(sum[i], _mm256_sub_ps(_mm256_loadu2_m128(a + stride, a), _mm256_loadu2_m128(d + stride, d)));
      float* o = outs[i] + 4 * std::size_t(x);
      _mm256_storeu2_m128(o + stride, o, _mm256_mul_ps(sum[i], k));
    }
  }
}

// boxAlongColumns()'s pass over a row of sums, eight values a step; returns those done.
BV_AVX2 std::size_t boxColumnsStepAvx2(float* s, const float* add, const float* drop, float* o, std::size_t n,
                                       float f) {
  const __m256 k = _mm256_set1_ps(f);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 v =
        _mm256_add_ps(_mm256_loadu_ps(s + i), _mm256_sub_ps(_mm256_loadu_ps(add + i), _mm256_loadu_ps(drop + i)));
    _mm256_storeu_ps(s + i, v);
    _mm256_storeu_ps(o + i, _mm256_mul_ps(v, k));
  }
  return i;
}
#endif

}  // namespace

// The same along every row of a picture of w x h pixels.
void boxAlongRows(const float* in, float* out, int w, int h, BlurBox box) {
  const std::size_t stride = 4 * std::size_t(w);
  int y = 0;
#ifdef BV_AVX2_PATH
  if (hasAvx2())
    for (; y + 4 <= h; y += 4) boxAlongFourRowsAvx2(in + stride * y, out + stride * y, stride, w, box);
#endif
  for (; y + 4 <= h; y += 4) boxAlongRowsTogether<4>(in + stride * y, out + stride * y, stride, w, box);
  for (; y < h; ++y) boxAlongRowsTogether<1>(in + stride * y, out + stride * y, stride, w, box);
}

// The same down each column, a whole row of sums at a time.
void boxAlongColumns(const float* in, float* out, int w, int h, BlurBox box, std::vector<float>& sums) {
  const std::size_t n = 4 * std::size_t(w);
  const float f = 1.0f / float(box.left + box.right + 1);
  const Float4 k = {f, f, f, f};
  const auto row = [&](int y) { return in + n * std::size_t(std::clamp(y, 0, h - 1)); };
  sums.assign(n, 0.0f);
  float* s = sums.data();
  for (int j = -box.left; j <= box.right; ++j) {
    const float* r = row(j);
    for (std::size_t i = 0; i < n; i += 4) storePixel(s + i, pixelAt(s + i) + pixelAt(r + i));
  }
  for (std::size_t i = 0; i < n; i += 4) storePixel(out + i, pixelAt(s + i) * k);
  for (int y = 1; y < h; ++y) {
    const float *add = row(y + box.right), *drop = row(y - 1 - box.left);
    float* o = out + n * std::size_t(y);
    std::size_t i = 0;
#ifdef BV_AVX2_PATH
    if (hasAvx2()) i = boxColumnsStepAvx2(s, add, drop, o, n, f);
#endif
    for (; i < n; i += 4) {
      const Float4 v = pixelAt(s + i) + (pixelAt(add + i) - pixelAt(drop + i));
      storePixel(s + i, v);
      storePixel(o + i, v * k);
    }
  }
}

}  // namespace brevanto::picture
