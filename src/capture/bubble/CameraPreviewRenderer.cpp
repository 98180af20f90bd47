#include "capture/bubble/CameraPreviewRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "looks/PersonMatte.h"
#include "picture/BoxPasses.h"
#include "picture/Color.h"
#include "picture/Convert.h"
#include "picture/Filters.h"
#include "picture/Rgba8.h"
#include "picture/ThreadPool.h"
#include "picture/Vector.h"
#include "platform/segmentation/OpenCVThreads.h"
#include "platform/segmentation/PersonSegmenter.h"

namespace brevanto {

namespace {

// A side scaled down to at most `most` rows, never up; whole pixels from the origin.
std::pair<int, int> scaledTo(int width, int height, int most) {
  const double s = std::min(double(most) / height, 1.0);
  return {std::max(1, int(std::floor(width * s))), std::max(1, int(std::floor(height * s)))};
}

RgbaView viewOf(const BubbleBufferPool::Buffer& b) { return {b.width, b.height, b.bytesPerRow, b.bytes.data()}; }

// Where output pixel i of n samples a side of m pixels bilinearly (pixel centres
// matched, edge pixels repeated): the first pixel and the second's weight.
std::pair<int, float> sampleAt(int i, int n, int m) {
  const float f = std::clamp((float(i) + 0.5f) * float(m) / float(n) - 0.5f, 0.0f, float(m - 1));
  const int a = std::min(int(f), m - 1);
  return {a, f - float(a)};
}

// A mask value as a weight of 65536.
inline std::uint32_t weightOf(float m) { return std::uint32_t(std::clamp(m, 0.0f, 1.0f) * 65536.0f + 0.5f); }

#ifdef BV_AVX2_PATH
// Eight words (two pixels) mixed by their weights, in 32 bits.
BV_AVX2 inline __m256i mixEightAvx2(const std::uint16_t* under, const std::uint16_t* over, const __m256i& w) {
  const __m256i a = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(under)));
  const __m256i b = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(over)));
  const __m256i k0 = _mm256_sub_epi32(_mm256_set1_epi32(65536), w);
  const __m256i sum =
      _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(a, k0), _mm256_mullo_epi32(b, w)), _mm256_set1_epi32(32768));
  return _mm256_srli_epi32(sum, 16);
}

// mixPixels() four pixels at a time, in the same float and 32-bit integer
// operations (no sum reaches 2^32), so the values are the same.
BV_AVX2 int mixPixelsAvx2(const std::uint16_t* under, const std::uint16_t* over, const float* mask, int n,
                          std::uint16_t* out) {
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1), scale = _mm_set1_ps(65536), half = _mm_set1_ps(0.5f);
  const __m256i first = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1), second = _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3);
  int x = 0;
  for (; x + 4 <= n; x += 4) {
    const __m128 m = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(mask + x), zero), one);
    const __m256i k = _mm256_castsi128_si256(_mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(m, scale), half)));
    const std::size_t i = 4 * std::size_t(x);
    const __m256i lo = mixEightAvx2(under + i, over + i, _mm256_permutevar8x32_epi32(k, first));
    const __m256i hi = mixEightAvx2(under + i + 8, over + i + 8, _mm256_permutevar8x32_epi32(k, second));
    // The pack works within halves: the four quarters are put back in order.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(lo, hi), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), packed);
  }
  return x;
}
#endif

// n pixels (four words each) of `over` laid over those of `under` through the
// mask: under + (over - under) * mask, in 16 bits, rounded. The fourth word of a
// pixel is mixed too, and left unread.
void mixPixels(const std::uint16_t* under, const std::uint16_t* over, const float* mask, int n, std::uint16_t* out) {
  int x = 0;
#ifdef BV_AVX2_PATH
  if (picture::hasAvx2()) x = mixPixelsAvx2(under, over, mask, n, out);
#endif
  for (; x < n; ++x) {
    const std::uint32_t k = weightOf(mask[x]), k0 = 65536 - k;
    for (std::size_t i = 4 * std::size_t(x); i < 4 * std::size_t(x) + 4; ++i)
      out[i] = std::uint16_t((under[i] * k0 + over[i] * k + 32768) >> 16);
  }
}

// What the mask leaves to a run of pixels: all to the backdrop, all to the camera, or
// a mix. By the blend's own weights, so a run kept whole comes out as mixed.
enum class Share { backdrop, camera, mixed };

