// Lanczos-3 scaling, separable: each output row is a weighted sum of a few rows
// already filtered across, kept in a small ring so every input row is filtered
// once per band of output rows.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "picture/Color.h"
#include "picture/Convert.h"
#include "picture/Filters.h"
#include "picture/Node.h"
#include "picture/ThreadPool.h"
#include "picture/Vector.h"

namespace brevanto::picture {

namespace {

constexpr int kLobes = 3;
constexpr double kSmallestScale = 1.0 / 65536;
// Blocks a source averages itself leave the filter at most this scale.
constexpr double kOwnBlocksScale = 0.6;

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
  // The weights in fixed point (kFixedOne for 1, summing to it exactly, so a flat
  // area stays flat), taps per output pixel, and the same in pairs of neighbouring
  // taps (the first in the low half), pairCount per output pixel, the last pair of
  // an odd count ending on a zero.
  std::vector<std::int16_t> fixed;
  int pairCount = 0;
  std::vector<std::int32_t> pairs;
};

// Fixed-point weights: 1 is 2^15 (a weight is at most 1, the sum of a pixel's
// weights' sizes at most about 1.4, so no sum of products leaves 32 bits). Fixed-point linear light: v as (v - 1/2)
// 2^15, which holds 0...1 and the filter's overshoot on either side (-1/2...3/2) in 16 bits; weights summing to exactly
// 1 keep the offset through every pass.
constexpr int kFixedBits = 15;
constexpr int kFixedOne = 1 << kFixedBits;
constexpr int kLightBits = 15;
constexpr int kLightHalf = 1 << (kLightBits - 1);

void makeFixedWeights(Taps& t) {
  const std::size_t n = t.first.size();
  t.fixed.assign(n * static_cast<std::size_t>(t.taps), 0);
  t.pairCount = (t.taps + 1) / 2;
  t.pairs.assign(n * static_cast<std::size_t>(t.pairCount), 0);
  std::vector<double> rest(static_cast<std::size_t>(t.taps));
  for (std::size_t i = 0; i < n; ++i) {
    const float* w = t.weights.data() + i * static_cast<std::size_t>(t.taps);
    std::int16_t* q = t.fixed.data() + i * static_cast<std::size_t>(t.taps);
    // Rounded down, then the units short of the whole sum go to the weights that
    // lost the most, so none is more than a unit off. (A weight of exactly 1, at a
    // scale's whole phases, is a unit short: 1 does not fit.)
    int sum = 0;
    bool any = false;
    for (int k = 0; k < t.taps; ++k) {
      const double scaled = double(w[k]) * kFixedOne, down = std::floor(scaled);
      q[k] = static_cast<std::int16_t>(std::min(down, 32767.0));
      rest[static_cast<std::size_t>(k)] = scaled - q[k];
      sum += q[k];
      any = any || w[k] != 0;
    }
    for (int missing = any ? kFixedOne - sum : 0; missing > 0; --missing) {
      int most = -1;
      for (int k = 0; k < t.taps; ++k)
        if (q[k] < 32767 && (most < 0 || rest[static_cast<std::size_t>(k)] > rest[static_cast<std::size_t>(most)]))
          most = k;
      if (most < 0) break;
      ++q[most];
      rest[static_cast<std::size_t>(most)] -= 1;
    }
    for (int j = 0; j < t.pairCount; ++j) {
      const int k = 2 * j;
      const auto low = static_cast<std::uint16_t>(q[k]);
      const auto high = static_cast<std::uint16_t>(k + 1 < t.taps ? q[k + 1] : 0);
      t.pairs[i * static_cast<std::size_t>(t.pairCount) + static_cast<std::size_t>(j)] =
          static_cast<std::int32_t>(std::uint32_t{low} | std::uint32_t{high} << 16);
    }
  }
}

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
    for (int k = 0; k < t.taps; ++k)
      t.weights[static_cast<std::size_t>(i) * t.taps + k] = static_cast<float>(sum != 0 ? w[k] / sum : 0);
  }
  // The filter's reach ends on a zero at whole scales (the last tap of every output
  // pixel of a 2x enlargement, say): taps that are zero for every output pixel are
  // dropped, which changes no sum and saves their share of the work.
  const auto column = [&](int k) {
    for (int i = 0; i < n; ++i)
      if (t.weights[static_cast<std::size_t>(i) * t.taps + k] != 0) return false;
    return true;
  };
  int lead = 0, trail = 0;
  while (lead + trail < t.taps - 1 && column(lead)) ++lead;
  while (lead + trail < t.taps - 1 && column(t.taps - 1 - trail)) ++trail;
  if (lead + trail > 0 && n > 0) {
    const int kept = t.taps - lead - trail;
    std::vector<float> trimmed(static_cast<std::size_t>(n) * kept);
    for (int i = 0; i < n; ++i) {
      const float* from = t.weights.data() + static_cast<std::size_t>(i) * t.taps + lead;
      std::copy(from, from + kept, trimmed.begin() + static_cast<std::ptrdiff_t>(i) * kept);
      t.first[static_cast<std::size_t>(i)] += lead;
    }
    t.weights = std::move(trimmed);
    t.taps = kept;
  }
  makeFixedWeights(t);
  return t;
}

// The taps of the last few axes asked for, shared by every node and thread: a
// frame's nodes are made anew, but a held zoom or a bubble of one size asks for
// the same axes frame after frame, and each tap costs two sines.
std::shared_ptr<const Taps> sharedTaps(int o0, int n, double s, double off) {
  struct Entry {
    int o0, n;
    double s, off;
    std::shared_ptr<const Taps> taps;
  };
  static std::mutex mutex;
  static std::vector<Entry> entries;  // most recent last
  constexpr std::size_t kKept = 16;
  {
    std::lock_guard lock(mutex);
    for (auto it = entries.begin(); it != entries.end(); ++it)
      if (it->o0 == o0 && it->n == n && it->s == s && it->off == off) {
        Entry e = std::move(*it);
        entries.erase(it);
        entries.push_back(std::move(e));
        return entries.back().taps;
      }
  }
  auto made = std::make_shared<const Taps>(makeTaps(o0, n, s, off));
  std::lock_guard lock(mutex);
  if (entries.size() >= kKept) entries.erase(entries.begin());
  entries.push_back({o0, n, s, off, made});
  return made;
}

