#include "picture/Color.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "picture/Vector.h"

namespace brevanto::picture {

float srgbToLinear(float v) {
  if (v <= 0.04045f) return v / 12.92f;
  return std::pow((v + 0.055f) / 1.055f, 2.4f);
}

float linearToSrgb(float v) {
  if (v <= 0.0031308f) return v * 12.92f;
  return 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

namespace {

std::array<float, 256> makeDecodeTable() {
  std::array<float, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = srgbToLinear(static_cast<float>(i) / 255.0f);
  return t;
}

const std::array<float, 256> kDecode = makeDecodeTable();

// The encode table is indexed by the linear value in steps of 1/65535: the sRGB
// curve's steepest slope (12.92) keeps every step well inside one 8-bit level.
constexpr int kEncodeSteps = kSrgb8EncodeSteps;

std::array<std::uint8_t, kEncodeSteps> makeEncodeTable() {
  std::array<std::uint8_t, kEncodeSteps> t{};
  for (int i = 0; i < kEncodeSteps; ++i) {
    const float v = linearToSrgb(static_cast<float>(i) / (kEncodeSteps - 1));
    t[i] = static_cast<std::uint8_t>(std::clamp(std::lround(v * 255.0f), 0L, 255L));
  }
  return t;
}

const std::array<std::uint8_t, kEncodeSteps> kEncode = makeEncodeTable();

void encodeOpaquePixels(const std::uint16_t* in, int from, int n, std::uint8_t* out) {
  for (int i = from; i < n; ++i) {
    out[4 * i] = kEncode[in[4 * i]], out[4 * i + 1] = kEncode[in[4 * i + 1]], out[4 * i + 2] = kEncode[in[4 * i + 2]];
    out[4 * i + 3] = 255;
  }
}

#ifdef BV_AVX2_PATH
// The table's level of an index is the number of levels whose first index it has
// reached, so a binary search over those 255 thresholds finds it without reading
// the 64 KB table: the search's step for bit b compares with the thresholds of the
// levels (2j + 1) 2^b, 2^(7 - b) of them, each step's few held in registers and
// looked up by word permutes, thirty-two lanes at once.
struct LevelSearch {
  // Step b's thresholds from steps[b]; at most 128 of them (bit 0).
  alignas(64) std::array<std::array<std::uint16_t, 128>, 8> steps{};
};

const LevelSearch& levelSearch() {
  static const LevelSearch search = [] {
    std::array<std::uint16_t, 256> first{};  // the first index of each level
    for (int v = kEncodeSteps - 1; v >= 0; --v)
      first[kEncode[static_cast<std::size_t>(v)]] = static_cast<std::uint16_t>(v);
    LevelSearch s;
    for (int b = 0; b < 8; ++b)
      for (int j = 0; j < (128 >> b); ++j)
        s.steps[static_cast<std::size_t>(b)][static_cast<std::size_t>(j)] =
            first[static_cast<std::size_t>((2 * j + 1) << b)];
    return s;
  }();
  return search;
}

// Step b of the search: the levels found so far raised by 2^b where v reaches
// the threshold t.
BV_AVX512 inline __m512i searchStep(const __m512i& level, const __m512i& v, const __m512i& t, int b) {
  return _mm512_mask_add_epi16(level, _mm512_cmpge_epu16_mask(v, t), level,
                               _mm512_set1_epi16(static_cast<short>(1 << b)));
}

// The thresholds of a step held in one register: entry level >> (b + 1).
BV_AVX512 inline __m512i heldThresholds(const __m512i& level, const __m512i& table, unsigned b) {
  return _mm512_permutexvar_epi16(_mm512_srli_epi16(level, b + 1), table);
}

// The thresholds every search reads, held in registers over a run of pixels.
struct HeldSearch {
  __m512i t7, t6a, t6b, s5, s4, s3, s2, s1a, s1b, s0a, s0b, s0c, s0d;
};

BV_AVX512 inline HeldSearch heldSearch() {
  const LevelSearch& search = levelSearch();
  const auto* t = reinterpret_cast<const __m512i*>(search.steps.data());
  HeldSearch h;
  h.t7 = _mm512_set1_epi16(static_cast<short>(search.steps[7][0]));
  h.t6a = _mm512_set1_epi16(static_cast<short>(search.steps[6][0]));
  h.t6b = _mm512_set1_epi16(static_cast<short>(search.steps[6][1]));
  // Row b of the thresholds is four registers long.
  h.s5 = t[20], h.s4 = t[16], h.s3 = t[12], h.s2 = t[8], h.s1a = t[4], h.s1b = t[5];
  h.s0a = t[0], h.s0b = t[1], h.s0c = t[2], h.s0d = t[3];
  return h;
}

// The levels of 32 linear values.
BV_AVX512 inline __m512i levelsOf(const HeldSearch& h, const __m512i& v) {
  // The first two steps have one and two thresholds: chosen by the first's
  // comparison, with no look-up.
  const __mmask32 top = _mm512_cmpge_epu16_mask(v, h.t7);
  __m512i level = _mm512_maskz_mov_epi16(top, _mm512_set1_epi16(128));
  level = searchStep(level, v, _mm512_mask_blend_epi16(top, h.t6a, h.t6b), 6);
  level = searchStep(level, v, heldThresholds(level, h.s5, 5), 5);
  level = searchStep(level, v, heldThresholds(level, h.s4, 4), 4);
  level = searchStep(level, v, heldThresholds(level, h.s3, 3), 3);
  level = searchStep(level, v, heldThresholds(level, h.s2, 2), 2);
  level = searchStep(level, v, _mm512_permutex2var_epi16(h.s1a, _mm512_srli_epi16(level, 2), h.s1b), 1);
  const __m512i j0 = _mm512_srli_epi16(level, 1);
  const __m512i low = _mm512_permutex2var_epi16(h.s0a, j0, h.s0b), high = _mm512_permutex2var_epi16(h.s0c, j0, h.s0d);
  return searchStep(level, v, _mm512_mask_blend_epi16(_mm512_test_epi16_mask(j0, _mm512_set1_epi16(64)), low, high), 0);
}

// Eight pixels a step.
BV_AVX512 int encodeOpaqueAvx512(const std::uint16_t* in, int n, std::uint8_t* out) {
  const HeldSearch h = heldSearch();
  const __mmask32 alphaLanes = 0x88888888;
  const __m512i opaque = _mm512_set1_epi16(255);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m512i level = _mm512_mask_mov_epi16(levelsOf(h, _mm512_loadu_si512(in + 4 * i)), alphaLanes, opaque);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i), _mm512_maskz_cvtepi16_epi8(0xFFFFFFFF, level));
  }
  return i;
}

