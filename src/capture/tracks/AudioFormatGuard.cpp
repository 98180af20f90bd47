/*
 * Holds an audio track to one target format by passing matching buffers through and resampling the
 * others. conform builds a converter when a new foreign format turns up, sizes the output with
 * outputCapacity and trims it to what the converter delivered. The converter lives on between
 * calls, so buffers must come in track order.
 */
#include "capture/tracks/AudioFormatGuard.h"

#include <cmath>
#include <memory>

namespace brevanto {

namespace {

int wholeRate(double rate) { return static_cast<int>(std::lround(rate)); }

}  // namespace

std::optional<AudioFormatGuard> AudioFormatGuard::make(const CaptureAudioFormat& format) {
  if (!(format.sampleRate > 0)) return std::nullopt;
  return AudioFormatGuard(format);
}

std::int64_t AudioFormatGuard::outputCapacity(std::int64_t frames, double fromRate, double toRate) {
  // 441 frames from 44100 to 48000 Hz give 480, plus 64 spare: 544.
  return static_cast<std::int64_t>(static_cast<double>(frames) * toRate / fromRate) + 64;
}

AudioBufferRef AudioFormatGuard::conform(const AudioBufferRef& buffer) {
  if (!buffer || !buffer->format) return nullptr;
  const CaptureAudioFormat& from = *buffer->format;
  if (from == target_) return buffer;

  if (!convertingFrom_ || *convertingFrom_ != from) {
    // Noted even if no converter can be made, so a format that fails is not tried again for every
    // buffer.
    convertingFrom_ = from;
    // The converter keeps its filter state from buffer to buffer of one format.
    converter_ = ffmpeg::makeResampler(wholeRate(from.sampleRate), from.channels, ffmpeg::sampleFormat(from.sampleType),
                                       wholeRate(target_.sampleRate), target_.channels,
                                       ffmpeg::sampleFormat(target_.sampleType));
    ++convertersMade_;
  }
  if (!converter_) return nullptr;

  const std::int64_t frames = buffer->frameCount();
  // Keeps the casts to int below in range.
  if (frames <= 0 || frames > INT32_MAX / 2) return nullptr;
  const std::int64_t capacity = outputCapacity(frames, from.sampleRate, target_.sampleRate);
  if (capacity <= 0 || capacity > INT32_MAX / 2) return nullptr;

  auto out = std::make_shared<AudioSampleBuffer>();
  out->format = target_;
  out->presentationTime = buffer->presentationTime;
  out->data.resize(static_cast<std::size_t>(capacity) * target_.bytesPerFrame());
  std::uint8_t* outPlanes[] = {out->data.data()};
  const std::uint8_t* inPlanes[] = {buffer->data.data()};
  const int converted =
      swr_convert(converter_.get(), outPlanes, static_cast<int>(capacity), inPlanes, static_cast<int>(frames));
  // 0 means the converter kept the input for its filter; a negative value is an error.
  if (converted <= 0) return nullptr;
  out->data.resize(static_cast<std::size_t>(converted) * target_.bytesPerFrame());
  return out;
}

}  // namespace brevanto