// Output pixels [from, to) of two rows filtered across at once, one output pixel of
// both rows to a vector; the tap count a constant where it is known (T > 0).
template <class Pixels, int T>
[[gnu::always_inline]] inline void acrossRowsWith(const float* in0, const float* in1, const Taps& t, int base,
                                                  float* out0, float* out1, int from, int to) {
  const int taps = T > 0 ? T : t.taps;
  const int* first = t.first.data();
  const float* w = t.weights.data() + static_cast<std::ptrdiff_t>(from) * taps;
  for (int i = from; i < to; ++i, w += taps) {
    const std::ptrdiff_t at = 4 * static_cast<std::ptrdiff_t>(first[i] - base);
    const float* p0 = in0 + at;
    const float* p1 = in1 + at;
    Float8 a = {};
    for (int k = 0; k < taps; ++k) {
      Float8 v;
      Pixels::load(v, p0 + 4 * k, p1 + 4 * k);
      a += w[k] * v;
    }
    Pixels::store(a, out0 + 4 * i, out1 + 4 * i);
  }
}

template <class Pixels>
[[gnu::always_inline]] inline void acrossWith(const float* in0, const float* in1, const Taps& t, int base, float* out0,
                                              float* out1, int from, int to) {
  // The usual filters (6 or 7 taps enlarging, 12 or 13 halving) with their tap
  // count known to the compiler.
  switch (t.taps) {
    case 6:
      return acrossRowsWith<Pixels, 6>(in0, in1, t, base, out0, out1, from, to);
    case 12:
      return acrossRowsWith<Pixels, 12>(in0, in1, t, base, out0, out1, from, to);
    case 7:
      return acrossRowsWith<Pixels, 7>(in0, in1, t, base, out0, out1, from, to);
    case 13:
      return acrossRowsWith<Pixels, 13>(in0, in1, t, base, out0, out1, from, to);
    default:
      return acrossRowsWith<Pixels, 0>(in0, in1, t, base, out0, out1, from, to);
  }
}

// The weighted sum of rows (weights not 0) from 0, tap by tap, over `floats` floats:
// whole vectors of four at a time, then one, then single floats. Rows and out are
// aligned to 32 bytes.
template <class Pixels, bool Stream>
[[gnu::always_inline]] inline void downWith(const float* const* rows, const float* w, int taps, float* out,
                                            std::size_t floats) {
  std::size_t c = 0;
  for (; c + 32 <= floats; c += 32) {
    Float8 a[4] = {};
    for (int k = 0; k < taps; ++k) {
      const Float8* r = reinterpret_cast<const Float8*>(rows[k] + c);
#pragma GCC unroll 4
      for (int l = 0; l < 4; ++l) a[l] += w[k] * r[l];
    }
    Float8* o = reinterpret_cast<Float8*>(out + c);
    for (int l = 0; l < 4; ++l) {
      if constexpr (Stream)
        Pixels::stream(o + l, a[l]);
      else
        o[l] = a[l];
    }
  }
  for (; c + 8 <= floats; c += 8) {
    Float8 a = {};
    for (int k = 0; k < taps; ++k) a += w[k] * *reinterpret_cast<const Float8*>(rows[k] + c);
    *reinterpret_cast<Float8*>(out + c) = a;
  }
  for (; c < floats; ++c) {
    float a = 0;
    for (int k = 0; k < taps; ++k) a += w[k] * rows[k][c];
    out[c] = a;
  }
  if constexpr (Stream) Pixels::streamed();
}

void acrossPlain(const float* in0, const float* in1, const Taps& t, int base, float* out0, float* out1, int from,
                 int to) {
  acrossWith<PlainPixels>(in0, in1, t, base, out0, out1, from, to);
}
void downPlain(const float* const* rows, const float* w, int taps, float* out, std::size_t floats, bool) {
  downWith<PlainPixels, false>(rows, w, taps, out, floats);
}
#ifdef BV_AVX2_PATH
BV_AVX2 void acrossAvx2(const float* in0, const float* in1, const Taps& t, int base, float* out0, float* out1, int from,
                        int to) {
  acrossWith<Avx2Pixels>(in0, in1, t, base, out0, out1, from, to);
}
BV_AVX2 void downAvx2(const float* const* rows, const float* w, int taps, float* out, std::size_t floats, bool stream) {
  if (stream)
    downWith<Avx2Pixels, true>(rows, w, taps, out, floats);
  else
    downWith<Avx2Pixels, false>(rows, w, taps, out, floats);
}
#endif

// Output pixels [from, to) of input rows in0 and in1 (from input position base)
// filtered across into out0 and out1.
void across(const float* in0, const float* in1, const Taps& t, int base, float* out0, float* out1, int from, int to) {
#ifdef BV_AVX2_PATH
  if (hasAvx2()) return acrossAvx2(in0, in1, t, base, out0, out1, from, to);
#endif
  acrossPlain(in0, in1, t, base, out0, out1, from, to);
}

// One output row from rows filtered across; stream: stored past the caches.
void down(const float* const* rows, const float* w, int taps, float* out, std::size_t floats, bool stream) {
#ifdef BV_AVX2_PATH
  if (hasAvx2()) return downAvx2(rows, w, taps, out, floats, stream);
#endif
  downPlain(rows, w, taps, out, floats, stream);
}

// The fixed-point filter, for enlargements of opaque pictures drawn straight to 8
// bits: pixels are four 16-bit components (fixed-point linear light), sums of
// products 32-bit, each pass rounded back to 16 bits. Integer sums are exact in any
// order, so the plain and the AVX2 builds give the same values.

// Output pixels [0, n) of two rows filtered across (pixels from input column base).
// Each input line holds one spare pixel past its last, read by an odd tap count's
// last pair with a zero weight.
void acrossFixedPlain(const std::int16_t* in0, const std::int16_t* in1, const Taps& t, int base, std::int16_t* out0,
                      std::int16_t* out1, int n) {
  const int pairs = t.pairCount;
  for (int i = 0; i < n; ++i) {
    const std::ptrdiff_t at = 4 * static_cast<std::ptrdiff_t>(t.first[static_cast<std::size_t>(i)] - base);
    const std::int32_t* pw = t.pairs.data() + static_cast<std::ptrdiff_t>(i) * pairs;
    std::int32_t s0[4] = {}, s1[4] = {};
    for (int j = 0; j < pairs; ++j) {
      const auto w0 = static_cast<std::int16_t>(pw[j] & 0xFFFF), w1 = static_cast<std::int16_t>(pw[j] >> 16);
      const std::int16_t* a = in0 + at + 8 * j;
      const std::int16_t* b = in1 + at + 8 * j;
      for (int c = 0; c < 4; ++c) {
        s0[c] += w0 * a[c] + w1 * a[4 + c];
        s1[c] += w0 * b[c] + w1 * b[4 + c];
      }
    }
    for (int c = 0; c < 4; ++c) {
      out0[4 * i + c] = static_cast<std::int16_t>(std::clamp((s0[c] + kFixedOne / 2) >> kFixedBits, -32768, 32767));
      out1[4 * i + c] = static_cast<std::int16_t>(std::clamp((s1[c] + kFixedOne / 2) >> kFixedBits, -32768, 32767));
    }
  }
}

