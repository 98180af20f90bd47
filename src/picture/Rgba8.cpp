#include "picture/Rgba8.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "picture/Color.h"
#include "picture/Node.h"
#include "picture/ThreadPool.h"
#include "picture/Vector.h"

#include <sys/mman.h>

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

// Pixels [from, n) of a row, one at a time.
void decodePixels(const std::uint8_t* src, int from, int n, float* out) {
  const float* table = srgb8DecodeTable();
  for (int i = from; i < n; ++i) decode(src + 4 * i, table, out + 4 * i);
}

// Pixels [from, n) of a row turned over: out[i] is the pixel n - 1 - i.
void decodePixelsReversed(const std::uint8_t* src, int from, int n, float* out) {
  const float* table = srgb8DecodeTable();
  for (int i = from; i < n; ++i) decode(src + 4 * (n - 1 - i), table, out + 4 * i);
}

#ifdef BV_AVX2_PATH
// Two pixels: the same values as decode(). The table is read by eight plain loads,
// which cost less than one vector gather on the processors this runs on.
BV_AVX2 inline __m256 decodeTwoAvx2(const std::uint8_t* src, const float* table) {
  const __m256 one = _mm256_set1_ps(1.0f), step = _mm256_set1_ps(1.0f / 255.0f);
  // The opacity lanes: 3 and 7.
  const __m256 alphaLanes = _mm256_castsi256_ps(_mm256_setr_epi32(0, 0, 0, -1, 0, 0, 0, -1));
  const __m256i levels = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src)));
  const __m256 linear = _mm256_setr_ps(table[src[0]], table[src[1]], table[src[2]], table[src[3]], table[src[4]],
                                       table[src[5]], table[src[6]], table[src[7]]);
  // Each pixel's opacity level in all four of its lanes.
  const __m256i alpha = _mm256_shuffle_epi32(levels, 0xFF);
  const __m256 a = _mm256_blendv_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(alpha), step), one,
                                    _mm256_castsi256_ps(_mm256_cmpeq_epi32(alpha, _mm256_set1_epi32(255))));
  return _mm256_blendv_ps(_mm256_mul_ps(linear, a), a, alphaLanes);
}

BV_AVX2 int decodePixelsAvx2(const std::uint8_t* src, int n, float* out) {
  const float* table = srgb8DecodeTable();
  int i = 0;
  for (; i + 2 <= n; i += 2) _mm256_storeu_ps(out + 4 * i, decodeTwoAvx2(src + 4 * i, table));
  return i;
}

BV_AVX2 int decodePixelsReversedAvx2(const std::uint8_t* src, int n, float* out) {
  const float* table = srgb8DecodeTable();
  int i = 0;
  for (; i + 2 <= n; i += 2) {
    // Pixels n - 2 - i and n - 1 - i, the two halves swapped.
    const __m256 two = decodeTwoAvx2(src + 4 * (n - 2 - i), table);
    _mm256_storeu_ps(out + 4 * i, _mm256_permute2f128_ps(two, two, 1));
  }
  return i;
}
#endif

#ifdef BV_AVX2_PATH
// The decoding table's floats as their low and high 16 bits, for word permutes.
struct SplitDecodeTable {
  alignas(64) std::array<std::uint16_t, 256> low{}, high{};
};
const SplitDecodeTable& splitDecodeTable() {
  static const SplitDecodeTable table = [] {
    SplitDecodeTable t;
    const float* decode = srgb8DecodeTable();
    for (std::size_t i = 0; i < 256; ++i) {
      std::uint32_t bits;
      std::memcpy(&bits, decode + i, 4);
      t.low[i] = static_cast<std::uint16_t>(bits & 0xFFFF), t.high[i] = static_cast<std::uint16_t>(bits >> 16);
    }
    return t;
  }();
  return table;
}

// 32 levels through a table of 256 words held in eight registers: by a level's low
// six bits within a pair of registers, its top two choosing the pair.
BV_AVX512 inline __m512i lookUpWords(const __m512i& level, const __m512i* t) {
  const __mmask32 upper = _mm512_test_epi16_mask(level, _mm512_set1_epi16(64));
  const __mmask32 top = _mm512_test_epi16_mask(level, _mm512_set1_epi16(128));
  const __m512i low = _mm512_mask_blend_epi16(upper, _mm512_permutex2var_epi16(t[0], level, t[1]),
                                              _mm512_permutex2var_epi16(t[2], level, t[3]));
  const __m512i high = _mm512_mask_blend_epi16(upper, _mm512_permutex2var_epi16(t[4], level, t[5]),
                                               _mm512_permutex2var_epi16(t[6], level, t[7]));
  return _mm512_mask_blend_epi16(top, low, high);
}

// Four pixels' premultiplied colours from their linear values and their levels, as
// decode() makes them.
BV_AVX512 inline __m512 premultiplied(const __m512& linear, const __m128i& bytes) {
  // (The zero-masked forms: GCC 12 warns of the others' undefined start.)
  const __m512i alpha = _mm512_maskz_shuffle_epi32(0xFFFF, _mm512_maskz_cvtepu8_epi32(0xFFFF, bytes), _MM_PERM_DDDD);
  const __mmask16 opaque = _mm512_cmpeq_epi32_mask(alpha, _mm512_set1_epi32(255));
  const __m512 a = _mm512_mask_blend_ps(
      opaque, _mm512_mul_ps(_mm512_maskz_cvtepi32_ps(0xFFFF, alpha), _mm512_set1_ps(1.0f / 255.0f)),
      _mm512_set1_ps(1.0f));
  return _mm512_mask_blend_ps(0x8888, _mm512_mul_ps(linear, a), a);
}

// Eight pixels a step, the same values as decode(); `reversed`, turned over.
BV_AVX512 int decodePixelsAvx512(const std::uint8_t* src, int n, float* out, bool reversed) {
  const SplitDecodeTable& table = splitDecodeTable();
  __m512i low[8], high[8];
  for (int k = 0; k < 8; ++k) {
    low[k] = _mm512_load_si512(table.low.data() + 32 * k);
    high[k] = _mm512_load_si512(table.high.data() + 32 * k);
  }
  // The words' order for the unpacks, which work within quarters: quarter k takes
  // components 4k...4k + 3 and 16 + 4k...16 + 4k + 3.
  alignas(64) std::uint16_t order[32];
  for (int k = 0; k < 4; ++k)
    for (int j = 0; j < 4; ++j) {
      order[8 * k + j] = static_cast<std::uint16_t>(4 * k + j);
      order[8 * k + 4 + j] = static_cast<std::uint16_t>(16 + 4 * k + j);
    }
  const __m512i shuffle = _mm512_load_si512(order);
  const __m256i turned = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * (reversed ? n - 8 - i : i)));
    if (reversed) p = _mm256_permutevar8x32_epi32(p, turned);
    const __m512i level = _mm512_permutexvar_epi16(shuffle, _mm512_cvtepu8_epi16(p));
    const __m512i lo = lookUpWords(level, low), hi = lookUpWords(level, high);
    const __m512 first = _mm512_castsi512_ps(_mm512_unpacklo_epi16(lo, hi));
    const __m512 second = _mm512_castsi512_ps(_mm512_unpackhi_epi16(lo, hi));
    _mm512_storeu_ps(out + 4 * i, premultiplied(first, _mm256_castsi256_si128(p)));
    _mm512_storeu_ps(out + 4 * i + 16, premultiplied(second, _mm256_extracti128_si256(p, 1)));
  }
  return i;
}
#endif

// One row of 8-bit pixels as premultiplied linear colours; `reversed`, turned over.
void decodeRow(const std::uint8_t* src, int n, float* out, bool reversed = false) {
  int done = 0;
#ifdef BV_AVX2_PATH
  if (hasAvx512Words())
    done = decodePixelsAvx512(src, n, out, reversed);
  else if (hasAvx2())
    done = reversed ? decodePixelsReversedAvx2(src, n, out) : decodePixelsAvx2(src, n, out);
#endif
  if (reversed)
    decodePixelsReversed(src, done, n, out);
  else
    decodePixels(src, done, n, out);
}

