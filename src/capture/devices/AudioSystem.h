#pragma once
// Thread: any. The microphones as the system presents them, the default one, the
// person's permission to use them, and capture of one microphone's samples.
// PulseAudio sources stand behind this (the monitors of outputs are not
// microphones and are left out).

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capture/Timebase.h"
#include "capture/devices/CameraSystem.h"

namespace brevanto {

enum class AudioDeviceType { microphone, external };

struct AudioSourceInfo {
  std::string uniqueID;
  std::string localizedName;
  DeviceBus bus = DeviceBus::unknown;
  AudioDeviceType type = AudioDeviceType::microphone;
  bool isContinuityCamera = false;
  int sampleRate = 0;
  int channels = 0;

  bool operator==(const AudioSourceInfo&) const = default;
};

// The sound a take records apart from the microphones' meter: one microphone (its
// id; empty for the default one) or what the computer plays (the default output's
// monitor).
struct TakeAudioInput {
  enum class Kind { microphone, systemOutput };
  Kind kind = Kind::microphone;
  std::string id;
  int sampleRate = 48'000;
  int channels = 2;  // for a microphone, at most this many: a mono one stays mono
  bool operator==(const TakeAudioInput&) const = default;
};

// A running capture; it stops when destroyed.
class AudioCapture {
 public:
  virtual ~AudioCapture() = default;
};

class AudioSystem {
 public:
  // Interleaved 32-bit float samples at the source's own rate and channel count.
  using BufferHandler = std::function<void(std::span<const std::byte>)>;

  virtual ~AudioSystem() = default;
  virtual std::vector<AudioSourceInfo> microphones() = 0;
  virtual std::optional<AudioSourceInfo> defaultMicrophone() = 0;
  // Granted when the sound server answers, denied when it refuses us.
  virtual AuthorizationStatus authorization() = 0;
  // Starts capturing; the handler runs for every buffer on a thread of the
  // capture's own. Throws brevanto::Error when the source cannot be opened.
  virtual std::unique_ptr<AudioCapture> capture(const AudioSourceInfo& source, BufferHandler onBuffer) = 0;
  // The same, `frames` frames a buffer (a system without a read size of its own
  // gives its usual buffers).
  virtual std::unique_ptr<AudioCapture> captureInReads(const AudioSourceInfo& source, std::size_t frames,
                                                       BufferHandler onBuffer);

  // Interleaved 32-bit float samples of `channels` channels, stamped with the host
  // time of their first sample.
  using TimedBufferHandler = std::function<void(std::span<const std::byte>, int channels, HostTime firstSample)>;
  // Starts capturing sound for a take; the handler runs on a thread of the
  // capture's own. Throws brevanto::Error when the input cannot be opened (this
  // system has none by default).
  virtual std::unique_ptr<AudioCapture> captureForTake(const TakeAudioInput& input, TimedBufferHandler onBuffer);
};

}  // namespace brevanto
