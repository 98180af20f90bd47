#include "platform/segmentation/PersonSegmenter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/Error.h"
#include "foundation/ModelFolders.h"
#include "log/Log.h"
#include "picture/BoxPasses.h"
#include "picture/Vector.h"

namespace brevanto {

namespace {

// Pictures at least this much wider than tall go to the wide network.
constexpr double kWideAspect = 1.2;
// Share of the new mask in a sequence's steadied mask while its frames follow on.
constexpr float kNewMaskShare = 0.75f;

struct Net {
  cv::dnn::Net net;
  // The last layer, which forward() without a name finds by listing every layer's
  // name anew on each call (a few dozen strings a frame).
  std::string output;
  int width = 0, height = 0;
  std::mutex mutex;  // a network runs one picture at a time
};

// Loads a network and checks that it takes a 1 x 3 x height x width picture and
// gives a 1 x 1 x height x width mask, by running it once on a blank picture.
void load(Net& n, const std::filesystem::path& file, int width, int height) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec))
    throw Error(fmt::format("The segmentation network {} is missing.", file.string()));
  try {
    n.net = cv::dnn::readNetFromONNX(file.string());
    n.net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    const int dims[] = {1, 3, height, width};
    n.net.setInput(cv::Mat(4, dims, CV_32F, cv::Scalar(0)));
    const std::vector<std::string> layers = n.net.getLayerNames();
    if (layers.empty()) throw Error(fmt::format("The segmentation network {} has no layers.", file.string()));
    n.output = layers.back();
    const cv::Mat out = n.net.forward(n.output);
    if (out.dims != 4 || out.size[0] != 1 || out.size[1] != 1 || out.size[2] != height || out.size[3] != width)
      throw Error(fmt::format("The segmentation network {} gives a mask of the wrong shape.", file.string()));
  } catch (const cv::Exception& e) {
    throw Error(fmt::format("The segmentation network {} cannot be used: {}", file.string(), e.what()));
  }
  n.width = width, n.height = height;
}

// `src` shrunk (or kept) to the size `dst` already has, written into it (below).
void shrinkInto(const cv::Mat& src, cv::Mat& dst);

// The network's mask of a picture, optionally of its mirror image, into `m`.
void run(Net& n, const RgbaView& picture, bool mirrored, GreyMask& m) {
  const cv::Mat src(picture.height, picture.width, CV_8UC4, const_cast<std::uint8_t*>(picture.pixels),
                    static_cast<std::size_t>(picture.bytesPerRow));
  // Kept per thread: the same sizes come every frame.
  thread_local cv::Mat small, blob, out;
  small.create(n.height, n.width, CV_8UC4);
  shrinkInto(src, small);
  if (mirrored) cv::flip(small, small, 1);
  const int dims[] = {1, 3, n.height, n.width};
  blob.create(4, dims, CV_32F);
  const std::size_t plane = static_cast<std::size_t>(n.width) * n.height;
  float* r = blob.ptr<float>();
  float* g = r + plane;
  float* b = g + plane;
  for (int y = 0; y < n.height; ++y) {
    const std::uint8_t* p = small.ptr<std::uint8_t>(y);
    for (int x = 0; x < n.width; ++x, p += 4, ++r, ++g, ++b) {
      *r = p[0] * (1.0f / 255), *g = p[1] * (1.0f / 255), *b = p[2] * (1.0f / 255);
    }
  }
  {
    std::lock_guard lock(n.mutex);
    n.net.setInput(blob);
    n.net.forward(out, n.output);
  }
  m.width = n.width, m.height = n.height;
  m.values.resize(plane);
  const float* o = out.ptr<float>();
  for (int y = 0; y < n.height; ++y)
    for (int x = 0; x < n.width; ++x) {
      const int sx = mirrored ? n.width - 1 - x : x;
      m.values[static_cast<std::size_t>(y) * n.width + x] =
          std::clamp(o[static_cast<std::size_t>(y) * n.width + sx], 0.0f, 1.0f);
    }
}

class DnnSequence : public SegmentationSequence {
 public:
  DnnSequence(DnnPersonSegmenter& owner, SegmentationQuality quality) : owner_(owner), quality_(quality) {}
  SegmentationQuality quality() const override { return quality_; }
  std::optional<GreyMask> segment(const RgbaView& picture) override {
    GreyMask mask;
    if (!segmentInto(picture, mask)) return std::nullopt;
    return mask;
  }
  bool segmentInto(const RgbaView& picture, GreyMask& mask) override {
    if (!owner_.segmentInto(picture, quality_, mask)) return false;
    if (hasLast_ && last_.width == mask.width && last_.height == mask.height)
      for (std::size_t i = 0; i < mask.values.size(); ++i)
        mask.values[i] = kNewMaskShare * mask.values[i] + (1 - kNewMaskShare) * last_.values[i];
    last_.width = mask.width, last_.height = mask.height;
    last_.values.assign(mask.values.begin(), mask.values.end());
    hasLast_ = true;
    return true;
  }

 private:
  DnnPersonSegmenter& owner_;
  SegmentationQuality quality_;
  GreyMask last_;  // the steadied mask of the frame before
  bool hasLast_ = false;
};

}  // namespace

struct DnnPersonSegmenter::Nets {
  Net square, wide;
};

DnnPersonSegmenter::DnnPersonSegmenter(const std::filesystem::path& folder) : nets_(std::make_unique<Nets>()) {
  load(nets_->square, folder / kSquareFile, 256, 256);
  load(nets_->wide, folder / kWideFile, 256, 144);
}

DnnPersonSegmenter::~DnnPersonSegmenter() = default;

