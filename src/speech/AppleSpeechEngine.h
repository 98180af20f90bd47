#pragma once
// Thread: the caller's, as the engine interface says. This computer's recogniser:
// the file transcriber behind the speech engine interface, with whisper.cpp when a
// model for the language is installed and PocketSphinx otherwise. Its stored id
// stays "apple"; what it says to the person and the log names the engine in use.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "speech/SpeechEngine.h"
#include "speech/Transcriber.h"
#include "speech/models/WhisperModelStore.h"

namespace brevanto {

class AppleSpeechEngine : public SpeechEngine {
 public:
  static constexpr std::string_view displayName = "this computer's recogniser";
  static constexpr std::string_view pocketSphinxName = "PocketSphinx";

  // The transcriber's services and the person's memory file, from the caller; the
  // whisper.cpp store's folder (WhisperModelStore::directory), absent for none. A
  // recogniser the environment names is used as it is.
  explicit AppleSpeechEngine(Transcriber::Environment environment = {},
                             std::optional<std::filesystem::path> whisperModelFolder = std::nullopt)
      : environment_(std::move(environment)), whisperModelFolder_(std::move(whisperModelFolder)) {}

  SpeechEngineID id() const override { return SpeechEngineID::apple; }

  // "this computer's recogniser (whisper.cpp, model base.en)" or "… (PocketSphinx)":
  // the engine that transcribe() would use for the language now.
  std::string name(const std::optional<std::string>& language) const override;

  // A language identifier, when given, is the locale to transcribe in; one that no
  // recogniser here supports is transcribed as US English.
  Result transcribe(const std::filesystem::path& audio, const std::optional<std::string>& language,
                    const Status& status, std::stop_token stop) override;

  // The sorted identifiers of the locales the system recogniser supports.
  static std::vector<std::string> supportedLocales();

  // The whisper.cpp model installed in the store's folder when it recognises the
  // language (a locale identifier): what this computer's recogniser uses for it.
  static std::optional<WhisperModelStore::Installed> whisperModelIn(const std::filesystem::path& folder,
                                                                    std::string_view language);

 private:
  // The installed whisper.cpp model's file when it recognises the language.
  std::optional<std::filesystem::path> whisperModelFor(const std::optional<std::string>& language,
                                                       std::string* modelName = nullptr) const;

  Transcriber::Environment environment_;
  std::optional<std::filesystem::path> whisperModelFolder_;
};

}  // namespace brevanto
