#pragma once
// Thread: start() and stop() on the main thread; the microphone's reads run on a
// thread of the capture's own and only call the follower, which locks for itself.
//
// The microphone a person rehearses or dictates into while no take records (a take
// hands over its own samples instead). It opens the default input in the input's
// own format, 2048 frames a read, and gives every read to a voice follower, which
// converts it for the recogniser. Each owner makes one when it is made and keeps it,
// starting and stopping it as listening begins and ends.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/Error.h"

namespace brevanto {

class AudioCapture;
class AudioSystem;
class VoiceFollower;

class RehearsalMic {
 public:
  static constexpr std::size_t kFramesPerRead = 2048;
  static constexpr const char* kNoInput = "Couldn't read from the microphone. Check the input in your sound settings.";

  // No usable input: no default source, or one without a sample rate.
  class RehearsalError : public Error {
   public:
    enum class Kind { noInput };
    explicit RehearsalError(Kind kind) : Error(kNoInput), kind_(kind) {}
    Kind kind() const { return kind_; }

   private:
    Kind kind_;
  };

  // `source` names the input to open in place of the default one (tests give their
  // own; empty: the default).
  explicit RehearsalMic(AudioSystem& audio, std::function<std::string()> source = {});
  ~RehearsalMic();
  RehearsalMic(const RehearsalMic&) = delete;
  RehearsalMic& operator=(const RehearsalMic&) = delete;

  // Opens the input and feeds `follower` (which outlives the run) until stop().
  // A running microphone is stopped first. Throws RehearsalError, or the input's own
  // failure to open; either way nothing is left running.
  void start(VoiceFollower& follower);
  // Stops the reads; when it returns, the follower is fed no more. Harmless when
  // stopped.
  void stop();
  bool isRunning() const;
  // Whether the running microphone feeds `follower` (a run ends only its own input).
  bool feeds(const VoiceFollower& follower) const;

 private:
  AudioSystem& audio_;
  std::function<std::string()> source_;
  mutable std::mutex mutex_;
  std::unique_ptr<AudioCapture> capture_;
  const VoiceFollower* fed_ = nullptr;
};

}  // namespace brevanto
