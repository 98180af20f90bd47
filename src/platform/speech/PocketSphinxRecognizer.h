#pragma once
// Thread: any; each analysis owns its own decoder. The offline recogniser on Linux:
// PocketSphinx with the US-English model that Debian installs.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/speech/SpeechRecognizer.h"

namespace brevanto {

class PocketSphinxRecognizer : public SpeechRecognizer {
 public:
  static constexpr std::string_view usEnglish = "en-US";
  // Where the Debian package pocketsphinx-en-us installs the model.
  static constexpr std::string_view defaultModelFolder = "/usr/share/pocketsphinx/model/en-us";
  static constexpr std::string_view modelPackage = "pocketsphinx-en-us";

  // How widely the decoder searches: its own defaults, but a wider second pass over
  // the words the first pass found, which costs little and finds more of them.
  struct Search {
    double beam = 1e-48;
    double wordBeam = 7e-29;
    double phoneBeam = 1e-48;
    double lastPhoneBeam = 1e-40;
    double lastPhoneAloneBeam = 7e-29;
    double flatBeam = 1e-80;
    double flatWordBeam = 1e-40;
    int phoneLookahead = 5;        // frames of phone lookahead
    int mostHmmsPerFrame = 30000;  // -1: no limit
    // The first pass's weight of the language model against the sounds (the decoder's
    // own is 6.5) once the model is adapted to the speaker, whose sounds it then
    // follows better.
    double adaptedLanguageWeight = 5.0;
  };
  static const Search search;

  explicit PocketSphinxRecognizer(std::filesystem::path modelFolder = std::filesystem::path(defaultModelFolder));

  std::vector<std::string> supportedLocales() const override;
  std::optional<std::string> supportedLocale(std::string_view equivalentTo) const override;
  void ensureModelInstalled(const std::string& locale) const override;
  std::optional<AudioFormat> bestAvailableAudioFormat(const std::string& locale) const override;
  std::unique_ptr<SpeechAnalysis> makeAnalysis(const std::string& locale) const override;
  // Each decoder loads its own dictionary and language model and builds its search
  // over them; the library shares none of it between decoders. A language model
  // cannot be shared by decoders on several threads: its scoring keeps the backoffs
  // of the last history it scored in the model itself, and a search writes its
  // weights into the models it is given.
  std::optional<std::uint64_t> analysisBytes() const override;

  // Speaker adaptation with Debian's sphinxtrain: the statistics of the model's means
  // over what the first pass heard (bw, with the dictionary's entries of the heard
  // words only), one global MLLR transform of them
  // (mllr_solve) applied to them (mllr_transform), twice over: the second round aligns
  // the same words with the adapted means. A last alignment with those moves each mean
  // further on its own (map_adapt, MAP with a fixed prior weight). The adapted
  // recogniser's decoders load the means of the last round. Off below leastAdaptationSeconds of heard speech or
  // leastAdaptationWords, and for a recogniser adapted already.
  bool adapts() const override { return !adaptedMeans_; }
  // Converts the model's definition and mixture weights to the trainer's forms, once a
  // process, on a thread of its own.
  void prepareAdaptation(const std::string& locale) const override;
  std::unique_ptr<SpeechRecognizer> adaptedTo(const std::string& locale, const std::filesystem::path& audio,
                                              const std::vector<HeardUtterance>& heard,
                                              const std::filesystem::path& folder, std::stop_token stop) const override;
  static constexpr double leastAdaptationSeconds = 20;
  static constexpr std::size_t leastAdaptationWords = 40;
  static constexpr std::string_view trainerFolder = "/usr/lib/sphinxtrain";
  static constexpr std::string_view trainerPackage = "sphinxtrain";
  // The model's definition from binary to the text sphinxtrain reads (package pocketsphinx).
  static constexpr std::string_view mdefConverter = "/usr/bin/pocketsphinx_mdef_convert";

  // The model's mixture weights, which it ships compressed ("sendump", as its decoder
  // reads them), written out as the mixture-weight file sphinxtrain's tools read.
  // Throws Error.
  static void writeMixtureWeights(const std::filesystem::path& sendump, const std::filesystem::path& out);

  // The entries of a dictionary (every pronunciation, "word(2)" too) of the words in
  // `words`, written to `out` in the dictionary's order. Throws Error.
  static void writeEntriesOf(const std::filesystem::path& dictionary, const std::unordered_set<std::string>& words,
                             const std::filesystem::path& out);

  // A recognised token as the person should see it: nothing for the decoder's own
  // marks (sentence start and end, silence, noise, fillers), and a word without
  // its alternate-pronunciation suffix ("the(2)" is "the").
  static std::optional<std::string> visibleWord(std::string_view token);

  const std::filesystem::path& modelFolder() const { return modelFolder_; }
  const std::optional<std::filesystem::path>& adaptedMeans() const { return adaptedMeans_; }

 private:
  // A recogniser adapted to one speaker: its decoders load the means adapted to it,
  // which `keepAlive` keeps on disk as long as the recogniser lives.
  PocketSphinxRecognizer(std::filesystem::path modelFolder, std::filesystem::path adaptedMeans,
                         std::shared_ptr<const void> keepAlive);

  std::filesystem::path modelFolder_;
  std::optional<std::filesystem::path> adaptedMeans_;
  std::shared_ptr<const void> keepAlive_;
};

}  // namespace brevanto
