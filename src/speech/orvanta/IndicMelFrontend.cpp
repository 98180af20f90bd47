#include "speech/orvanta/IndicMelFrontend.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include <cblas.h>
#include <fftw3.h>
#include <fmt/format.h>

#include "foundation/Files.h"
#include "foundation/JsonFields.h"
#include "speech/orvanta/OrvantaError.h"

namespace brevanto {

namespace {

constexpr std::string_view kInconsistentShapes = "preprocessor constants have inconsistent shapes";
constexpr std::string_view kHopBelowOne = "preprocessor constants have a hop length below 1";

OrvantaError noFft(int size) {
  return OrvantaError::badModelFiles(fmt::format("could not create an FFT of size {}", size));
}

// FFTW's planner is not thread-safe; executing a plan is.
std::mutex& plannerMutex() {
  static std::mutex m;
  return m;
}

// A 32-bit float: a number that a float holds.
struct FloatCodec {
  static float decode(const Json& j) {
    const double v = JsonCodec<double>::decode(j);
    if (std::fabs(v) > static_cast<double>(FLT_MAX)) throw DecodingError::typeMismatch("a number that fits in 32 bits");
    return static_cast<float>(v);
  }
  static Json encode(float v) { return encodeReal(v); }
};

// preprocessor.json as written; it exists only while loading.
struct Header {
  std::int64_t sampleRate = 0;
  std::int64_t nFFT = 0;
  std::int64_t hopLength = 0;
  std::int64_t winLength = 0;
  std::int64_t nMels = 0;
  float preemphasis = 0;
  float logZeroGuard = 0;
  float normalizeGuard = 0;