// One output row from `count` rows filtered across, weights w (fixed point), as
// indices of the 8-bit encoding table (0...kSrgb8EncodeSteps - 1 for 0...1; the
// sums have 29 fractional bits, of which 16 are kept, and the offset of 1/2 is
// added back).
constexpr int kDownShift = kLightBits + kFixedBits - 16;
constexpr std::int32_t kDownRound = (std::int32_t{kLightHalf} << kFixedBits) + (1 << (kDownShift - 1));

std::size_t downFixedPlain(const std::int16_t* const* rows, const std::int16_t* w, int count, std::uint16_t* out,
                           std::size_t from, std::size_t components) {
  for (std::size_t c = from; c < components; ++c) {
    std::int32_t s = 0;
    for (int k = 0; k < count; ++k) s += w[k] * rows[k][c];
    out[c] = static_cast<std::uint16_t>(std::clamp((s + kDownRound) >> kDownShift, 0, 65535));
  }
  return components;
}

#ifdef BV_AVX2_PATH
template <int Pairs>
BV_AVX2 void acrossFixedAvx2With(const std::int16_t* in0, const std::int16_t* in1, const Taps& t, int base,
                                 std::int16_t* out0, std::int16_t* out1, int from, int n) {
  const int pairs = Pairs > 0 ? Pairs : t.pairCount;
  // Two neighbouring pixels' components interleaved (r r g g b b a a), in each half.
  const __m256i order = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3, 10, 11,
                                         4, 5, 12, 13, 6, 7, 14, 15);
  const __m256i round = _mm256_set1_epi32(kFixedOne / 2);
  const int* first = t.first.data();
  const std::int32_t* pw = t.pairs.data() + static_cast<std::ptrdiff_t>(from) * pairs;
  for (int i = from; i < n; ++i, pw += pairs) {
    const std::ptrdiff_t at = 4 * static_cast<std::ptrdiff_t>(first[i] - base);
    const std::int16_t* a = in0 + at;
    const std::int16_t* b = in1 + at;
    __m256i sum = _mm256_setzero_si256();
    for (int j = 0; j < pairs; ++j) {
      const __m256i v =
          _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 8 * j))),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 8 * j)), 1);
      sum = _mm256_add_epi32(sum, _mm256_madd_epi16(_mm256_shuffle_epi8(v, order), _mm256_set1_epi32(pw[j])));
    }
    const __m256i shifted = _mm256_srai_epi32(_mm256_add_epi32(sum, round), kFixedBits);
    const __m256i packed = _mm256_packs_epi32(shifted, shifted);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out0 + 4 * i), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out1 + 4 * i), _mm256_extracti128_si256(packed, 1));
  }
}

BV_AVX2 void acrossFixedAvx2(const std::int16_t* in0, const std::int16_t* in1, const Taps& t, int base,
                             std::int16_t* out0, std::int16_t* out1, int from, int n) {
  switch (t.pairCount) {
    case 3:
      return acrossFixedAvx2With<3>(in0, in1, t, base, out0, out1, from, n);
    case 4:
      return acrossFixedAvx2With<4>(in0, in1, t, base, out0, out1, from, n);
    default:
      return acrossFixedAvx2With<0>(in0, in1, t, base, out0, out1, from, n);
  }
}

// acrossFixedAvx2With() two output pixels a step, in the same integer operations:
// the quarters hold pixel i's two rows and pixel i + 1's. Returns where the AVX2
// loop takes over.
template <int Pairs>
BV_AVX512 int acrossFixedAvx512With(const std::int16_t* in0, const std::int16_t* in1, const Taps& t, int base,
                                    std::int16_t* out0, std::int16_t* out1, int n) {
  const int pairs = Pairs > 0 ? Pairs : t.pairCount;
  const __m512i order =
      _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15));
  const __m512i round = _mm512_set1_epi32(kFixedOne / 2);
  // The first four components of each quarter, pixels i and i + 1: of row 0, of row 1.
  const __m512i row0 = _mm512_setr_epi64(0, 4, 0, 0, 0, 0, 0, 0), row1 = _mm512_setr_epi64(2, 6, 0, 0, 0, 0, 0, 0);
  const int* first = t.first.data();
  const std::int32_t* pw = t.pairs.data();
  int i = 0;
  for (; i + 2 <= n; i += 2, pw += 2 * pairs) {
    const std::ptrdiff_t at0 = 4 * static_cast<std::ptrdiff_t>(first[i] - base);
    const std::ptrdiff_t at1 = 4 * static_cast<std::ptrdiff_t>(first[i + 1] - base);
    __m512i sum = _mm512_setzero_si512();
    for (int j = 0; j < pairs; ++j) {
      const __m256i p0 = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in0 + at0 + 8 * j))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(in1 + at0 + 8 * j)), 1);
      const __m256i p1 = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in0 + at1 + 8 * j))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(in1 + at1 + 8 * j)), 1);
      const __m512i v =
          _mm512_maskz_inserti64x4(0xFF, _mm512_maskz_inserti64x4(0xFF, _mm512_setzero_si512(), p0, 0), p1, 1);
      const __m512i w = _mm512_maskz_inserti64x4(
          0xFF, _mm512_maskz_inserti64x4(0xFF, _mm512_setzero_si512(), _mm256_set1_epi32(pw[j]), 0),
          _mm256_set1_epi32(pw[pairs + j]), 1);
      sum = _mm512_add_epi32(sum, _mm512_maskz_madd_epi16(0xFFFF, _mm512_maskz_shuffle_epi8(~0ULL, v, order), w));
    }
    const __m512i shifted = _mm512_maskz_srai_epi32(0xFFFF, _mm512_add_epi32(sum, round), kFixedBits);
    const __m512i packed = _mm512_maskz_packs_epi32(0xFFFFFFFF, shifted, shifted);
    _mm512_mask_storeu_epi64(out0 + 4 * i, 0x3, _mm512_maskz_permutexvar_epi64(0x3, row0, packed));
    _mm512_mask_storeu_epi64(out1 + 4 * i, 0x3, _mm512_maskz_permutexvar_epi64(0x3, row1, packed));
  }
  return i;
}

BV_AVX512 int acrossFixedAvx512(const std::int16_t* in0, const std::int16_t* in1, const Taps& t, int base,
                                std::int16_t* out0, std::int16_t* out1, int n) {
  switch (t.pairCount) {
    case 3:
      return acrossFixedAvx512With<3>(in0, in1, t, base, out0, out1, n);
    case 4:
      return acrossFixedAvx512With<4>(in0, in1, t, base, out0, out1, n);
    default:
      return acrossFixedAvx512With<0>(in0, in1, t, base, out0, out1, n);
  }
}

