#pragma once
// What the recogniser's benchmarks share: the usual front-end numbers (512-point FFT,
// 400-sample Hann window, hop 160, 80 triangular mel bands), as model files carry
// them, and ten minutes of 16 kHz audio.

#include <cmath>
#include <cstddef>
#include <numbers>
#include <random>
#include <vector>

#include "speech/orvanta/IndicMelFrontend.h"

namespace brevanto::bench {

inline IndicPreprocessorConstants modelConstants() {
  IndicPreprocessorConstants c;
  c.sampleRate = 16000;
  c.nFFT = 512;
  c.hopLength = 160;
  c.winLength = 400;
  c.nMels = 80;
  c.preemphasis = 0.97f;
  c.logZeroGuard = 5.9604645e-08f;
  c.normalizeGuard = 1e-5f;
  for (int i = 0; i < c.winLength; ++i)
    c.window.push_back(static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / c.winLength)));
  // Triangular mel filters, as the model files carry them.
  const int bins = c.nFFT / 2 + 1;
  auto toMel = [](double hz) { return 2595.0 * std::log10(1.0 + hz / 700.0); };
  auto toHz = [](double mel) { return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0); };
  c.filterbank.assign(static_cast<std::size_t>(c.nMels * bins), 0.0f);
  for (int m = 0; m < c.nMels; ++m) {
    const double lo = toHz(toMel(8000) * m / (c.nMels + 1)), mid = toHz(toMel(8000) * (m + 1) / (c.nMels + 1)),
                 hi = toHz(toMel(8000) * (m + 2) / (c.nMels + 1));
    for (int k = 0; k < bins; ++k) {
      const double hz = k * 16000.0 / c.nFFT;
      const double w = hz > lo && hz <= mid ? (hz - lo) / (mid - lo) : hz > mid && hz < hi ? (hi - hz) / (hi - mid) : 0;
      c.filterbank[static_cast<std::size_t>(m * bins + k)] = static_cast<float>(w);
    }
  }
  return c;
}

inline constexpr double kTenMinutes = 600;
inline constexpr std::size_t kTenMinutesSamples = static_cast<std::size_t>(kTenMinutes * 16000);

// A 220 Hz tone in noise, made once.
inline const std::vector<float>& tenMinutes() {
  static const std::vector<float> x = [] {
    std::mt19937 rng(1);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    std::vector<float> v(kTenMinutesSamples);
    for (std::size_t i = 0; i < kTenMinutesSamples; ++i)
      v[i] = 0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * 220.0 * static_cast<double>(i) / 16000.0)) +
             noise(rng);
    return v;
  }();
  return x;
}

}  // namespace brevanto::bench