// Rows of images decoded to premultiplied linear floats, a few per thread: the
// output rows a thread makes in turn read the same source rows. Only the columns
// asked for are decoded, in blocks (a scaled screen drawn in 8 bits needs floats
// at its two edges alone, and the columns between them stay undecoded). Images
// are told apart by a serial, never by their address, which a new frame may reuse.
struct DecodedRow {
  std::uint64_t image = 0;
  int row = -1;
  int block = 0;              // columns a block
  std::uint64_t decoded = 0;  // the blocks decoded, one bit each
  std::vector<float> pixels;
};

// Columns [c0, c1] of row `row`, in a row indexed from column 0. `keep` is a row
// still in use by the caller, which must not be replaced.
struct DecodedRows {
  std::array<DecodedRow, 4> rows;
  std::size_t next = 0;
};
DecodedRows& decodedRows() {
  thread_local DecodedRows rows;
  return rows;
}

const float* decodedRow(std::uint64_t serial, const Rgba8Image& image, int row, int c0, int c1,
                        const float* keep = nullptr) {
  auto& [rows, next] = decodedRows();
  c0 = std::clamp(c0, 0, image.width - 1), c1 = std::clamp(c1, c0, image.width - 1);
  const std::uint8_t* src = image.pixels + (image.height - 1 - row) * image.bytesPerRow;
  DecodedRow* found = nullptr;
  for (auto& r : rows)
    if (r.image == serial && r.row == row) found = &r;
  if (found == nullptr) {
    if (keep != nullptr && rows[next].pixels.data() == keep) next = (next + 1) % rows.size();
    found = &rows[next];
    next = (next + 1) % rows.size();
    found->image = serial;
    found->row = row;
    found->block = std::max(16, (image.width + 63) / 64);
    found->decoded = 0;
    found->pixels.resize(4 * static_cast<std::size_t>(image.width));
  }
  DecodedRow& r = *found;
  // The missing blocks of the span, each run of them decoded in one go.
  const int b0 = c0 / r.block, b1 = c1 / r.block;
  for (int b = b0; b <= b1;) {
    if (r.decoded >> b & 1) {
      ++b;
      continue;
    }
    int e = b;
    while (e + 1 <= b1 && !(r.decoded >> (e + 1) & 1)) ++e;
    const int from = b * r.block, to = std::min(image.width, (e + 1) * r.block);
    decodeRow(src + 4 * from, to - from, r.pixels.data() + 4 * from);
    for (int k = b; k <= e; ++k) r.decoded |= std::uint64_t{1} << k;
    b = e + 1;
  }
  return r.pixels.data();
}

std::atomic<std::uint64_t> gSerial{0};

#ifdef BV_AVX2_PATH
// The AND of the pixels' words, eight at a time, into `all`; returns how many.
BV_AVX2 int andWordsAvx2(const std::uint8_t* p, int n, std::uint32_t& all) {
  __m256i a = _mm256_set1_epi32(-1);
  int i = 0;
  for (; i + 8 <= n; i += 8) a = _mm256_and_si256(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4 * i)));
  alignas(32) std::uint32_t w[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(w), a);
  for (const std::uint32_t v : w) all &= v;
  return i;
}

#endif

// Whether every pixel of n straight 8-bit ones is opaque.
bool allOpaque(const std::uint8_t* p, int n) {
  int i = 0;
  std::uint32_t all = 0xFFFFFFFF;
#ifdef BV_AVX2_PATH
  if (hasAvx2()) i = andWordsAvx2(p, n, all);
#endif
  for (; i < n; ++i) {
    std::uint32_t w;
    std::memcpy(&w, p + 4 * i, 4);
    all &= w;
  }
  return (all >> 24) == 0xFF;
}

// Rows of images in 16-bit linear light (four components a pixel, the fourth
// unused), a few per thread, as decodedRow() keeps float rows. Only the columns
// asked for are converted, in blocks (a zoomed picture reads a part of each row,
// and a scaled one only the columns where its neighbours differ), and a row asked
// for again converts only the blocks it lacks. Null for a row with a pixel among
// those converted that is not opaque.
struct Linear16Row {
  std::uint64_t image = 0;
  int row = -1;
  int block = 0;                             // columns a block
  std::array<std::uint64_t, 4> converted{};  // the blocks converted, one bit each
  bool opaque = false;
  bool has(int b) const { return converted[static_cast<std::size_t>(b / 64)] >> (b % 64) & 1; }
  std::vector<std::uint16_t> pixels;
};

struct Linear16Rows {
  std::array<Linear16Row, 4> rows;
  std::size_t next = 0;
};
Linear16Rows& linear16Rows() {
  thread_local Linear16Rows rows;
  return rows;
}

// Columns [c0, c1) of the row, indexed from column 0.
const std::uint16_t* linear16Row(std::uint64_t serial, const Rgba8Image& image, int row, int c0, int c1,
                                 const std::uint16_t* keep = nullptr) {
  c0 = std::max(c0, 0), c1 = std::min(c1, image.width);
  const std::uint8_t* src = image.pixels + (image.height - 1 - row) * image.bytesPerRow;
  auto& [rows, next] = linear16Rows();
  Linear16Row* found = nullptr;
  for (auto& r : rows)
    if (r.image == serial && r.row == row) found = &r;
  if (found == nullptr) {
    if (keep != nullptr && rows[next].pixels.data() == keep) next = (next + 1) % rows.size();
    found = &rows[next];
    next = (next + 1) % rows.size();
    found->image = serial;
    found->row = row;
    found->block = std::max(8, (image.width + 255) / 256);
    found->converted = {};
    found->opaque = true;
    found->pixels.resize(4 * static_cast<std::size_t>(image.width));
  }
  Linear16Row& r = *found;
  if (c1 <= c0) return r.opaque ? r.pixels.data() : nullptr;
  // The missing blocks of the span, each run of them converted and checked in one
  // pass: rows are nearly always opaque.
  const int b0 = c0 / r.block, b1 = (c1 - 1) / r.block;
  for (int b = b0; b <= b1;) {
    if (r.has(b)) {
      ++b;
      continue;
    }
    int e = b;
    while (e + 1 <= b1 && !r.has(e + 1)) ++e;
    const int from = b * r.block, to = std::min(image.width, (e + 1) * r.block);
    r.opaque =
        (wordsFromLevels(src + 4 * from, to - from, srgb8Linear16Table(), r.pixels.data() + 4 * from) >> 24 == 0xFF) &&
        r.opaque;
    for (int k = b; k <= e; ++k) r.converted[static_cast<std::size_t>(k / 64)] |= std::uint64_t{1} << (k % 64);
    b = e + 1;
  }
  return r.opaque ? r.pixels.data() : nullptr;
}

// Bit i of `bits` set where pixels i and i + 1 of both rows are all one colour: a
// sample between them mixes nothing. Reads count + 1 pixels of each row.
void markFlatPlain(const std::uint8_t* s0, const std::uint8_t* s1, int from, int count, std::uint64_t* bits) {
  for (int i = from; i < count; ++i) {
    std::uint32_t a, b, d, e;
    std::memcpy(&a, s0 + 4 * i, 4), std::memcpy(&b, s0 + 4 * i + 4, 4);
    std::memcpy(&d, s1 + 4 * i, 4), std::memcpy(&e, s1 + 4 * i + 4, 4);
    if (((a ^ b) | (a ^ d) | (a ^ e)) == 0) bits[i / 64] |= std::uint64_t{1} << (i % 64);
  }
}