#ifdef BV_AVX2_PATH
BV_AVX2 Share shareOfEightAvx2(const float* mask) {
  const __m256 m = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(mask), _mm256_setzero_ps()), _mm256_set1_ps(1));
  const __m256i k = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(m, _mm256_set1_ps(65536)), _mm256_set1_ps(0.5f)));
  if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(k, _mm256_setzero_si256())) == -1) return Share::backdrop;
  if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(k, _mm256_set1_epi32(65536))) == -1) return Share::camera;
  return Share::mixed;
}
#endif

Share shareOf(const float* mask, int n) {
#ifdef BV_AVX2_PATH
  if (n == 8 && picture::hasAvx2()) return shareOfEightAvx2(mask);
#endif
  bool backdrop = true, camera = true;
  for (int x = 0; x < n; ++x) {
    const std::uint32_t k = weightOf(mask[x]);
    backdrop &= k == 0, camera &= k == 65536;
  }
  return backdrop ? Share::backdrop : camera ? Share::camera : Share::mixed;
}

// One finished row of the camera laid over `under` through the mask. Runs of eight
// pixels all the camera's take its 8-bit pixels as they are (the encoding gives back
// every level the table made); runs all the backdrop's take `underBytes`, or `under`
// encoded when there are none; the rest are mixed in 16 bits and encoded. The
// camera's words are made here, for the mixed runs alone, unless `cameraWords`
// already holds them (`wordsMade`). The same bytes as mixing the whole row.
void blendRow(const std::uint8_t* camera, std::uint16_t* cameraWords, bool wordsMade, const std::uint16_t* under,
              const std::uint8_t* underBytes, const float* mask, int n, std::uint16_t* mixed, std::uint8_t* out) {
  constexpr int kRun = 8;
  const std::uint16_t* linear = picture::srgb8Linear16Table();
  int x = 0;
  while (x < n) {
    const int step = std::min(kRun, n - x);
    const Share share = shareOf(mask + x, step);
    // The run grows while the next eight are alike.
    int end = x + step;
    while (end + kRun <= n && shareOf(mask + end, kRun) == share) end += kRun;
    const int count = end - x;
    const std::size_t at = 4 * std::size_t(x);
    if (share == Share::camera) {
      for (int i = 0; i < count; ++i) {
        std::uint32_t p;
        std::memcpy(&p, camera + at + 4 * std::size_t(i), 4);
        p |= 0xFF000000u;  // opaque: the alpha byte is the last in memory
        std::memcpy(out + at + 4 * std::size_t(i), &p, 4);
      }
    } else if (share == Share::backdrop) {
      if (underBytes)
        std::memcpy(out + at, underBytes + at, 4 * std::size_t(count));
      else
        picture::encodeOpaqueLinear16(under + at, count, out + at);
    } else {
      if (!wordsMade) picture::wordsFromLevels(camera + at, count, linear, cameraWords + at);
      mixPixels(under + at, cameraWords + at, mask + x, count, mixed + at);
      picture::encodeOpaqueLinear16(mixed + at, count, out + at);
    }
    x = end;
  }
}

// Row r of the mask drawn across to the columns' width, from the two kept when it
// is one of them; `keep` is a row not to be put out for it.
const float* maskRowAcross(const GreyMask& mask, int r, int keep, MaskColumns& columns) {
  for (int i = 0; i < 2; ++i)
    if (columns.acrossRow[i] == r) return columns.across[i].data();
  const int slot = columns.acrossRow[0] == keep ? 1 : 0;
  std::vector<float>& out = columns.across[slot];
  out.resize(std::size_t(columns.width));
  const float* row = mask.values.data() + std::size_t(r) * mask.width;
  const int* first = columns.first.data();
  const int* second = columns.second.data();
  const float* weight = columns.weight.data();
  for (int x = 0; x < columns.width; ++x) {
    const float a = row[first[x]], b = row[second[x]];
    out[x] = a + (b - a) * weight[x];
  }
  columns.acrossRow[slot] = r;
  return out.data();
}