// Sixteen components a step; returns where the plain loop takes over.
BV_AVX2 std::size_t downFixedAvx2(const std::int16_t* const* rows, const std::int16_t* w, int count, std::uint16_t* out,
                                  std::size_t components) {
  const __m256i round = _mm256_set1_epi32(kDownRound);
  std::size_t c = 0;
  for (; c + 16 <= components; c += 16) {
    __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
    for (int k = 0; k < count; k += 2) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + c));
      const __m256i b = k + 1 < count ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k + 1] + c))
                                      : _mm256_setzero_si256();
      const int w1 = k + 1 < count ? w[k + 1] : 0;
      const __m256i pair = _mm256_set1_epi32(static_cast<std::int32_t>(
          std::uint32_t{static_cast<std::uint16_t>(w[k])} | std::uint32_t{static_cast<std::uint16_t>(w1)} << 16));
      low = _mm256_add_epi32(low, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), pair));
      high = _mm256_add_epi32(high, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), pair));
    }
    low = _mm256_srai_epi32(_mm256_add_epi32(low, round), kDownShift);
    high = _mm256_srai_epi32(_mm256_add_epi32(high, round), kDownShift);
    // Within each half the low sums hold components 0-3, the high ones 4-7: packed
    // together they come back in order.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + c), _mm256_packus_epi32(low, high));
  }
  return c;
}

// downFixedAvx2() thirty-two components a step, in the same integer operations (the
// zero-masked forms keep GCC 12 from false warnings of values used uninitialized).
BV_AVX512 std::size_t downFixedAvx512(const std::int16_t* const* rows, const std::int16_t* w, int count,
                                      std::uint16_t* out, std::size_t components) {
  const __m512i round = _mm512_set1_epi32(kDownRound);
  std::size_t c = 0;
  for (; c + 32 <= components; c += 32) {
    __m512i low = _mm512_setzero_si512(), high = _mm512_setzero_si512();
    for (int k = 0; k < count; k += 2) {
      const __m512i a = _mm512_loadu_si512(rows[k] + c);
      const __m512i b = k + 1 < count ? _mm512_loadu_si512(rows[k + 1] + c) : _mm512_setzero_si512();
      const int w1 = k + 1 < count ? w[k + 1] : 0;
      const __m512i pair = _mm512_set1_epi32(static_cast<std::int32_t>(
          std::uint32_t{static_cast<std::uint16_t>(w[k])} | std::uint32_t{static_cast<std::uint16_t>(w1)} << 16));
      low = _mm512_add_epi32(low, _mm512_maskz_madd_epi16(0xFFFF, _mm512_maskz_unpacklo_epi16(0xFFFFFFFF, a, b), pair));
      high =
          _mm512_add_epi32(high, _mm512_maskz_madd_epi16(0xFFFF, _mm512_maskz_unpackhi_epi16(0xFFFFFFFF, a, b), pair));
    }
    low = _mm512_maskz_srai_epi32(0xFFFF, _mm512_add_epi32(low, round), kDownShift);
    high = _mm512_maskz_srai_epi32(0xFFFF, _mm512_add_epi32(high, round), kDownShift);
    // As in downFixedAvx2(), each quarter's low and high sums pack back in order.
    _mm512_storeu_si512(out + c, _mm512_maskz_packus_epi32(0xFFFFFFFF, low, high));
  }
  return c;
}
#endif

void acrossFixed(const std::int16_t* in0, const std::int16_t* in1, const Taps& t, int base, std::int16_t* out0,
                 std::int16_t* out1, int n) {
#ifdef BV_AVX2_PATH
  const int from = hasAvx512Words() ? acrossFixedAvx512(in0, in1, t, base, out0, out1, n) : 0;
  if (hasAvx2()) return acrossFixedAvx2(in0, in1, t, base, out0, out1, from, n);
#endif
  acrossFixedPlain(in0, in1, t, base, out0, out1, n);
}

void downFixed(const std::int16_t* const* rows, const std::int16_t* w, int count, std::uint16_t* out,
               std::size_t components) {
  std::size_t done = 0;
#ifdef BV_AVX2_PATH
  if (hasAvx512Words())
    done = downFixedAvx512(rows, w, count, out, components);
  else if (hasAvx2())
    done = downFixedAvx2(rows, w, count, out, components);
#endif
  downFixedPlain(rows, w, count, out, done, components);
}

// A linear value as fixed-point linear light.
// (Rounded by the processor's own conversion, without a call: inputs in floats go
// through here pixel by pixel.)
std::int16_t fixedLight(float v) {
  const float scaled = std::clamp((v - 0.5f) * float(1 << kLightBits), -32768.0f, 32767.0f);
  return static_cast<std::int16_t>(std::lrintf(scaled));
}

// 8-bit sRGB levels as fixed-point linear light.
const std::int16_t* linearFixedTable() {
  static const std::array<std::int16_t, 256> table = [] {
    std::array<std::int16_t, 256> t{};
    const float* decode = srgb8DecodeTable();
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = fixedLight(decode[i]);
    return t;
  }();
  return table.data();
}

std::atomic<std::uint64_t> gSerial{0};

class LanczosNode;

// What one thread keeps of an enlargement made row by row: the input rows it has
// filtered across, over the columns of the output span last asked for.
struct AcrossRing {
  std::uint64_t serial = 0;
  int x = 0, n = 0;
  int size = 0;
  std::size_t rowFloats = 0;
  std::unique_ptr<Float8[]> rows;
  std::size_t rowsCapacity = 0, madeCapacity = 0;
  std::vector<int> held;
  // The output columns [first, second) (from x) of each held row filtered so far.
  std::vector<std::pair<int, int>> cover;
  std::vector<float> lines;        // two input rows as fetched
  std::unique_ptr<Float8[]> made;  // one output row, aligned for the sums
  // In use by a row being made: an enlargement among its inputs, made on the same
  // thread meanwhile, takes another ring.
  bool busy = false;
  std::uint64_t lastUse = 0;
};

std::vector<std::unique_ptr<AcrossRing>>& acrossRings() {
  thread_local std::vector<std::unique_ptr<AcrossRing>> rings;
  return rings;
}

