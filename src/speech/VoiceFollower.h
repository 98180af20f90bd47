#pragma once
// Thread: feed() on whatever thread delivers audio (a microphone's capture thread);
// start() and the destructor on the main thread, finish() on any. Recognition runs on a
// worker thread of its own; results and levels are handed to their handlers on the
// main thread (directly on the worker when no application runs).
//
// Listens to a person reading aloud and turns the sound into text while it is
// spoken, on this computer: every buffer is converted to the recogniser's format
// and queued (the newest 64 are kept when recognition falls behind), partial
// results go out as they change and each utterance's final one when a pause ends
// it; the microphone's level goes out at most every 66 ms. A new follower is made
// each time listening begins.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/AudioConverter.h"
#include "platform/speech/SpeechRecognizer.h"

namespace brevanto {

class VoiceFollower {
 public:
  static constexpr std::size_t kKeptBuffers = 64;
  using ResultHandler = std::function<void(const std::string& text, bool isFinal)>;
  using LevelHandler = std::function<void(float level)>;
  using FailureHandler = std::function<void(const std::string& sentence)>;

  // The output capacity of one converted buffer: its frames at the target rate,
  // plus 32 (4096 frames at 48 kHz to 16 kHz: 1397).
  static std::size_t outputCapacity(std::size_t frames, double fromRate, double toRate);

  // Picks the recogniser's locale equivalent to `locale` ("en-US" when it has none),
  // checks its model and audio format, and starts the worker, which loads the model
  // and takes the contextual strings (refused ones are ignored). Throws
  // SpeechModelMissing, or Error with the no-format sentence. A model that fails to
  // load later is told through `onFailure`.
  static std::unique_ptr<VoiceFollower> start(std::shared_ptr<const SpeechRecognizer> recognizer,
                                              const std::string& locale, std::vector<std::string> contextualStrings,
                                              ResultHandler onResult, LevelHandler onLevel = {},
                                              FailureHandler onFailure = {});
  ~VoiceFollower();  // drops what was not recognised yet; never waits for the model
  VoiceFollower(const VoiceFollower&) = delete;
  VoiceFollower& operator=(const VoiceFollower&) = delete;

  // One buffer of microphone audio in any PCM format. Never waits on recognition.
  // A buffer whose rate is not above 0, that cannot be converted, or that comes
  // after finish(), is dropped and gives no level.
  void feed(const AudioBuffer& buffer);
  // Ends the input and waits: on the main thread until the last result has been
  // handed over, on another thread until it has been posted to the main thread
  // (which may itself be waiting for that thread, as at quitting).
  void finish();
  // How many converted buffers wait for the recogniser.
  std::size_t queued() const;

  struct Shared;

 private:
  explicit VoiceFollower(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

}  // namespace brevanto
