#pragma once
// Thread: the caller's. transcribe() blocks its (background) thread, recognises
// on worker threads of its own, and reports status on the caller's thread; the
// other operations are pure or read one file and may run on any thread.
//
// Turns one media file into timed words with the system's offline recogniser:
// resolves a supported locale, checks its model, converts the first audio track
// to the recogniser's format in a temporary file, cuts long audio at pauses into
// pieces that a pool of decoders recognises at once with the person's
// vocabulary as hints, joins their words in order, places them on the track's own
// clock (the take's time, where the player plays them), tightens every word to the
// voiced audio and applies the person's vocabulary corrections.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Leftovers.h"
#include "model/transcript/Transcript.h"
#include "platform/audio/AudioFormat.h"
#include "platform/speech/SpeechRecognizer.h"
#include "speech/SpeechEngine.h"

namespace brevanto {

// Where the transcriber's services come from; tests replace them.
struct TranscriberEnvironment {
  const SpeechRecognizer* recognizer = nullptr;          // null: SpeechRecognizer::system()
  std::optional<std::filesystem::path> memoryFile;       // the person's memory; absent: none
  std::optional<std::filesystem::path> temporaryFolder;  // absent: the system's temporary folder
  unsigned workers = 0;                                  // decoders at once; 0: one per processor
  double pieceSeconds = 30;                              // the usual length of a piece; 0: one piece
  // What the decoders may hold in memory together; 0: no limit. Each decoder of
  // the recogniser holds SpeechRecognizer::analysisBytes(). The default is a
  // gigabyte in decimal (10^9 bytes, not 2^30), so that a transcription peaks under
  // a gigabyte however the figure is read.
  std::uint64_t memoryBudgetBytes = kDefaultMemoryBudgetBytes;
  static constexpr std::uint64_t kDefaultMemoryBudgetBytes = 1'000'000'000;
  // The last pieces of a long take get shorter by this taper (Transcriber::pieces),
  // so that the decoders finish together; 0: all of them the usual length. Off
  // unless asked for: on ten minutes of synthetic speech the extra cuts cost about
  // two points of word error rate.
  double taperShare = 0;
  static constexpr double kTaperShare = 12;  // the taper that keeps up to 16 decoders busy to the end
};

class Transcriber {
 public:
  class TranscriberError : public Error {
   public:
    enum class Kind { noAudio, noFormat };
    static constexpr std::string_view noAudioSentence = "This recording has no audio to transcribe.";
    static constexpr std::string_view noFormatSentence =
        "No audio format is available for on-device speech recognition.";

    static TranscriberError noAudio();
    static TranscriberError noFormat();
    Kind kind() const { return kind_; }

   private:
    TranscriberError(Kind kind, std::string_view sentence) : Error(std::string(sentence)), kind_(kind) {}
    Kind kind_;
  };

  // The transcription was stopped before it finished.
  class Cancelled : public Error {
   public:
    Cancelled() : Error("The transcription was stopped.") {}
  };

  using Result = SpeechEngine::Result;
  using Status = SpeechEngine::Status;

  // The status sentences.
  static constexpr std::string_view transcribingStatus = "Transcribing…";
  // Followed by the display name of the asked-for language and "…".
  static constexpr std::string_view fallbackStatusPrefix =
      "Transcribing as US English: there is no on-device speech model for ";
  static constexpr std::string_view fallbackLocale = "en-US";

  static constexpr std::string_view temporaryFilePrefix = kTranscriptionSoundPrefix;
  static constexpr std::string_view temporaryFileExtension = kTranscriptionSoundExtension;

  using Environment = TranscriberEnvironment;

  // Transcribes a media file. `locale`: an identifier, absent for the person's
  // own. Returns the words in time order and the locale used ("en-US" when the
  // recogniser has nothing equivalent to the one asked for). All words or an
  // error: Error with a sentence for the person; Cancelled once `stop` is
  // requested.
  static Result transcribe(const std::filesystem::path& media, const std::optional<std::string>& locale,
                           const Status& status, std::stop_token stop = {}, const Environment& environment = {});
  static Result transcribe(const std::filesystem::path& media, const std::optional<std::string>& locale,
                           std::stop_token stop = {});

  // Writes the first audio track of a media file, converted to `format`, to a new
  // temporary file and returns its path; the caller removes it. The file starts
  // with the track's first sample, which lies at trackStartMs() in the take. Fails with
  // noAudio before writing anything when there is no audio track. A failure part
  // way removes the partial file.
  static std::filesystem::path extractAudio(const std::filesystem::path& media, const AudioFormat& format,
                                            std::stop_token stop = {},
                                            const std::optional<std::filesystem::path>& folder = std::nullopt);

  // The words of one recognised text: each run with a time range is spread over
  // its range by character count, with the run's confidence; runs without one
  // add nothing.
  static std::vector<Word> words(const RecognizedText& text);

  // One root mean square per 10 ms frame of an audio file's first channel (full
  // scale 1.0); the last value covers what is left of a shorter frame. Read in
  // blocks of 500 frames. Throws AudioError.
  static std::vector<float> energyEnvelope(const std::filesystem::path& audio);

