#pragma once
// The microphone level that dictation shows while it listens. The audio thread turns
// its buffers into readings: a buffer's level is twice its loudest sample of the
// first channel, capped at 1, and a reading, the loudest buffer since the one before,
// goes out at most every 66 ms. The main thread turns readings into the meter, which
// rises at once to four times a reading and falls by at most 30 % a reading.

#include <chrono>
#include <optional>
#include <span>

namespace brevanto {

// Twice the loudest sample of the first of `channels` interleaved channels, at most 1.
float bufferLevel(std::span<const float> interleaved, int channels);

// Thread: the audio input's. Paces buffer levels into readings.
class DictationLevelReadings {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kPace{66};

  // The reading due once this buffer is counted, if one is.
  std::optional<float> add(std::span<const float> interleaved, int channels, Clock::time_point now);

 private:
  float loudest_ = 0.0f;
  std::optional<Clock::time_point> last_;
};

// Thread: main. The level to show and the loudest reading of one dictation.
class DictationMeter {
 public:
  // Takes a reading; true when the level shown changed.
  bool read(float raw);
  void reset();
  float level() const { return level_; }
  float peak() const { return peak_; }

 private:
  float level_ = 0.0f;
  float peak_ = 0.0f;
};

}  // namespace brevanto