std::unique_ptr<SegmentationSequence> DnnPersonSegmenter::startSequence(SegmentationQuality quality) {
  return std::make_unique<DnnSequence>(*this, quality);
}

std::optional<GreyMask> DnnPersonSegmenter::segment(const RgbaView& picture, SegmentationQuality quality) {
  GreyMask m;
  if (!segmentInto(picture, quality, m)) return std::nullopt;
  return m;
}

bool DnnPersonSegmenter::segmentInto(const RgbaView& picture, SegmentationQuality quality, GreyMask& m) {
  if (picture.pixels == nullptr || picture.width < 2 || picture.height < 2) return false;
  Net& net = picture.width >= kWideAspect * picture.height ? nets_->wide : nets_->square;
  try {
    run(net, picture, false, m);
    if (quality == SegmentationQuality::accurate) {
      // The mirror image's mask evens out the network's own lopsided errors.
      thread_local GreyMask flipped;
      run(net, picture, true, flipped);
      for (std::size_t i = 0; i < m.values.size(); ++i) m.values[i] = 0.5f * (m.values[i] + flipped.values[i]);
    }
    return true;
  } catch (const cv::Exception&) {
    return false;
  }
}

std::vector<std::filesystem::path> DnnPersonSegmenter::modelFolders() {
  return brevanto::modelFolders(BV_INSTALLED_MODEL_DIR, BV_BUILT_MODEL_DIR);
}

std::shared_ptr<DnnPersonSegmenter> DnnPersonSegmenter::shared() {
  static const std::shared_ptr<DnnPersonSegmenter> segmenter = []() -> std::shared_ptr<DnnPersonSegmenter> {
    std::string why = "no folder holds them";
    for (const auto& folder : modelFolders()) {
      std::error_code ec;
      if (!std::filesystem::exists(folder / kSquareFile, ec)) continue;
      try {
        return std::make_shared<DnnPersonSegmenter>(folder);
      } catch (const Error& e) {
        why = e.what();
      }
    }
    qCWarning(Log::editor, "Person segmentation is off: %s", why.c_str());
    return nullptr;
  }();
  return segmenter;
}

// ---- refinement --------------------------------------------------------------------

namespace {

inline float harden(float v) {
  const float t = std::clamp((v - 0.35f) * (1 / 0.3f), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// Where output pixel i of n samples a side of m pixels, as OpenCV's linear resize
// places it: pixel centres matched, the edge pixels held. The first source pixel
// and the weight of the one after it.
struct LinearTap {
  int at;
  float weight;
};
LinearTap linearTap(int i, int n, int m) {
  float f = static_cast<float>((i + 0.5) * (static_cast<double>(m) / n) - 0.5);
  int at = static_cast<int>(std::floor(f));
  f -= static_cast<float>(at);
  if (at < 0) at = 0, f = 0;
  if (at >= m - 1) at = m - 1, f = 0;
  return {at, f};
}

// Where each of n output pixels of `cn` values samples a row of m pixels: the two
// values it mixes and their weights, one entry a value; and the first value of
// each pixel's two, one entry a pixel.
struct AcrossTaps {
  std::vector<int> first, second, firstOfPixel, secondOfPixel;
  std::vector<float> left, right;
  void make(int n, int m, int cn) {
    const std::size_t values = static_cast<std::size_t>(n) * cn;
    first.resize(values), second.resize(values), left.resize(values), right.resize(values);
    firstOfPixel.resize(static_cast<std::size_t>(n)), secondOfPixel.resize(static_cast<std::size_t>(n));
    for (int x = 0; x < n; ++x) {
      const LinearTap t = linearTap(x, n, m);
      firstOfPixel[x] = t.at * cn, secondOfPixel[x] = std::min(t.at + 1, m - 1) * cn;
      for (int ch = 0; ch < cn; ++ch) {
        const std::size_t i = static_cast<std::size_t>(x) * cn + ch;
        first[i] = t.at * cn + ch, second[i] = std::min(t.at + 1, m - 1) * cn + ch;
        left[i] = 1 - t.weight, right[i] = t.weight;
      }
    }
  }
};

#if defined(__x86_64__)
#define BV_SEGMENTATION_AVX2 1
bool hasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// sampledAcross() eight values at a time, in the same float operations; returns
// the values done.
__attribute__((target("avx2"))) std::size_t sampledAcrossAvx2(const float* in, const AcrossTaps& t, std::size_t n,
                                                              float* out) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i i0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.first.data() + i));
    const __m256i i1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.second.data() + i));
    _mm256_storeu_ps(out + i,
                     _mm256_add_ps(_mm256_mul_ps(_mm256_i32gather_ps(in, i0, 4), _mm256_loadu_ps(t.left.data() + i)),
                                   _mm256_mul_ps(_mm256_i32gather_ps(in, i1, 4), _mm256_loadu_ps(t.right.data() + i))));
  }
  return i;
}

// Four 64-bit pieces gathered from `at` (in floats); with a mask of all lanes and a
// nought to start from, which the compiler can see set.
__attribute__((target("avx2"))) inline __m256 piecesAt(const double* base, const __m128i& at) {
  const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  return _mm256_castpd_ps(_mm256_mask_i32gather_pd(_mm256_setzero_pd(), base, at, all, 4));
}

