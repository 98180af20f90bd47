#pragma once
// Thread: any. The recogniser's entry point: made from an installed model folder, it
// turns 16 kHz mono samples of any length into timed words of one language by
// running the acoustic model over overlapping windows. An engine is immutable once
// made; several threads may transcribe with it at once (their predictions take
// turns on the model).

#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Error.h"
#include "speech/orvanta/CTCGreedyDecoder.h"
#include "speech/orvanta/IndicConformerModel.h"
#include "speech/orvanta/IndicMelFrontend.h"
#include "speech/orvanta/IndicVocabulary.h"
#include "speech/orvanta/LanguageScorer.h"

namespace brevanto {

struct IndicTranscription {
  IndicLanguage language;
  std::vector<IndicWord> words;  // in time order, seconds from the start of the samples
  double audioSeconds = 0;       // samples / 16000
  double computeSeconds = 0;     // how long the recognition took
  int windowCount = 0;           // encoder windows run

  // The words' texts joined with single spaces.
  std::string text() const;

  bool operator==(const IndicTranscription&) const = default;
};

// A transcription stopped on request before it finished; nothing is returned.
class RecognitionCancelled : public Error {
 public:
  RecognitionCancelled() : Error("The recognition was stopped.") {}
};

class IndicConformerEngine final {
 public:
  static constexpr double sampleRate = 16000.0;
  // A model's file name is this prefix and its build ("pal8", "fp16").
  static constexpr std::string_view modelNamePrefix = "IndicConformerCTC-";
  static constexpr std::string_view defaultModelName = "IndicConformerCTC-pal8";
  // Every window reads up to this many encoder frames of its logits.
  static constexpr int minimumEncoderFrames = 192;

  // Loads the vocabulary, the front end's constants and the model from a model folder.
  // The model is "<modelName>.mlpackage" when that exists, else "<modelName>.mlmodelc".
  // Throws the errors of IndicVocabulary, IndicPreprocessorConstants and
  // IndicConformerModel, and OrvantaError::badModelFiles when they do not fit together.
  explicit IndicConformerEngine(const std::filesystem::path& directory, std::string_view modelName = defaultModelName,
                                IndicComputeUnits computeUnits = IndicComputeUnits::cpuAndNeuralEngine,
                                const std::optional<std::filesystem::path>& compiledDirectory = std::nullopt);

  const std::vector<IndicLanguage>& languages() const { return vocabulary_.languages(); }
  const IndicVocabulary& vocabulary() const { return vocabulary_; }
  const IndicMelFrontend& frontend() const { return frontend_; }
  const IndicConformerModel& model() const { return model_; }

  // Transcribes 16 kHz mono samples. Throws OrvantaError::unsupportedLanguage before
  // any audio is processed, RecognitionCancelled once `stop` is requested (checked
  // before every window), OrvantaError::model when a prediction fails.
  IndicTranscription transcribe(std::span<const float> samples, const IndicLanguage& language,
                                std::stop_token stop = {}) const;
  // Loads the whole audio file with AudioLoader and transcribes it.
  IndicTranscription transcribe(const std::filesystem::path& url, const IndicLanguage& language,
                                std::stop_token stop = {}) const;

  // Ranks languages, best first, on the first window of 16 kHz mono samples (at most
  // 1536 mel frames): one prediction scores them all. Candidates: the vocabulary's
  // languages when absent. Throws OrvantaError::unsupportedLanguage for the first
  // candidate the vocabulary lacks, before anything is scored; OrvantaError::model.
  std::vector<LanguageScore> detectLanguage(
      std::span<const float> samples, const std::optional<std::vector<IndicLanguage>>& candidates = std::nullopt) const;
  // The same on the first detectionSeconds of an audio file (AudioLoader).
  std::vector<LanguageScore> detectLanguage(
      const std::filesystem::path& url,
      const std::optional<std::vector<IndicLanguage>>& candidates = std::nullopt) const;
  // The audio read from a file for language identification.
  static constexpr double detectionSeconds = 15.4;

 private:
  IndicVocabulary vocabulary_;
  IndicMelFrontend frontend_;
  IndicConformerModel model_;
};

namespace AudioLoader {

// The first audio track of any file FFmpeg reads, as 16 kHz mono 32-bit samples;
// with a limit, only that many seconds from the start. Throws OrvantaError::audio.
std::vector<float> load(const std::filesystem::path& url, std::optional<double> maxSeconds = std::nullopt);

}  // namespace AudioLoader

}  // namespace brevanto