// Where the processor has the byte permutes of AVX-512 VBMI, 32 pixels a step with
// their colours alone searched: a quarter of the lanes the step above spends on
// alpha. The 96 colours of four registers are gathered into three, and their
// levels' low bytes spread back into pixels with alpha 255.
struct ColourLanes {
  // Register k of the colours from registers k and k + 1 of the pixels' words.
  alignas(64) std::array<std::array<std::uint16_t, 32>, 3> gather{};
  // Output register o (pixels 16o...16o + 15) from the bytes of level registers o
  // and o + 1; alpha bytes are set after.
  alignas(64) std::array<std::array<std::uint8_t, 64>, 2> spread{};
};

const ColourLanes& colourLanes() {
  static const ColourLanes lanes = [] {
    ColourLanes l;
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 32; ++j) {
        const int colour = 32 * k + j, pixel = colour / 3;
        l.gather[k][j] = static_cast<std::uint16_t>(4 * pixel + colour % 3 - 32 * k);
      }
    for (int o = 0; o < 2; ++o)
      for (int b = 0; b < 64; ++b) {
        const int pixel = 16 * o + b / 4, c = b % 4;
        l.spread[o][b] = c == 3 ? 0 : static_cast<std::uint8_t>(2 * (3 * pixel + c - 32 * o));
      }
    return l;
  }();
  return lanes;
}