// sampledAcrossBytes() of one, two or four values a pixel, eight values at a time in
// the same float operations: each pixel's values fetched as one 64-bit piece (a
// single value with the one after it, which `in` holds one pixel beyond its end; a
// pair as it lies), half the pieces gathered of a value at a time; four values as
// one 128-bit piece. Returns the values done.
__attribute__((target("avx2"))) std::size_t sampledAcrossBytesAvx2(const float* in, const AcrossTaps& t, int cn,
                                                                   std::size_t n, std::uint8_t* out) {
  if (cn != 1 && cn != 2 && cn != 4) return 0;
  const double* pieces = reinterpret_cast<const double*>(in);
  const __m256 half = _mm256_set1_ps(0.5f), most = _mm256_set1_ps(255);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256 l, r;
    if (cn == 1) {
      const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.firstOfPixel.data() + i));
      const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.firstOfPixel.data() + i + 4));
      const __m256 g0 = piecesAt(pieces, a0);
      const __m256 g1 = piecesAt(pieces, a1);
      // Within each half the pieces' first values, then their second; the quarters
      // put back in order.
      l = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(g0, g1, 0x88)), 0xD8));
      r = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(g0, g1, 0xDD)), 0xD8));
    } else if (cn == 4) {
      // Two pixels, each one 128-bit piece.
      const std::size_t p = i / 4;
      l = _mm256_loadu2_m128(in + t.firstOfPixel[p + 1], in + t.firstOfPixel[p]);
      r = _mm256_loadu2_m128(in + t.secondOfPixel[p + 1], in + t.secondOfPixel[p]);
    } else {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.firstOfPixel.data() + i / 2));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.secondOfPixel.data() + i / 2));
      l = piecesAt(pieces, a);
      r = piecesAt(pieces, b);
    }
    const __m256 v = _mm256_add_ps(_mm256_mul_ps(l, _mm256_loadu_ps(t.left.data() + i)),
                                   _mm256_mul_ps(r, _mm256_loadu_ps(t.right.data() + i)));
    const __m256i w = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_add_ps(v, half), most));
    const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(words, words));
  }
  return i;
}
#endif

// A row of floats sampled across by the taps into n floats.
void sampledAcross(const float* in, const AcrossTaps& t, std::size_t n, float* out) {
  std::size_t i = 0;
#ifdef BV_SEGMENTATION_AVX2
  if (hasAvx2()) i = sampledAcrossAvx2(in, t, n, out);
#endif
  for (; i < n; ++i) out[i] = in[t.first[i]] * t.left[i] + in[t.second[i]] * t.right[i];
}

// The same into bytes, rounded and held at 255 (the values are never below nought),
// of `cn` values a pixel; `in` holds one more pixel, any finite values, past its end.
void sampledAcrossBytes(const float* in, const AcrossTaps& t, int cn, std::size_t n, std::uint8_t* out) {
  std::size_t i = 0;
#ifdef BV_SEGMENTATION_AVX2
  if (hasAvx2()) i = sampledAcrossBytesAvx2(in, t, cn, n, out);
#endif
  for (; i < n; ++i)
    out[i] =
        static_cast<std::uint8_t>(std::min(in[t.first[i]] * t.left[i] + in[t.second[i]] * t.right[i] + 0.5f, 255.0f));
}

// One row of the guided filter's output, hardened: a * guide + b, with a and b
// mixed from two rows each, (1 - t) of the first and t of the second. Four pixels
// at a time in the same float operations, so the values are those of harden().
void hardenedRow(const float* a0, const float* a1, const float* b0, const float* b1, float t, const std::uint8_t* guide,
                 int n, float* out) {
  const float s = 1 - t;
  int x = 0;
#if defined(__SSE2__)
  const __m128 toUnit = _mm_set1_ps(1.0f / 255), low = _mm_set1_ps(0.35f), across = _mm_set1_ps(1 / 0.3f);
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1), three = _mm_set1_ps(3), two = _mm_set1_ps(2);
  const __m128 first = _mm_set1_ps(s), second = _mm_set1_ps(t);
  for (; x + 4 <= n; x += 4) {
    std::uint32_t word;
    std::memcpy(&word, guide + x, 4);
    const __m128i bytes = _mm_cvtsi32_si128(int(word));
    const __m128 g =
        _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, _mm_setzero_si128()), _mm_setzero_si128()));
    const __m128 a = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(a0 + x), first), _mm_mul_ps(_mm_loadu_ps(a1 + x), second));
    const __m128 b = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(b0 + x), first), _mm_mul_ps(_mm_loadu_ps(b1 + x), second));
    const __m128 v = _mm_add_ps(_mm_mul_ps(a, _mm_mul_ps(g, toUnit)), b);
    const __m128 h = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_sub_ps(v, low), across), zero), one);
    _mm_storeu_ps(out + x, _mm_mul_ps(_mm_mul_ps(h, h), _mm_sub_ps(three, _mm_mul_ps(two, h))));
  }
#endif
  for (; x < n; ++x) {
    const float a = a0[x] * s + a1[x] * t, b = b0[x] * s + b1[x] * t;
    out[x] = harden(a * (float(guide[x]) * (1.0f / 255)) + b);
  }
}

