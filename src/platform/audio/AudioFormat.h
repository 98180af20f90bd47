#pragma once
// Thread: any. A linear PCM format as a recogniser asks for it.

#include <cstddef>

namespace brevanto {

struct AudioFormat {
  enum class SampleType { int16, float32 };

  double sampleRate = 16000;  // whole hertz
  int channels = 1;
  SampleType sampleType = SampleType::int16;
  // How a reader lays out the samples in memory; files always hold them interleaved.
  bool interleaved = true;

  std::size_t bytesPerSample() const { return sampleType == SampleType::int16 ? 2 : 4; }
  std::size_t bytesPerFrame() const { return bytesPerSample() * static_cast<std::size_t>(channels); }

  bool operator==(const AudioFormat&) const = default;
};

}  // namespace brevanto
