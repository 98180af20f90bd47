/*
 * Chooses between whisper.cpp and the transcriber's default recogniser for each call, then hands
 * the audio to Transcriber. name() and transcribe() both go through whisperModelFor(), so they
 * follow the same rule, but each looks at the folder afresh and a model installed between them
 * changes the answer.
 */
#include "speech/AppleSpeechEngine.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/speech/SpeechRecognizer.h"
#include "platform/speech/WhisperRecognizer.h"
#include "speech/models/WhisperModelStore.h"

namespace brevanto {

std::optional<std::filesystem::path> AppleSpeechEngine::whisperModelFor(const std::optional<std::string>& language,
                                                                        std::string* modelName) const {
  // A recogniser given in the environment wins over an installed model, and without a store folder
  // there is nothing to look for.
  if (environment_.recognizer != nullptr || !whisperModelFolder_) return std::nullopt;
  // No language means the computer's current locale. modelName is written only when a model is
  // found.
  const auto model = whisperModelIn(*whisperModelFolder_, language ? *language : Transcriber::currentLocale());
  if (!model) return std::nullopt;
  if (modelName != nullptr) *modelName = model->name;
  return model->modelFile;
}

std::optional<WhisperModelStore::Installed> AppleSpeechEngine::whisperModelIn(const std::filesystem::path& folder,
                                                                              std::string_view language) {
  auto model = WhisperModelStore::installed(folder);
  // A recogniser is made here just to ask whether the model knows the language; it is gone when
  // the check ends.
  if (!model || !WhisperRecognizer(model->modelFile).supportedLocale(language)) return std::nullopt;
  return model;
}

std::string AppleSpeechEngine::name(const std::optional<std::string>& language) const {
  std::string model;
  if (whisperModelFor(language, &model))
    return fmt::format("{} ({}, model {})", displayName, WhisperRecognizer::engineName, model);
  return fmt::format("{} ({})", displayName, pocketSphinxName);
}

SpeechEngine::Result AppleSpeechEngine::transcribe(const std::filesystem::path& audio,
                                                   const std::optional<std::string>& language, const Status& status,
                                                   std::stop_token stop) {
  if (const auto modelFile = whisperModelFor(language)) {
    // Loaded for this transcription and let go after it: a model holds gigabytes.
    const WhisperRecognizer whisper(*modelFile);
    // A copy is changed, so environment_ never points at the local recogniser, which ends with
    // this block.
    Transcriber::Environment environment = environment_;
    environment.recognizer = &whisper;
    return Transcriber::transcribe(audio, language, status, stop, environment);
  }
  return Transcriber::transcribe(audio, language, status, stop, environment_);
}

std::vector<std::string> AppleSpeechEngine::supportedLocales() {
  auto locales = SpeechRecognizer::system().supportedLocales();
  std::sort(locales.begin(), locales.end());
  return locales;
}

}  // namespace brevanto