// Row `y` (from the top) of the person's mask drawn up bilinearly to width x height
// into `out` (the mask's own row when it is that size already), the columns' taps taken from `columns`, made
// again only when either width changes, and its rows drawn across there once each.
const float* maskRowAt(const GreyMask& mask, int y, int width, int height, MaskColumns& columns, float* out) {
  if (mask.width == width && mask.height == height) return mask.values.data() + std::size_t(y) * width;
  const auto [y0, wy] = sampleAt(y, height, mask.height);
  const int y1 = std::min(y0 + 1, mask.height - 1);
  if (mask.width == width) {
    const float* r0 = mask.values.data() + std::size_t(y0) * mask.width;
    const float* r1 = mask.values.data() + std::size_t(y1) * mask.width;
    for (int x = 0; x < width; ++x) out[x] = r0[x] + (r1[x] - r0[x]) * wy;
    return out;
  }
  if (columns.width != width || columns.from != mask.width) {
    columns.first.resize(std::size_t(width)), columns.second.resize(std::size_t(width));
    columns.weight.resize(std::size_t(width));
    for (int x = 0; x < width; ++x) {
      const auto [x0, wx] = sampleAt(x, width, mask.width);
      columns.first[x] = x0, columns.second[x] = std::min(x0 + 1, mask.width - 1), columns.weight[x] = wx;
    }
    columns.width = width, columns.from = mask.width;
    columns.forgetRows();
  }
  const float* top = maskRowAcross(mask, y0, -1, columns);
  const float* bottom = maskRowAcross(mask, y1, y0, columns);
  for (int x = 0; x < width; ++x) out[x] = top[x] + (bottom[x] - top[x]) * wy;
  return out;
}

using picture::Float4;
using UnalignedFloat4 = picture::UnalignedFloat4;
using Words4 = std::uint16_t __attribute__((vector_size(8)));
using UnalignedWords4 = std::uint16_t __attribute__((vector_size(8), aligned(2), may_alias));
using Sums4 = std::uint32_t __attribute__((vector_size(16)));
using UnalignedSums4 = std::uint32_t __attribute__((vector_size(16), aligned(4), may_alias));

inline Float4 pixelAt(const float* p) { return *reinterpret_cast<const UnalignedFloat4*>(p); }
inline void storePixel(float* p, const Float4& v) { *reinterpret_cast<UnalignedFloat4*>(p) = v; }
using Ints4 = std::int32_t __attribute__((vector_size(16)));
inline Sums4 wordsAt(const std::uint16_t* p) {
  return __builtin_convertvector(Words4(*reinterpret_cast<const UnalignedWords4*>(p)), Sums4);
}
// Through signed integers: the processor turns those into floats in one step.
inline Float4 wordsAsFloats(const std::uint16_t* p) {
  return __builtin_convertvector(__builtin_convertvector(wordsAt(p), Ints4), Float4);
}

#ifdef BV_AVX2_PATH
// weightedHalfRow() below two half pixels (four full pixels of each row) at a time, in the
// same float operations in the same order; returns the half pixels done.
BV_AVX2 int weightedHalfRowAvx2(const std::uint16_t* const c[2], const float* const m[2], int rows, int w, float* out) {
  const __m256 lane = _mm256_setr_ps(0, 0, 0, 1, 0, 0, 0, 1), zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1);
  const __m256 share = _mm256_set1_ps(1.0f / float(rows * 2));
  const __m256i firstPair = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
  const __m256i secondPair = _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3);
  int i = 0;
  for (; 2 * i + 4 <= w; i += 2) {
    __m256 sum = zero;
    for (int r = 0; r < rows; ++r) {
      const std::uint16_t* p = c[r] + 8 * std::size_t(i);
      const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i later = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
      const __m256 a = _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(words)), lane);
      const __m256 b = _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(later)), lane);
      const __m128 mm = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(m[r] + 2 * i), _mm_setzero_ps()), _mm_set1_ps(1));
      const __m256 bg = _mm256_sub_ps(one, _mm256_castps128_ps256(mm));
      const __m256 wa = _mm256_mul_ps(a, _mm256_permutevar8x32_ps(bg, firstPair));
      const __m256 wb = _mm256_mul_ps(b, _mm256_permutevar8x32_ps(bg, secondPair));
      // The left pixel of each pair, then the right, added in the scalar order.
      sum = _mm256_add_ps(sum, _mm256_permute2f128_ps(wa, wb, 0x20));
      sum = _mm256_add_ps(sum, _mm256_permute2f128_ps(wa, wb, 0x31));
    }
    _mm256_storeu_ps(out + 4 * std::size_t(i), _mm256_mul_ps(sum, share));
  }
  return i;
}

