#pragma once
// Thread: the caller's, as the engine interface says. The system engine: the file
// transcriber behind the speech engine interface.

#include <string>
#include <utility>
#include <vector>

#include "speech/SpeechEngine.h"
#include "speech/Transcriber.h"

namespace brevanto {

class AppleSpeechEngine : public SpeechEngine {
 public:
  // The transcriber's services and the person's memory file, from the caller.
  explicit AppleSpeechEngine(Transcriber::Environment environment = {}) : environment_(std::move(environment)) {}

  SpeechEngineID id() const override { return SpeechEngineID::apple; }

  // A language identifier, when given, is the locale to transcribe in; one the
  // system recogniser does not support is transcribed as US English.
  Result transcribe(const std::filesystem::path& audio, const std::optional<std::string>& language,
                    const Status& status, std::stop_token stop) override;

  // The sorted identifiers of the locales the system recogniser supports.
  static std::vector<std::string> supportedLocales();

 private:
  Transcriber::Environment environment_;
};

}  // namespace brevanto
