#include "speech/AppleSpeechEngine.h"

#include <algorithm>

#include "platform/speech/SpeechRecognizer.h"

namespace brevanto {

SpeechEngine::Result AppleSpeechEngine::transcribe(const std::filesystem::path& audio,
                                                   const std::optional<std::string>& language,
                                                   const Status& status, std::stop_token stop) {
  return Transcriber::transcribe(audio, language, status, stop, environment_);
}

std::vector<std::string> AppleSpeechEngine::supportedLocales() {
  auto locales = SpeechRecognizer::system().supportedLocales();
  std::sort(locales.begin(), locales.end());
  return locales;
}

}  // namespace brevanto
