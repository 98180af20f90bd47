#pragma once
// Test signals at 48 kHz, interleaved stereo: tones, pink noise from a fixed seed,
// and sequences of both at set levels.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace brevanto::testing {

inline double fromDB(double db) { return std::pow(10.0, db / 20); }

// A sine of `hz` at a peak amplitude, the same in both channels.
inline void appendSine(std::vector<float>& out, double seconds, double hz, double amplitude) {
  const auto frames = static_cast<std::size_t>(std::lround(seconds * 48000));
  const std::size_t start = out.size() / 2;
  for (std::size_t i = 0; i < frames; ++i) {
    const auto v = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * double(start + i) / 48000));
    out.push_back(v);
    out.push_back(v);
  }
}

// Pink noise (Paul Kellet's filter over a fixed-seed white noise), scaled to a peak
// of about `amplitude`; the channels differ.
inline void appendPinkNoise(std::vector<float>& out, double seconds, double amplitude, std::uint32_t seed = 1) {
  const auto frames = static_cast<std::size_t>(std::lround(seconds * 48000));
  std::uint32_t state = seed;
  auto white = [&] {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / double(1u << 24) * 2 - 1;
  };
  double b[2][7] = {};
  for (std::size_t i = 0; i < frames; ++i) {
    for (auto& c : b) {
      const double w = white();
      c[0] = 0.99886 * c[0] + w * 0.0555179;
      c[1] = 0.99332 * c[1] + w * 0.0750759;
      c[2] = 0.96900 * c[2] + w * 0.1538520;
      c[3] = 0.86650 * c[3] + w * 0.3104856;
      c[4] = 0.55000 * c[4] + w * 0.5329522;
      c[5] = -0.7616 * c[5] - w * 0.0168980;
      const double pink = c[0] + c[1] + c[2] + c[3] + c[4] + c[5] + c[6] + w * 0.5362;
      c[6] = w * 0.115926;
      out.push_back(static_cast<float>(pink * 0.11 * amplitude));
    }
  }
}

inline void appendSilence(std::vector<float>& out, double seconds) {
  out.resize(out.size() + 2 * static_cast<std::size_t>(std::lround(seconds * 48000)), 0.0f);
}

}  // namespace brevanto::testing
