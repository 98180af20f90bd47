#pragma once
// Thread: any (an immutable value once made). A buffer of audio as the sources
// deliver it: interleaved samples in one format, with the take time of its first
// sample. Buffers travel shared, so handing one on costs no copy.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "capture/Timebase.h"

namespace brevanto {

enum class CaptureSampleType { float32, int16, int32 };

struct CaptureAudioFormat {
  double sampleRate = 0;
  int channels = 0;
  CaptureSampleType sampleType = CaptureSampleType::float32;

  bool operator==(const CaptureAudioFormat&) const = default;
  // Bytes of one frame: one sample of every channel.
  std::size_t bytesPerFrame() const;
};

struct AudioSampleBuffer {
  std::optional<CaptureAudioFormat> format;  // none: the buffer says nothing of its format
  std::vector<std::uint8_t> data;            // interleaved samples
  TakeTime presentationTime{};

  // Whole frames in `data`; 0 without a format.
  std::int64_t frameCount() const;
};

using AudioBufferRef = std::shared_ptr<const AudioSampleBuffer>;

}  // namespace brevanto