// The guided filter's coefficients `a` and `b`, found at the mask's size, drawn up
// bilinearly to the guide's size and applied to it, hardened, into `q`: each small
// row drawn across once and kept while the rows below still need it, so neither
// coefficient is ever held at full size.
void hardenedAtGuideSize(const cv::Mat& a, const cv::Mat& b, const cv::Mat& guide, cv::Mat& q) {
  const int W = q.cols, H = q.rows, w = a.cols, h = a.rows;
  thread_local AcrossTaps taps;
  thread_local std::vector<float> drawn;  // two slots, each an a row then a b row
  const bool sameWidth = w == W;
  if (!sameWidth) taps.make(W, w, 1), drawn.resize(4 * static_cast<std::size_t>(W));
  int held[2] = {-1, -1};
  // The a and b rows of small row r at the guide's width.
  const auto across = [&](int r) -> std::pair<const float*, const float*> {
    const float* sa = a.ptr<float>(r);
    const float* sb = b.ptr<float>(r);
    if (sameWidth) return {sa, sb};
    float* da = drawn.data() + 2 * static_cast<std::size_t>(W) * (r & 1);
    float* db = da + W;
    if (held[r & 1] != r) sampledAcross(sa, taps, W, da), sampledAcross(sb, taps, W, db), held[r & 1] = r;
    return {da, db};
  };
  for (int y = 0; y < H; ++y) {
    const LinearTap t = h == H ? LinearTap{y, 0} : linearTap(y, H, h);
    const auto [a0, b0] = across(t.at);
    const auto [a1, b1] = across(std::min(t.at + 1, h - 1));
    hardenedRow(a0, a1, b0, b1, t.weight, guide.ptr<std::uint8_t>(y), W, q.ptr<float>(y));
  }
}

#ifdef BV_SEGMENTATION_AVX2
// blockRowSums() of 2 x 2 blocks, one, two or four values a pixel, sixteen values a
// step: neighbouring bytes of the same value added pairwise straight from the two
// rows (a pixel's values first put beside those of the next); returns the values
// done.
__attribute__((target("avx2"))) std::size_t pairBlockSumsAvx2(const std::uint8_t* r0, const std::uint8_t* r1, int cn,
                                                              std::size_t values, float* out) {
  const __m256i ones = _mm256_set1_epi8(1);
  // U0 V0 U1 V1 to U0 U1 V0 V1, within each four bytes.
  const __m256i sideBySide = _mm256_setr_epi8(0, 2, 1, 3, 4, 6, 5, 7, 8, 10, 9, 11, 12, 14, 13, 15, 0, 2, 1, 3, 4, 6, 5,
                                              7, 8, 10, 9, 11, 12, 14, 13, 15);
  // R0 G0 B0 A0 R1 G1 B1 A1 to R0 R1 G0 G1 B0 B1 A0 A1, within each eight bytes.
  const __m256i quadsSideBySide = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1, 5, 2,
                                                   6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  std::size_t i = 0;
  for (; i + 16 <= values; i += 16) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r0 + 2 * i));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r1 + 2 * i));
    if (cn == 2) a = _mm256_shuffle_epi8(a, sideBySide), b = _mm256_shuffle_epi8(b, sideBySide);
    if (cn == 4) a = _mm256_shuffle_epi8(a, quadsSideBySide), b = _mm256_shuffle_epi8(b, quadsSideBySide);
    const __m256i sums = _mm256_add_epi16(_mm256_maddubs_epi16(a, ones), _mm256_maddubs_epi16(b, ones));
    _mm256_storeu_ps(out + i, _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(sums))));
    _mm256_storeu_ps(out + i + 8, _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(sums, 1))));
  }
  return i;
}
#endif

// The sums of the k x k blocks of one block row of an 8-bit plane, `cn` values a
// pixel, as floats: the k rows added down each column (16 bits hold 255 k for any
// k a picture needs), then each block's k columns across.
void blockRowSums(const cv::Mat& src, int k, int row, std::uint16_t* columns, float* out) {
  const int cn = src.channels();
  const std::size_t across = static_cast<std::size_t>(src.cols) * cn;
  const std::size_t blocks = static_cast<std::size_t>(src.cols / k);
#ifdef BV_SEGMENTATION_AVX2
  if (k == 2 && (cn == 1 || cn == 2 || cn == 4) && hasAvx2()) {
    const std::size_t values = blocks * cn;
    std::size_t done =
        pairBlockSumsAvx2(src.ptr<std::uint8_t>(2 * row), src.ptr<std::uint8_t>(2 * row + 1), cn, values, out);
    // The rest one by one.
    for (; done < values; ++done) {
      const std::size_t bx = done / cn, ch = done % cn, at = 2 * bx * cn + ch;
      out[done] = float(src.ptr<std::uint8_t>(2 * row)[at] + src.ptr<std::uint8_t>(2 * row)[at + cn] +
                        src.ptr<std::uint8_t>(2 * row + 1)[at] + src.ptr<std::uint8_t>(2 * row + 1)[at + cn]);
    }
    return;
  }
#endif
  std::size_t j = 0;
  const std::uint8_t* first = src.ptr<std::uint8_t>(row * k);
  if (k == 1) {
    // Each pixel its own block: the bytes as they are, sixteen at a time.
#if defined(__SSE2__)
    const __m128i none = _mm_setzero_si128();
    for (; j + 16 <= across; j += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + j));
      const __m128i lo = _mm_unpacklo_epi8(v, none), hi = _mm_unpackhi_epi8(v, none);
      _mm_storeu_ps(out + j, _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, none)));
      _mm_storeu_ps(out + j + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, none)));
      _mm_storeu_ps(out + j + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, none)));
      _mm_storeu_ps(out + j + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, none)));
    }
#endif
    for (; j < across; ++j) out[j] = float(first[j]);
    return;
  }
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; j + 16 <= across; j += 16) {
    __m128i lo = zero, hi = zero;
    for (int i = 0; i < k; ++i) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src.ptr<std::uint8_t>(row * k + i) + j));
      lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(v, zero)), hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(v, zero));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(columns + j), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(columns + j + 8), hi);
  }
#endif
  for (; j < across; ++j) {
    std::uint16_t sum = first[j];
    for (int i = 1; i < k; ++i) sum = std::uint16_t(sum + src.ptr<std::uint8_t>(row * k + i)[j]);
    columns[j] = sum;
  }
  std::size_t bx = 0;
