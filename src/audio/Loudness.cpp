#include "audio/Loudness.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace brevanto {

namespace {

// The first K-weighting stage, a high shelf, and the second, a high pass: the
// BS.1770 values at 48 kHz.
constexpr double kShelf[5] = {1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241,
                              0.73248077421585};
constexpr double kHighPass[5] = {1, -2, 1, -1.99004745483398, 0.99007225036621};
constexpr double kAbsoluteGate = -70;
constexpr double kRelativeGate = -10;

double loudness(double power) { return 10 * std::log10(std::max(power, 1e-12)) - 0.691; }

// Over digital silence the filters' state decays through the subnormal numbers,
// where every multiply and add takes the processor's slow path: a recording with
// pauses was measured twenty times slower than noise. Results that small are made
// zero while the filters run (their squares are zero either way, so no level
// changes); the caller's own setting comes back afterwards.
struct FlushTinyResults {
#if defined(__SSE2__)
  FlushTinyResults() : saved(_mm_getcsr()) { _mm_setcsr(saved | _MM_FLUSH_ZERO_ON); }
  ~FlushTinyResults() { _mm_setcsr(saved); }
  FlushTinyResults(const FlushTinyResults&) = delete;
  FlushTinyResults& operator=(const FlushTinyResults&) = delete;
  unsigned saved;
#endif
};

}  // namespace

LoudnessMeter::LoudnessMeter(int channels)
    : channels_(std::max(channels, 1)),
      shelf_(static_cast<std::size_t>(channels_), Biquad{kShelf[0], kShelf[1], kShelf[2], kShelf[3], kShelf[4]}),
      highPass_(static_cast<std::size_t>(channels_),
                Biquad{kHighPass[0], kHighPass[1], kHighPass[2], kHighPass[3], kHighPass[4]}),
      running_(static_cast<std::size_t>(channels_), 0.0) {}

void LoudnessMeter::add(const float* samples, std::size_t count) {
  const std::size_t n = static_cast<std::size_t>(channels_);
  const std::size_t frames = count / n;
  const FlushTinyResults flush;
  for (std::size_t f = 0; f < frames; ++f) {
    const float* frame = samples + f * n;
    for (std::size_t c = 0; c < n; ++c) {
      // A sample that is not a number would poison the filters for the rest of
      // the stream: it counts as silence.
      const double x = std::isfinite(frame[c]) ? frame[c] : 0.0;
      peak_ = std::max(peak_, std::fabs(x));
      const double w = highPass_[c](shelf_[c](x));
      running_[c] += w * w;
    }
    if (++count_ == kSubBlockFrames) {
      std::vector<double> block(n);
      for (std::size_t c = 0; c < n; ++c) {
        block[c] = running_[c] / kSubBlockFrames;
        running_[c] = 0;
      }
      subBlocks_.push_back(std::move(block));
      count_ = 0;
    }
  }
}

std::optional<double> LoudnessMeter::integratedLUFS() const {
  const std::size_t n = subBlocks_.size();
  if (n < 4) return std::nullopt;
  // Each 400 ms block's power: the sum over channels (weight 1) of the mean of its
  // four sub-blocks.
  std::vector<double> powers(n - 3);
  for (std::size_t k = 0; k + 3 < n; ++k) {
    double z = 0;
    for (std::size_t c = 0; c < static_cast<std::size_t>(channels_); ++c)
      z += (subBlocks_[k][c] + subBlocks_[k + 1][c] + subBlocks_[k + 2][c] + subBlocks_[k + 3][c]) / 4;
    powers[k] = z;
  }
  auto meanAbove = [&](double gate) -> std::optional<double> {
    double sum = 0;
    std::size_t kept = 0;
    for (const double z : powers)
      if (loudness(z) > gate) {
        sum += z;
        ++kept;
      }
    if (kept == 0) return std::nullopt;
    return sum / static_cast<double>(kept);
  };
  const auto absolute = meanAbove(kAbsoluteGate);
  if (!absolute) return std::nullopt;
  // Blocks kept by the absolute gate and above the relative threshold.
  const double relative = std::max(loudness(*absolute) + kRelativeGate, kAbsoluteGate);
  const auto gated = meanAbove(relative);
  if (!gated) return std::nullopt;
  return loudness(*gated);
}

LoudnessLimiter::LoudnessLimiter(double gainDB, int channels)
    : gain_(std::pow(10.0, gainDB / 20)), channels_(std::max(channels, 1)) {
  // The float nearest the ceiling may lie above it.
  ceilingSample_ = static_cast<float>(ceiling_);
  if (ceilingSample_ > ceiling_) ceilingSample_ = std::nextafter(ceilingSample_, 0.0f);
}

void LoudnessLimiter::process(float* samples, std::size_t count) {
  const std::size_t n = static_cast<std::size_t>(channels_);
  const std::size_t frames = count / n;
  for (std::size_t f = 0; f < frames; ++f) {
    float* frame = samples + f * n;
    double p = 0;
    for (std::size_t c = 0; c < n; ++c) p = std::max(p, std::fabs(frame[c] * gain_));
    const double target = p > ceiling_ ? ceiling_ / p : 1.0;
    if (target < envelope_)
      envelope_ = target;
    else
      envelope_ += (target - envelope_) * release_;
    const double g = envelope_ * gain_;
    for (std::size_t c = 0; c < n; ++c)
      frame[c] = std::clamp(static_cast<float>(g * frame[c]), -ceilingSample_, ceilingSample_);
  }
}

}  // namespace brevanto
