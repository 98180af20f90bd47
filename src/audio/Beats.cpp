#include "audio/Beats.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <tuple>

#include "foundation/JsonFields.h"
#include "platform/audio/AudioTrackReader.h"
#include "platform/audio/PcmAudioFile.h"

namespace brevanto {

namespace {

// One-pole low-pass at 150 Hz for 22,050 Hz: 1 - e^(-2π·150/22050).
constexpr double kLowPass = 0.04184216241981775;
constexpr std::size_t kSmoothingHalf = 25;  // the moving mean spans 51 frames
constexpr int kShortestLag = 30;            // 200 beats a minute
constexpr int kLongestLag = 100;            // 60 beats a minute

const auto kBeatsFields = std::tuple{
    field("bpm", &Beats::bpm),     field("offsetMs", &Beats::offsetMs),     field("durationMs", &Beats::durationMs),
    field("beats", &Beats::beats), field("confidence", &Beats::confidence),
};

double roundTo(double value, double scale) { return std::round(value * scale) / scale; }

// The comb search over an envelope of n frames held with one more value after
// it, a copy of the last: a position in the last frame then reads that frame alone
// without a test in the loop (positions at or past n are never read). Eight phases
// are summed side by side, each in its own order as if alone, so that their sums do
// not wait on one another; the last of a group lies furthest on, so while it is
// inside the envelope so are the others.
Beats::Phase combSearch(const double* padded, std::size_t frames, double period) {
  if (!(period > 0)) return Beats::Phase{0, -1};
  const double n = static_cast<double>(frames);
  const double step = std::max(period / 64, 0.5);
  std::vector<double> phases;
  for (double phi = 0; phi < period; phi += step) phases.push_back(phi);
  // Through a signed integer, which the processor converts in one step (x is
  // never negative).
  auto at = [padded](double x) {
    const auto i = static_cast<std::int64_t>(x);
    const double* p = padded + i;
    return p[0] + (p[1] - p[0]) * (x - static_cast<double>(i));
  };
  constexpr std::size_t kLanes = 8;
  Beats::Phase best{0, -1};
  for (std::size_t first = 0; first < phases.size(); first += kLanes) {
    const std::size_t lanes = std::min(kLanes, phases.size() - first);
    std::array<double, kLanes> x{}, sum{};
    std::array<std::size_t, kLanes> count{};
    for (std::size_t l = 0; l < lanes; ++l) x[l] = phases[first + l];
    if (lanes == kLanes) {
      while (x[kLanes - 1] < n) {
        for (std::size_t l = 0; l < kLanes; ++l) {
          sum[l] += at(x[l]);
          x[l] += period;
          ++count[l];
        }
      }
    }
    for (std::size_t l = 0; l < lanes; ++l) {
      for (; x[l] < n; x[l] += period, ++count[l]) sum[l] += at(x[l]);
      const double phi = phases[first + l];
      const double score = phi < n ? sum[l] / static_cast<double>(count[l]) : 0;
      if ((first == 0 && l == 0) || score > best.score) best = Beats::Phase{phi, score};
    }
  }
  return best;
}

std::vector<double> padded(std::span<const double> o) {
  std::vector<double> out(o.begin(), o.end());
  out.push_back(o.empty() ? 0.0 : o.back());
  return out;
}

}  // namespace

Beats Beats::fromJson(const Json& j) { return decodeFields<Beats>(j, kBeatsFields); }
Json Beats::toJson() const { return encodeFields(*this, kBeatsFields); }

std::vector<double> Beats::onsetEnvelope(std::span<const double> low, std::span<const double> full) {
  const std::size_t n = std::min(low.size(), full.size());
  std::vector<double> d(n, 0.0);
  for (std::size_t i = 1; i < n; ++i) {
    d[i] = std::max(0.0, std::log1p(1000 * full[i]) - std::log1p(1000 * full[i - 1])) +
           std::max(0.0, std::log1p(1000 * low[i]) - std::log1p(1000 * low[i - 1]));
  }
  std::vector<double> o(n, 0.0);
  for (std::size_t k = 0; k + kSmoothingHalf + 1 <= n; ++k) {
    double sum = 0;
    for (std::size_t j = k > kSmoothingHalf ? k - kSmoothingHalf : 0; j <= k + kSmoothingHalf; ++j) sum += d[j];
    o[k] = std::max(0.0, d[k] - sum / 51);
  }
  return o;
}

Beats::Phase Beats::bestPhase(std::span<const double> o, double period) {
  return combSearch(padded(o).data(), o.size(), period);
}

std::optional<Beats> Beats::estimate(std::span<const double> onsets, double durationMs) {
  const auto o = onsets.first(std::min(onsets.size(), kMostFrames));
  const std::size_t n = o.size();
  if (n < kFewestFrames || !std::isfinite(durationMs)) return std::nullopt;
  double mean = 0;
  for (double v : o) mean += v;
  mean /= static_cast<double>(n);
  if (mean <= 1e-9) return std::nullopt;

  int bestLag = kShortestLag;
  double bestScore = -1;
  for (int lag = kShortestLag; lag <= kLongestLag; ++lag) {
    const auto L = static_cast<std::size_t>(lag);
    double r = 0;
    for (std::size_t k = L; k < n; ++k) r += o[k] * o[k - L];
    r /= static_cast<double>(n - L);
    const double octaves = std::log2((6000.0 / lag) / 120) / 0.9;
    const double score = std::exp(-0.5 * octaves * octaves) * r;
    if (lag == kShortestLag || score > bestScore) {
      bestScore = score;
      bestLag = lag;
    }
  }

  const std::vector<double> held = padded(o);
  auto [phase, best] = combSearch(held.data(), n, bestLag);
  double tempo = 6000.0 / bestLag;
  const double base = tempo;
  // The candidates step by 0.02 from 0.96 × tempo, counted rather than summed so
  // that the last one is not lost to rounding.
  for (int step = 0;; ++step) {
    const double g = 0.96 * base + 0.02 * step;
    if (g > 1.04 * base) break;
    const Phase candidate = combSearch(held.data(), n, 6000.0 / g);
    if (candidate.score > best) {
      phase = candidate.phase;
      best = candidate.score;
      tempo = g;
    }
  }

  Beats out;
  out.bpm = roundTo(tempo, 100);
  const double period = 60000.0 / out.bpm;
  out.offsetMs = std::round(std::fmod(phase * 10, period));
  for (double t = out.offsetMs; t < durationMs && out.beats.size() < kMostBeats; t += period)
    out.beats.push_back(std::round(t));
  out.durationMs = std::round(durationMs);
  out.confidence = roundTo(std::clamp((best / mean - 1) * 0.5, 0.0, 1.0), 1000);
  return out;
}

std::optional<std::size_t> Beats::EnergyFrames::frameCountFor(double durationMs) {
  if (!std::isfinite(durationMs)) return std::nullopt;
  const double frames = std::ceil(durationMs / 1000 * kFramesPerSecond);
  if (!(frames >= 1)) return 1;
  return static_cast<std::size_t>(std::min(frames, static_cast<double>(kMostFramesRead)));
}

Beats::EnergyFrames::EnergyFrames(std::size_t frames) : low_(frames, 0.0), full_(frames, 0.0) {}

void Beats::EnergyFrames::add(std::span<const float> samples) {
  const std::size_t frames = low_.size();
  for (const float sample : samples) {
    const double x = sample;
    lp_ += (x - lp_) * kLowPass;
    const std::size_t frame = frameOf(n_);
    if (frame < frames) {
      low_[frame] += lp_ * lp_;
      full_[frame] += x * x;
    }
    ++n_;
  }
}

std::optional<Beats> Beats::analyse(const std::filesystem::path& file) {
  AudioTrackReader reader(file);
  if (reader.audioTrackCount() == 0) return std::nullopt;
  const std::optional<double> seconds = reader.durationSeconds();
  if (!seconds) return std::nullopt;
  const double durationMs = *seconds * 1000;
  const auto frameCount = EnergyFrames::frameCountFor(durationMs);
  if (!frameCount) return std::nullopt;

  reader.start(AudioFormat{kSampleRate, 1, AudioFormat::SampleType::float32, true});
  EnergyFrames energy(*frameCount);
  std::vector<std::uint8_t> bytes;
  std::vector<float> samples;
  std::size_t frames = 0;
  try {
    while (!energy.full() && reader.next(bytes, frames)) {
      const std::size_t count = std::min(frames, bytes.size() / sizeof(float));
      if (count == 0) continue;
      samples.resize(count);
      std::memcpy(samples.data(), bytes.data(), count * sizeof(float));
      energy.add(samples);
    }
  } catch (const AudioError&) {
    // A damaged stretch ends the reading; what was read still counts.
  }
  return estimate(onsetEnvelope(energy.low(), energy.fullBand()), durationMs);
}

}  // namespace brevanto