#ifdef BV_AVX2_PATH
BV_AVX512 int markFlatAvx512(const std::uint8_t* s0, const std::uint8_t* s1, int count, std::uint64_t* bits) {
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m512i a = _mm512_loadu_si512(s0 + 4 * i), b = _mm512_loadu_si512(s0 + 4 * i + 4);
    const __m512i d = _mm512_loadu_si512(s1 + 4 * i), e = _mm512_loadu_si512(s1 + 4 * i + 4);
    const __mmask16 m =
        _mm512_mask_cmpeq_epi32_mask(_mm512_mask_cmpeq_epi32_mask(_mm512_cmpeq_epi32_mask(a, b), a, d), a, e);
    bits[i / 64] |= std::uint64_t{m} << (i % 64);
  }
  return i;
}

BV_AVX2 int markFlatAvx2(const std::uint8_t* s0, const std::uint8_t* s1, int count, std::uint64_t* bits) {
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s0 + 4 * i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s0 + 4 * i + 4));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s1 + 4 * i));
    const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s1 + 4 * i + 4));
    const __m256i same = _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi32(a, b), _mm256_cmpeq_epi32(a, d)),
                                          _mm256_cmpeq_epi32(a, e));
    const auto m = static_cast<std::uint64_t>(_mm256_movemask_ps(_mm256_castsi256_ps(same)));
    bits[i / 64] |= m << (i % 64);
  }
  return i;
}
#endif

void markFlat(const std::uint8_t* s0, const std::uint8_t* s1, int count, std::uint64_t* bits) {
  std::memset(bits, 0, sizeof(std::uint64_t) * static_cast<std::size_t>((count + 63) / 64));
  int done = 0;
#ifdef BV_AVX2_PATH
  if (hasAvx512Words())
    done = markFlatAvx512(s0, s1, count, bits);
  else if (hasAvx2())
    done = markFlatAvx2(s0, s1, count, bits);
#endif
  markFlatPlain(s0, s1, done, count, bits);
}

// The first bit at or after `from` (below `count`) that is `set`; count when none is.
int nextBit(const std::uint64_t* bits, int from, int count, bool set) {
  for (int i = from; i < count;) {
    const std::uint64_t word = set ? bits[i / 64] : ~bits[i / 64];
    const std::uint64_t rest = word >> (i % 64);
    if (rest != 0) return std::min(count, i + std::countr_zero(rest));
    i = (i / 64 + 1) * 64;
  }
  return count;
}

std::vector<std::uint64_t>& flatColumns() {
  thread_local std::vector<std::uint64_t> bits;
  return bits;
}

// What an opaque 8-bit level comes back as from 16-bit linear light: the level
// itself for every level, unless the tables ever part.
struct LevelsBack {
  std::array<std::uint8_t, 256> level{};
  bool same = true;
};
const LevelsBack& levelsBack() {
  static const LevelsBack back = [] {
    LevelsBack b;
    const std::uint16_t* linear = srgb8Linear16Table();
    const std::uint8_t* encode = srgb8EncodeTable();
    for (int i = 0; i < 256; ++i) {
      b.level[static_cast<std::size_t>(i)] = encode[linear[i]];
      b.same = b.same && b.level[static_cast<std::size_t>(i)] == i;
    }
    return b;
  }();
  return back;
}

#ifdef BV_AVX2_PATH
// mixRows() in 16-bit lanes, sixteen components a vector: each product's high
// and low halves, the low halves' carries (with the rounding's) added to the high
// ones, which makes the same value as the 32-bit sum shifted down. (A carry shows
// as a sum below its first term; a lane that has none adds 1 - 1.)
BV_AVX2 inline __m256i mixWordsAvx2(const __m256i& a, const __m256i& b, const __m256i& w0, const __m256i& w1) {
  const __m256i half = _mm256_set1_epi16(static_cast<short>(0x8000)), one = _mm256_set1_epi16(1);
  const __m256i loA = _mm256_mullo_epi16(a, w0), loB = _mm256_mullo_epi16(b, w1);
  __m256i r = _mm256_add_epi16(_mm256_mulhi_epu16(a, w0), _mm256_mulhi_epu16(b, w1));
  const __m256i s1 = _mm256_add_epi16(loA, loB), s2 = _mm256_add_epi16(s1, half);
  const __m256i none1 = _mm256_cmpeq_epi16(_mm256_max_epu16(s1, loA), s1);
  const __m256i none2 = _mm256_cmpeq_epi16(_mm256_max_epu16(s2, s1), s2);
  return _mm256_add_epi16(r, _mm256_add_epi16(_mm256_add_epi16(one, none1), _mm256_add_epi16(one, none2)));
}

BV_AVX2 int mixRowsAvx2(const std::uint16_t* a, const std::uint16_t* b, std::uint32_t wy, int count, std::uint16_t* m) {
  // wy lies in [1, 65535] here, so both weights fit in 16 bits.
  const __m256i w0 = _mm256_set1_epi16(static_cast<short>(65536 - wy)), w1 = _mm256_set1_epi16(static_cast<short>(wy));
  int k = 0;
  for (; k + 16 <= count; k += 16) {
    const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + k));
    const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + k));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(m + k), mixWordsAvx2(va, vb, w0, w1));
  }
  return k;
}

// The left and right source pixels of the output pixel at fixed-point position p,
// weighed.
BV_AVX2 inline __m256i weighedPairAvx2(const std::uint16_t* m, std::int64_t p, int c0) {
  const int x0 = static_cast<int>(p >> 32) - c0;
  const int wx = static_cast<int>((p >> 16) & 0xFFFF);
  const __m256i q = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + 4 * x0)));
  const __m256i w = _mm256_setr_epi32(65536 - wx, 65536 - wx, 65536 - wx, 65536 - wx, wx, wx, wx, wx);
  return _mm256_mullo_epi32(q, w);
}

// mixColumns() two pixels at a time, in the same integer operations.
BV_AVX2 int mixColumnsAvx2(const std::uint16_t* m, std::int64_t at, std::int64_t step, int c0, int n,
                           std::uint16_t* out) {
  const __m256i half = _mm256_set1_epi32(32768);
  int i = 0;
  for (; i + 2 <= n; i += 2, at += 2 * step) {
    const __m256i a = weighedPairAvx2(m, at, c0), b = weighedPairAvx2(m, at + step, c0);
    const __m256i left = _mm256_permute2x128_si256(a, b, 0x20), right = _mm256_permute2x128_si256(a, b, 0x31);
    const __m256i v = _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(left, right), half), 16);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i),
                     _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
  }
  return i;
}

// mixRowsAvx512 and mixColumnsAvx512: the same integer operations again (the
// zero-masked forms of the operations keep GCC 12 from false warnings of values
// used uninitialized).
// mixRows() in 16-bit lanes, thirty-two components a vector: each product's high
// and low halves, the low halves' carries (with the rounding's) added to the high
// ones, which makes the same value as the 32-bit sum shifted down.
BV_AVX512 inline __m512i mixWordsAvx512(const __m512i& a, const __m512i& b, const __m512i& w0, const __m512i& w1) {
  const __m512i half = _mm512_set1_epi16(static_cast<short>(0x8000)), one = _mm512_set1_epi16(1);
  const __m512i loA = _mm512_mullo_epi16(a, w0), loB = _mm512_mullo_epi16(b, w1);
  __m512i r = _mm512_add_epi16(_mm512_mulhi_epu16(a, w0), _mm512_mulhi_epu16(b, w1));
  const __m512i s1 = _mm512_add_epi16(loA, loB), s2 = _mm512_add_epi16(s1, half);
  r = _mm512_mask_add_epi16(r, _mm512_cmplt_epu16_mask(s1, loA), r, one);
  return _mm512_mask_add_epi16(r, _mm512_cmplt_epu16_mask(s2, s1), r, one);
}

