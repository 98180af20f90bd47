#pragma once
// Thread: any; every call makes its own short connection to the sound server.
// Microphones as PulseAudio sources (also served by PipeWire's pulse server): the
// sources that are not monitors of an output, the server's default source, and
// capture of one source as 32-bit float samples, for the meter or for a take. The
// server is libpulse's own choice (PULSE_SERVER, then the user's server); none is
// ever spawned.

#include "capture/devices/AudioSystem.h"

namespace brevanto {

class PulseAudioSystem : public AudioSystem {
 public:
  std::vector<AudioSourceInfo> microphones() override;
  std::optional<AudioSourceInfo> defaultMicrophone() override;
  AuthorizationStatus authorization() override;
  std::unique_ptr<AudioCapture> capture(const AudioSourceInfo& source, BufferHandler onBuffer) override;
  std::unique_ptr<AudioCapture> captureInReads(const AudioSourceInfo& source, std::size_t frames,
                                               BufferHandler onBuffer) override;
  // The default output's sound through its monitor ("@DEFAULT_MONITOR@"). Buffers
  // are stamped at their arrival less what the server still holds, then advanced by
  // their sample count, and set anew when the two part by more than 20 ms.
  std::unique_ptr<AudioCapture> captureForTake(const TakeAudioInput& input, TimedBufferHandler onBuffer) override;
};

}  // namespace brevanto
