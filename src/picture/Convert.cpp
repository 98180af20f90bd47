#include "picture/Convert.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "picture/Color.h"
#include "picture/Vector.h"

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

namespace {

constexpr float kSteps = kSrgb8EncodeSteps - 1;

// Pixels [from, n) of a row, one at a time.
void toRgba8Pixels(const float* s, std::uint8_t* d, int from, int n) {
  const std::uint8_t* encode = srgb8EncodeTable();
  auto level = [&](float v) { return encode[static_cast<int>(std::clamp(v, 0.0f, 1.0f) * kSteps + 0.5f)]; };
  for (int i = from; i < n; ++i) {
    const float a = std::clamp(s[4 * i + 3], 0.0f, 1.0f);
    const float inv = a >= 1.0f ? 1.0f : a > 0 ? 1.0f / a : 0.0f;
    for (int c = 0; c < 3; ++c) d[4 * i + c] = level(s[4 * i + c] * inv);
    d[4 * i + 3] = static_cast<std::uint8_t>(a * 255.0f + 0.5f);
  }
}

#ifdef BV_AVX2_PATH
// Two pixels a step: the same float operations as toRgba8Pixels on eight lanes, so
// the bytes are the same; only the table look-ups stay one at a time.
BV_AVX2 int toRgba8PixelsAvx2(const float* s, std::uint8_t* d, int n) {
  const std::uint8_t* encode = srgb8EncodeTable();
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f);
  const __m256 steps = _mm256_set1_ps(kSteps), levels = _mm256_set1_ps(255.0f);
  alignas(32) std::int32_t index[8];
  int i = 0;
  for (; i + 2 <= n; i += 2) {
    const __m256 v = _mm256_loadu_ps(s + 4 * i);
    // Each pixel's opacity in all four of its lanes, clamped to 0...1.
    const __m256 a = _mm256_min_ps(_mm256_max_ps(_mm256_permute_ps(v, 0xFF), zero), one);
    const __m256 opaque = _mm256_cmp_ps(a, one, _CMP_GE_OQ);
    __m256 straight = v;
    // Both opaque (most pixels of a frame): the colour is its own straight colour,
    // as dividing by 1 would leave it.
    if (_mm256_movemask_ps(opaque) != 0xFF) {
      // 1 at full opacity, 1/a between, 0 where transparent.
      const __m256 divided = _mm256_div_ps(one, a);
      const __m256 inv = _mm256_blendv_ps(_mm256_and_ps(divided, _mm256_cmp_ps(a, zero, _CMP_GT_OQ)), one, opaque);
      straight = _mm256_mul_ps(v, inv);
    }
    straight = _mm256_min_ps(_mm256_max_ps(straight, zero), one);
    __m256i at = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(straight, steps), half));
    const __m256i alpha = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(a, levels), half));
    _mm256_store_si256(reinterpret_cast<__m256i*>(index), at);
    alignas(32) std::int32_t alphas[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(alphas), alpha);
    // The two pixels' eight bytes in one store.
    const std::uint64_t both = std::uint64_t{encode[index[0]]} | std::uint64_t{encode[index[1]]} << 8 |
                               std::uint64_t{encode[index[2]]} << 16 | static_cast<std::uint64_t>(alphas[3]) << 24 |
                               std::uint64_t{encode[index[4]]} << 32 | std::uint64_t{encode[index[5]]} << 40 |
                               std::uint64_t{encode[index[6]]} << 48 | static_cast<std::uint64_t>(alphas[7]) << 56;
    std::memcpy(d + 4 * i, &both, sizeof both);
  }
  return i;
}

// The encoding table with three spare bytes after it, for loads of four bytes at any
// of its levels.
const std::uint8_t* paddedEncodeTable() {
  static const std::array<std::uint8_t, kSrgb8EncodeSteps + 3> table = [] {
    std::array<std::uint8_t, kSrgb8EncodeSteps + 3> t{};
    std::memcpy(t.data(), srgb8EncodeTable(), kSrgb8EncodeSteps);
    return t;
  }();
  return table.data();
}

// Four pixels a step, the same float operations again; the levels looked up sixteen
// at a time by one gather of the bytes' words.
BV_AVX512 int toRgba8PixelsAvx512(const float* s, std::uint8_t* d, int n) {
  const std::uint8_t* encode = paddedEncodeTable();
  const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.0f), half = _mm512_set1_ps(0.5f);
  const __m512 steps = _mm512_set1_ps(kSteps), levels = _mm512_set1_ps(255.0f);
  const __m512i low = _mm512_set1_epi32(0xFF);
  // (The zero-masked forms throughout: GCC 12 warns of the others' undefined start.)
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m512 v = _mm512_loadu_ps(s + 4 * i);
    const __m512 a =
        _mm512_maskz_min_ps(0xFFFF, _mm512_maskz_max_ps(0xFFFF, _mm512_maskz_permute_ps(0xFFFF, v, 0xFF), zero), one);
    const __mmask16 opaque = _mm512_cmp_ps_mask(a, one, _CMP_GE_OQ);
    __m512 straight = v;
    if (opaque != 0xFFFF) {
      const __m512 divided = _mm512_div_ps(one, a);
      const __m512 inv =
          _mm512_mask_blend_ps(opaque, _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(a, zero, _CMP_GT_OQ), divided), one);
      straight = _mm512_mul_ps(v, inv);
    }
    straight = _mm512_maskz_min_ps(0xFFFF, _mm512_maskz_max_ps(0xFFFF, straight, zero), one);
    const __m512i at = _mm512_maskz_cvttps_epi32(0xFFFF, _mm512_add_ps(_mm512_mul_ps(straight, steps), half));
    const __m512i alpha = _mm512_maskz_cvttps_epi32(0xFFFF, _mm512_add_ps(_mm512_mul_ps(a, levels), half));
    const __m512i colour =
        _mm512_and_si512(_mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xFFFF, at, encode, 1), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i),
                     _mm512_maskz_cvtepi32_epi8(0xFFFF, _mm512_mask_blend_epi32(0x8888, colour, alpha)));
  }
  return i;
}
#endif

}  // namespace

void toRgba8Row(const float* s, std::uint8_t* d, int n) {
  int done = 0;
#ifdef BV_AVX2_PATH
  if (hasAvx512Words())
    done = toRgba8PixelsAvx512(s, d, n);
  else if (hasAvx2())
    done = toRgba8PixelsAvx2(s, d, n);
#endif
  toRgba8Pixels(s, d, done, n);
}

void toRgba8(const Raster& r, std::uint8_t* pixels, std::ptrdiff_t bytesPerRow) {
  const IRect& b = r.bounds();
  for (int j = 0; j < b.height; ++j) toRgba8Row(r.row(b.y + j), pixels + (b.height - 1 - j) * bytesPerRow, b.width);
}

}  // namespace brevanto::picture