// A half-size row drawn up to twice its width, pixel centres matched: full pixel
// 2x from 3 parts of half pixel x and 1 of x - 1, 2x + 1 from 3 of x and 1 of x + 1,
// over sums `up` (of two half rows, 3:1) that hold one repeated edge pixel either
// side; (v + 8) >> 4 into 16-bit words. Two half pixels a step; returns those done.
BV_AVX2 int drawnUpRowAvx2(const std::uint32_t* up, int hw, int w, std::uint16_t* row) {
  int x = 0;
  for (; x + 2 <= hw && 2 * x + 4 <= w; x += 2) {
    const std::uint32_t* at = up + 4 * std::size_t(x + 1);
    const __m256i near = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i left = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - 4));
    const __m256i right = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 4));
    const __m256i near3 = _mm256_add_epi32(_mm256_add_epi32(near, near), near), eight = _mm256_set1_epi32(8);
    const __m256i even = _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(near3, left), eight), 4);
    const __m256i odd = _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(near3, right), eight), 4);
    // Within each half the pack puts the even pixel before the odd: 2x, 2x + 1, 2x + 2, 2x + 3.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + 8 * std::size_t(x)), _mm256_packus_epi32(even, odd));
  }
  return x;
}

// A blurred half row of premultiplied floats divided by its summed weights (held at
// a small least value) into 16-bit words, the fourth word full: two pixels a step in
// the scalar loop's operations; returns the pixels done.
BV_AVX2 int dividedRowAvx2(const float* in, int n, std::uint16_t* out) {
  const __m256 one = _mm256_set1_ps(1), least = _mm256_set1_ps(0.002f), zero = _mm256_setzero_ps();
  const __m256 most = _mm256_set1_ps(float(picture::kSrgb8EncodeSteps - 1)), half = _mm256_set1_ps(0.5f);
  const __m256i full = _mm256_set1_epi32(picture::kSrgb8EncodeSteps - 1);
  int i = 0;
  for (; i + 2 <= n; i += 2) {
    const __m256 v = _mm256_loadu_ps(in + 4 * std::size_t(i));
    const __m256 f = _mm256_div_ps(one, _mm256_max_ps(_mm256_permute_ps(v, 0xFF), least));
    const __m256 c = _mm256_add_ps(_mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(v, f), zero), most), half);
    const __m256i words = _mm256_blend_epi32(_mm256_cvttps_epi32(c), full, 0x88);
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(words, words), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * std::size_t(i)), _mm256_castsi256_si128(packed));
  }
  return i;
}
#endif

void dividedRow(const float* in, int n, std::uint16_t* out) {
  int x = 0;
#ifdef BV_AVX2_PATH
  if (picture::hasAvx2()) x = dividedRowAvx2(in, n, out);
#endif
  const float most = float(picture::kSrgb8EncodeSteps - 1);
  for (std::size_t i = 4 * std::size_t(x); i < 4 * std::size_t(n); i += 4) {
    const float f = 1.0f / std::max(in[i + 3], 0.002f);
    for (int j = 0; j < 3; ++j) out[i + j] = std::uint16_t(std::clamp(in[i + j] * f, 0.0f, most) + 0.5f);
    out[i + 3] = std::uint16_t(most);
  }
}

// Row k of the blur's half-size picture: each half pixel the mean of its (up to)
// four full pixels' colours weighted by how much background each is, premultiplied,
// with the mean weight as the fourth value. `c` and `m` are the two full rows' words
// and mask values (the same row twice when the picture's last row stands alone).
void weightedHalfRow(const std::uint16_t* const c[2], const float* const m[2], int rows, int w, float* out) {
  const int hw = (w + 1) / 2;
  int i = 0;
#ifdef BV_AVX2_PATH
  if (picture::hasAvx2()) i = weightedHalfRowAvx2(c, m, rows, w, out);
#endif
  for (out += 4 * std::size_t(i); i < hw; ++i, out += 4) {
    const int x0 = 2 * i, x1 = std::min(2 * i + 1, w - 1);
    const float share = 1.0f / float(rows * (x1 > x0 ? 2 : 1));
    // The camera's fourth word is nought: one added there sums the weights.
    const Float4 weightLane = {0, 0, 0, 1};
    Float4 sum = {0, 0, 0, 0};
    for (int r = 0; r < rows; ++r)
      for (int x = x0; x <= x1; ++x) {
        const float b = 1.0f - std::clamp(m[r][x], 0.0f, 1.0f);
        sum += (wordsAsFloats(c[r] + 4 * std::size_t(x)) + weightLane) * b;
      }
    storePixel(out, sum * share);
  }
}

