#pragma once
// Thread: any, as the recogniser interface says. The recogniser that dictation and
// the prompter's voice following listen with: whisper.cpp when an installed model
// recognises the language, this computer's own recogniser otherwise. The model is
// looked for on every call, as file transcription looks for it for every file, so a
// model installed or removed while the program runs counts from the next listening
// run on; a whisper.cpp model is loaded for each run and let go with it.

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/speech/SpeechRecognizer.h"

namespace brevanto {

class LiveRecognizer final : public SpeechRecognizer {
 public:
  // `whisperModelFolder`: the whisper.cpp store's folder (WhisperModelStore::directory).
  LiveRecognizer(std::filesystem::path whisperModelFolder, std::shared_ptr<const SpeechRecognizer> otherwise);

  std::vector<std::string> supportedLocales() const override;
  std::optional<std::string> supportedLocale(std::string_view equivalentTo) const override;
  void ensureModelInstalled(const std::string& locale) const override;
  std::optional<AudioFormat> bestAvailableAudioFormat(const std::string& locale) const override;
  std::unique_ptr<SpeechAnalysis> makeAnalysis(const std::string& locale) const override;

  // The recogniser a listening run in the locale would use now.
  std::shared_ptr<const SpeechRecognizer> chosen(std::string_view locale) const;

 private:
  std::filesystem::path whisperModelFolder_;
  std::shared_ptr<const SpeechRecognizer> otherwise_;
};

}  // namespace brevanto