  // The root mean square of each consecutive 10 ms of `count` samples at
  // `sampleRate`, the last possibly shorter.
  static std::vector<float> rmsFrames(const float* samples, std::size_t count, double sampleRate);

  // Where the sound of a media file's first audio track starts on the track's own
  // clock (the clock the player and the exporter place it by, so the take's time),
  // in milliseconds: after 0 when the sound starts late. 0 when no sample says, or
  // when it lies further off than a clock counting from zero would put it
  // (AudioTrackReader::kMostSilenceSeconds). Throws AudioError.
  static double trackStartMs(const std::filesystem::path& media);

  // The words with `ms` added to every time.
  static std::vector<Word> shifted(std::vector<Word> words, double ms);

  // Moves each word's start to 40 ms before its first voiced frame and its end to
  // 60 ms after its last, never making it longer; then removes overlaps. The
  // envelope's first frame lies at `envelopeStartMs` on the words' clock.
  static std::vector<Word> tightenTimes(std::vector<Word> words, const std::vector<float>& envelope,
                                        double envelopeStartMs = 0);

  // The words with at least one voiced frame under them (as tightenTimes() counts
  // voice); the others are left out.
  static std::vector<Word> voicedWords(std::vector<Word> words, const std::vector<float>& envelope,
                                       double envelopeStartMs = 0);

  // How many decoders recognise `pieces` pieces at once: the asked-for number (0:
  // one per processor), no more than the recogniser allows (`most`), than fit in
  // `budgetBytes` at `bytesEach` a decoder (a budget of 0 or an unknown size is
  // no limit), or than there are pieces; at least one.
  static unsigned decoders(unsigned asked, unsigned processors, std::optional<unsigned> most,
                           std::optional<std::uint64_t> bytesEach, std::uint64_t budgetBytes, std::size_t pieces);

  // Where `frames` of audio at `sampleRate`, with its envelope, are cut into
  // pieces that are recognised apart: in the middle of pauses of at least 300 ms,
  // each piece as near its target as a pause allows within half again either
  // way, and longer only where no pause comes sooner (never cut inside speech).
  // The target is pieceSeconds; with a taper, in a take of at least `taper` usual
  // pieces, no more than what is left divided by `taper` and no less than
  // taperedSeconds, so that the last pieces get shorter and decoders handed them in
  // order finish together. The pieces cover
  // the audio in order. They depend on the audio alone, so a recording gives the
  // same words on any number of decoders.
  static std::vector<FrameRange> pieces(const std::vector<float>& envelope, std::uint64_t frames, double sampleRate,
                                        double pieceSeconds, double taper = 0);
  static constexpr double taperedSeconds = 5;

  // The first pass of a recogniser that adapts to the speaker hears this much of a
  // long take, in pieces spread over it.
  static constexpr double adaptationSampleSeconds = 120;
  // The indices, in order, of the pieces that make the sample: every piece of a take
  // no longer than the sample, else the fewest pieces at evenly spaced times that make its length.
  static std::vector<std::size_t> adaptationSample(const std::vector<FrameRange>& pieces, double sampleRate);
  // The stretches the first pass hears the sample in: each of its pieces cut again at
  // its pauses to half the usual length, or a quarter in a take of several pieces no
  // longer than the sample, so that several decoders share that pass, its words only
  // guiding the adaptation. Cut from the audio alone, as the pieces are; they cover the
  // same frames.
  static std::vector<FrameRange> firstPassPieces(const std::vector<float>& envelope,
                                                 const std::vector<FrameRange>& sample, double sampleRate,
                                                 double pieceSeconds);

  // A stretch that a decoder hears, and the part of it whose words are kept: the
  // rest is heard only so that the words near the kept part's ends are heard as in
  // the whole take.
  struct OverlappingPiece {
    FrameRange heard;
    FrameRange kept;
  };
  // The pieces of `frames` of audio (pieces()) to keep the words of, each heard from
  // the pause nearest `overlapSeconds` (at most a fifth of a piece) before its start to
  // the pause nearest as far after its end, or just that far where no pause lies within
  // a piece's length; the first is heard from the start of the audio, the last to its
  // end. Cut from the audio alone, as the pieces are.
  static std::vector<OverlappingPiece> overlappingPieces(const std::vector<float>& envelope, std::uint64_t frames,
                                                         double sampleRate, double pieceSeconds, double overlapSeconds);
  // The length of the pieces the adapted pass hears a take of `takeSeconds` in, when
  // the take is no longer than the adaptation sample and the first pass heard it whole:
  // an eighth of it (the decoders the default memory budget holds), no less than a
  // quarter of the usual `pieceSeconds` and no more than half. Heard overlapping
  // (overlappingPieces()), so that a short take is recognised in the time of a short
  // piece with the words of a whole one.
  static double shortPieceSeconds(double takeSeconds, double pieceSeconds);
  static constexpr std::size_t shortPassPieces = 8;
  static constexpr double overlapSeconds = 1.5;

  // Removes a file; any error is ignored.
  static void removeTemporaryFile(const std::filesystem::path& file) noexcept;

  // The locale identifier of the person's own language ("en-US").
  static std::string currentLocale();
};

}  // namespace brevanto