BV_AVX512_VBMI int encodeOpaqueVbmi(const std::uint16_t* in, int n, std::uint8_t* out) {
  const HeldSearch h = heldSearch();
  const ColourLanes& lanes = colourLanes();
  const __m512i g0 = _mm512_load_si512(lanes.gather[0].data()), g1 = _mm512_load_si512(lanes.gather[1].data()),
                g2 = _mm512_load_si512(lanes.gather[2].data());
  const __m512i s0 = _mm512_load_si512(lanes.spread[0].data()), s1 = _mm512_load_si512(lanes.spread[1].data());
  const __mmask64 alphaBytes = 0x8888888888888888ULL;
  const __m512i opaque = _mm512_set1_epi8(-1);
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    const std::uint16_t* p = in + 4 * i;
    const __m512i a = _mm512_loadu_si512(p), b = _mm512_loadu_si512(p + 32), c = _mm512_loadu_si512(p + 64),
                  d = _mm512_loadu_si512(p + 96);
    const __m512i l0 = levelsOf(h, _mm512_permutex2var_epi16(a, g0, b));
    const __m512i l1 = levelsOf(h, _mm512_permutex2var_epi16(b, g1, c));
    const __m512i l2 = levelsOf(h, _mm512_permutex2var_epi16(c, g2, d));
    _mm512_storeu_si512(out + 4 * i, _mm512_mask_mov_epi8(_mm512_permutex2var_epi8(l0, s0, l1), alphaBytes, opaque));
    _mm512_storeu_si512(out + 4 * i + 64,
                        _mm512_mask_mov_epi8(_mm512_permutex2var_epi8(l1, s1, l2), alphaBytes, opaque));
  }
  return i;
}
#endif

#ifdef BV_AVX2_PATH
// Eight pixels a step: the table's 256 values are held in eight registers and
// looked up by word permutes (by a level's low six bits within a pair of
// registers, its top two choosing the pair).
BV_AVX512 int wordsFromLevelsAvx512(const std::uint8_t* src, int n, const std::uint16_t* table, std::uint16_t* out,
                                    std::uint32_t& all) {
  const auto* t = reinterpret_cast<const __m512i*>(table);
  const __m512i t0 = _mm512_loadu_si512(t), t1 = _mm512_loadu_si512(t + 1), t2 = _mm512_loadu_si512(t + 2),
                t3 = _mm512_loadu_si512(t + 3), t4 = _mm512_loadu_si512(t + 4), t5 = _mm512_loadu_si512(t + 5),
                t6 = _mm512_loadu_si512(t + 6), t7 = _mm512_loadu_si512(t + 7);
  const __m512i bit6 = _mm512_set1_epi16(64), bit7 = _mm512_set1_epi16(128);
  const __mmask32 fourthLanes = 0x88888888;
  __m256i words = _mm256_set1_epi32(-1);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * i));
    words = _mm256_and_si256(words, p);
    const __m512i level = _mm512_cvtepu8_epi16(p);
    const __mmask32 upper = _mm512_test_epi16_mask(level, bit6), top = _mm512_test_epi16_mask(level, bit7);
    const __m512i low = _mm512_mask_blend_epi16(upper, _mm512_permutex2var_epi16(t0, level, t1),
                                                _mm512_permutex2var_epi16(t2, level, t3));
    const __m512i high = _mm512_mask_blend_epi16(upper, _mm512_permutex2var_epi16(t4, level, t5),
                                                 _mm512_permutex2var_epi16(t6, level, t7));
    _mm512_storeu_si512(out + 4 * i, _mm512_maskz_mov_epi16(~fourthLanes, _mm512_mask_blend_epi16(top, low, high)));
  }
  alignas(32) std::uint32_t w[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(w), words);
  for (const std::uint32_t v : w) all &= v;
  return i;
}

