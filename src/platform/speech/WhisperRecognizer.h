#pragma once
// Thread: any; the model is loaded once, by the first analysis, and shared by every
// analysis after it; each analysis has a decoding state of its own and runs ggml on
// one thread for a file, so that the transcriber's one decoder per piece keeps every
// processor busy without any of them waiting on another. Live input is cut into
// utterances at its pauses and decoded on a thread of the analysis's own, with a few
// processors, while the input goes on: what the utterance under way has been heard
// as so far is decoded again as it grows. The recogniser of this computer when a
// whisper.cpp model (a ggml file) is installed.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/speech/SpeechRecognizer.h"

struct whisper_context;

namespace brevanto {

class WhisperRecognizer : public SpeechRecognizer {
 public:
  static constexpr std::string_view engineName = "whisper.cpp";

  // What a model file's header says of it, read without loading it.
  struct ModelHeader {
    std::int32_t vocabularySize = 0;
    std::int32_t audioLayers = 0;
    std::int32_t textLayers = 0;
    std::int32_t mels = 0;
    // Models with the full vocabulary recognise many languages; the others English only.
    bool multilingual() const { return vocabularySize >= 51865; }
    bool operator==(const ModelHeader&) const = default;
  };

  // The header of a whisper.cpp model file, or nothing when the file is not one
  // (another file, implausible sizes, one that ends before its weights begin, which
  // whisper.cpp would load as an empty model). Never throws.
  static std::optional<ModelHeader> readHeader(const std::filesystem::path& modelFile);

  explicit WhisperRecognizer(std::filesystem::path modelFile);
  ~WhisperRecognizer() override;

  // A multilingual model: every language whisper.cpp knows (two- or three-letter
  // codes); an English one: "en".
  std::vector<std::string> supportedLocales() const override;
  // The identifier itself, without a code set or modifier, when its language is
  // one of the model's.
  std::optional<std::string> supportedLocale(std::string_view equivalentTo) const override;
  void ensureModelInstalled(const std::string& locale) const override;
  // 16 kHz mono 32-bit float, what whisper.cpp decodes.
  std::optional<AudioFormat> bestAvailableAudioFormat(const std::string& locale) const override;
  // Loads the model the first time. Throws Error.
  std::unique_ptr<SpeechAnalysis> makeAnalysis(const std::string& locale) const override;
  // Decoders whose states fit in half of the memory available now, at least one.
  std::optional<unsigned> mostAnalyses() const override;
  // Whisper writes words where nobody speaks (music, silence): only words over
  // voiced audio are kept.
  bool wordsNeedVoice() const override { return true; }

  const std::filesystem::path& modelFile() const { return modelFile_; }

 private:
  std::shared_ptr<whisper_context> context() const;

  std::filesystem::path modelFile_;
  std::optional<ModelHeader> header_;
  mutable std::mutex loadMutex_;
  mutable std::shared_ptr<whisper_context> context_;
};

}  // namespace brevanto
