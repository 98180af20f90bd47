#pragma once
// Thread: the caller's, as the engine interface says; transcribe() blocks its
// (background) thread. The Indian-language engine behind the speech engine
// interface: it prepares a recording's audio, runs the shared recogniser of the
// engine host and gives transcript words, fitted to the voice and corrected with
// the person's vocabulary.

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/audio/AudioFormat.h"
#include "speech/IndicEngineHost.h"
#include "speech/LanguageDetection.h"
#include "speech/SpeechEngine.h"

namespace brevanto {

class OrvantaEngine : public SpeechEngine {
 public:
  struct Environment {
    std::shared_ptr<IndicEngineHost> host;                 // the application's one host
    std::optional<std::filesystem::path> memoryFile;       // the person's memory; absent: none
    std::optional<std::filesystem::path> temporaryFolder;  // absent: the system's
    std::vector<std::string> preferredLanguages;           // the person's language tags, for close calls
  };

  // The temporary file it transcribes: 32-bit float, 16 kHz, one channel.
  static constexpr AudioFormat audioFormat{16000, 1, AudioFormat::SampleType::float32, false};

  explicit OrvantaEngine(Environment environment) : environment_(std::move(environment)) {}

  SpeechEngineID id() const override { return SpeechEngineID::indicConformer; }

  // `language`: one of the 22 languages' identifiers (hi, hi-IN). Returns the locale
  // of that language in India (hi-IN). Throws OrvantaError::unsupportedLanguage
  // before any file is made for anything else; the host's, the audio's and the
  // engine's errors otherwise.
  Result transcribe(const std::filesystem::path& audio, const std::optional<std::string>& language,
                    const Status& status, std::stop_token stop) override;

  // Which of the 22 languages the first 15.4 seconds of a recording are spoken in.
  LanguageDetection detectLanguage(const std::filesystem::path& audio) const;

  // The recogniser's words as transcript words: milliseconds rounded half away from
  // zero, the confidence kept, no speaker.
  static std::vector<Word> words(const std::vector<IndicWord>& words);

 private:
  Environment environment_;
};

}  // namespace brevanto