BV_AVX512 int mixRowsAvx512(const std::uint16_t* a, const std::uint16_t* b, std::uint32_t wy, int count,
                            std::uint16_t* m) {
  // wy lies in [1, 65535] here, so both weights fit in 16 bits.
  const __m512i w0 = _mm512_set1_epi16(static_cast<short>(65536 - wy)), w1 = _mm512_set1_epi16(static_cast<short>(wy));
  int k = 0;
  for (; k + 64 <= count; k += 64) {
    _mm512_storeu_si512(m + k, mixWordsAvx512(_mm512_loadu_si512(a + k), _mm512_loadu_si512(b + k), w0, w1));
    _mm512_storeu_si512(m + k + 32,
                        mixWordsAvx512(_mm512_loadu_si512(a + k + 32), _mm512_loadu_si512(b + k + 32), w0, w1));
  }
  for (; k + 32 <= count; k += 32)
    _mm512_storeu_si512(m + k, mixWordsAvx512(_mm512_loadu_si512(a + k), _mm512_loadu_si512(b + k), w0, w1));
  return k;
}

// The source pairs of output pixels j and j + 1 (left and right pixel, four
// components each) weighed: `wx` holds pixel j's weight in the low half of its
// 64-bit lane j, `w0` its complement; `pick` lays them out over the pairs' lanes.
BV_AVX512 inline __m512i weighedPairsAvx512(const std::uint16_t* m, int x0, int x1, const __m512i& wx,
                                            const __m512i& w0, const __m512i& pick) {
  const __m256i q =
      _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + 4 * x0))),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + 4 * x1)), 1);
  return _mm512_mullo_epi32(_mm512_maskz_cvtepu16_epi32(0xFFFF, q), _mm512_permutex2var_epi32(wx, pick, w0));
}

// Lanes of the complement (from 16) and of the weight for pixels 2h and 2h + 1.
BV_AVX512 inline __m512i pairLanes(int h) {
  const int a = 4 * h, b = 4 * h + 2;
  return _mm512_setr_epi32(16 + a, 16 + a, 16 + a, 16 + a, a, a, a, a, 16 + b, 16 + b, 16 + b, 16 + b, b, b, b, b);
}

// Four output pixels from the weighed pairs of two and two: the left pixels' terms
// and the right pixels' added, rounded and narrowed.
BV_AVX512 inline void storeFourAvx512(const __m512i& a, const __m512i& b, std::uint16_t* out) {
  const __m512i left = _mm512_maskz_shuffle_i64x2(0xFF, a, b, _MM_SHUFFLE(2, 0, 2, 0));
  const __m512i right = _mm512_maskz_shuffle_i64x2(0xFF, a, b, _MM_SHUFFLE(3, 1, 3, 1));
  const __m512i v =
      _mm512_maskz_srli_epi32(0xFFFF, _mm512_add_epi32(_mm512_add_epi32(left, right), _mm512_set1_epi32(32768)), 16);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm512_maskz_cvtepi32_epi16(0xFFFF, v));
}

// Eight output pixels whose source pixels lie among the sixteen from the first
// one's: the left and right pixels picked from two registers, mixed in 16-bit
// lanes as mixRows() mixes. A weight of 0 (the left pixel whole) is taken as two
// halves of it. `p` holds the eight positions, `first` the first one's column and
// `from` the pixel of `m` it is.
BV_AVX512 inline void mixEightNearAvx512(const std::uint16_t* m, const __m512i& p, int first, int from,
                                         const __m512i& wx, std::uint16_t* out) {
  const __m512i lo = _mm512_loadu_si512(m + 4 * from), hi = _mm512_loadu_si512(m + 4 * from + 32);
  const __m512i left = _mm512_sub_epi64(_mm512_maskz_srli_epi64(0xFF, p, 32), _mm512_set1_epi64(first));
  const __m512i right = _mm512_add_epi64(left, _mm512_set1_epi64(1));
  const __m512i a = _mm512_permutex2var_epi64(lo, left, hi);
  __m512i b = _mm512_permutex2var_epi64(lo, right, hi);
  // Each pixel's weight over its four components.
  const __m512i spread = _mm512_set4_epi32(0x09080908, 0x09080908, 0x01000100, 0x01000100);
  __m512i w1 = _mm512_shuffle_epi8(wx, spread);
  const __mmask32 whole = _mm512_cmpeq_epi16_mask(w1, _mm512_setzero_si512());
  b = _mm512_mask_mov_epi16(b, whole, a);
  w1 = _mm512_mask_mov_epi16(w1, whole, _mm512_set1_epi16(static_cast<short>(0x8000)));
  const __m512i w0 = _mm512_sub_epi16(_mm512_setzero_si512(), w1);
  _mm512_storeu_si512(out, mixWordsAvx512(a, b, w0, w1));
}

BV_AVX512 int mixColumnsAvx512(const std::uint16_t* m, std::int64_t at, std::int64_t step, int c0, int n,
                               std::uint16_t* out) {
  const __m512i steps = _mm512_setr_epi64(0, step, 2 * step, 3 * step, 4 * step, 5 * step, 6 * step, 7 * step);
  const __m512i pick0 = pairLanes(0), pick1 = pairLanes(1), pick2 = pairLanes(2), pick3 = pairLanes(3);
  int i = 0;
  for (; i + 8 <= n; i += 8, at += 8 * step) {
    const __m512i p = _mm512_add_epi64(_mm512_set1_epi64(at), steps);
    const __m512i wx = _mm512_and_si512(_mm512_maskz_srli_epi64(0xFF, p, 16), _mm512_set1_epi64(0xFFFF));
    const __m512i w0 = _mm512_sub_epi64(_mm512_set1_epi64(65536), wx);
    const int first = static_cast<int>(at >> 32), last = static_cast<int>((at + 7 * step) >> 32);
    if (last - first <= 14) {
      mixEightNearAvx512(m, p, first, first - c0, wx, out + 4 * i);
      continue;
    }
    int x[8];
    for (int j = 0; j < 8; ++j) x[j] = static_cast<int>((at + step * j) >> 32) - c0;
    const __m512i a = weighedPairsAvx512(m, x[0], x[1], wx, w0, pick0);
    const __m512i b = weighedPairsAvx512(m, x[2], x[3], wx, w0, pick1);
    const __m512i c = weighedPairsAvx512(m, x[4], x[5], wx, w0, pick2);
    const __m512i d = weighedPairsAvx512(m, x[6], x[7], wx, w0, pick3);
    storeFourAvx512(a, b, out + 4 * i);
    storeFourAvx512(c, d, out + 4 * i + 16);
  }
  return i;
}
#endif

// The two source rows mixed by wy (of 65536), over `count` components.
void mixRows(const std::uint16_t* a, const std::uint16_t* b, std::uint32_t wy, int count, std::uint16_t* m) {
  // A weight of 0 or of the whole takes one row as it is, as the sums would.
  if (wy == 0 || wy >= 65536) {
    std::memcpy(m, wy == 0 ? a : b, sizeof(std::uint16_t) * static_cast<std::size_t>(count));
    return;
  }
  int k = 0;
#ifdef BV_AVX2_PATH
  if (hasAvx512Words())
    k = mixRowsAvx512(a, b, wy, count, m);
  else if (hasAvx2())
    k = mixRowsAvx2(a, b, wy, count, m);
#endif
  const std::uint32_t wy0 = 65536 - wy;
  for (; k < count; ++k) m[k] = static_cast<std::uint16_t>((a[k] * wy0 + b[k] * wy + 32768) >> 16);
}

// The pixels past the last sampled that mixColumns() may load.
constexpr int kColumnsRead = 16;

std::vector<std::uint16_t>& sampledPixels() {
  thread_local std::vector<std::uint16_t> sampled;
  return sampled;
}

