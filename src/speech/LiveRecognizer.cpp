/*
 * Forwards each recogniser call to whichever recogniser chosen() picks for the locale at that
 * moment. The choice rests on AppleSpeechEngine::whisperModelIn(), the same test file
 * transcription uses, and no choice is stored between calls.
 */
#include "speech/LiveRecognizer.h"

#include <algorithm>

#include "platform/speech/WhisperRecognizer.h"
#include "speech/AppleSpeechEngine.h"
#include "speech/models/WhisperModelStore.h"

namespace brevanto {

LiveRecognizer::LiveRecognizer(std::filesystem::path whisperModelFolder,
                               std::shared_ptr<const SpeechRecognizer> otherwise)
    : whisperModelFolder_(std::move(whisperModelFolder)), otherwise_(std::move(otherwise)) {}

std::shared_ptr<const SpeechRecognizer> LiveRecognizer::chosen(std::string_view locale) const {
  if (const auto model = AppleSpeechEngine::whisperModelIn(whisperModelFolder_, locale))
    return std::make_shared<WhisperRecognizer>(model->modelFile);
  // otherwise_ is also returned when a model is installed but does not know the locale. It must
  // not be null, since the callers use the result unchecked.
  return otherwise_;
}

std::vector<std::string> LiveRecognizer::supportedLocales() const {
  // The fallback's locales come first in their own order; the model's follow, leaving out those
  // already listed.
  auto locales = otherwise_->supportedLocales();
  if (const auto model = WhisperModelStore::installed(whisperModelFolder_))
    for (auto& locale : WhisperRecognizer(model->modelFile).supportedLocales())
      if (std::find(locales.begin(), locales.end(), locale) == locales.end()) locales.push_back(std::move(locale));
  return locales;
}

std::optional<std::string> LiveRecognizer::supportedLocale(std::string_view equivalentTo) const {
  // The temporary shared pointer keeps a newly made recogniser alive until the call returns.
  return chosen(equivalentTo)->supportedLocale(equivalentTo);
}

void LiveRecognizer::ensureModelInstalled(const std::string& locale) const {
  chosen(locale)->ensureModelInstalled(locale);
}

std::optional<AudioFormat> LiveRecognizer::bestAvailableAudioFormat(const std::string& locale) const {
  return chosen(locale)->bestAvailableAudioFormat(locale);
}

std::unique_ptr<SpeechAnalysis> LiveRecognizer::makeAnalysis(const std::string& locale) const {
  // The analysis holds the model it loaded: the recogniser that loaded it may go.
  return chosen(locale)->makeAnalysis(locale);
}

}  // namespace brevanto
