/*
 * Audio buffers become paced readings in one class and readings become a decaying meter in the
 * other; they share no state, and the float that add returns is what read takes.
 */
#include "voice/DictationLevel.h"

#include <algorithm>
#include <cmath>

namespace brevanto {

float bufferLevel(std::span<const float> interleaved, int channels) {
  const std::size_t step = static_cast<std::size_t>(std::max(channels, 1));
  float loudest = 0.0f;
  for (std::size_t i = 0; i < interleaved.size(); i += step) {
    const float v = std::fabs(interleaved[i]);
    if (v > loudest) loudest = v;  // NaN never wins
  }
  return std::min(1.0f, 2.0f * loudest);
}

std::optional<float> DictationLevelReadings::add(std::span<const float> interleaved, int channels,
                                                 Clock::time_point now) {
  loudest_ = std::max(loudest_, bufferLevel(interleaved, channels));
  // The buffer is already counted here, so a peak inside the pause goes out with the next reading.
  if (last_ && now - *last_ < kPace) return std::nullopt;
  last_ = now;
  const float reading = loudest_;
  loudest_ = 0.0f;
  return reading;
}

bool DictationMeter::read(float raw) {
  // Written as a negation so that NaN, which fails the comparison, becomes 0 as negatives do.
  if (!(raw >= 0.0f)) raw = 0.0f;
  peak_ = std::max(peak_, raw);
  const float shown = std::max(0.7f * level_, std::min(1.0f, 4.0f * raw));
  if (shown == level_) return false;
  level_ = shown;
  return true;
}

void DictationMeter::reset() {
  level_ = 0.0f;
  peak_ = 0.0f;
}

}  // namespace brevanto