// Output pixels [0, n) of a row sampled from mixed source columns (from column c0)
// at 32.32 fixed-point positions from `at`, `step` apart, encoded to 8-bit sRGB.
// `m` holds kColumnsRead more pixels than the samples read, which the vector
// forms may load (and leave unused).
void mixColumns(const std::uint16_t* m, std::int64_t at, std::int64_t step, int c0, int n, std::uint8_t* out) {
  std::vector<std::uint16_t>& sampled = sampledPixels();
  sampled.resize(4 * static_cast<std::size_t>(n));
  std::uint16_t* s = sampled.data();
  int i = 0;
#ifdef BV_AVX2_PATH
  if (hasAvx512Words())
    i = mixColumnsAvx512(m, at, step, c0, n, s);
  else if (hasAvx2())
    i = mixColumnsAvx2(m, at, step, c0, n, s);
#endif
  at += step * i;
  for (; i < n; ++i, at += step) {
    const int x0 = static_cast<int>(at >> 32) - c0;
    const auto wx = static_cast<std::uint32_t>((at >> 16) & 0xFFFF);
    const std::uint32_t wx0 = 65536 - wx;
    const std::uint16_t* q = m + 4 * x0;
    for (int c = 0; c < 4; ++c) s[4 * i + c] = static_cast<std::uint16_t>((q[c] * wx0 + q[4 + c] * wx + 32768) >> 16);
  }
  encodeOpaqueLinear16(s, n, out);
}

std::vector<float>& boxLine() {
  thread_local std::vector<float> line;
  return line;
}
std::vector<std::uint16_t>& boxWords() {
  thread_local std::vector<std::uint16_t> words;
  return words;
}
std::vector<std::uint32_t>& boxSums() {
  thread_local std::vector<std::uint32_t> sums;
  return sums;
}

// Adds each run of k pixels of `words` (four components a pixel) into sums[i], for
// blocks i in [0, n). Whole numbers, so every build adds alike.
[[gnu::always_inline]] inline void addBlocksBody(const std::uint16_t* words, int k, int n, std::uint32_t* sums) {
  if (k == 2) {
    for (int j = 0; j < 4 * n; j += 4)
      for (int c = 0; c < 4; ++c) sums[j + c] += std::uint32_t{words[2 * j + c]} + words[2 * j + 4 + c];
    return;
  }
  for (int i = 0; i < n; ++i)
    for (int dx = 0; dx < k; ++dx)
      for (int c = 0; c < 4; ++c) sums[4 * i + c] += words[4 * (i * k + dx) + c];
}

void addBlocksPlain(const std::uint16_t* words, int k, int n, std::uint32_t* sums) { addBlocksBody(words, k, n, sums); }

#ifdef BV_AVX2_PATH
BV_AVX512 void addBlocksAvx512(const std::uint16_t* words, int k, int n, std::uint32_t* sums) {
  addBlocksBody(words, k, n, sums);
}
#endif

void addBlocks(const std::uint16_t* words, int k, int n, std::uint32_t* sums) {
#ifdef BV_AVX2_PATH
  if (hasAvx512Words()) return addBlocksAvx512(words, k, n, sums);
#endif
  addBlocksPlain(words, k, n, sums);
}
std::vector<std::uint16_t>& mixedColumns() {
  thread_local std::vector<std::uint16_t> mixed;
  return mixed;
}
// A mirrored row made left to right before it is turned over.
std::vector<std::uint32_t>& turnedPixels() {
  thread_local std::vector<std::uint32_t> turned;
  return turned;
}

// What a thread keeps of 8-bit images between renders, dropped after long work.
[[maybe_unused]] const bool kReleaseRegistered = [] {
  registerScratchRelease([] {
    decodedRows() = {};
    linear16Rows() = {};
    boxLine() = {};
    boxWords() = {};
    boxSums() = {};
    mixedColumns() = {};
    turnedPixels() = {};
    sampledPixels() = {};
  });
  return true;
}();

// Whole-pixel moves and turns over (mirrors), which need no sampling.
bool isWholePixel(const Affine& t) {
  return t.b == 0 && t.c == 0 && std::abs(t.a) == 1 && std::abs(t.d) == 1 && t.tx == std::floor(t.tx) &&
         t.ty == std::floor(t.ty);
}

// The mean of each k x k block of an image in linear light, made straight from its
// 8-bit rows: a shrink filters a picture a k-th the size, and the whole image is
// never held in floats.
class Rgba8BoxNode final : public Node {
 public:
  // `mirrored`: of the image turned over left to right in place (a mirrored camera).
  Rgba8BoxNode(Rgba8Image image, int k, bool mirrored = false)
      : Node(Rect{0, 0, double(image.width / k), double(image.height / k)}, {}),
        image_(std::move(image)),
        k_(k),
        mirrored_(mirrored) {}

  void row(const RowInputs&, int y, int x, int n, float* out) const override {
    if (opaqueRow(y, x, n, out)) return;
    std::vector<float>& line = boxLine();
    const std::size_t span = static_cast<std::size_t>(n) * k_;
    line.resize(4 * span);
    std::memset(out, 0, sizeof(float) * 4 * static_cast<std::size_t>(n));
    // Turned over, blocks [x, x + n) are the image's [w - x - n, w - x), decoded
    // back to front.
    const int from = mirrored_ ? image_.width / k_ - x - n : x;
    for (int dy = 0; dy < k_; ++dy) {
      const int sy = y * k_ + dy;  // counted upwards, as the picture's rows are
      const std::uint8_t* src = image_.pixels + (image_.height - 1 - sy) * image_.bytesPerRow + 4 * from * k_;
      decodeRow(src, static_cast<int>(span), line.data(), mirrored_);
      const float* p = line.data();
      for (int i = 0; i < n; ++i) {
        Float4 a = *reinterpret_cast<const UnalignedFloat4*>(out + 4 * i);
        for (int dx = 0; dx < k_; ++dx, p += 4) a += *reinterpret_cast<const UnalignedFloat4*>(p);
        *reinterpret_cast<UnalignedFloat4*>(out + 4 * i) = a;
      }
    }
    const float scale = 1.0f / static_cast<float>(k_ * k_);
    for (int i = 0; i < 4 * n; ++i) out[i] *= scale;
  }

 private:
  // Blocks of opaque rows (a camera's, nearly always) summed in 16-bit linear light,
  // whole numbers, which costs a fraction of decoding every source pixel to floats;
  // false, with nothing written, where a row holds a pixel that is not opaque.
  bool opaqueRow(int y, int x, int n, float* out) const {
    if (notOpaque_.load(std::memory_order_relaxed) >= kMostNotOpaque) return false;
    const std::size_t span = static_cast<std::size_t>(n) * k_;
    std::vector<std::uint16_t>& words = boxWords();
    std::vector<std::uint32_t>& sums = boxSums();
    words.resize(4 * span);
    sums.assign(4 * static_cast<std::size_t>(n), 0);
    // Turned over, blocks [x, x + n) are the image's [w - x - n, w - x) in the
    // opposite order; within a block, the order of the pixels is no matter to a sum.
    const int from = mirrored_ ? image_.width / k_ - x - n : x;
    for (int dy = 0; dy < k_; ++dy) {
      const int sy = y * k_ + dy;  // counted upwards, as the picture's rows are
      const std::uint8_t* src = image_.pixels + (image_.height - 1 - sy) * image_.bytesPerRow + 4 * from * k_;
      if (wordsFromLevels(src, static_cast<int>(span), srgb8Linear16Table(), words.data()) >> 24 != 0xFF) {
        notOpaque_.fetch_add(1, std::memory_order_relaxed);
        return false;
      }
      addBlocks(words.data(), k_, n, sums.data());
    }
    // A pixel as one vector: its three sums scaled, alpha 1.
    const float scale = 1.0f / static_cast<float>(double(kSrgb8EncodeSteps - 1) * k_ * k_);
    const Float4 scales = {scale, scale, scale, 0}, opaque = {0, 0, 0, 1};
    using Sums4 = std::uint32_t __attribute__((vector_size(16), aligned(4), may_alias));
    for (int i = 0; i < n; ++i) {
      const Sums4 s = *reinterpret_cast<const Sums4*>(sums.data() + 4 * i);
      *reinterpret_cast<UnalignedFloat4*>(out + 4 * (mirrored_ ? n - 1 - i : i)) =
          __builtin_convertvector(s, Float4) * scales + opaque;
    }
    return true;
  }