// Sixteen pixels a step where the processor has the byte permutes of AVX-512
// VBMI: the table's low and high bytes looked up apart, 64 levels at once (two
// 128-entry halves each, the level's top bit choosing), and interleaved into
// words.
BV_AVX512_VBMI int wordsFromLevelsVbmi(const std::uint8_t* src, int n, const std::uint16_t* table, std::uint16_t* out,
                                       std::uint32_t& all) {
  // The table split into its low and high bytes, 128 entries to a pair of
  // registers; kept for the two tables last split on this thread (the light of
  // 8-bit pixels and its fixed-point form).
  struct Split {
    const std::uint16_t* table = nullptr;
    alignas(64) std::uint8_t low[256], high[256];
  };
  thread_local std::array<Split, 2> splits;
  thread_local std::size_t older = 0;
  Split* split = splits[0].table == table ? &splits[0] : splits[1].table == table ? &splits[1] : nullptr;
  if (split == nullptr) {
    split = &splits[older];
    older = 1 - older;
    for (int i = 0; i < 256; ++i)
      split->low[i] = static_cast<std::uint8_t>(table[i] & 0xFF),
      split->high[i] = static_cast<std::uint8_t>(table[i] >> 8);
    split->table = table;
  }
  const std::uint8_t* lowBytes = split->low;
  const std::uint8_t* highBytes = split->high;
  const __m512i l0 = _mm512_load_si512(lowBytes), l1 = _mm512_load_si512(lowBytes + 64),
                l2 = _mm512_load_si512(lowBytes + 128), l3 = _mm512_load_si512(lowBytes + 192);
  const __m512i h0 = _mm512_load_si512(highBytes), h1 = _mm512_load_si512(highBytes + 64),
                h2 = _mm512_load_si512(highBytes + 128), h3 = _mm512_load_si512(highBytes + 192);
  // The fourth byte of every pixel, whose word is left 0.
  const __mmask64 colour = 0x7777777777777777;
  // Words of pixels 0-3 | 8-11 come from the low unpack's lanes, 4-7 | 12-15 from the high's.
  const __m512i firstHalf = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11);
  const __m512i secondHalf = _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15);
  __m512i words = _mm512_set1_epi32(-1);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m512i p = _mm512_loadu_si512(src + 4 * i);
    words = _mm512_and_si512(words, p);
    const __mmask64 upper = _mm512_movepi8_mask(p);
    const __m512i lo = _mm512_maskz_mov_epi8(colour, _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(l0, p, l1),
                                                                            _mm512_permutex2var_epi8(l2, p, l3)));
    const __m512i hi = _mm512_maskz_mov_epi8(colour, _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(h0, p, h1),
                                                                            _mm512_permutex2var_epi8(h2, p, h3)));
    const __m512i a = _mm512_unpacklo_epi8(lo, hi), b = _mm512_unpackhi_epi8(lo, hi);
    _mm512_storeu_si512(out + 4 * i, _mm512_permutex2var_epi64(a, firstHalf, b));
    _mm512_storeu_si512(out + 4 * i + 32, _mm512_permutex2var_epi64(a, secondHalf, b));
  }
  alignas(64) std::uint32_t w[16];
  _mm512_store_si512(w, words);
  for (const std::uint32_t v : w) all &= v;
  return i;
}
#endif

}  // namespace

std::uint32_t wordsFromLevels(const std::uint8_t* src, int n, const std::uint16_t* table, std::uint16_t* out) {
  std::uint32_t all = 0xFFFFFFFF;
  int i = 0;
#ifdef BV_AVX2_PATH
  if (hasAvx512Vbmi()) i = wordsFromLevelsVbmi(src, n, table, out, all);
  if (hasAvx512Words()) i += wordsFromLevelsAvx512(src + 4 * i, n - i, table, out + 4 * i, all);
#endif
  for (; i < n; ++i) {
    const std::uint8_t* p = src + 4 * i;
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    all &= w;
    out[4 * i] = table[p[0]], out[4 * i + 1] = table[p[1]], out[4 * i + 2] = table[p[2]], out[4 * i + 3] = 0;
  }
  return all;
}

void encodeOpaqueLinear16(const std::uint16_t* linear, int n, std::uint8_t* out) {
  int done = 0;
#ifdef BV_AVX2_PATH
  if (hasAvx512Vbmi()) done = encodeOpaqueVbmi(linear, n, out);
  if (hasAvx512Words()) done += encodeOpaqueAvx512(linear + 4 * done, n - done, out + 4 * done);
#endif
  encodeOpaquePixels(linear, done, n, out);
}

const float* srgb8DecodeTable() { return kDecode.data(); }

const std::uint8_t* srgb8EncodeTable() { return kEncode.data(); }

const std::uint16_t* srgb8Linear16Table() {
  static const std::array<std::uint16_t, 256> table = [] {
    std::array<std::uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i)
      t[static_cast<std::size_t>(i)] =
          static_cast<std::uint16_t>(std::lround(double(kDecode[i]) * (kSrgb8EncodeSteps - 1)));
    return t;
  }();
  return table.data();
}

Color Color::srgb(double red, double green, double blue, double alpha) {
  return linear(srgbToLinear(static_cast<float>(red)), srgbToLinear(static_cast<float>(green)),
                srgbToLinear(static_cast<float>(blue)), alpha);
}

Color Color::linear(double red, double green, double blue, double alpha) {
  const auto a = static_cast<float>(std::clamp(alpha, 0.0, 1.0));
  return {static_cast<float>(red) * a, static_cast<float>(green) * a, static_cast<float>(blue) * a, a};
}

}  // namespace brevanto::picture