// The sums of two half rows, 3 parts of `a` to 1 of `b`, into `up` with the edge
// pixels repeated one place beyond each end; then those drawn up into `row` (w pixels).
void drawnUpRow(const std::uint16_t* a, const std::uint16_t* b, int hw, int w, std::uint32_t* up, std::uint16_t* row) {
  const std::size_t halfWords = 4 * std::size_t(hw);
  std::uint32_t* inner = up + 4;
  for (std::size_t i = 0; i < halfWords; i += 4)
    *reinterpret_cast<UnalignedSums4*>(inner + i) = 3u * wordsAt(a + i) + wordsAt(b + i);
  std::copy_n(inner, 4, up), std::copy_n(inner + halfWords - 4, 4, inner + halfWords);
  const auto sumsAt = [&](int x) { return Sums4(*reinterpret_cast<const UnalignedSums4*>(inner + 4 * x)); };
  const auto put = [&](int x, const Sums4& v) {
    *reinterpret_cast<UnalignedWords4*>(row + 4 * x) = __builtin_convertvector((v + 8u) >> 4, Words4);
  };
  int xn = 0;
#ifdef BV_AVX2_PATH
  if (picture::hasAvx2()) xn = drawnUpRowAvx2(up, hw, w, row);
#endif
  for (; xn < hw; ++xn) {
    const Sums4 near3 = 3u * sumsAt(xn);
    put(2 * xn, near3 + sumsAt(xn - 1));
    if (2 * xn + 1 < w) put(2 * xn + 1, near3 + sumsAt(xn + 1));
  }
}

}  // namespace

std::shared_ptr<BubbleBufferPool::Buffer> BubbleBufferPool::buffer(int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  if (buffers_.empty() || width != width_ || height != height_) {
    buffers_.clear();
    width_ = width;
    height_ = height;
    ++made_;
    for (int i = 0; i < kLeastBuffers; ++i) {
      auto b = std::make_shared<Buffer>();
      b->width = width;
      b->height = height;
      b->bytesPerRow = std::ptrdiff_t(width) * 4;
      b->bytes.resize(std::size_t(b->bytesPerRow) * std::size_t(height));
      buffers_.push_back(std::move(b));
    }
  }
  for (const auto& b : buffers_)
    if (b.use_count() == 1) return b;
  return nullptr;
}

CameraPreviewRenderer::CameraPreviewRenderer(std::shared_ptr<PersonSegmenter> segmenter)
    : segmenter_(std::move(segmenter)),
      background_(std::make_shared<const CameraBackground>()),
      effectsAvailable_(segmenter_ != nullptr),
      onThisThread_(std::make_unique<picture::ThreadPool>(1)) {
  worker_ = std::thread([this] { work(); });
}

std::shared_ptr<CameraPreviewRenderer> CameraPreviewRenderer::withSegmenterFrom(SegmenterSource source) {
  auto renderer = std::make_shared<CameraPreviewRenderer>(nullptr);
  {
    std::lock_guard lock(renderer->jobMutex_);
    renderer->source_ = std::move(source);
  }
  renderer->effectsAvailable_ = renderer->source_ != nullptr;
  return renderer;
}

CameraPreviewRenderer::~CameraPreviewRenderer() {
  {
    std::lock_guard lock(jobMutex_);
    stopping_ = true;
  }
  jobReady_.notify_all();
  worker_.join();
}

void CameraPreviewRenderer::setBackground(const CameraBackground& background) {
  auto next = std::make_shared<const CameraBackground>(background);
  std::lock_guard lock(backgroundMutex_);
  background_ = std::move(next);
}

void CameraPreviewRenderer::setDisplaySize(int width, int height) {
  displayWidth_ = std::max(0, width);
  displayHeight_ = std::max(0, height);
}

CameraBackground CameraPreviewRenderer::background() const {
  std::lock_guard lock(backgroundMutex_);
  return *background_;
}

CameraPreviewRenderer::Shown CameraPreviewRenderer::newest() const {
  std::lock_guard lock(shownMutex_);
  return shown_;
}

void CameraPreviewRenderer::setOnShown(std::function<void()> onShown) {
  auto next = onShown ? std::make_shared<const std::function<void()>>(std::move(onShown)) : nullptr;
  std::lock_guard lock(shownMutex_);
  onShown_ = std::move(next);
}

void CameraPreviewRenderer::show(Shown shown) {
  // Held, not copied: a copy of a function with a few captures is an allocation.
  std::shared_ptr<const std::function<void()>> tell;
  {
    std::lock_guard lock(shownMutex_);
    shown_ = std::move(shown);
    tell = onShown_;
  }
  if (tell) (*tell)();
}