  // Rows found not opaque; past a few, every row is decoded to floats.
  static constexpr int kMostNotOpaque = 64;
  mutable std::atomic<int> notOpaque_{0};
  Rgba8Image image_;
  int k_;
  bool mirrored_;
};

class Rgba8Node final : public Node {
 public:
  Rgba8Node(Rgba8Image image, const Affine& t, std::uint64_t serial, bool clamped)
      : Node(clamped ? Rect::infinite() : t.apply(Rect{0, 0, double(image.width), double(image.height)}), {}),
        image_(std::move(image)),
        transform_(t),
        inverse_(t.inverted()),
        whole_(isWholePixel(t)),
        serial_(serial),
        clamped_(clamped) {}

  NodePtr drawnTransformed(const Affine& t) const override {
    return std::make_shared<Rgba8Node>(image_, transform_.followedBy(t), serial_, clamped_);
  }
  NodePtr boxReduced(int k) const override {
    const bool mirrored = transform_ == Affine{-1, 0, 0, 1, double(image_.width), 0};
    if ((!transform_.isIdentity() && !mirrored) || clamped_ || k < 2 || image_.width % k != 0 || image_.height % k != 0)
      return nullptr;
    return std::make_shared<Rgba8BoxNode>(image_, k, mirrored);
  }
  NodePtr clampedToEdges() const override {
    if (clamped_) return nullptr;
    return std::make_shared<Rgba8Node>(image_, transform_, serial_, true);
  }
  std::optional<Picture> resampledBy(const Affine& t) const override {
    // Shrunk far, the filter of resampled() is wanted instead of sampling.
    if (std::abs(transform_.a * t.a) < kFilterBelowScale || std::abs(transform_.d * t.d) < kFilterBelowScale)
      return std::nullopt;
    if (image_.kept && !t.isIntegerTranslation() && static_cast<long>(image_.width) * image_.height >= kLargestUnkept)
      return keptResample(t);
    return Picture(drawnTransformed(t));
  }

  // Straight to 8 bits: pixels that each are one source pixel are copied; pixels
  // sampled along the image's rows (scales without a turn) are mixed in 16-bit
  // linear light where all four of their source pixels lie inside the image.
  OpaqueRun opaqueRun(int y, int x0, int x1) const override {
    if (notOpaque_.load(std::memory_order_relaxed) || x1 <= x0) return {x0, x0, nullptr};
    const int W = image_.width, H = image_.height;
    const Point p = inverse_.apply(Point{x0 + 0.5, y + 0.5});
    if (whole_) {
      const int sx0 = static_cast<int>(std::lround(p.x - 0.5)), step = inverse_.a > 0 ? 1 : -1;
      const int sy = static_cast<int>(std::lround(p.y - 0.5));
      if (sy < 0 || sy >= H) return {x0, x0, nullptr};
      // Output pixels x0 + i with 0 <= sx0 + step i < W.
      const int first = std::max(0, step > 0 ? -sx0 : sx0 - (W - 1));
      const int last = std::min(x1 - x0 - 1, step > 0 ? W - 1 - sx0 : sx0);
      if (last < first) return {x0, x0, nullptr};
      return {x0 + first, x0 + last + 1, this};
    }
    const double du = inverse_.a;
    if (inverse_.b != 0 || du == 0 || !std::isfinite(du)) return {x0, x0, nullptr};
    const double v = p.y - 0.5, fv = std::floor(v);
    if (fv < 0 || fv + (v > fv ? 1 : 0) > H - 1) return {x0, x0, nullptr};
    // Both columns of a sample inside: 0 <= u and u < W - 1 (from the right for a
    // mirror, whose columns fall from left to right).
    const double u = p.x - 0.5, inside = W - 1 - 1e-6;
    const double first = std::max(0.0, du > 0 ? std::ceil(-u / du) : std::ceil((u - inside) / -du));
    const double last = std::min(double(x1 - x0 - 1), du > 0 ? std::floor((inside - u) / du) : std::floor(u / -du));
    if (last < first) return {x0, x0, nullptr};
    return {x0 + static_cast<int>(first), x0 + static_cast<int>(last) + 1, this};
  }

  // Pixels whose samples read only fully transparent source pixels are clear:
  // straight alpha 0 decodes to 0 in every component, and a bilinear mix of zeros
  // is zero. Along the image's rows only.
  std::pair<int, int> clearSpan(int y, int x0, int x1) const override {
    if (clamped_ || x1 <= x0 || inverse_.b != 0 || inverse_.c != 0 || !(inverse_.a != 0)) return {x0, x0};
    const int W = image_.width, H = image_.height;
    const Point p = inverse_.apply(Point{x0 + 0.5, y + 0.5});
    // The source rows the samples read (whole pixels read one).
    const double v = p.y - 0.5;
    const int r0 = static_cast<int>(std::floor(whole_ ? std::round(v) : v)), r1 = whole_ ? r0 : r0 + 1;
    auto rowAt = [&](int r) -> const std::uint8_t* {
      return r >= 0 && r < H ? image_.pixels + (H - 1 - r) * image_.bytesPerRow : nullptr;
    };
    const std::uint8_t* s0 = rowAt(r0);
    const std::uint8_t* s1 = rowAt(r1);
    // Whole pixels beyond the image repeat its edge; rows beyond it add nothing to a
    // mix. Columns beyond it are not taken for clear.
    if (s0 == nullptr && (whole_ || s1 == nullptr)) return {x0, x0};
    auto clearColumn = [&](int c) {
      if (c < 0 || c >= W) return false;
      return (s0 == nullptr || s0[4 * c + 3] == 0) && (s1 == nullptr || s1[4 * c + 3] == 0);
    };
    const double u = p.x - 0.5, du = inverse_.a;
    // A sample's columns, with one more either side for the steps the rows add up.
    auto clearAt = [&](int i) {
      const double ui = u + du * i;
      if (whole_) return clearColumn(static_cast<int>(std::lround(ui)));
      const int c = static_cast<int>(std::floor(ui));
      return clearColumn(c - 1) && clearColumn(c) && clearColumn(c + 1) && clearColumn(c + 2);
    };
    const int n = x1 - x0;
    for (int i = 0; i < n;) {
      while (i < n && !clearAt(i)) ++i;
      int e = i;
      while (e < n && clearAt(e)) ++e;
      if (e > i && (e - i >= kLeastClear || e == n)) return {x0 + i, x0 + e};
      i = e;
    }
    return {x0, x0};
  }