  static Header fromJson(const Json& j);
};

const auto kHeaderFields = std::tuple{
    field("sample_rate", &Header::sampleRate),
    field("n_fft", &Header::nFFT),
    field("hop_length", &Header::hopLength),
    field("win_length", &Header::winLength),
    field("n_mels", &Header::nMels),
    field("preemphasis", &Header::preemphasis, FloatCodec{}),
    field("log_zero_guard", &Header::logZeroGuard, FloatCodec{}),
    field("normalize_guard", &Header::normalizeGuard, FloatCodec{}),
};

Header Header::fromJson(const Json& j) { return decodeFields<Header>(j, kHeaderFields); }

struct FftwFree {
  void operator()(void* p) const { fftwf_free(p); }
};
template <class T>
using FftwBuffer = std::unique_ptr<T, FftwFree>;

template <class T>
FftwBuffer<T> fftwAlloc(std::size_t count) {
  auto* p = static_cast<T*>(fftwf_malloc(sizeof(T) * std::max<std::size_t>(count, 1)));
  if (p == nullptr) throw std::bad_alloc();
  return FftwBuffer<T>(p);
}

// Frames per filterbank product: the block's spectra stay in the cache.
constexpr std::size_t kBlockFrames = 256;

}  // namespace

IndicPreprocessorConstants::IndicPreprocessorConstants(const std::filesystem::path& directory) {
  const auto h = readJsonFile<Header>(directory / jsonFileName, {largestJsonBytes});

  // Header sizes decide how much of preprocessor.bin is read and how far every
  // later buffer reaches, so they are checked before anything is sized from them.
  if (h.hopLength != requiredHopLength || h.nMels != requiredMels)
    throw OrvantaError::badModelFiles(
        fmt::format("preprocessor.json has hop length {} and {} mel bands; the recogniser needs {} and {}", h.hopLength,
                    h.nMels, requiredHopLength, requiredMels));
  if (h.nFFT < 0 || h.nFFT > INT_MAX || h.winLength < 0 || h.winLength > INT_MAX)
    throw OrvantaError::badModelFiles(std::string(kInconsistentShapes));

  // Cannot overflow: every term is bounded by INT_MAX and nMels is fixed.
  const std::int64_t bins = h.nFFT / 2 + 1;
  const std::int64_t floats = h.winLength + bins * h.nMels;
  const std::string bytes = readFile(directory / binFileName, {largestBinBytes});
  if (static_cast<std::int64_t>(bytes.size()) != 4 * floats)
    throw OrvantaError::badModelFiles(
        fmt::format("preprocessor.bin has {} bytes, expected {}", bytes.size(), 4 * floats));

  std::vector<float> all(static_cast<std::size_t>(floats));
  for (std::size_t i = 0; i < all.size(); ++i) {
    std::uint32_t word;
    std::memcpy(&word, bytes.data() + 4 * i, 4);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
    all[i] = std::bit_cast<float>(word);
  }

  sampleRate = h.sampleRate;
  nFFT = static_cast<int>(h.nFFT);
  hopLength = static_cast<int>(h.hopLength);
  winLength = static_cast<int>(h.winLength);
  nMels = static_cast<int>(h.nMels);
  preemphasis = h.preemphasis;
  logZeroGuard = h.logZeroGuard;
  normalizeGuard = h.normalizeGuard;
  window.assign(all.begin(), all.begin() + winLength);
  filterbank.assign(all.begin() + winLength, all.end());
}

IndicMelFrontend::IndicMelFrontend(IndicPreprocessorConstants constants) : constants_(std::move(constants)) {
  const auto& c = constants_;
  if (c.hopLength < 1) throw OrvantaError::badModelFiles(std::string(kHopBelowOne));
  // A one-point transform has no reflected extension for the window to sit in.
  const bool powerOfTwo = c.nFFT >= 2 && std::has_single_bit(static_cast<unsigned>(c.nFFT));
  bool consistent = powerOfTwo && c.nMels >= 1 && c.winLength >= 0 &&
                    c.window.size() == static_cast<std::size_t>(c.winLength) &&
                    static_cast<std::size_t>(c.nFFT) >= c.window.size();
  if (consistent) {
    std::size_t expected = 0;
    consistent = !__builtin_mul_overflow(static_cast<std::size_t>(c.nFFT / 2 + 1), static_cast<std::size_t>(c.nMels),
                                         &expected) &&
                 c.filterbank.size() == expected;
  }
  if (!consistent) throw OrvantaError::badModelFiles(std::string(kInconsistentShapes));

  log2n_ = std::countr_zero(static_cast<unsigned>(c.nFFT));
  const std::size_t bins = static_cast<std::size_t>(c.nFFT) / 2 + 1;
  {
    std::lock_guard lock(plannerMutex());
    // Planning buffers come from fftwf_malloc like the ones features() uses, so the
    // plan's alignment assumptions hold for them.
    FftwBuffer<float> in;
    FftwBuffer<fftwf_complex> out;
    try {
      in = fftwAlloc<float>(static_cast<std::size_t>(c.nFFT));
      out = fftwAlloc<fftwf_complex>(bins);
    } catch (const std::bad_alloc&) {
      throw noFft(c.nFFT);
    }
    fft_ = fftwf_plan_dft_r2c_1d(c.nFFT, in.get(), out.get(), FFTW_MEASURE);
  }
  if (fft_ == nullptr) throw noFft(c.nFFT);
}

IndicMelFrontend::~IndicMelFrontend() {
  std::lock_guard lock(plannerMutex());
  fftwf_destroy_plan(fft_);
}

MelFeatures IndicMelFrontend::features(std::span<const float> x) const { return compute(x, true); }

MelFeatures IndicMelFrontend::logMel(std::span<const float> x) const { return compute(x, false); }

MelFeatures IndicMelFrontend::compute(std::span<const float> x, bool normalise) const {
  const auto& c = constants_;
  const std::size_t n = x.size();
  const std::size_t hop = static_cast<std::size_t>(c.hopLength);
  const std::size_t frames = n / hop + 1;
  const std::size_t mels = static_cast<std::size_t>(c.nMels);

  MelFeatures out;
  out.mels = c.nMels;
  out.frames = static_cast<int>(frames);
  out.values.assign(mels * frames, 0.0f);
  if (n < 2) return out;

  const std::size_t nfft = static_cast<std::size_t>(c.nFFT);
  const std::size_t bins = nfft / 2 + 1;
  const std::size_t pad = nfft / 2;
  const std::size_t win = static_cast<std::size_t>(c.winLength);
  const std::size_t offset = (nfft - win) / 2;

  // The pre-emphasised, reflected signal z (n + 2 × pad samples) is made block by
  // block, only the stretch a block of frames reads, so it stays in the cache.
  const float pre = c.preemphasis;
  auto emphasised = [&](std::size_t i) { return i == 0 ? x[0] : x[i] - pre * x[i - 1]; };
  const std::int64_t period = 2 * static_cast<std::int64_t>(n) - 2;
  auto reflected = [&](std::int64_t d) {  // d = z index − pad, any value
    std::int64_t r = d % period;
    if (r < 0) r += period;
    if (r >= static_cast<std::int64_t>(n)) r = period - r;
    return emphasised(static_cast<std::size_t>(r));
  };
  std::vector<float> z((kBlockFrames - 1) * hop + nfft);

  // The window's zero borders are written once: the out-of-place real transform
  // leaves its input as it was.
  FftwBuffer<float> frame = fftwAlloc<float>(nfft);
  FftwBuffer<fftwf_complex> spectrum = fftwAlloc<fftwf_complex>(bins);
  std::fill_n(frame.get(), nfft, 0.0f);
  std::vector<float> power(kBlockFrames * bins);
  const float* window = c.window.data();
  float* f = frame.get() + offset;
  const fftwf_complex* s = spectrum.get();

  for (std::size_t t0 = 0; t0 < frames; t0 += kBlockFrames) {
    const std::size_t count = std::min(kBlockFrames, frames - t0);
    // z[begin, begin + length) covers every sample of the block's frames; with
    // (frames − 1) × hop ≤ n it never passes the end of z.
    const std::size_t begin = t0 * hop;
    const std::size_t length = (count - 1) * hop + nfft;
    // Where the stretch lies inside x[1 ..< n], pre-emphasis needs no reflection.
    const std::size_t inLo = std::min(length, pad + 1 > begin ? pad + 1 - begin : 0);
    const std::size_t inHi = std::max(inLo, std::min(length, n + pad > begin ? n + pad - begin : 0));
    for (std::size_t j = 0; j < inLo; ++j)
      z[j] = reflected(static_cast<std::int64_t>(begin + j) - static_cast<std::int64_t>(pad));
    for (std::size_t j = inLo; j < inHi; ++j) {
      const std::size_t i = begin + j - pad;  // ≥ 1 here
      z[j] = x[i] - pre * x[i - 1];
    }
    for (std::size_t j = inHi; j < length; ++j)
      z[j] = reflected(static_cast<std::int64_t>(begin + j) - static_cast<std::int64_t>(pad));

    for (std::size_t j = 0; j < count; ++j) {
      const float* src = z.data() + j * hop + offset;
      for (std::size_t k = 0; k < win; ++k) f[k] = src[k] * window[k];
      fftwf_execute_dft_r2c(fft_, frame.get(), spectrum.get());
      // FFTW's transform is the unscaled DFT, so |X[k]|² needs no correction.
      float* p = power.data() + j * bins;
      for (std::size_t k = 0; k < bins; ++k) p[k] = s[k][0] * s[k][0] + s[k][1] * s[k][1];
    }
    // E[:, t0 .. t0+count) = filterbank (mels × bins) · powerᵀ (bins × count).
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, static_cast<int>(mels), static_cast<int>(count),
                static_cast<int>(bins), 1.0f, c.filterbank.data(), static_cast<int>(bins), power.data(),
                static_cast<int>(bins), 0.0f, out.values.data() + t0, static_cast<int>(frames));
  }