// The same for enlargements made in fixed point: rows of 16-bit components, and
// the lines and output rows the sums go through.
struct FixedRing {
  std::uint64_t serial = 0;
  int x = 0, n = 0;
  int size = 0;
  std::size_t rowComponents = 0;
  std::vector<std::int16_t> rows;
  std::vector<int> held;
  std::vector<std::int16_t> lines;  // two input rows, each with a spare pixel
  std::vector<std::uint8_t> bytes;  // an input span as 8-bit sRGB
  std::vector<float> floats;        // an input span as the input makes it
  std::vector<std::uint16_t> made;  // one output row as encoding-table indices
  bool busy = false;
  std::uint64_t lastUse = 0;
};

std::vector<std::unique_ptr<FixedRing>>& fixedRings() {
  thread_local std::vector<std::unique_ptr<FixedRing>> rings;
  return rings;
}

// This thread's ring for a node and span out of one of its pools: the one it used for
// them last, else the free one used longest ago, marked for them and to be started
// afresh (second). Two rings a thread serve a frame and a transition's other side;
// more only while enlargements are made inside one another.
template <class Ring>
std::pair<Ring*, bool> pooledRing(std::vector<std::unique_ptr<Ring>>& rings, std::uint64_t serial, int x, int n,
                                  int size) {
  thread_local std::uint64_t uses = 0;
  ++uses;
  Ring* free = nullptr;
  for (const auto& r : rings) {
    if (r->busy) continue;
    if (r->serial == serial && r->x == x && r->n == n && r->size == size) {
      r->lastUse = uses;
      return {r.get(), false};
    }
    if (free == nullptr || r->lastUse < free->lastUse) free = r.get();
  }
  if (free == nullptr || (rings.size() < 2 && free->serial != 0)) {
    rings.push_back(std::make_unique<Ring>());
    free = rings.back().get();
  }
  free->lastUse = uses;
  free->serial = serial, free->x = x, free->n = n, free->size = size;
  return {free, true};
}

// The rings a thread keeps between renders, dropped after long work (none is in use
// then: the pool runs this between pieces).
[[maybe_unused]] const bool kReleaseRegistered = [] {
  registerScratchRelease([] {
    acrossRings().clear();
    fixedRings().clear();
  });
  return true;
}();

class LanczosNode final : public Node {
 public:
  LanczosNode(NodePtr input, double sx, double sy, double ox, double oy)
      : Node(Affine{sx, 0, 0, sy, ox, oy}.apply(input->extent()), {input}),
        sx_(sx),
        sy_(sy),
        ox_(ox),
        oy_(oy),
        byRows_(sx >= 1 && sy >= 1),
        serial_(++gSerial) {}
  // An enlargement reads each input row for about one output row: it is made row
  // by row, from input rows filtered across as they are needed, so no whole input
  // nor output is held in floats. Shrinking, whole regions at once.
  Access access(int) const override { return byRows_ ? Access::rows : Access::raster; }
  bool makesRaster() const override { return !byRows_; }
  void row(const RowInputs& in, int y, int x, int n, float* out) const override {
    if (!byRows_) return Node::row(in, y, x, n, out);
    // Rows are held at the whole width the render needs, so spans of one row asked
    // for apart share them; each is filtered across only over the columns asked for
    // (a span beside a corner or under a bubble reads a sliver of a row).
    const IRect& need = in.region();
    const bool inside = x >= need.x && x + n <= need.maxX();
    const int wx = inside ? need.x : x, wn = inside ? need.width : n;
    const SpanTaps columns = acrossTaps(wx, wn);
    const Taps& tx = *columns;
    // The row's taps from those of every row the render needs, worked out once.
    const bool rowInside = y >= need.y && y < need.maxY();
    const SpanTaps rowsTaps = rowInside ? downTaps(need.y, need.height) : SpanTaps{};
    const Taps single = rowInside ? Taps{} : makeTaps(y, 1, sy_, oy_);
    const int rowAt = rowInside ? y - need.y : 0;
    const Taps& tAll = rowInside ? *rowsTaps : single;
    struct {
      int taps;
      const int* first;
      const float* weights;
    } ty{tAll.taps, tAll.first.data() + rowAt, tAll.weights.data() + static_cast<std::ptrdiff_t>(rowAt) * tAll.taps};
    AcrossRing& ring = ringFor(wx, wn, ty.taps);
    struct Busy {
      AcrossRing& r;
      ~Busy() { r.busy = false; }
    } busy{ring};
    ring.busy = true;
    const int inX0 = tx.first.front(), padded = tx.first.back() + tx.taps - inX0;
    if (ring.lines.size() < 8 * static_cast<std::size_t>(padded))
      ring.lines.resize(8 * static_cast<std::size_t>(padded));
    auto slotOf = [&](int r) { return static_cast<std::size_t>(((r % ring.size) + ring.size) % ring.size); };
    auto ringRow = [&](int r) { return reinterpret_cast<float*>(ring.rows.get()) + slotOf(r) * ring.rowFloats; };
    // The columns the sums below read: from a whole vector (two pixels) on.
    const int lo = (x - wx) & ~1, hi = x - wx + n;
    auto holds = [&](int r) {
      const std::size_t s = slotOf(r);
      return ring.held[s] == r && ring.cover[s].first <= lo && hi <= ring.cover[s].second;
    };
    // Columns [lo, hi) of row r held, with those it held already where they meet.
    auto mark = [&](int r) {
      const std::size_t s = slotOf(r);
      auto& [c0, c1] = ring.cover[s];
      if (ring.held[s] == r && lo <= c1 && c0 <= hi)
        c0 = std::min(c0, lo), c1 = std::max(c1, hi);
      else
        c0 = lo, c1 = hi;
      ring.held[s] = r;
    };
    // Input row r filtered across with a neighbour, two at a time as the sums go:
    // the row above, or below when the rows above are held already (renders that
    // go down the picture).
    auto fill = [&](int r) {
      const int other = holds(r + 1) ? r - 1 : r + 1;
      const int from = tx.first[static_cast<std::size_t>(lo)];
      const int count = tx.first[static_cast<std::size_t>(hi - 1)] + tx.taps - from;
      float* line0 = ring.lines.data();
      float* line1 = line0 + 4 * static_cast<std::size_t>(padded);
      const float* a = in.fetch(0, r, from, count, line0);
      const float* b = in.fetch(0, other, from, count, line1);
      across(a, b, tx, from, ringRow(r), ringRow(other), lo, hi);
      mark(r);
      mark(other);
    };
    const float* rows[64];
    float weights[64];
    int used = 0;
    const int first = ty.first[0];
    for (int k = 0; k < ty.taps && used < 64; ++k) {
      const int r = first + k;
      if (!holds(r)) fill(r);
      const float wk = ty.weights[k];
      if (wk == 0) continue;
      rows[used] = ringRow(r);
      weights[used++] = wk;
    }
    // The sums start on a whole vector (two pixels) of the ring's rows.
    const int from = lo, skip = x - wx - from;
    for (int k = 0; k < used; ++k) rows[k] += 4 * from;
    float* made = reinterpret_cast<float*>(ring.made.get());
    down(rows, weights, used, made, 4 * static_cast<std::size_t>(n + skip), false);
    std::memcpy(out, made + 4 * skip, sizeof(float) * 4 * static_cast<std::size_t>(n));
  }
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