#if defined(__SSE2__)
  if (k == 2 && cn == 1)
    // Neighbouring columns added pairwise: four blocks from eight sums.
    for (; bx + 4 <= blocks; bx += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns + 2 * bx));
      _mm_storeu_ps(out + bx, _mm_cvtepi32_ps(_mm_madd_epi16(v, _mm_set1_epi16(1))));
    }
  if (k == 2 && cn == 2)
    // Pairs of (first, second) sums: each block adds two neighbouring pairs.
    for (; bx + 2 <= blocks; bx += 2) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns + 4 * bx));
      const __m128i sum = _mm_add_epi16(v, _mm_srli_si128(v, 4));
      const __m128i pairs = _mm_shuffle_epi32(sum, _MM_SHUFFLE(3, 1, 2, 0));
      _mm_storeu_ps(out + 2 * bx, _mm_cvtepi32_ps(_mm_unpacklo_epi16(pairs, zero)));
    }
#endif
  for (; bx < blocks; ++bx)
    for (int ch = 0; ch < cn; ++ch) {
      std::uint32_t sum = 0;
      for (int i = 0; i < k; ++i) sum += columns[(bx * k + i) * cn + ch];
      out[bx * cn + ch] = float(sum);
    }
}

// An 8-bit plane (one or two values a pixel) averaged over k x k blocks and the
// block picture sampled bilinearly to the size `dst` has, in one pass that never
// makes the block picture: each block row summed once and kept while the output
// rows below still sample it, the two rows an output row samples mixed down, then
// the two blocks each pixel samples mixed across. Rounded once, at the end. The
// plane is whole blocks.
void blocksSampledInto(const cv::Mat& src, int k, cv::Mat& dst) {
  const int cn = src.channels(), bw = src.cols / k, bh = src.rows / k, ow = dst.cols, oh = dst.rows;
  const std::size_t blocksAcross = static_cast<std::size_t>(bw) * cn;
  thread_local AcrossTaps taps;
  thread_local std::vector<std::uint16_t> columns;
  // Two block rows of sums; the two mixed, with the last block once more.
  thread_local std::vector<float> rows, mixed;
  taps.make(ow, bw, cn);
  columns.resize(static_cast<std::size_t>(src.cols) * cn);
  rows.resize(2 * blocksAcross), mixed.resize(blocksAcross + cn);
  int held[2] = {-1, -1};
  const auto sums = [&](int r) {
    float* at = rows.data() + blocksAcross * (r & 1);
    if (held[r & 1] != r) blockRowSums(src, k, r, columns.data(), at), held[r & 1] = r;
    return at;
  };
  const float scale = 1.0f / (float(k) * float(k));
  for (int y = 0; y < oh; ++y) {
    const LinearTap t = linearTap(y, oh, bh);
    const float* r0 = sums(t.at);
    const float* r1 = sums(std::min(t.at + 1, bh - 1));
    const float below = t.weight * scale, above = scale - below;
    float* m = mixed.data();
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128 a = _mm_set1_ps(above), b = _mm_set1_ps(below);
    for (; i + 4 <= blocksAcross; i += 4)
      _mm_storeu_ps(m + i, _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(r0 + i), a), _mm_mul_ps(_mm_loadu_ps(r1 + i), b)));
#endif
    for (; i < blocksAcross; ++i) m[i] = r0[i] * above + r1[i] * below;
    std::copy_n(m + blocksAcross - cn, cn, m + blocksAcross);
    sampledAcrossBytes(m, taps, cn, static_cast<std::size_t>(ow) * cn, dst.ptr<std::uint8_t>(y));
  }
}

// Four floats from anywhere, and the smaller of each pair.
inline picture::Float4 fourAt(const float* p) { return *reinterpret_cast<const picture::UnalignedFloat4*>(p); }
inline void putFour(float* p, const picture::Float4& v) { *reinterpret_cast<picture::UnalignedFloat4*>(p) = v; }
inline picture::Float4 smaller(const picture::Float4& a, const picture::Float4& b) { return b < a ? b : a; }

// The smallest value over the disc (OpenCV's structuring element, a row of bytes a
// row) around each pixel, the edges repeated outward, into `out`: for each of the
// disc's rows, the smallest across its span of the row as far above or below.
void erodedByDisc(const float* in, int W, int H, const cv::Mat& disc, float* out) {
  const int r = disc.rows / 2;
  if (r == 1 && disc.at<std::uint8_t>(0, 0) == 0 && disc.at<std::uint8_t>(0, 1) != 0 &&
      disc.at<std::uint8_t>(0, 2) == 0 && disc.at<std::uint8_t>(2, 0) == 0 && disc.at<std::uint8_t>(2, 2) == 0) {
    // The disc of radius 1, a cross (the one the pictures use): each pixel the
    // smallest of itself and its four neighbours, in one pass.
    for (int y = 0; y < H; ++y) {
      const float* s = in + static_cast<std::size_t>(y) * W;
      const float* up = in + static_cast<std::size_t>(std::max(y - 1, 0)) * W;
      const float* down = in + static_cast<std::size_t>(std::min(y + 1, H - 1)) * W;
      float* o = out + static_cast<std::size_t>(y) * W;
      const auto at = [&](int x) {
        return std::min({s[std::max(x - 1, 0)], s[x], s[std::min(x + 1, W - 1)], up[x], down[x]});
      };
      o[0] = at(0);
      int x = 1;
      for (; x + 5 <= W; x += 4)
        putFour(o + x,
                smaller(smaller(smaller(fourAt(s + x - 1), fourAt(s + x)), smaller(fourAt(s + x + 1), fourAt(up + x))),
                        fourAt(down + x)));
      for (; x < W; ++x) o[x] = at(x);
    }
    return;
  }
  for (int y = 0; y < H; ++y) {
    float* o = out + static_cast<std::size_t>(y) * W;
    bool first = true;
    for (int dy = -r; dy <= r; ++dy) {
      const std::uint8_t* k = disc.ptr<std::uint8_t>(dy + r);
      int lo = -1, hi = -1;
      for (int j = 0; j < disc.cols; ++j)
        if (k[j]) hi = j, lo = lo < 0 ? j : lo;
      if (lo < 0) continue;
      const int left = lo - r, right = hi - r;
      const float* s = in + static_cast<std::size_t>(std::clamp(y + dy, 0, H - 1)) * W;
      const auto at = [&](int x) {
        float m = s[std::clamp(x + left, 0, W - 1)];
        for (int j = left + 1; j <= right; ++j) m = std::min(m, s[std::clamp(x + j, 0, W - 1)]);
        return m;
      };
      // Inside, where the span never leaves the row: four at a time.
      const int from = std::min(W, std::max(0, -left)), to = std::max(from, W - std::max(0, right));
      for (int x = 0; x < from; ++x) o[x] = first ? at(x) : std::min(o[x], at(x));
      int x = from;
      for (; x + 4 <= to; x += 4) {
        picture::Float4 m = fourAt(s + x + left);
        for (int j = left + 1; j <= right; ++j) m = smaller(m, fourAt(s + x + j));
        putFour(o + x, first ? m : smaller(fourAt(o + x), m));
      }
      for (; x < W; ++x) o[x] = first ? at(x) : std::min(o[x], at(x));
      first = false;
    }
  }
}

