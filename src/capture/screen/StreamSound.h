#pragma once
// Thread: opened and closed by the stream that owns it; buffers reach each
// output's handler on that output's queue.
//
// The system's sound and the microphone of a screen stream, whatever records its
// pictures: each output asked for is a take input of the sound system, and a start
// waits (a bounded while) until every input has handed out its first sound, so
// that what is said as the take starts is recorded.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "capture/devices/AudioSystem.h"
#include "capture/screen/ScreenStream.h"

namespace brevanto {

class StreamSound {
 public:
  // `audio` outlives the sound; none: no output can be added.
  explicit StreamSound(AudioSystem* audio) : audio_(audio) {}
  StreamSound(const StreamSound&) = delete;
  StreamSound& operator=(const StreamSound&) = delete;

  // Throws brevanto::Error for the screen's output or without a sound system.
  void addOutput(ScreenStream::OutputType type, SerialQueue& queue, ScreenStream::AudioHandler handler);
  // Opens every output's input at the configuration's rate and channels.
  void open(const StreamConfiguration& configuration);
  // Returns once every input has sounded, or after a few seconds without.
  void waitForFirstSound();
  // Stops every input; no handler is called once this returns.
  void close();

 private:
  struct Output {
    ScreenStream::OutputType type;
    SerialQueue* queue;
    ScreenStream::AudioHandler handler;
  };
  AudioSystem* const audio_;
  std::vector<Output> outputs_;
  std::vector<std::unique_ptr<AudioCapture>> captures_;
  std::mutex mutex_;
  std::condition_variable came_;
  std::size_t started_ = 0;
};

}  // namespace brevanto
