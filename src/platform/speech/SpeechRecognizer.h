#pragma once
// Thread: a recogniser may be shared by any threads; one analysis is used by one
// thread at a time, and analyses are independent of each other (each has its own
// decoder), so several may run at once. The system's offline speech recogniser, as
// the transcribers use it: its locales, its model, the audio it wants, and
// analysis of a file, a stretch of one, or live input, with vocabulary hints,
// delivering final results only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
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

// A stretch of an audio file: `count` frames from frame `first`; to the end of the
// file when the count is absent.
struct FrameRange {
  std::uint64_t first = 0;
  std::optional<std::uint64_t> count;
  bool operator==(const FrameRange&) const = default;
};

// What a first pass heard in one stretch of a recording.
struct HeardUtterance {
  FrameRange range;                // in the recording's frames
  std::vector<std::string> words;  // as the recogniser wrote them, in order
  bool operator==(const HeardUtterance&) const = default;
};

// One decoder with one model: analyses files, or one live stream, one at a time.
class SpeechAnalysis {
 public:
  using ResultHandler = std::function<void(const RecognizedText&)>;

  virtual ~SpeechAnalysis() = default;

  // Hints of the person's words. Throws Error when the recogniser cannot take them;
  // analysis works without them.
  virtual void setContextualStrings(const std::vector<std::string>& strings) = 0;

  // Analyses a stretch of a file in the recogniser's audio format as one sequence
  // and hands each final result to `onResult`, in order, with times from the start
  // of the stretch. Returns the stretch's length in seconds, or nothing when `stop`
  // ended the analysis early. Throws Error when the file cannot be read or the
  // recogniser fails.
  virtual std::optional<double> analyzeFile(const std::filesystem::path& audio, const FrameRange& range,
                                            const ResultHandler& onResult, std::stop_token stop) = 0;

  // Live input: 16-bit mono samples in the recogniser's format as they arrive, the
  // first call starting the stream. Results of the utterances that ended go to
  // `onResult`, with times from the start of the stream. Throws Error.
  virtual void appendStream(std::span<const std::int16_t> samples, const ResultHandler& onResult) = 0;
  // Ends the stream and hands over its last result. Throws Error.
  virtual void finishStream(const ResultHandler& onResult) = 0;
  // What the utterance under way has been heard as so far, while a stream runs;
  // nothing when the recogniser gives no partial results or none is under way.
  virtual std::optional<std::string> partialText() { return std::nullopt; }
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

  // The most analyses that fit in memory at once; nothing when memory is no limit.
  virtual std::optional<unsigned> mostAnalyses() const { return std::nullopt; }

  // The memory one analysis holds at its largest, beyond what analyses share;
  // nothing when not known.
  virtual std::optional<std::uint64_t> analysisBytes() const { return std::nullopt; }

  // Whether adaptedTo() may give a recogniser adapted to a recording's speaker.
  virtual bool adapts() const { return false; }

  // Starts making, in the background, what adapting to any recording needs, so that
  // an adaptedTo() that follows finds it made. Never throws: what fails is made again,
  // or reported, by adaptedTo().
  virtual void prepareAdaptation(const std::string& locale) const { (void)locale; }

  // A recogniser adapted to the voice of one recording (a file in the format
  // bestAvailableAudioFormat() gives), from what a first pass heard in it, for a
  // second pass; nothing when this recogniser does not adapt, or the recording has
  // too little speech to adapt to. Its temporary files go into a private folder made
  // in `folder` and last as long as it does. Throws Error; gives nothing once `stop`
  // is requested.
  virtual std::unique_ptr<SpeechRecognizer> adaptedTo(const std::string& locale, const std::filesystem::path& audio,
                                                      const std::vector<HeardUtterance>& heard,
                                                      const std::filesystem::path& folder, std::stop_token stop) const {
    (void)locale, (void)audio, (void)heard, (void)folder, (void)stop;
    return nullptr;
  }

  // Whether a word with no voiced audio under it is the recogniser's invention and
  // is left out.
  virtual bool wordsNeedVoice() const { return false; }

  // The recogniser of this computer, made once.
  static const SpeechRecognizer& system();
};

}  // namespace brevanto