// A Gaussian of the kernel's (odd, symmetric) taps along the rows of `in`, in place,
// then down its columns into `out`, the edges repeated outward; `row` holds one row
// with its edges.
// One output of four values of a symmetric kernel of 2 C + 1 taps, `k` its middle
// (each tap four times over, held apart from the pictures so that it stays in a
// register), from the four values `at(j)` gives j taps away (either way).
template <int C, typename At>
[[gnu::always_inline]] inline picture::Float4 tapped(const picture::Float4* k, const At& at) {
  picture::Float4 v = k[0] * at(0);
#pragma GCC unroll 8
  for (int j = 1; j <= C; ++j) v += k[j] * (at(-j) + at(j));
  return v;
}

// The row of W values copied into `row` (which holds W + 2 c) with its first and last
// values repeated c times outward; points at the copy's first value.
inline const float* withEdges(const float* p, int W, int c, std::vector<float>& row) {
  std::fill_n(row.data(), c, p[0]);
  std::copy_n(p, W, row.data() + c);
  std::fill_n(row.data() + c + W, c, p[W - 1]);
  return row.data() + c;
}

// gaussianBlurred() over whole fours with the taps fixed, which the common small
// kernels take: both passes made by tapped(). Returns the columns done.
template <int C>
int gaussianFours(float* in, int W, int H, const float* k, std::vector<float>& row, float* out) {
  const int fours = W / 4 * 4;
  picture::Float4 taps[C + 1];
  for (int j = 0; j <= C; ++j) taps[j] = picture::Float4{k[j], k[j], k[j], k[j]};
  for (int y = 0; y < H; ++y) {
    float* p = in + static_cast<std::size_t>(y) * W;
    const float* q = withEdges(p, W, C, row);
    for (int x = 0; x < fours; x += 4) putFour(p + x, tapped<C>(taps, [&](int j) { return fourAt(q + x + j); }));
    for (int x = fours; x < W; ++x) {
      float v = k[0] * q[x];
      for (int j = 1; j <= C; ++j) v += k[j] * (q[x - j] + q[x + j]);
      p[x] = v;
    }
  }
  for (int y = 0; y < H; ++y) {
    const float* rows[2 * C + 1];
    for (int j = -C; j <= C; ++j) rows[j + C] = in + static_cast<std::size_t>(std::clamp(y + j, 0, H - 1)) * W;
    float* o = out + static_cast<std::size_t>(y) * W;
    for (int x = 0; x < fours; x += 4) putFour(o + x, tapped<C>(taps, [&](int j) { return fourAt(rows[j + C] + x); }));
  }
  return fours;
}