  // Logarithm and normalisation band by band, while the band's row is in the cache.
  // Sums run in four lanes of doubles so that they do not wait on each other.
  const float logGuard = c.logZeroGuard;
  const double normGuard = c.normalizeGuard;
  const double divisor = static_cast<double>(std::max<std::size_t>(frames - 1, 1));
  for (std::size_t m = 0; m < mels; ++m) {
    float* row = out.values.data() + m * frames;
    for (std::size_t t = 0; t < frames; ++t) row[t] = std::log(row[t] + logGuard);
    if (!normalise) continue;

    double sums[4] = {0, 0, 0, 0};
    std::size_t t = 0;
    for (; t + 4 <= frames; t += 4)
      for (std::size_t lane = 0; lane < 4; ++lane) sums[lane] += row[t + lane];
    for (; t < frames; ++t) sums[0] += row[t];
    const double mean = (sums[0] + sums[1] + sums[2] + sums[3]) / static_cast<double>(frames);

    double squares[4] = {0, 0, 0, 0};
    for (t = 0; t + 4 <= frames; t += 4)
      for (std::size_t lane = 0; lane < 4; ++lane) {
        const double d = row[t + lane] - mean;
        squares[lane] += d * d;
      }
    for (; t < frames; ++t) squares[0] += (row[t] - mean) * (row[t] - mean);
    const double deviation = std::sqrt((squares[0] + squares[1] + squares[2] + squares[3]) / divisor) + normGuard;
    for (t = 0; t < frames; ++t) row[t] = static_cast<float>((row[t] - mean) / deviation);
  }
  return out;
}

}  // namespace brevanto
