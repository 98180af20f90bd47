#pragma once
// Thread: any; each analysis owns its own decoder. The offline recogniser on Linux:
// PocketSphinx with the US-English model that Debian installs.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/speech/SpeechRecognizer.h"

namespace brevanto {

class PocketSphinxRecognizer : public SpeechRecognizer {
 public:
  static constexpr std::string_view usEnglish = "en-US";
  // Where the Debian package pocketsphinx-en-us installs the model.
  static constexpr std::string_view defaultModelFolder = "/usr/share/pocketsphinx/model/en-us";
  static constexpr std::string_view modelPackage = "pocketsphinx-en-us";

  explicit PocketSphinxRecognizer(std::filesystem::path modelFolder = std::filesystem::path(defaultModelFolder));

  std::vector<std::string> supportedLocales() const override;
  std::optional<std::string> supportedLocale(std::string_view equivalentTo) const override;
  void ensureModelInstalled(const std::string& locale) const override;
  std::optional<AudioFormat> bestAvailableAudioFormat(const std::string& locale) const override;
  std::unique_ptr<SpeechAnalysis> makeAnalysis(const std::string& locale) const override;

  // A recognised token as the person should see it: nothing for the decoder's own
  // marks (sentence start and end, silence, noise, fillers), and a word without
  // its alternate-pronunciation suffix ("the(2)" is "the").
  static std::optional<std::string> visibleWord(std::string_view token);

  const std::filesystem::path& modelFolder() const { return modelFolder_; }

 private:
  std::filesystem::path modelFolder_;
};

}  // namespace brevanto
