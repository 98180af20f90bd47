/*
 * Derives the frame size from sample type and channel count, and a buffer's length from that.
 */
#include "capture/tracks/AudioSampleBuffer.h"

namespace brevanto {

std::size_t CaptureAudioFormat::bytesPerFrame() const {
  const std::size_t sample = sampleType == CaptureSampleType::int16 ? 2 : 4;
  return channels > 0 ? sample * static_cast<std::size_t>(channels) : 0;
}

std::int64_t AudioSampleBuffer::frameCount() const {
  if (!format || format->bytesPerFrame() == 0) return 0;
  // Ten bytes of 16-bit stereo give 2 frames; the remainder is ignored.
  return static_cast<std::int64_t>(data.size() / format->bytesPerFrame());
}

}  // namespace brevanto
