#pragma once
// Thread: the owning track writer's queue only (not synchronised). Keeps an audio
// track in the format of its first buffer: a buffer in that format passes through
// untouched, any other is converted to it (sample rate, channels, sample type),
// keeping its presentation time. A device change in the middle of a take then
// never changes the file's format.

#include <cstdint>
#include <optional>

#include "capture/tracks/AudioSampleBuffer.h"
#include "capture/tracks/FfmpegSupport.h"

namespace brevanto {

class AudioFormatGuard {
 public:
  // None when the format's sample rate is not positive.
  static std::optional<AudioFormatGuard> make(const CaptureAudioFormat& format);

  // The buffer itself when already in the target format; otherwise a converted
  // buffer with the same presentation time; none when it cannot be converted (no
  // format, no samples, no converter for its format, or no output yet).
  AudioBufferRef conform(const AudioBufferRef& buffer);

  const CaptureAudioFormat& target() const { return target_; }
  // Converters made so far: one per change to a foreign format.
  int convertersMade() const { return convertersMade_; }

  // Room for a conversion's output: the input's frames at the target rate, whole,
  // plus some for what the converter held back from earlier buffers.
  static std::int64_t outputCapacity(std::int64_t frames, double fromRate, double toRate);

 private:
  explicit AudioFormatGuard(const CaptureAudioFormat& target) : target_(target) {}

  CaptureAudioFormat target_;
  ffmpeg::ResamplerPtr converter_;
  std::optional<CaptureAudioFormat> convertingFrom_;
  int convertersMade_ = 0;
};

}  // namespace brevanto