void CameraPreviewRenderer::consume(const CameraSample& sample, std::int64_t) {
  ++received_;
  std::shared_ptr<const CameraBackground> background;
  {
    std::lock_guard lock(backgroundMutex_);
    background = background_;
  }
  if (!sample.pixelBuffer) return;
  if (background->isNone() || !effectsAvailable_.load()) {
    show({sample.pixelBuffer, nullptr, sample.presentationTimeNs});
    return;
  }
  bool idle = false;
  if (!isProcessing_.compare_exchange_strong(idle, true)) {
    ++dropped_;
    return;
  }
  {
    std::lock_guard lock(jobMutex_);
    job_ = Job{sample.pixelBuffer, std::move(background), sample.presentationTimeNs};
  }
  jobReady_.notify_one();
}

void CameraPreviewRenderer::work() {
  // A frame's effect is a few milliseconds of work cut into many small jobs: on
  // this thread alone it costs far less processor time than spread over every core
  // (each job waking the pools' threads, which then idle), and keeps the cores for
  // the recording beside it.
  const OpenCVOnThisThread openCVHere;
  for (;;) {
    Job job;
    {
      std::unique_lock lock(jobMutex_);
      jobReady_.wait(lock, [this] { return stopping_ || job_.has_value(); });
      if (stopping_) return;
      job = std::move(*job_);
      job_.reset();
    }
    if (!segmenter_ && source_) {
      segmenter_ = std::exchange(source_, nullptr)();
      if (!segmenter_) {
        effectsAvailable_ = false;
        show({job.frame, nullptr, job.timeNs});
        isProcessing_.store(false);
        continue;
      }
    }
    auto picture = process(*job.frame, *job.background);
    if (picture) {
      failuresInARow_ = 0;
      ++processed_;
      show({nullptr, std::move(picture), job.timeNs});
    } else if (++failuresInARow_ >= kFailuresBeforeGivingUp) {
      // From here on frames pass through: the bubble keeps moving without the effect.
      effectsAvailable_ = false;
      show({job.frame, nullptr, job.timeNs});
    }
    isProcessing_.store(false);
  }
}

std::shared_ptr<const BubbleBufferPool::Buffer> CameraPreviewRenderer::process(const PixelBuffer& frame,
                                                                               const CameraBackground& background) {
  if (!segmenter_) return nullptr;
  int mostRows = kMostRows;
  if (const int dw = displayWidth_.load(), dh = displayHeight_.load(); dw > 0 && dh > 0 && frame.width() > 0) {
    // Filling the display with the aspect kept takes its height, or more rows when
    // the display is wider than the frame.
    const double rows = std::max(double(dh), double(dw) * frame.height() / frame.width());
    mostRows = std::clamp(int(std::ceil(rows)), 1, kMostRows);
  }
  const auto [w1, h1] = scaledTo(frame.width(), frame.height(), mostRows);
  const auto [w2, h2] = scaledTo(w1, h1, kMostSegmentationRows);
  const int made = workingPool_.poolsMade() + visionPool_.poolsMade() + outputPool_.poolsMade();
  const auto working = workingPool_.buffer(w1, h1);
  // At the working size already: the person is found on the working picture itself.
  const bool sameVision = w2 == w1 && h2 == h1;
  const auto vision = sameVision ? working : visionPool_.buffer(w2, h2);
  const auto output = outputPool_.buffer(w1, h1);
  poolsMade_.fetch_add(workingPool_.poolsMade() + visionPool_.poolsMade() + outputPool_.poolsMade() - made);
  if (!working || !vision || !output) return nullptr;

  // Shrinking the planes before converting them costs a fraction of the scaler's
  // conversion at full size (about 1.5 against 5.6 ms for a 720p camera frame).
  if (frame.format() == PixelBuffer::Format::nv12)
    shrinkNv12Picture(
        {frame.width(), frame.height(), frame.luma(), frame.lumaStride(), frame.chroma(), frame.chromaStride()}, w1, h1,
        working->bytes.data(), working->bytesPerRow);
  else
    shrinkPicture({frame.width(), frame.height(), frame.lumaStride(), frame.luma()}, true, w1, h1,
                  working->bytes.data(), working->bytesPerRow);
  // A backdrop made for this background and size is used as it is; the picture
  // file is looked up (a path made from the stored text) only to make one. One
  // that cannot be read puts nothing behind the person: the camera is shown as it
  // is, and no person is looked for.
  const bool backdropMade =
      !backdrop_.words.empty() && backdrop_.background == background && backdrop_.width == w1 && backdrop_.height == h1;
  if (const auto* image = std::get_if<CameraBackground::Image>(&background.value); image && !backdropMade)
    if (!loadBackgroundPicture(image->path)) return working;
  if (!sameVision) shrinkPicture(viewOf(*working), false, w2, h2, vision->bytes.data(), vision->bytesPerRow);
  lastSegmentationRows_ = h2;

  if (!sequence_) sequence_ = segmenter_->startSequence(SegmentationQuality::balanced);
  if (!sequence_) return nullptr;
  if (!sequence_->segmentInto(viewOf(*vision), mask_)) return nullptr;

  if (!background.isNone() && (backdropMade || !backdropFollowsFrame(background))) {
    refinedPersonMask(mask_, viewOf(*vision), double(h2) / h1, h1, refined_);
    if (refined_.width <= 0 || refined_.height <= 0) return nullptr;
    blendOverBackdrop(background, *working, refined_, *output);
    return output;
  }
  if (std::holds_alternative<CameraBackground::Blur>(background.value)) {
    refinedPersonMask(mask_, viewOf(*vision), double(h2) / h1, h1, refined_);
    if (refined_.width <= 0 || refined_.height <= 0) return nullptr;
    blendOverBlur(*working, refined_, *output);
    return output;
  }
  const picture::Rect extent{0, 0, double(w1), double(h1)};
  const picture::Picture camera = picture::rgba8Picture({w1, h1, working->bytesPerRow, working->bytes.data(), working});
  const picture::Picture matte = refinePersonMask(mask_, viewOf(*vision), double(h2) / h1, extent);
  if (matte.isEmpty()) return nullptr;
  // Straight into the finished buffer: no picture of floats in between.
  picture::renderRgba8(applyCameraBackground(background, camera, matte), {0, 0, w1, h1}, output->bytes.data(),
                       output->bytesPerRow, *onThisThread_);
  return output;
}