  bool makeRgba8(const RowInputs&, int y, int x, int n, std::uint8_t* out) const override {
    const int W = image_.width, H = image_.height;
    const Point p = inverse_.apply(Point{x + 0.5, y + 0.5});
    if (whole_) {
      const int sx0 = static_cast<int>(std::lround(p.x - 0.5)), step = inverse_.a > 0 ? 1 : -1;
      const int sy = static_cast<int>(std::lround(p.y - 0.5));
      const int sxn = sx0 + step * (n - 1);
      if (sy < 0 || sy >= H || std::min(sx0, sxn) < 0 || std::max(sx0, sxn) >= W) return false;
      const std::uint8_t* src = image_.pixels + (H - 1 - sy) * image_.bytesPerRow;
      if (step > 0) {
        std::memcpy(out, src + 4 * sx0, 4 * static_cast<std::size_t>(n));
      } else {
        for (int i = 0; i < n; ++i) std::memcpy(out + 4 * i, src + 4 * (sx0 - i), 4);
      }
      return opaqueOrMark(allOpaque(out, n));
    }
    const double v = p.y - 0.5, fv = std::floor(v);
    const int y0 = static_cast<int>(fv);
    const auto wy = static_cast<std::uint32_t>(std::lround((v - fv) * 65536));
    if (y0 < 0 || y0 > H - 1 || (wy > 0 && y0 + 1 > H - 1)) return false;
    // Source columns in 32.32 fixed point, so the steps add up without drifting.
    const double u = p.x - 0.5, du = inverse_.a;
    const auto fixedU = static_cast<std::int64_t>(std::llround(u * 4294967296.0));
    const auto fixedDu = static_cast<std::int64_t>(std::llround(du * 4294967296.0));
    if (fixedDu >= 0) return mixedRow(y0, wy, fixedU, fixedDu, n, out);
    // A mirror: the same samples made from the last pixel's, whose columns rise, and
    // turned over. Each sample's column and weights are the same integers either way.
    std::vector<std::uint32_t>& turned = turnedPixels();
    turned.resize(static_cast<std::size_t>(n));
    if (!mixedRow(y0, wy, fixedU + fixedDu * (n - 1), -fixedDu, n, reinterpret_cast<std::uint8_t*>(turned.data())))
      return false;
    using Word = std::uint32_t __attribute__((may_alias, aligned(1)));
    std::reverse_copy(turned.begin(), turned.end(), reinterpret_cast<Word*>(out));
    return true;
  }

 private:
  // Pixels [0, n) of a row sampled along source rows y0 and y0 + 1 (the lower taking
  // wy / 65536 of each sample) at columns rising from fixedU by fixedDu, in 32.32
  // fixed point, as straight 8-bit sRGB; false when a sample reads past the image or
  // a pixel is not opaque.
  bool mixedRow(int y0, std::uint32_t wy, std::int64_t fixedU, std::int64_t fixedDu, int n, std::uint8_t* out) const {
    const int W = image_.width, H = image_.height;
    const auto columnOf = [&](int i) { return static_cast<int>((fixedU + fixedDu * i) >> 32); };
    if (columnOf(0) < 0 || columnOf(n - 1) + 1 > W - 1) return false;
    // A sample whose four source pixels are one colour mixes nothing: in 16-bit
    // linear light it comes back as the same levels, which are copied instead.
    // Only the runs between such samples go through linear light.
    const std::uint8_t* s0 = image_.pixels + (H - 1 - y0) * image_.bytesPerRow;
    const std::uint8_t* s1 = wy > 0 ? s0 - image_.bytesPerRow : s0;
    if (fixedDu <= 0) return false;
    // Pixels [a, e) mixed in 16-bit linear light.
    auto mix = [&](int a, int e) {
      if (e <= a) return true;
      const int c0 = columnOf(a), c1 = columnOf(e - 1) + 1;
      const std::uint16_t* r0 = linear16Row(serial_, image_, y0, c0, c1 + 1);
      if (r0 == nullptr) return false;
      const std::uint16_t* r1 = r0;
      if (wy > 0) {
        r1 = linear16Row(serial_, image_, y0 + 1, c0, c1 + 1, r0);
        if (r1 == nullptr) return false;
      }
      // The two source rows mixed first, over the columns the span reads.
      std::vector<std::uint16_t>& mixed = mixedColumns();
      mixed.resize(4 * static_cast<std::size_t>(c1 - c0 + 1 + kColumnsRead));
      mixRows(r0 + 4 * c0, r1 + 4 * c0, wy, 4 * (c1 - c0 + 1), mixed.data());
      mixColumns(mixed.data(), fixedU + fixedDu * a, fixedDu, c0, e - a, out + 4 * a);
      return true;
    };
    // The first pixel whose sample starts at column c or later.
    auto firstAt = [&](int c) {
      const std::int64_t ahead = (static_cast<std::int64_t>(c) << 32) - fixedU;
      return ahead <= 0 ? 0 : static_cast<int>(std::min<std::int64_t>(n, (ahead + fixedDu - 1) / fixedDu));
    };
    const int first = columnOf(0), count = columnOf(n - 1) - first + 1;
    std::vector<std::uint64_t>& bits = flatColumns();
    bits.resize(static_cast<std::size_t>((count + 63) / 64));
    markFlat(s0 + 4 * first, s1 + 4 * first, count, bits.data());
    const LevelsBack& back = levelsBack();
    using Word = std::uint32_t __attribute__((may_alias, aligned(1)));
    int made = 0;  // pixels [0, made) are made
    for (int c = nextBit(bits.data(), 0, count, true); c < count;) {
      const int end = nextBit(bits.data(), c, count, false);
      const int a = std::max(made, firstAt(first + c)), e = firstAt(first + end);
      // A short run of copies is mixed with the rest: the same levels at less cost
      // than a run apart.
      if (e - a >= kLeastFlat) {
        std::uint32_t colour;
        std::memcpy(&colour, s0 + 4 * (first + c), 4);
        if (colour >> 24 != 0xFF) return opaqueOrMark(false);
        if (!back.same) {
          std::uint8_t* q = reinterpret_cast<std::uint8_t*>(&colour);
          q[0] = back.level[q[0]], q[1] = back.level[q[1]], q[2] = back.level[q[2]];
        }
        if (!mix(made, a)) return opaqueOrMark(false);
        std::fill(reinterpret_cast<Word*>(out + 4 * a), reinterpret_cast<Word*>(out + 4 * e), colour);
        made = e;
      }
      c = nextBit(bits.data(), end, count, true);
    }
    if (!mix(made, n)) return opaqueOrMark(false);
    return true;
  }

 public:
  void row(const RowInputs&, int y, int x, int n, float* out) const override {
    const float* table = srgb8DecodeTable();
    const int W = image_.width, H = image_.height;
    if (whole_) {
      // Pixel centres land on pixel centres: each output pixel is one source pixel.
      const Point p = inverse_.apply(Point{x + 0.5, y + 0.5});
      const int sx0 = static_cast<int>(std::lround(p.x - 0.5)), step = inverse_.a > 0 ? 1 : -1;
      const int sy = std::clamp(static_cast<int>(std::lround(p.y - 0.5)), 0, H - 1);
      const std::uint8_t* src = image_.pixels + (H - 1 - sy) * image_.bytesPerRow;
      // The output pixels whose source lies inside the row are decoded in one go
      // (turned over for a mirror); either side repeats an edge pixel.
      const int first = std::clamp(step > 0 ? -sx0 : sx0 - (W - 1), 0, n);
      const int last = std::clamp(step > 0 ? W - 1 - sx0 : sx0, first - 1, n - 1);
      for (int i = 0; i < first; ++i) decode(src + 4 * std::clamp(sx0 + step * i, 0, W - 1), table, out + 4 * i);
      if (last >= first) {
        const int from = step > 0 ? sx0 + first : sx0 - last;  // the leftmost source pixel of the span
        decodeRow(src + 4 * from, last - first + 1, out + 4 * first, step < 0);
      }
      for (int i = std::max(first, last + 1); i < n; ++i)
        decode(src + 4 * std::clamp(sx0 + step * i, 0, W - 1), table, out + 4 * i);
      return;
    }
    // Pixel centres of the image at whole numbers, y counted upwards.
    const Point p = inverse_.apply(Point{x + 0.5, y + 0.5});
    double u = p.x - 0.5, v = p.y - 0.5;
    const double du = inverse_.a, dv = inverse_.b;
    if (dv == 0) return axisAlignedRow(u, v, du, n, out);
    float taps[4][4];
    for (int i = 0; i < n; ++i, u += du, v += dv) {
      float* o = out + 4 * i;
      o[0] = o[1] = o[2] = o[3] = 0;
      if (!clamped_ && !(u > -1.0 && u < W && v > -1.0 && v < H)) continue;
      const double fu = std::floor(u), fv = std::floor(v);
      const int x0 = static_cast<int>(std::clamp(fu, -2.0, W + 1.0)),
                y0 = static_cast<int>(std::clamp(fv, -2.0, H + 1.0));
      const float ax = static_cast<float>(u - fu), ay = static_cast<float>(v - fv);
      const float w[4] = {(1 - ax) * (1 - ay), ax * (1 - ay), (1 - ax) * ay, ax * ay};
      for (int k = 0; k < 4; ++k) {
        int xs = x0 + (k & 1), ys = y0 + (k >> 1);
        if (clamped_) {
          xs = std::clamp(xs, 0, W - 1), ys = std::clamp(ys, 0, H - 1);
        } else if (xs < 0 || xs >= W || ys < 0 || ys >= H) {
          std::memset(taps[k], 0, sizeof taps[k]);
          continue;
        }
        decode(image_.pixels + (H - 1 - ys) * image_.bytesPerRow + 4 * xs, table, taps[k]);
      }
      for (int c = 0; c < 4; ++c) o[c] = w[0] * taps[0][c] + w[1] * taps[1][c] + w[2] * taps[2][c] + w[3] * taps[3][c];
    }
  }