  // An enlargement of an opaque picture is opaque: its rows go straight to 8 bits
  // past whatever masks and composites let them through unchanged.
  OpaqueRun opaqueRun(int y, int x0, int x1) const override {
    const IRect& b = bounds();
    const int a = std::max(x0, b.x), e = std::min(x1, b.maxX());
    if (!byRows_ || notOpaque_.load(std::memory_order_relaxed) > kMostNotOpaque || y < b.y || y >= b.maxY() || e <= a)
      return {x0, x0, nullptr};
    return {a, e, this};
  }
  bool makeRgba8(const RowInputs& in, int y, int x, int n, std::uint8_t* out) const override {
    if (notFixed_.load(std::memory_order_relaxed) <= kMostNotFixed && makeFixed(in, y, x, n, out)) return true;
    RowInputs::Scratch scratch(in);
    float* pixels = scratch.data();
    row(in, y, x, n, pixels);
    for (int i = 0; i < n; ++i)
      if (!(pixels[4 * i + 3] >= kOpaque)) {
        notOpaque_.fetch_add(1, std::memory_order_relaxed);
        return false;
      }
    toRgba8Row(pixels, out, n);
    return true;
  }

  void render(const RasterInputs& in, const IRect& region, Raster& out) const override {
    if (byRows_) return Node::render(in, region, out);
    const Raster& src = in.raster(0);
    const std::shared_ptr<const Taps> columns = sharedTaps(region.x, region.width, sx_, ox_);
    const std::shared_ptr<const Taps> downRows = sharedTaps(region.y, region.height, sy_, oy_);
    const Taps& tx = *columns;
    const Taps& ty = *downRows;
    const int inX0 = tx.first.front(), inX1 = tx.first.back() + tx.taps;
    const int padded = inX1 - inX0;
    const int W = region.width;
    const std::size_t floats = 4 * static_cast<std::size_t>(W);
    const std::size_t rowFloats = (floats + 7) / 8 * 8;  // ring rows whole vectors apart
    const IRect& b = src.bounds();
    // Output pixels [inL, inR) read only inside the input's rows, straight from them;
    // the others read past an end, from zero-padded copies of the spans they read.
    int inL = 0, inR = W;
    while (inL < W && tx.first[static_cast<std::size_t>(inL)] < b.x) ++inL;
    while (inR > inL && tx.first[static_cast<std::size_t>(inR - 1)] + tx.taps > b.maxX()) --inR;
    const int leftEnd = inL > 0 ? tx.first[static_cast<std::size_t>(inL - 1)] + tx.taps : inX0;
    const int rightBegin = inR < W ? tx.first[static_cast<std::size_t>(inR)] : inX1;
    // A result larger than the caches goes past them.
    const bool stream = floats * static_cast<std::size_t>(region.height) * sizeof(float) >= kStreamBytes;
    // Pieces of many rows: each piece filters across the input rows it needs once,
    // two at a time, and neighbouring pieces share the rows at their seam.
    in.pool().parallelFor(region.height, 32, [&](int begin, int end) {
      // Ring of rows filtered across, indexed by input row modulo its size: room for
      // an output row's taps and the second row of a pair.
      const int ringSize = ty.taps + 1;
      // (A new-expression honours the vectors' alignment; std::vector's allocator need not.)
      const std::unique_ptr<Float8[]> ring(new Float8[static_cast<std::size_t>(ringSize) * rowFloats / 8]);
      std::vector<int> held(static_cast<std::size_t>(ringSize), std::numeric_limits<int>::min());
      std::vector<float> lines(inL > 0 || inR < W ? 8 * static_cast<std::size_t>(padded) : 0);
      auto slotOf = [&](int y) { return ((y % ringSize) + ringSize) % ringSize; };
      auto ringRow = [&](int y) {
        return reinterpret_cast<float*>(ring.get()) + static_cast<std::size_t>(slotOf(y)) * rowFloats;
      };
      // Input row y over [x0, x1) into padded line l (from inX0), zeros outside the input.
      auto pad = [&](int y, int l, int x0, int x1) {
        float* line = lines.data() + 4 * static_cast<std::size_t>(padded) * l;
        std::fill(line + 4 * (x0 - inX0), line + 4 * (x1 - inX0), 0.0f);
        const int a = std::max(x0, b.x), e = std::min(x1, b.maxX());
        if (e > a) std::memcpy(line + 4 * (a - inX0), src.row(y) + 4 * (a - b.x), sizeof(float) * 4 * (e - a));
        return line;
      };
      // Makes row y filtered across, and y + 1 with it while it is due next.
      auto fill = [&](int y, bool pair) {
        const int y1 = pair ? y + 1 : y;
        const bool has0 = y >= b.y && y < b.maxY(), has1 = y1 >= b.y && y1 < b.maxY();
        float* out0 = ringRow(y);
        float* out1 = ringRow(y1);
        held[static_cast<std::size_t>(slotOf(y))] = y;
        held[static_cast<std::size_t>(slotOf(y1))] = y1;
        if (!has0 && !has1) {
          std::fill(out0, out0 + floats, 0.0f);
          std::fill(out1, out1 + floats, 0.0f);
          return;
        }
        // A missing row of the pair is filtered from the other and then cleared.
        const int r0 = has0 ? y : y1, r1 = has1 ? y1 : y;
        across(src.row(r0), src.row(r1), tx, b.x, out0, out1, inL, inR);
        if (inL > 0) across(pad(r0, 0, inX0, leftEnd), pad(r1, 1, inX0, leftEnd), tx, inX0, out0, out1, 0, inL);
        if (inR < W) across(pad(r0, 0, rightBegin, inX1), pad(r1, 1, rightBegin, inX1), tx, inX0, out0, out1, inR, W);
        if (!has0) std::fill(out0, out0 + floats, 0.0f);
        if (!has1) std::fill(out1, out1 + floats, 0.0f);
      };
      const int lastRow = ty.first[static_cast<std::size_t>(end - 1)] + ty.taps - 1;  // the last this piece reads
      std::vector<const float*> rows(static_cast<std::size_t>(ty.taps));
      std::vector<float> weights(static_cast<std::size_t>(ty.taps));
      for (int j = begin; j < end; ++j) {
        int used = 0;
        for (int k = 0; k < ty.taps; ++k) {
          const int y = ty.first[static_cast<std::size_t>(j)] + k;
          if (held[static_cast<std::size_t>(slotOf(y))] != y) fill(y, y + 1 <= lastRow);
          const float wk = ty.weights[static_cast<std::size_t>(j) * ty.taps + k];
          if (wk == 0) continue;
          rows[static_cast<std::size_t>(used)] = ringRow(y);
          weights[static_cast<std::size_t>(used++)] = wk;
        }
        float* made = out.row(region.y + j);
        down(rows.data(), weights.data(), used, made, floats, stream);
        // Of an opaque input the weights' sum leaves alpha a rounding off one: made
        // exactly one, what lies under the pixel is known hidden and not drawn. (A
        // result streamed past the caches is not read back for it.)
        if (!stream)
          for (int i = 0; i < W; ++i)
            if (std::abs(made[4 * i + 3] - 1.0f) < 1.0f - kOpaque) made[4 * i + 3] = 1.0f;
      }
    });
  }