void CameraPreviewRenderer::blendOverBackdrop(const CameraBackground& background,
                                              const BubbleBufferPool::Buffer& working, const GreyMask& mask,
                                              BubbleBufferPool::Buffer& output) {
  const int w = working.width, h = working.height;
  const std::size_t words = 4 * std::size_t(w);
  if (backdrop_.background != background || backdrop_.width != w || backdrop_.height != h) {
    // The frame gives the backdrop its extent alone.
    const picture::Picture camera = picture::rgba8Picture({w, h, working.bytesPerRow, working.bytes.data(), nullptr});
    const picture::Raster drawn = picture::render(cameraBackdrop(background, camera, {}), {0, 0, w, h}, *onThisThread_);
    backdrop_.words.resize(words * h);
    for (int y = 0; y < h; ++y) {
      const float* in = drawn.row(h - 1 - y);
      std::uint16_t* row = backdrop_.words.data() + words * y;
      for (std::size_t i = 0; i < words; ++i)
        row[i] = std::uint16_t(std::clamp(in[i], 0.0f, 1.0f) * (picture::kSrgb8EncodeSteps - 1) + 0.5f);
    }
    backdrop_.bytes.resize(words * h);
    for (int y = 0; y < h; ++y)
      picture::encodeOpaqueLinear16(backdrop_.words.data() + words * y, w, backdrop_.bytes.data() + words * y);
    backdrop_.background = background, backdrop_.width = w, backdrop_.height = h;
  }
  cameraWords_.resize(words), mixedWords_.resize(words), maskRow_.resize(std::size_t(w));
  maskColumns_.forgetRows();
  for (int y = 0; y < h; ++y)
    // The engine's mask blend, under + (over - under) * mask, in 16 bits.
    blendRow(working.bytes.data() + working.bytesPerRow * y, cameraWords_.data(), false,
             backdrop_.words.data() + words * y, backdrop_.bytes.data() + words * y,
             maskRowAt(mask, y, w, h, maskColumns_, maskRow_.data()), w, mixedWords_.data(),
             output.bytes.data() + output.bytesPerRow * y);
}

