/*
 * Measures planar audio in three ways: gated loudness, peak between the samples, and the share of
 * power in the high frequencies. Loudness filters each channel, sums squares per 100 ms hop, joins
 * hops into overlapping blocks and averages those that pass two gates. The true peak interpolates
 * three points after each sample with a table that is built once and then only read. Loudness and
 * harshness answer negative infinity when there is nothing to measure, whereas the peak has a
 * finite floor.
 */
#include "voice/SongMeters.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace brevanto::SongMaster {

namespace {

constexpr double kNegativeInfinity = -std::numeric_limits<double>::infinity();
// Samples interpolated per pass, which bounds the scratch memory however long the take is.
constexpr std::int64_t kChunk = 65536;
constexpr int kTaps = 16;

// The coefficients have no defaults and must be given in this order; the history starts at zero,
// so each channel needs a new object.
struct Biquad {
  double b0, b1, b2, a1, a2;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  double step(double x) {
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

}  // namespace

// Slots 0 to 4 are the shelf and 5 to 9 the high-pass, each as b0, b1, b2, a1, a2, the order in
// which integratedLoudness() unpacks them. Computing them from fs fits the filters to the take's
// own rate.
KFilter kWeighting(double fs) {
  KFilter f{};
  {
    const double k = std::tan(5284.078578647628 / fs);
    const double q = 0.7071752369554196;
    const double vh = 1.5848647011308556;
    const double vb = 1.2587209302325617;
    const double a0 = 1 + k / q + k * k;
    f[0] = (vh + vb * k / q + k * k) / a0;
    f[1] = 2 * (k * k - vh) / a0;
    f[2] = (vh - vb * k / q + k * k) / a0;
    f[3] = 2 * (k * k - 1) / a0;
    f[4] = (1 - k / q + k * k) / a0;
  }
  {
    const double k = std::tan(119.8061151453059 / fs);
    const double q = 0.5003270373238773;
    const double a0 = 1 + k / q + k * k;
    f[5] = 1;
    f[6] = -2;
    f[7] = 1;
    f[8] = 2 * (k * k - 1) / a0;
    f[9] = (1 - k / q + k * k) / a0;
  }
  return f;
}

std::vector<double> blockPowers(std::span<const double> sums, std::int64_t hop) {
  std::vector<double> z;
  // Must come before the size() - 3 below, which would wrap around for fewer than three sums.
  if (sums.size() < 4 || hop <= 0) return z;
  z.reserve(sums.size() - 3);
  // The sums are raw sums of squares over hop frames, so this turns four of them into a mean. Ten
  // hops give seven blocks, each sharing three hops with the next.
  const double scale = 4.0 * static_cast<double>(hop);
  for (std::size_t b = 0; b + 3 < sums.size(); ++b)
    z.push_back((sums[b] + sums[b + 1] + sums[b + 2] + sums[b + 3]) / scale);
  return z;
}

double integratedLoudness(std::span<const Channel> channels, double fs) {
  const auto hop = static_cast<std::int64_t>(fs / 10);
  if (!(hop > 0) || channels.empty()) return kNegativeInfinity;
  std::int64_t frames = std::numeric_limits<std::int64_t>::max();
  // The shortest channel sets the length, so none is read past its end.
  for (const Channel& c : channels) frames = std::min(frames, static_cast<std::int64_t>(c.size()));
  if (frames < 4 * hop) return kNegativeInfinity;
  // A trailing part shorter than a hop is left out.
  const std::int64_t n = frames / hop;
  std::vector<double> sums(static_cast<std::size_t>(n), 0.0);
  const KFilter k = kWeighting(fs);
  for (const Channel& c : channels) {
    Biquad shelf{k[0], k[1], k[2], k[3], k[4]};
    Biquad high{k[5], k[6], k[7], k[8], k[9]};
    const float* x = c.data();
    for (std::int64_t block = 0; block < n; ++block) {
      double sum = 0;
      for (std::int64_t t = block * hop, end = t + hop; t < end; ++t) {
        const double y = high.step(shelf.step(static_cast<double>(x[t])));
        sum += y * y;
      }
      // Channels add up with equal weight, so the same signal on two channels reads about 3 dB
      // louder than on one.
      sums[static_cast<std::size_t>(block)] += sum;
    }
  }
  const std::vector<double> z = blockPowers(sums, hop);
  std::vector<double> kept;
  for (double p : z)
    if (p > 0 && 10 * std::log10(p) - 0.691 > -70) kept.push_back(p);
  if (kept.empty()) return kNegativeInfinity;
  double mean = 0;
  for (double p : kept) mean += p;
  mean /= static_cast<double>(kept.size());
  // The mean is taken over powers, not decibels. Equal numbers of blocks at -14 and -40 average
  // about -17, so the gate is at -27, the quiet blocks drop out and the result is -14.
  const double gate = 10 * std::log10(mean) - 0.691 - 10;
  double total = 0;
  std::size_t count = 0;
  for (double p : kept) {
    if (10 * std::log10(p) - 0.691 > gate) {
      total += p;
      ++count;
    }
  }
  if (count == 0) return kNegativeInfinity;
  return 10 * std::log10(total / static_cast<double>(count)) - 0.691;
}

const std::array<std::array<float, 16>, 3>& truePeakPhases() {
  static const std::array<std::array<float, 16>, 3> phases = [] {
    std::array<std::array<float, 16>, 3> out{};
    for (int i = 1; i <= 3; ++i) {
      std::array<double, 16> taps{};
      double sum = 0;
      for (int j = 0; j < kTaps; ++j) {
        // Distance from tap j to the point i quarters after the sample under tap 7. It stays
        // within 7.75 either way, inside the window's zero at 8.5.
        const double x = j - 7 - i * 0.25;
        const double sinc = x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
        const double window = (1 + std::cos(std::numbers::pi * x / 8.5)) * 0.5;
        taps[static_cast<std::size_t>(j)] = sinc * window;
        sum += taps[static_cast<std::size_t>(j)];
      }
      // Dividing by the sum makes each set of taps add up to 1, so a constant signal keeps its
      // level.
      for (int j = 0; j < kTaps; ++j)
        out[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j)] =
            static_cast<float>(taps[static_cast<std::size_t>(j)] / sum);
    }
    return out;
  }();
  return phases;
}

float truePeak(const float* x, std::int64_t count) {
  if (x == nullptr || count <= 0) return 0;
  float peak = 0;
  // The samples themselves are checked here, because the phases cover only the points between
  // them.
  for (std::int64_t i = 0; i < count; ++i) peak = std::max(peak, std::fabs(x[i]));
  const auto& phases = truePeakPhases();
  std::vector<float> padded(static_cast<std::size_t>(kChunk + kTaps - 1));
  std::vector<float> out(static_cast<std::size_t>(kChunk));
  for (std::int64_t c = 0; c < count; c += kChunk) {
    const std::int64_t length = std::min(kChunk, count - c);
    for (std::int64_t k = 0; k < length + kTaps - 1; ++k) {
      // Each chunk takes 7 samples before it and 8 after it, so chunk edges leave no gap: the
      // second begins reading at 65529. Outside the take the signal counts as zero.
      const std::int64_t at = c + k - 7;
      padded[static_cast<std::size_t>(k)] = at >= 0 && at < count ? x[at] : 0.0f;
    }
    for (const auto& h : phases) {
      const float* p = padded.data();
      float* y = out.data();
      for (std::int64_t m = 0; m < length; ++m) {
        float acc = 0;
        for (int t = 0; t < kTaps; ++t) acc += p[m + t] * h[static_cast<std::size_t>(t)];
        y[m] = acc;
      }
      float most = 0;
      for (std::int64_t m = 0; m < length; ++m) most = std::max(most, std::fabs(y[m]));
      peak = std::max(peak, most);
    }
  }
  return peak;
}

double truePeakDB(std::span<const Channel> channels) {
  float p = 0;
  for (const Channel& c : channels)
    if (!c.empty()) p = std::max(p, truePeak(c.data(), static_cast<std::int64_t>(c.size())));
  // Silence reads as about -240 dB, a finite value that finalGain() can subtract.
  return 20 * std::log10(static_cast<double>(std::max(p, 1e-12f)));
}

double harshness(std::span<const Channel> channels, double fs) {
  // Kept below half the sample rate, where the filter would fail: at 16000 Hz the corner is 7200
  // Hz.
  const double fc = std::min(0.45 * fs, 8000.0);
  const double w = 2 * std::numbers::pi * fc / fs;
  const double alpha = std::sin(w) / 1.4142;
  const double a0 = 1 + alpha;
  const double b0 = (1 + std::cos(w)) / 2 / a0;
  const double b1 = -(1 + std::cos(w)) / a0;
  const double a1 = -2 * std::cos(w) / a0;
  const double a2 = (1 - alpha) / a0;
  double high = 0;
  double all = 0;
  for (const Channel& c : channels) {
    if (c.empty()) continue;
    // A high-pass has equal first and last b values, so b0 is given twice.
    Biquad f{b0, b1, b0, a1, a2};
    for (const float sample : c) {
      const double x = sample;
      const double y = f.step(x);
      high += y * y;
      all += x * x;
    }
  }
  if (!(all > 0)) return kNegativeInfinity;
  // The floor keeps the logarithm finite when nothing passes the filter. The -12 that process()
  // compares with means about 6 % of the power.
  return 10 * std::log10(std::max(high, 1e-20) / all);
}

}  // namespace brevanto::SongMaster
