#pragma once
// Thread: one object per thread. Speech-tuned noise suppression over 10 ms frames
// of 48 kHz float audio (WebRTC's audio processing): noise suppression at its
// strongest, its high-pass filter and its transient suppression of key clicks.
// The output runs kLatencyFrames behind the input.

#include <cstddef>
#include <memory>

#include "platform/audio/PcmAudioFile.h"

namespace webrtc {
class AudioProcessing;
}

namespace brevanto {

// No suppressor could be made on this computer.
class NoiseSuppressorUnavailable : public AudioError {
 public:
  using AudioError::AudioError;
};

class NoiseSuppressor {
 public:
  static constexpr int kSampleRate = 48'000;
  static constexpr std::size_t kFrameSize = 480;  // 10 ms
  // How far the output lags: the band split, the suppressor's window and the
  // transient suppressor's look-ahead at 48 kHz (measured, and checked by the tests).
  static constexpr std::size_t kLatencyFrames = 878;
  static constexpr int kMostChannels = 8;

  // Throws NoiseSuppressorUnavailable.
  explicit NoiseSuppressor(int channels);
  ~NoiseSuppressor();
  NoiseSuppressor(const NoiseSuppressor&) = delete;
  NoiseSuppressor& operator=(const NoiseSuppressor&) = delete;

  int channels() const { return channels_; }

  // One frame of kFrameSize samples a channel, planar; `out` may be `in`. Throws
  // AudioError.
  void process(const float* const* in, float* const* out);

 private:
  int channels_;
  std::unique_ptr<webrtc::AudioProcessing> apm_;
};

}  // namespace brevanto