void CameraPreviewRenderer::blendOverBlur(const BubbleBufferPool::Buffer& working, const GreyMask& mask,
                                          BubbleBufferPool::Buffer& output) {
  const int w = working.width, h = working.height;
  // Half size, the last column or row made of one full one when the side is odd.
  const int hw = (w + 1) / 2, hh = (h + 1) / 2;
  // The blur reads the half picture's edge pixels repeated outward: they are laid
  // around it as deep as the three boxes reach together, so each pass blurs what
  // the one before made there too, as over an endless picture.
  const auto boxes = picture::gaussianBoxes(backgroundBlurRadius(h) / 2);
  const int margin =
      std::max(boxes[0].left + boxes[1].left + boxes[2].left, boxes[0].right + boxes[1].right + boxes[2].right);
  const int ew = hw + 2 * margin, eh = hh + 2 * margin;
  const std::size_t words = 4 * std::size_t(w), halfWords = 4 * std::size_t(hw), wideWords = 4 * std::size_t(ew);
  halfA_.resize(wideWords * eh), halfB_.resize(wideWords * eh), halfWords_.resize(halfWords * hh);
  frameWords_.resize(words * h), mixedWords_.resize(words), blurRow_.resize(words);
  maskRow_.resize(std::size_t(w)), maskRowBelow_.resize(std::size_t(w)), halfRowUp_.resize(halfWords + 8);
  const std::uint16_t* linear = picture::srgb8Linear16Table();
  maskColumns_.forgetRows();

  // Each half pixel: the mean of its full pixels' colours weighted by how much
  // background each is, premultiplied, with the mean weight as the fourth value.
  for (int k = 0; k < hh; ++k) {
    const int y0 = 2 * k, y1 = std::min(2 * k + 1, h - 1);
    const std::uint16_t* c[2] = {frameWords_.data() + words * y0, frameWords_.data() + words * y1};
    for (const int y : {y0, y1})
      picture::wordsFromLevels(working.bytes.data() + working.bytesPerRow * y, w, linear,
                               frameWords_.data() + words * y);
    const float* m[2] = {maskRowAt(mask, y0, w, h, maskColumns_, maskRow_.data()),
                         maskRowAt(mask, y1, w, h, maskColumns_, maskRowBelow_.data())};
    const int rows = y1 > y0 ? 2 : 1;
    float* row = halfA_.data() + wideWords * (margin + k);
    weightedHalfRow(c, m, rows, w, row + 4 * std::size_t(margin));
    const float* first = row + 4 * std::size_t(margin);
    const float* last = first + 4 * std::size_t(hw - 1);
    for (int i = 0; i < margin; ++i)
      for (int j = 0; j < 4; ++j) row[4 * i + j] = first[j], row[4 * (margin + hw + i) + j] = last[j];
  }
  for (int i = 0; i < margin; ++i) {
    std::copy_n(halfA_.data() + wideWords * margin, wideWords, halfA_.data() + wideWords * i);
    std::copy_n(halfA_.data() + wideWords * (margin + hh - 1), wideWords,
                halfA_.data() + wideWords * (margin + hh + i));
  }
  // The engine's Gaussian: three boxes across, three down; the weighted sums then
  // divided by the summed weights (held at a small least value).
  picture::boxAlongRows(halfA_.data(), halfB_.data(), ew, eh, boxes[0]);
  picture::boxAlongRows(halfB_.data(), halfA_.data(), ew, eh, boxes[1]);
  picture::boxAlongRows(halfA_.data(), halfB_.data(), ew, eh, boxes[2]);
  picture::boxAlongColumns(halfB_.data(), halfA_.data(), ew, eh, boxes[0], columnSums_);
  picture::boxAlongColumns(halfA_.data(), halfB_.data(), ew, eh, boxes[1], columnSums_);
  picture::boxAlongColumns(halfB_.data(), halfA_.data(), ew, eh, boxes[2], columnSums_);
  for (int k = 0; k < hh; ++k)
    dividedRow(halfA_.data() + wideWords * (margin + k) + 4 * std::size_t(margin), hw,
               halfWords_.data() + halfWords * k);

  // Drawn back up at twice the size, pixel centres matched (full pixel x samples
  // half pixel x / 2 - 1/4: weights 3 and 1), edge pixels repeated; then the camera
  // over it through the mask, as with a fixed backdrop.
  std::uint16_t* mixed = mixedWords_.data();
  for (int y = 0; y < h; ++y) {
    const int near = std::min(y / 2, hh - 1);
    const int far = std::clamp(y % 2 == 0 ? near - 1 : near + 1, 0, hh - 1);
    const std::uint16_t* a = halfWords_.data() + halfWords * near;
    const std::uint16_t* b = halfWords_.data() + halfWords * far;
    std::uint16_t* row = blurRow_.data();
    drawnUpRow(a, b, hw, w, halfRowUp_.data(), row);
    blendRow(working.bytes.data() + working.bytesPerRow * y, frameWords_.data() + words * y, true, row, nullptr,
             maskRowAt(mask, y, w, h, maskColumns_, maskRow_.data()), w, mixed,
             output.bytes.data() + output.bytesPerRow * y);
  }
}

}  // namespace brevanto
