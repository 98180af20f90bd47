/*
 * Measures a buffer's loudness in two steps: the root mean square of its samples, then a decibel
 * scale mapped to a meter's range.
 */
#include "capture/audio/AudioLevel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace brevanto {

std::optional<float> rmsLevel(std::span<const std::byte> data) {
  const std::size_t count = data.size() / sizeof(float);
  if (count == 0) return std::nullopt;
  const float* samples = nullptr;
  std::vector<float> copy;
  // Reading a float through a misaligned pointer is undefined behaviour, hence the copy.
  if (reinterpret_cast<std::uintptr_t>(data.data()) % alignof(float) == 0) {
    samples = reinterpret_cast<const float*>(data.data());
  } else {
    copy.resize(count);
    std::memcpy(copy.data(), data.data(), count * sizeof(float));
    samples = copy.data();
  }
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  return static_cast<float>(std::sqrt(sum / static_cast<double>(count)));
}

float meterLevel(float rms) {
  // The lower bound keeps log10 away from zero. An rms of 0.1 is -20 dB, which gives 40 / 60,
  // about 0.67.
  const float db = 20.0f * std::log10(std::max(rms, 0.000001f));
  return std::clamp((db + 60.0f) / 60.0f, 0.0f, 1.0f);
}

}  // namespace brevanto
