/*
 * Passes the samples of one microphone to one voice follower between start() and stop(). start()
 * picks the input and opens a capture whose callback wraps each read as an audio buffer for the
 * follower. The mutex guards the capture and the follower pointer, not the feeding.
 */
#include "app/RehearsalMic.h"

#include <utility>

#include "capture/devices/AudioSystem.h"
#include "platform/audio/AudioFormat.h"
#include "speech/VoiceFollower.h"

namespace brevanto {

RehearsalMic::RehearsalMic(AudioSystem& audio, std::function<std::string()> source)
    : audio_(audio), source_(std::move(source)) {}

RehearsalMic::~RehearsalMic() { stop(); }

void RehearsalMic::start(VoiceFollower& follower) {
  stop();  // the old input never feeds beside the new one
  std::optional<AudioSourceInfo> input;
  const std::string named = source_ ? source_() : std::string();
  if (named.empty()) {
    input = audio_.defaultMicrophone();
  } else {
    // A name that matches no microphone ends in the error below, not in the default input.
    for (auto& mic : audio_.microphones())
      if (mic.uniqueID == named) input = std::move(mic);
  }
  if (!input || input->sampleRate <= 0 || input->channels <= 0) throw RehearsalError(RehearsalError::Kind::noInput);
  const AudioFormat format{double(input->sampleRate), input->channels, AudioFormat::SampleType::float32, true};
  VoiceFollower* fed = &follower;
  auto capture = audio_.captureInReads(*input, kFramesPerRead, [fed, format](std::span<const std::byte> bytes) {
    AudioBuffer buffer;
    buffer.format = format;
    // 16384 bytes of two-channel float make 16384 / 4 / 2 = 2048 frames.
    buffer.frames = bytes.size() / sizeof(float) / static_cast<std::size_t>(format.channels);
    buffer.planes[0] = bytes.data();
    fed->feed(buffer);
  });
  // Stored only once the capture is open: if opening throws, both members stay null from stop().
  const std::lock_guard lock(mutex_);
  capture_ = std::move(capture);
  fed_ = &follower;
}

void RehearsalMic::stop() {
  std::unique_ptr<AudioCapture> running;
  {
    const std::lock_guard lock(mutex_);
    running = std::move(capture_);
    fed_ = nullptr;
  }
  // Outside the lock, isRunning() and feeds() needn't wait for the join.
  running.reset();  // joins the reads, outside the lock
}

bool RehearsalMic::isRunning() const {
  const std::lock_guard lock(mutex_);
  return capture_ != nullptr;
}

bool RehearsalMic::feeds(const VoiceFollower& follower) const {
  const std::lock_guard lock(mutex_);
  return capture_ != nullptr && fed_ == &follower;
}

}  // namespace brevanto
