#pragma once
// Thread: any; it keeps no state, so several calls may run at once. Labelling the
// words of a transcript with the voices that said them, on request: the transcribed
// track is decoded to 16 kHz mono, a diarizer turns it into speaker turns, and each
// word takes the speaker whose turns overlap it most, speaker changes inside a
// sentence moved to the nearest sentence end. Speakers are numbered in the order they
// first speak. Nothing is written to disk.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Error.h"
#include "model/transcript/Transcript.h"
#include "speech/speakers/SpeakerDiarizer.h"

namespace brevanto {

struct SpeakerLabeler {
  // One stretch of speech by one voice.
  struct Turn {
    std::string speaker;  // the diarizer's identifier; only compared
    double startMs = 0;
    double endMs = 0;
    bool operator==(const Turn&) const = default;
  };

  class LabelError : public Error {
   public:
    enum class Case { noAudio };
    static constexpr std::string_view noAudioSentence = "The transcribed track has no audio to tell speakers apart.";
    static LabelError noAudio() { return LabelError(Case::noAudio, noAudioSentence); }
    Case which() const { return case_; }

   private:
    LabelError(Case c, std::string_view sentence) : Error(std::string(sentence)), case_(c) {}
    Case case_;
  };

  using DiarizerFactory = std::function<std::unique_ptr<SpeakerDiarizer>(const DiarizerConfiguration&)>;

  // The transcript with every word's speaker set (or cleared when no voice could be
  // given) and one name per speaker: the name it had at that number, else "Speaker
  // n". `speakers`, when above zero, is the number of voices to find. Decodes the
  // track the transcript was made from in `recordingFolder`. Throws LabelError
  // (no audio, or only digital silence), AudioError from reading, and the
  // diarizer's own errors.
  static Transcript label(const Transcript& transcript, const std::filesystem::path& recordingFolder,
                          std::optional<int> speakers, const DiarizerFactory& diarizer = makeSpeakerDiarizer);

  // A track's sound as 16 kHz mono samples, and where on the track's own clock
  // (the take's time, as the player places it) the first of them lies: after 0 when
  // the sound starts late.
  struct Samples {
    std::vector<float> samples;
    double startSeconds = 0;
  };

  // The first audio track of a media file. A late start is given, not padded with
  // silence: a file of a few kilobytes may declare its sound to begin days in.
  // Throws LabelError without an audio track, and AudioError.
  static Samples loadSamples(const std::filesystem::path& file);

  // The transcript labelled from these turns (any order): the numbering and names
  // of label().
  static Transcript assign(std::vector<Turn> turns, const Transcript& transcript);

  // The speaker of a word from fromMs to toMs among candidate turns (in start order):
  // the one overlapping it longest (equal totals: the identifier sorting first), else
  // the nearest turn to its middle within a second, else none.
  static std::optional<std::string> speaker(double fromMs, double toMs, std::span<const Turn> candidates);

  // Moves each speaker change that falls inside a sentence to a sentence end at most
  // two words before it, else at most two words after it.
  static std::vector<std::optional<std::string>> alignToSentences(std::vector<std::optional<std::string>> labels,
                                                                  std::span<const Word> words);
};

}  // namespace brevanto