 private:
  // makeRgba8 in fixed point: the input rows the sums read, as 16-bit linear light
  // (from 8 bits where the input makes them so, else from its floats), filtered
  // across and down in integers and encoded from the sums. False, with nothing
  // written, when an input pixel the row reads is not opaque.
  bool makeFixed(const RowInputs& in, int y, int x, int n, std::uint8_t* out) const {
    const IRect& need = in.region();
    const bool inside = x >= need.x && x + n <= need.maxX();
    const int wx = inside ? need.x : x, wn = inside ? need.width : n;
    const SpanTaps columns = acrossTaps(wx, wn);
    const Taps& tx = *columns;
    const bool rowInside = y >= need.y && y < need.maxY();
    const SpanTaps rowsTaps = rowInside ? downTaps(need.y, need.height) : SpanTaps{};
    const Taps single = rowInside ? Taps{} : makeTaps(y, 1, sy_, oy_);
    const int rowAt = rowInside ? y - need.y : 0;
    const Taps& ty = rowInside ? *rowsTaps : single;
    const int tapsDown = ty.taps, firstRow = ty.first[static_cast<std::size_t>(rowAt)];
    const std::int16_t* weightsDown = ty.fixed.data() + static_cast<std::ptrdiff_t>(rowAt) * tapsDown;
    FixedRing& ring = fixedRingFor(wx, wn, tapsDown);
    struct Busy {
      FixedRing& r;
      ~Busy() { r.busy = false; }
    } busy{ring};
    ring.busy = true;
    const int inX0 = tx.first.front(), padded = tx.first.back() + tx.taps - inX0;
    const std::size_t lineComponents = 4 * (static_cast<std::size_t>(padded) + 1);
    if (ring.lines.size() < 2 * lineComponents) ring.lines.assign(2 * lineComponents, 0);
    if (ring.bytes.size() < 4 * static_cast<std::size_t>(padded))
      ring.bytes.resize(4 * static_cast<std::size_t>(padded));
    if (ring.floats.size() < 4 * static_cast<std::size_t>(padded))
      ring.floats.resize(4 * static_cast<std::size_t>(padded));
    auto slotOf = [&](int r) { return ((r % ring.size) + ring.size) % ring.size; };
    auto ringRow = [&](int r) { return ring.rows.data() + static_cast<std::size_t>(slotOf(r)) * ring.rowComponents; };
    // Input row r over [inX0, inX0 + padded) into a line.
    auto line = [&](int r, std::int16_t* to) {
      const Node& input = *inputs()[0];
      const std::int16_t* table = linearFixedTable();
      const int end = inX0 + padded;
      auto fromFloats = [&](int a, int e) {
        if (e <= a) return true;
        const float* p = in.fetch(0, r, a, e - a, ring.floats.data());
        std::int16_t* d = to + 4 * (a - inX0);
        for (int i = 0; i < e - a; ++i) {
          if (!(p[4 * i + 3] >= kOpaque)) return false;
          for (int c = 0; c < 3; ++c) d[4 * i + c] = fixedLight(p[4 * i + c]);
          d[4 * i + 3] = 0;
        }
        return true;
      };
      auto fromBytes = [&](const Node* maker, int a, int e) {
        if (!in.fetchRgba8(0, maker, r, a, e - a, ring.bytes.data())) return false;
        // (The signed values as their bit patterns: the two types may alias.)
        wordsFromLevels(ring.bytes.data(), e - a, reinterpret_cast<const std::uint16_t*>(table),
                        reinterpret_cast<std::uint16_t*>(to + 4 * (a - inX0)));
        return true;
      };
      for (int at = inX0; at < end;) {
        const Node::OpaqueRun run = input.opaqueRun(r, at, end);
        if (run.isEmpty()) return fromFloats(at, end);
        const int begin = std::clamp(run.begin, at, end), stop = std::clamp(run.end, begin, end);
        if (!fromFloats(at, begin)) return false;
        if (stop > begin && !fromBytes(run.maker, begin, stop) && !fromFloats(begin, stop)) return false;
        at = std::max(stop, begin + 1);
        if (stop == begin && !fromFloats(begin, at)) return false;
      }
      return true;
    };
    // Input row r filtered across with a neighbour, as row() does.
    auto fill = [&](int r) {
      const int other = ring.held[static_cast<std::size_t>(slotOf(r + 1))] == r + 1 ? r - 1 : r + 1;
      std::int16_t* line0 = ring.lines.data();
      std::int16_t* line1 = line0 + lineComponents;
      if (!line(r, line0) || !line(other, line1)) return false;
      acrossFixed(line0, line1, tx, inX0, ringRow(r), ringRow(other), wn);
      ring.held[static_cast<std::size_t>(slotOf(r))] = r;
      ring.held[static_cast<std::size_t>(slotOf(other))] = other;
      return true;
    };
    const std::int16_t* rows[64];
    std::int16_t weights[64];
    int used = 0;
    for (int k = 0; k < tapsDown && used < 64; ++k) {
      const int r = firstRow + k;
      if (ring.held[static_cast<std::size_t>(slotOf(r))] != r && !fill(r)) {
        notFixed_.fetch_add(1, std::memory_order_relaxed);
        return false;
      }
      if (weightsDown[k] == 0) continue;
      rows[used] = ringRow(r) + 4 * static_cast<std::ptrdiff_t>(x - wx);
      weights[used++] = weightsDown[k];
    }
    const std::size_t components = 4 * static_cast<std::size_t>(n);
    if (ring.made.size() < components) ring.made.resize(components);
    downFixed(rows, weights, used, ring.made.data(), components);
    encodeOpaqueLinear16(ring.made.data(), n, out);
    return true;
  }

