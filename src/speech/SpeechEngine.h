#pragma once
// Thread: the caller's. transcribe() blocks on the calling (background) thread and
// reports status on that same thread; callers run it off the main thread.

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "model/transcript/Transcript.h"

namespace brevanto {

// What every recogniser offers the transcription service.
class SpeechEngine {
 public:
  struct Result {
    std::vector<Word> words;  // in time order
    std::string locale;       // the language the words are in
    bool operator==(const Result&) const = default;
  };

  // Receives one short sentence for the person at a time.
  using Status = std::function<void(const std::string&)>;

  virtual ~SpeechEngine() = default;

  virtual SpeechEngineID id() const = 0;

  // How the person and the log are told which engine works on a language; the
  // stored id by default.
  virtual std::string name(const std::optional<std::string>& language) const {
    (void)language;
    return std::string(toText(id()));
  }

  // Transcribes an audio file. `language` is a locale identifier, absent for the
  // computer's language. Stops early with an error once `stop` is requested.
  // Throws Error with a sentence for the person.
  virtual Result transcribe(const std::filesystem::path& audio, const std::optional<std::string>& language,
                            const Status& status, std::stop_token stop) = 0;
};

}  // namespace brevanto
