#pragma once
// Thread: a recogniser may be shared by any threads; one analysis is used by one
// thread at a time. The system's offline speech recogniser, as the file
// transcriber uses it: its locales, its model, the audio it wants, and analysis of
// a whole file with vocabulary hints, delivering final results only.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Error.h"
#include "platform/audio/AudioFormat.h"

namespace brevanto {

// A recogniser's model for a locale is not installed. Nothing is ever downloaded:
// the sentence says what to install.
class SpeechModelMissing : public Error {
 public:
  using Error::Error;
};

// One run of a recognised text, with its place in the audio when the recogniser
// gave one.
struct RecognizedRun {
  struct TimeRange {
    double startMs = 0;  // milliseconds from the start of the audio
    double endMs = 0;
    bool operator==(const TimeRange&) const = default;
  };
  std::string text;
  std::optional<TimeRange> timeRange;
  std::optional<double> confidence;  // 0...1
  bool operator==(const RecognizedRun&) const = default;
};

// One final result: a recognised text as a sequence of runs.
struct RecognizedText {
  std::vector<RecognizedRun> runs;
  bool operator==(const RecognizedText&) const = default;
};

// One analysis of one audio file with one model.
class SpeechAnalysis {
 public:
  using ResultHandler = std::function<void(const RecognizedText&)>;

  virtual ~SpeechAnalysis() = default;

  // Hints of the person's words. Throws Error when the recogniser cannot take them;
  // analysis works without them.
  virtual void setContextualStrings(const std::vector<std::string>& strings) = 0;

  // Analyses a whole file in the recogniser's audio format as one sequence and
  // hands each final result to `onResult`, in order. Returns the time of the last
  // sample in seconds, or nothing when `stop` ended the analysis early. Throws
  // Error when the file cannot be read or the recogniser fails.
  virtual std::optional<double> analyzeFile(const std::filesystem::path& audio, const ResultHandler& onResult,
                                            std::stop_token stop) = 0;
};

class SpeechRecognizer {
 public:
  virtual ~SpeechRecognizer() = default;

  // The locales the recogniser has models for, as BCP-47 identifiers.
  virtual std::vector<std::string> supportedLocales() const = 0;

  // The supported locale equivalent to an identifier ("en_US", "en" and "en-US"
  // are all US English), or nothing.
  virtual std::optional<std::string> supportedLocale(std::string_view equivalentTo) const = 0;

  // Makes sure the model for a supported locale is there. Throws SpeechModelMissing.
  virtual void ensureModelInstalled(const std::string& locale) const = 0;

  // The audio format the recogniser wants for a locale, or nothing.
  virtual std::optional<AudioFormat> bestAvailableAudioFormat(const std::string& locale) const = 0;

  // Loads the model for a supported locale. Throws Error.
  virtual std::unique_ptr<SpeechAnalysis> makeAnalysis(const std::string& locale) const = 0;

  // The recogniser of this computer, made once.
  static const SpeechRecognizer& system();
};

}  // namespace brevanto