  FixedRing& fixedRingFor(int x, int n, int taps) const {
    const auto [ring, fresh] = pooledRing(fixedRings(), serial_, x, n, taps + 1);
    FixedRing& r = *ring;
    if (!fresh) return r;
    // Whole vectors of sixteen components, so the sums may read past a row's end.
    r.rowComponents = (4 * static_cast<std::size_t>(n) + 15) / 16 * 16 + 16;
    const std::size_t total = static_cast<std::size_t>(r.size) * r.rowComponents;
    if (r.rows.size() < total) r.rows.assign(total, 0);
    r.held.assign(static_cast<std::size_t>(r.size), std::numeric_limits<int>::min());
    return r;
  }

  // The taps of a span on one axis, worked out once for every thread. Each thread
  // finds those it asked for before without the node's lock (which every row of
  // every thread took before, and spent a tenth of a frame's time waiting on): the
  // node keeps every span's taps it handed out, so a thread's note of one stays
  // good while the node lives, and a node's serial is never another's.
  struct SpanTaps {
    const Taps* taps = nullptr;
    std::shared_ptr<const Taps> held;  // set only past the spans a node keeps
    const Taps& operator*() const { return *taps; }
  };
  SpanTaps spanTaps(int axis, int o0, int n) const {
    struct Seen {
      std::uint64_t serial = 0;
      int axis = 0, o0 = 0, n = 0;
      const Taps* taps = nullptr;
    };
    thread_local std::array<Seen, 8> seen;
    thread_local std::size_t next = 0;
    for (const Seen& s : seen)
      if (s.serial == serial_ && s.axis == axis && s.o0 == o0 && s.n == n) return {s.taps, nullptr};
    std::lock_guard lock(mutex_);
    for (const Kept& k : kept_)
      if (k.axis == axis && k.o0 == o0 && k.n == n) {
        seen[next] = {serial_, axis, o0, n, k.taps.get()};
        next = (next + 1) % seen.size();
        return {k.taps.get(), nullptr};
      }
    std::shared_ptr<const Taps> made = axis == 0 ? sharedTaps(o0, n, sx_, ox_) : sharedTaps(o0, n, sy_, oy_);
    // A node drawn over many different regions keeps only the first few spans' taps.
    if (kept_.size() >= kMostKept) return {made.get(), made};
    kept_.push_back({axis, o0, n, made});
    seen[next] = {serial_, axis, o0, n, made.get()};
    next = (next + 1) % seen.size();
    return {made.get(), nullptr};
  }
  // The taps across an output span.
  SpanTaps acrossTaps(int x, int n) const { return spanTaps(0, x, n); }
  // The taps down the rows a render needs.
  SpanTaps downTaps(int y, int n) const { return spanTaps(1, y, n); }

  // This thread's ring for this node and span, started afresh for another.
  AcrossRing& ringFor(int x, int n, int taps) const {
    const auto [ring, fresh] = pooledRing(acrossRings(), serial_, x, n, taps + 1);
    AcrossRing& r = *ring;
    if (!fresh) return r;
    r.rowFloats = (4 * static_cast<std::size_t>(n) + 7) / 8 * 8;
    // The blocks are kept from frame to frame, grown when a span needs more.
    const std::size_t vectors = static_cast<std::size_t>(r.size) * r.rowFloats / 8;
    if (vectors > r.rowsCapacity) r.rows.reset(new Float8[r.rowsCapacity = vectors]);
    if (r.rowFloats / 8 > r.madeCapacity) r.made.reset(new Float8[r.madeCapacity = r.rowFloats / 8]);
    r.held.assign(static_cast<std::size_t>(r.size), std::numeric_limits<int>::min());
    r.cover.assign(static_cast<std::size_t>(r.size), {0, 0});
    return r;
  }

  static constexpr std::size_t kStreamBytes = std::size_t{16} << 20;
  // The weights of a tap sum to one only to a float's precision.
  static constexpr float kOpaque = 1.0f - 1e-5f;
  double sx_, sy_, ox_, oy_;
  bool byRows_;
  // Rows found not opaque (an edge fading out, say); past a few the picture is
  // taken for one that is not opaque and drawn the usual way.
  static constexpr int kMostNotOpaque = 64;
  mutable std::atomic<int> notOpaque_{0};
  // Rows whose input was found not opaque in fixed point; past a few the floats
  // alone make the rows.
  static constexpr int kMostNotFixed = 64;
  mutable std::atomic<int> notFixed_{0};
  std::uint64_t serial_;
  struct Kept {
    int axis, o0, n;
    std::shared_ptr<const Taps> taps;
  };
  static constexpr std::size_t kMostKept = 16;
  mutable std::mutex mutex_;
  mutable std::vector<Kept> kept_;
};

// The mean of each k x k block of the input: a picture 1/k the size, read once.
class BoxReduceNode final : public Node {
 public:
  BoxReduceNode(NodePtr input, int k) : Node(Affine::scale(1.0 / k, 1.0 / k).apply(input->extent()), {input}), k_(k) {}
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
  // Shrunk this far, even the largest picture covers no pixel; the filter's reach
  // (and its tap count) would not fit an int.
  if (sx < kSmallestScale || sy < kSmallestScale) return {};
  if (sx == 1 && sy == 1) return input.translated(tx, ty);
  // A source that averages its own blocks (8-bit pixels) does so at a shrink by 2
  // already: the filter then reads a quarter of the pixels, with its reach a half,
  // and still shrinks enough to decide the result's sharpness. Every shrink past
  // those sampled bilinearly does so, if only by 2: just past them (a camera bubble
  // on a canvas without padding) the filter would otherwise decode each pixel of
  // the whole source to floats and sum three times the taps across.
  int own = static_cast<int>(std::floor(kOwnBlocksScale / std::max(sx, sy)));
  if (own < 2 && std::max(sx, sy) < kFilterBelowScale) own = 2;
  if (own >= 2 && input.extent().x == 0 && input.extent().y == 0)
    if (NodePtr reduced = input.node()->boxReduced(own))
      return Picture(std::make_shared<LanczosNode>(std::move(reduced), sx * own, sy * own, tx, ty));
  // Shrinking far, whole blocks are averaged first so the filter stays short; the
  // filter still decides the result's sharpness.
  const int k = static_cast<int>(std::floor(0.5 / std::max(sx, sy)));
  if (k >= 2 && input.extent().x == 0 && input.extent().y == 0)
    return Picture(
        std::make_shared<LanczosNode>(std::make_shared<BoxReduceNode>(input.node(), k), sx * k, sy * k, tx, ty));
  return Picture(std::make_shared<LanczosNode>(input.node(), sx, sy, tx, ty));
}

}  // namespace brevanto::picture