 private:
  // A row along the image's rows: two decoded source rows, mixed.
  void axisAlignedRow(double u, double v, double du, int n, float* out) const {
    const int W = image_.width, H = image_.height;
    const double fv = std::floor(v);
    int y0 = static_cast<int>(std::clamp(fv, -2.0, H + 1.0)), y1 = y0 + 1;
    const float ay = static_cast<float>(v - fv);
    if (clamped_) y0 = std::clamp(y0, 0, H - 1), y1 = std::clamp(y1, 0, H - 1);
    // The columns the span's samples read, and one more either side for the steps
    // added up one by one.
    const double uEnd = u + du * (n - 1);
    const int c0 = static_cast<int>(std::clamp(std::floor(std::min(u, uEnd)) - 1, -1.0, double(W)));
    const int c1 = static_cast<int>(std::clamp(std::floor(std::max(u, uEnd)) + 2, 0.0, W + 1.0));
    const float* r0 = y0 >= 0 && y0 < H ? decodedRow(serial_, image_, y0, c0, c1) : nullptr;
    const float* r1 = y1 >= 0 && y1 < H ? decodedRow(serial_, image_, y1, c0, c1, r0) : nullptr;
    const float w0 = r0 ? 1 - ay : 0, w1 = r1 ? ay : 0;
    // Where both columns of every sample lie inside the image, nothing needs checking.
    if (r0 && r1 && du > 0) {
      const int first = static_cast<int>(std::clamp(std::ceil(-u / du), 0.0, double(n)));
      const int last = static_cast<int>(std::clamp(std::floor((W - 1 - 1e-9 - u) / du), -1.0, double(n - 1)));
      if (first <= last) {
        sampleRows(r0, r1, w0, w1, u, du, 0, first, out);
        // A pixel as one vector: the same operations on its four components at once.
        auto at = [](const float* p) { return Float4(*reinterpret_cast<const UnalignedFloat4*>(p)); };
        for (int i = first; i <= last; ++i) {
          const double ui = u + du * i;
          const int x0 = static_cast<int>(ui);
          const float ax = static_cast<float>(ui - x0);
          const float* a0 = r0 + 4 * x0;
          const float* a1 = r1 + 4 * x0;
          const Float4 p0 = at(a0), q0 = at(a0 + 4), p1 = at(a1), q1 = at(a1 + 4);
          *reinterpret_cast<UnalignedFloat4*>(out + 4 * i) = w0 * (p0 + ax * (q0 - p0)) + w1 * (p1 + ax * (q1 - p1));
        }
        sampleRows(r0, r1, w0, w1, u, du, last + 1, n, out);
        return;
      }
    }
    sampleRows(r0, r1, w0, w1, u, du, 0, n, out);
  }

  // Pixels [from, to) of a row from two decoded rows, each sample checked.
  void sampleRows(const float* r0, const float* r1, float w0, float w1, double u0, double du, int from, int to,
                  float* out) const {
    const int W = image_.width;
    double u = u0 + du * from;
    for (int i = from; i < to; ++i, u += du) {
      float* o = out + 4 * i;
      o[0] = o[1] = o[2] = o[3] = 0;
      if (!clamped_ && !(u > -1.0 && u < W)) continue;
      const double fu = std::floor(u);
      const int x0 = static_cast<int>(std::clamp(fu, -2.0, W + 1.0));
      const float ax = static_cast<float>(u - fu);
      float wx0 = 1 - ax, wx1 = ax;
      if (!clamped_) wx0 = x0 >= 0 ? wx0 : 0, wx1 = x0 + 1 < W ? wx1 : 0;
      const int i0 = std::clamp(x0, 0, W - 1) * 4, i1 = std::clamp(x0 + 1, 0, W - 1) * 4;
      for (int c = 0; c < 4; ++c) {
        float s = 0;
        if (r0) s += w0 * (wx0 * r0[i0 + c] + wx1 * r0[i1 + c]);
        if (r1) s += w1 * (wx0 * r1[i0 + c] + wx1 * r1[i1 + c]);
        o[c] = s;
      }
    }
  }

  // A kept image drawn under a transform, made once in 8 bits and kept with it
  // (the last two transforms).
  Picture keptResample(const Affine& t) const {
    std::lock_guard lock(keptMutex_);
    for (const auto& [kt, picture] : keptResamples_)
      if (kt == t) return picture;
    const Picture drawn(drawnTransformed(t));
    const Rect e = drawn.extent();
    const IRect b = e.pixelBounds();
    const std::ptrdiff_t bytesPerRow = 4 * static_cast<std::ptrdiff_t>(b.width);
    const auto bytes = keptPixelBytes(static_cast<std::size_t>(bytesPerRow) * b.height);
    renderRgba8(drawn, b, bytes.get(), bytesPerRow);
    Rgba8Image made{b.width, b.height, bytesPerRow, bytes.get(), bytes, true};
    const Picture kept = rgba8Picture(std::move(made)).translated(b.x, b.y).cropped(e);
    if (keptResamples_.size() >= 2) keptResamples_.erase(keptResamples_.begin());
    keptResamples_.emplace_back(t, kept);
    return kept;
  }

  static constexpr long kLargestUnkept = 512 * 512;
  static constexpr int kLeastFlat = 8;

  // Once a pixel turns out not to be opaque, the image is drawn the usual way.
  bool opaqueOrMark(bool opaque) const {
    if (!opaque) notOpaque_.store(true, std::memory_order_relaxed);
    return opaque;
  }

  Rgba8Image image_;
  Affine transform_, inverse_;
  bool whole_;
  std::uint64_t serial_;
  bool clamped_;
  mutable std::atomic<bool> notOpaque_{false};
  mutable std::mutex keptMutex_;
  mutable std::vector<std::pair<Affine, Picture>> keptResamples_;
};

}  // namespace

std::shared_ptr<std::uint8_t> keptPixelBytes(std::size_t bytes) {
  const std::size_t size = std::max<std::size_t>(bytes, 1);
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return std::shared_ptr<std::uint8_t>(static_cast<std::uint8_t*>(p), [size](std::uint8_t* q) { ::munmap(q, size); });
}

Picture rgba8Picture(Rgba8Image image) {
  if (image.width <= 0 || image.height <= 0 || image.pixels == nullptr) return {};
  return Picture(std::make_shared<Rgba8Node>(std::move(image), Affine{}, ++gSerial, false));
}

}  // namespace brevanto::picture