void gaussianBlurred(float* in, int W, int H, const std::vector<float>& kernel, std::vector<float>& row, float* out) {
  const int c = static_cast<int>(kernel.size()) / 2;
  if (c >= 1 && c <= 4) {
    const float* k = kernel.data() + c;
    row.resize(static_cast<std::size_t>(W) + 2 * c);
    const int done = c == 1   ? gaussianFours<1>(in, W, H, k, row, out)
                     : c == 2 ? gaussianFours<2>(in, W, H, k, row, out)
                     : c == 3 ? gaussianFours<3>(in, W, H, k, row, out)
                              : gaussianFours<4>(in, W, H, k, row, out);
    // The last columns down, one at a time.
    for (int y = 0; y < H; ++y)
      for (int x = done; x < W; ++x) {
        float v = k[0] * in[static_cast<std::size_t>(y) * W + x];
        for (int j = 1; j <= c; ++j)
          v += k[j] * (in[static_cast<std::size_t>(std::clamp(y - j, 0, H - 1)) * W + x] +
                       in[static_cast<std::size_t>(std::clamp(y + j, 0, H - 1)) * W + x]);
        out[static_cast<std::size_t>(y) * W + x] = v;
      }
    return;
  }
  const float* k = kernel.data() + c;
  row.resize(static_cast<std::size_t>(W) + 2 * c);
  for (int y = 0; y < H; ++y) {
    float* p = in + static_cast<std::size_t>(y) * W;
    const float* q = withEdges(p, W, c, row);
    int x = 0;
    for (; x + 4 <= W; x += 4) {
      picture::Float4 v = k[0] * fourAt(q + x);
      for (int j = 1; j <= c; ++j) v += k[j] * (fourAt(q + x - j) + fourAt(q + x + j));
      putFour(p + x, v);
    }
    for (; x < W; ++x) {
      float v = k[0] * q[x];
      for (int j = 1; j <= c; ++j) v += k[j] * (q[x - j] + q[x + j]);
      p[x] = v;
    }
  }
  const auto rowAt = [&](int y) { return in + static_cast<std::size_t>(std::clamp(y, 0, H - 1)) * W; };
  // The rows above and below an output row, paired by their tap.
  thread_local std::vector<const float*> above, below;
  above.resize(static_cast<std::size_t>(c) + 1), below.resize(static_cast<std::size_t>(c) + 1);
  for (int y = 0; y < H; ++y) {
    float* o = out + static_cast<std::size_t>(y) * W;
    const float* mid = rowAt(y);
    for (int j = 1; j <= c; ++j) above[j] = rowAt(y - j), below[j] = rowAt(y + j);
    int x = 0;
    for (; x + 4 <= W; x += 4) {
      picture::Float4 v = k[0] * fourAt(mid + x);
      for (int j = 1; j <= c; ++j) v += k[j] * (fourAt(above[j] + x) + fourAt(below[j] + x));
      putFour(o + x, v);
    }
    for (; x < W; ++x) {
      float v = k[0] * mid[x];
      for (int j = 1; j <= c; ++j) v += k[j] * (above[j][x] + below[j][x]);
      o[x] = v;
    }
  }
}

// Averaged over whole k x k blocks (of the part of the picture whole blocks cover)
// and sampled bilinearly the rest of the way, in one pass: an area filter of a
// fractional factor costs ten times as much, and OpenCV's resize makes its tables
// and row buffers anew on every call.
void shrinkInto(const cv::Mat& src, cv::Mat& dst) {
  if (src.size() == dst.size()) {
    src.copyTo(dst);
    return;
  }
  const int k = std::max(1, std::min(src.cols / dst.cols, src.rows / dst.rows));
  blocksSampledInto(src(cv::Rect(0, 0, src.cols / k * k, src.rows / k * k)), k, dst);
}

// Red and blue bytes swapped in place over rows of 32-bit pixels.
void swapRedBlue(std::uint8_t* pixels, std::ptrdiff_t bytesPerRow, int width, int height) {
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = pixels + bytesPerRow * y;
    for (int x = 0; x < width; ++x) {
      std::uint32_t p;
      std::memcpy(&p, row + 4 * std::size_t(x), 4);
      p = (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
      std::memcpy(row + 4 * std::size_t(x), &p, 4);
    }
  }
}

}  // namespace

float hardenedMaskValue(float v) { return harden(v); }

void shrinkPicture(const RgbaView& source, bool swap, int width, int height, std::uint8_t* out,
                   std::ptrdiff_t outBytesPerRow) {
  if (source.pixels == nullptr || out == nullptr || width <= 0 || height <= 0) return;
  const cv::Mat src(source.height, source.width, CV_8UC4, const_cast<std::uint8_t*>(source.pixels),
                    static_cast<std::size_t>(source.bytesPerRow));
  cv::Mat dst(height, width, CV_8UC4, out, static_cast<std::size_t>(outBytesPerRow));
  shrinkInto(src, dst);
  if (swap) swapRedBlue(out, outBytesPerRow, width, height);
}

void shrinkNv12Picture(const Nv12View& source, int width, int height, std::uint8_t* out,
                       std::ptrdiff_t outBytesPerRow) {
  const int W = source.width, H = source.height;
  if (source.luma == nullptr || source.chroma == nullptr || out == nullptr || width <= 0 || height <= 0 || W < 2 ||
      H < 2 || W % 2 != 0 || H % 2 != 0)
    return;
  const cv::Mat luma(H, W, CV_8UC1, const_cast<std::uint8_t*>(source.luma),
                     static_cast<std::size_t>(source.lumaBytesPerRow));
  const cv::Mat chroma(H / 2, W / 2, CV_8UC2, const_cast<std::uint8_t*>(source.chroma),
                       static_cast<std::size_t>(source.chromaBytesPerRow));
  cv::Mat dst(height, width, CV_8UC4, out, static_cast<std::size_t>(outBytesPerRow));
  thread_local cv::Mat converted;
  // The largest whole factor whose block picture, held to even sides for the chroma
  // pairs, stays at or above the size asked for.
  const auto blocks = [&](int k) { return cv::Size((W / k) & ~1, (H / k) & ~1); };
  int k = std::max(1, std::min(W / width, H / height));
  while (k > 1 && (blocks(k).width < width || blocks(k).height < height)) --k;
  const cv::Size b = blocks(k);
  if (k == 1 && b == dst.size()) {
    cv::cvtColorTwoPlane(luma, chroma, dst, cv::COLOR_YUV2RGBA_NV12);
    return;
  }
  // The rest of the way on the planes, a third of the bytes of the converted
  // picture, at the even size at or above the one asked for; converted there and
  // cut to size. The blocks cover the part of the picture whole blocks of both
  // planes do: averaged and sampled in one pass a plane.
  thread_local cv::Mat lumaSampled, chromaSampled;
  const cv::Size even((width + 1) & ~1, (height + 1) & ~1);
  lumaSampled.create(even, CV_8UC1);
  chromaSampled.create(even / 2, CV_8UC2);
  blocksSampledInto(luma(cv::Rect(0, 0, b.width * k, b.height * k)), k, lumaSampled);
  blocksSampledInto(chroma(cv::Rect(0, 0, b.width / 2 * k, b.height / 2 * k)), k, chromaSampled);
  if (even == dst.size()) {
    cv::cvtColorTwoPlane(lumaSampled, chromaSampled, dst, cv::COLOR_YUV2RGBA_NV12);
    return;
  }
  cv::cvtColorTwoPlane(lumaSampled, chromaSampled, converted, cv::COLOR_YUV2RGBA_NV12);
  converted(cv::Rect(0, 0, width, height)).copyTo(dst);
}

GreyMask refineMask(const GreyMask& small, const RgbaView& guide, double shrink, double sigma) {
  GreyMask out;
  refineMask(small, guide, shrink, sigma, out);
  return out;
}

void refineMask(const GreyMask& small, const RgbaView& guide, double shrink, double sigma, GreyMask& out) {
  const int W = guide.width, H = guide.height;
  out.width = std::max(W, 0), out.height = std::max(H, 0);
  // Every value is written below; an empty mask stays nought.
  out.values.resize(static_cast<std::size_t>(out.width) * out.height);
  if (W <= 0 || H <= 0 || small.width <= 0 || small.height <= 0) {
    std::fill(out.values.begin(), out.values.end(), 0.0f);
    return;
  }
  const cv::Mat src(H, W, CV_8UC4, const_cast<std::uint8_t*>(guide.pixels),
                    static_cast<std::size_t>(guide.bytesPerRow));
  // Full-size scratch kept per thread: a new 720p buffer each frame costs page faults.
  // The small scratch is kept too: every frame brings the same sizes. No OpenCV
  // filter runs here, since those make their row buffers anew on every call.
  thread_local cv::Mat grey8, Is8;
  thread_local std::vector<float> four, passed, sums, aPlane, bPlane, scratch, row;
  cv::cvtColor(src, grey8, cv::COLOR_RGBA2GRAY);
  // Coefficients at the mask's size, from the guide shrunk to it.
  const int w = small.width, h = small.height;
  const std::size_t n = static_cast<std::size_t>(w) * h;
  Is8.create(h, w, CV_8UC1);
  shrinkInto(grey8, Is8);
  // Box radius 3 of the small mask, as the spatial reach; edges of at least about
  // 0.1 in grey value keep the mask's step. The four means the coefficients need
  // (guide, mask, guide squared, guide times mask) are boxed together as the four
  // values of one picture.
  constexpr picture::BlurBox box{3, 3};
  constexpr float eps = 0.01f;
  four.resize(4 * n), passed.resize(4 * n), aPlane.resize(n), bPlane.resize(n);
  const auto boxed = [&] {
    picture::boxAlongRows(four.data(), passed.data(), w, h, box);
    picture::boxAlongColumns(passed.data(), four.data(), w, h, box, sums);
  };
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* g = Is8.ptr<std::uint8_t>(y);
    const float* pv = small.values.data() + static_cast<std::size_t>(y) * w;
    float* f = four.data() + 4 * static_cast<std::size_t>(y) * w;
    for (int x = 0; x < w; ++x, f += 4) {
      const float I = float(g[x]) * (1.0f / 255), P = pv[x];
      f[0] = I, f[1] = P, f[2] = I * I, f[3] = I * P;
    }
  }
  boxed();
  // a = (corrIp - meanI * meanP) / (corrI - meanI^2 + eps), b = meanP - a * meanI;
  // both boxed again.
  for (std::size_t i = 0; i < 4 * n; i += 4) {
    const float meanI = four[i], meanP = four[i + 1], corrI = four[i + 2], corrIp = four[i + 3];
    const float a = (corrIp - meanI * meanP) / ((corrI - meanI * meanI) + eps);
    four[i] = a, four[i + 1] = meanP - a * meanI, four[i + 2] = four[i + 3] = 0;
  }
  boxed();
  for (std::size_t i = 0; i < n; ++i) aPlane[i] = four[4 * i], bPlane[i] = four[4 * i + 1];
  const cv::Mat a(h, w, CV_32F, aPlane.data()), b(h, w, CV_32F, bPlane.data());
  cv::Mat q(H, W, CV_32F, out.values.data());
  hardenedAtGuideSize(a, b, grey8, q);
  if (shrink > 0) {
    const int r = std::max(1, static_cast<int>(std::lround(shrink)));
    // Made again only when the radius changes.
    thread_local cv::Mat disc;
    if (disc.rows != 2 * r + 1) disc = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * r + 1, 2 * r + 1));
    scratch.resize(out.values.size());
    erodedByDisc(out.values.data(), W, H, disc, scratch.data());
    std::swap(out.values, scratch);
  }
  if (sigma > 0) {
    // Made again only when sigma changes; the size OpenCV's Gaussian takes for floats.
    thread_local double kernelSigma = 0;
    thread_local std::vector<float> kernel;
    if (kernelSigma != sigma) {
      const int size = cvRound(sigma * 4 * 2 + 1) | 1;
      const cv::Mat k = cv::getGaussianKernel(size, sigma, CV_32F);
      kernel.assign(k.ptr<float>(), k.ptr<float>() + size);
      kernelSigma = sigma;
    }
    scratch.resize(out.values.size());
    gaussianBlurred(out.values.data(), W, H, kernel, row, scratch.data());
    std::swap(out.values, scratch);
  }
}

std::optional<GreyMask> DnnPersonSegmenter::personMask(const RgbaView& picture) {
  return segment(picture, SegmentationQuality::accurate);
}

}  // namespace brevanto
