// Long recordings cut at pauses and recognised on several decoders at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/Files.h"
#include "platform/audio/PcmAudioFile.h"
#include "speech/Transcriber.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"
#include "support/Words.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

// Audio frames per second. The envelopes below hold 100 values a second, so one value covers 160
// audio frames; dividing a frame index by 160 finds its envelope value, and dividing by 16 gives
// milliseconds. It is a double so that dividing frame counts by it keeps the fraction.
constexpr double kRate = 16000;

// An envelope of `seconds` of voice with a quiet stretch of `pauseMs` starting every `every` seconds.
std::vector<float> envelopeWithPauses(double seconds, double every, double pauseMs) {
  // One value per 10 ms: 0.1 stands for voice and 0 for silence.
  std::vector<float> e(static_cast<std::size_t>(seconds * 100), 0.1f);
  // The first pause comes at `every`, not at the start. With 5 s and 400 ms the zeros are at 500
  // to 539, 1000 to 1039 and so on, so the middle of a pause lies 0.2 s after its start. The check
  // against the size keeps a pause near the end inside the vector.
  for (double at = every; at < seconds; at += every)
    for (std::size_t i = static_cast<std::size_t>(at * 100);
         i < static_cast<std::size_t>(at * 100 + pauseMs / 10) && i < e.size(); ++i)
      e[i] = 0.0f;
  return e;
}

// A fraction of a frame is dropped, as the conversion truncates.
std::uint64_t framesOf(double seconds) { return static_cast<std::uint64_t>(seconds * kRate); }

// Every case runs through the same checks: the pieces must follow one another without gap or
// overlap, cover all the frames, and start inside a pause. The expected cuts are compared after
// that.
TEST(TranscriberPieces, AreAboutTheUsualLengthAndCutInTheMiddleOfPauses) {
  struct Case {
    const char* name;
    double seconds;
    std::vector<float> envelope;
    // Where the second and later pieces start; empty means no cut, except in the ten-minute case,
    // which is checked by its number of pieces instead. For pauses every 7 s the middles near 30 s
    // are 28.2 and 35.2, so 28.2 is nearest. From there 58.2 is aimed at and 56.2 is nearest. The
    // 43.8 s left are less than a piece and a half, so they stay whole.
    std::vector<double> cutsAt;  // seconds
  };
  const std::vector<float> none;
  for (const Case& c : {
           Case{"ten minutes with a pause every 5 s: 30 s pieces", 600, envelopeWithPauses(600, 5, 400), {}},
           Case{"a pause every 7 s: the nearest to 30 s", 100, envelopeWithPauses(100, 7, 400), {28.2, 56.2}},
           Case{"no pause within 45 s: the first one after", 100, envelopeWithPauses(100, 50, 400), {50.2}},
           Case{"too little after the last pause: it stays with its piece", 40, envelopeWithPauses(40, 30, 400), {}},
           Case{"shorter than a piece and a half: one piece", 44, envelopeWithPauses(44, 5, 400), {}},
           Case{"pauses shorter than 300 ms are no place to cut", 600, envelopeWithPauses(600, 5, 290), {}},
           Case{"no envelope: nowhere to cut", 600, none, {}},
       }) {
    SCOPED_TRACE(c.name);
    const auto frames = framesOf(c.seconds);
    const auto pieces = Transcriber::pieces(c.envelope, frames, kRate, 30);
    // The frame at which the next piece has to start. Comparing each start with it finds both gaps
    // and overlaps, and at the end it must equal the length of the take.
    std::uint64_t next = 0;
    std::vector<double> cuts;
    for (const auto& piece : pieces) {
      EXPECT_EQ(piece.first, next);
      // An assertion that ends the test, as the count is dereferenced straight after.
      ASSERT_TRUE(piece.count.has_value());
      EXPECT_GT(*piece.count, 0u);
      next += *piece.count;
      if (piece.first > 0) {
        // The start of the first piece is no cut, so it is neither collected nor looked up in the
        // envelope.
        cuts.push_back(static_cast<double>(piece.first) / kRate);
        // In the middle of a 400 ms pause.
        const std::size_t frame = piece.first / 160;
        // A 400 ms pause is 40 values, so 19 values either side of its middle are still silent.
        // For a cut at 28.2 s the middle is value 2820, and 2801 and 2839 both lie within the
        // pause from 2800 to 2839. A cut a few values off the middle would meet voice on one side.
        EXPECT_EQ(c.envelope.at(frame - 19), 0.0f);
        EXPECT_EQ(c.envelope.at(frame + 19), 0.0f);
      }
    }
    EXPECT_EQ(next, frames);
    // Ten minutes at 30 s each make 20 pieces.
    if (std::string(c.name).starts_with("ten minutes")) {
      EXPECT_EQ(pieces.size(), 20u);
    } else {
      // The sizes must agree before the loop indexes both vectors. The tolerance of 0.01 s is one
      // envelope value.
      ASSERT_EQ(cuts.size(), c.cutsAt.size()) << ::testing::PrintToString(cuts);
      for (std::size_t i = 0; i < cuts.size(); ++i) EXPECT_NEAR(cuts[i], c.cutsAt[i], 0.01);
    }
  }
  // A piece length of zero asks for no cutting at all, even with plenty of pauses.
  EXPECT_EQ(Transcriber::pieces(envelopeWithPauses(600, 5, 400), framesOf(600), kRate, 0).size(), 1u);
}

// When every decoder, as it comes free, takes the next piece in order and takes as
// long as the piece: the seconds from the first decoder done to the last.
double finishSpread(const std::vector<FrameRange>& pieces, unsigned decoders) {
  // The second at which each decoder is next free. There must be at least one decoder, or the
  // searches below would dereference an end iterator.
  std::vector<double> busyUntil(decoders, 0.0);
  // The decoder that is free earliest gets the next piece; which one wins a tie does not change
  // the spread. Every piece must have its count set.
  for (const auto& piece : pieces)
    *std::min_element(busyUntil.begin(), busyUntil.end()) += static_cast<double>(*piece.count) / kRate;
  // A decoder that got no piece counts as done at 0 s, so too few pieces show up as a wide spread.
  const auto [first, last] = std::minmax_element(busyUntil.begin(), busyUntil.end());
  return *last - *first;
}

// The same take is cut twice, with and without the taper share, and both lists are played through
// finishSpread.
TEST(TranscriberPieces, TheLastPiecesGetShorterSoDecodersFinishTogether) {
  const auto envelope = envelopeWithPauses(600, 5, 400);
  const auto even = Transcriber::pieces(envelope, framesOf(600), kRate, 30);
  const auto tapered = Transcriber::pieces(envelope, framesOf(600), kRate, 30, TranscriberEnvironment::kTaperShare);
  // The first cut is at 30.2 s, so the pieces are 30.2 s, then eighteen of 30 s, then 29.8 s.
  // Sixteen decoders take one each, and four of those free at 30 s take the remaining four and end
  // at 60 s at the latest. The others stop at about 30 s, which leaves a spread of exactly 30.
  EXPECT_EQ(finishSpread(even, 16), 30) << "twelve of sixteen wait out the last piece";
  // The bound has to hold for several numbers of decoders, as the pieces are cut without knowing
  // how many will share them.
  for (unsigned decoders : {4u, 8u, 12u, 16u}) {
    SCOPED_TRACE(decoders);
    EXPECT_LE(finishSpread(tapered, decoders), 10.0);
  }
  // The usual length until the end comes near, and never cut shorter than a pause allows.
  EXPECT_NEAR(static_cast<double>(*tapered.front().count) / kRate, 30, 0.5);
  // Tapering may change the lengths but not the coverage: the pieces still have to join up, and
  // the last must end with the take. The half second of slack in the length check allows for cuts
  // that move to a pause.
  std::uint64_t covered = 0;
  for (const auto& piece : tapered) {
    EXPECT_EQ(piece.first, covered);
    EXPECT_GE(static_cast<double>(*piece.count) / kRate, Transcriber::taperedSeconds - 0.5);
    covered += *piece.count;
  }
  EXPECT_EQ(covered, framesOf(600));
}

// The number of decoders is the smallest of several limits, but at least one. Each case makes a
// different limit the tightest, with 16 processors throughout.
TEST(TranscriberPieces, DecodersAreCappedByTheMemoryBudget) {
  constexpr std::uint64_t MiB = 1 << 20;
  struct Case {
    const char* name;
    // Zero asks for one decoder per processor.
    unsigned asked;
    // The recogniser's own limit; empty when it has none.
    std::optional<unsigned> most;
    // The memory one decoder takes. Empty means unknown, and then the budget cannot limit
    // anything.
    std::optional<std::uint64_t> each;
    // Zero means no limit. Otherwise the whole decoders that fit are counted: 1024 MiB over 115
    // MiB is 8.9, so 8. Seven decoders of 123 MiB take 902,823,936 bytes and eight take
    // 1,031,798,784, which is past a decimal gigabyte but would still fit in 1024 MiB, so the last
    // case tells the two apart.
    std::uint64_t budget;
    std::size_t pieces;
    unsigned expected;
  };
  for (const Case& c : {
           Case{"one per processor", 0, {}, 115 * MiB, 0, 40, 16},
           Case{"as many as fit in the budget", 0, {}, 115 * MiB, 1024 * MiB, 40, 8},
           Case{"the asked-for number within the budget", 4, {}, 115 * MiB, 1024 * MiB, 40, 4},
           Case{"the asked-for number past the budget", 12, {}, 115 * MiB, 1024 * MiB, 40, 8},
           Case{"an unknown size is no limit", 0, {}, {}, 1024 * MiB, 40, 16},
           Case{"the recogniser's own limit", 0, 3u, 115 * MiB, 1024 * MiB, 40, 3},
           Case{"never more than the pieces", 0, {}, 115 * MiB, 1024 * MiB, 2, 2},
           Case{"a budget smaller than one decoder still has one", 0, {}, 115 * MiB, 64 * MiB, 40, 1},
           Case{"seven measured decoders in the default decimal gigabyte",
                0,
                {},
                123 * MiB,
                TranscriberEnvironment::kDefaultMemoryBudgetBytes,
                40,
                7},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Transcriber::decoders(c.asked, 16, c.most, c.each, c.budget, c.pieces), c.expected);
  }
}

// ---- joining, with a recogniser of the test's own --------------------------------------------

// Answers every stretch with one word at 10 ms into it, named after where the stretch
// starts; fails on a stretch on request.
class StretchRecognizer : public SpeechRecognizer {
 public:
  // The recogniser's methods are const and the decoders run on several threads, so what they
  // record is mutable. This counter is atomic; the mutex guards the two containers.
  mutable std::atomic<int> analyses = 0;
  mutable std::mutex mutex;
  // In the order in which the workers got to them, which need not be the order in the take. Sort
  // by start before comparing with the result.
  mutable std::vector<FrameRange> stretches;
  mutable std::set<std::string> hinted;
  // The first frame of the stretch that is to fail. While it is empty no stretch matches. It is
  // read without the lock, so set it only between transcriptions.
  std::optional<std::uint64_t> failAt;

  std::vector<std::string> supportedLocales() const override { return {"en-US"}; }
  // Any locale resolves to en-US, so a test can tell the resolved name from the one it passed in.
  std::optional<std::string> supportedLocale(std::string_view) const override { return "en-US"; }
  void ensureModelInstalled(const std::string&) const override {}
  std::optional<AudioFormat> bestAvailableAudioFormat(const std::string&) const override { return AudioFormat{}; }
  // Defined further down, as it needs the complete StretchAnalysis.
  std::unique_ptr<SpeechAnalysis> makeAnalysis(const std::string&) const override;
};

class StretchAnalysis : public SpeechAnalysis {
 public:
  // Keeps a reference and records into the recogniser, which therefore has to outlive its
  // decoders.
  explicit StretchAnalysis(const StretchRecognizer& r) : r_(r) {}
  // Several decoders may be given the same strings; the set keeps each once, so the result does
  // not depend on the number of workers.
  void setContextualStrings(const std::vector<std::string>& strings) override {
    const std::lock_guard lock(r_.mutex);
    r_.hinted.insert(strings.begin(), strings.end());
  }
  std::optional<double> analyzeFile(const fs::path&, const FrameRange& range, const ResultHandler& onResult,
                                    std::stop_token stop) override {
    {
      // Recorded before the failure and stop checks, so stretches that were begun but not finished
      // count too. The lock is released before the handler is called.
      const std::lock_guard lock(r_.mutex);
      r_.stretches.push_back(range);
    }
    if (r_.failAt == range.first) throw Error("The recogniser broke.");
    // An empty result reports that the stretch was stopped rather than heard.
    if (stop.stop_requested()) return std::nullopt;
    RecognizedText text;
    // The text carries the absolute start and the time is relative to the stretch, so a wrong
    // shift shows up when they are compared. A stretch from frame 163200, which is 10.2 s, gives
    // "w163200" at 10 ms and should end up at 10210 ms.
    text.runs = {RecognizedRun{"w" + std::to_string(range.first), RecognizedRun::TimeRange{10, 20}, 0.5}};
    onResult(text);
    return static_cast<double>(*range.count) / kRate;
  }
  void appendStream(std::span<const std::int16_t>, const ResultHandler&) override {}
  void finishStream(const ResultHandler&) override {}

 private:
  const StretchRecognizer& r_;
};

std::unique_ptr<SpeechAnalysis> StretchRecognizer::makeAnalysis(const std::string&) const {
  // Counted when a decoder is made, not when it is used, so a decoder that hears several pieces
  // counts once.
  ++analyses;
  return std::make_unique<StretchAnalysis>(*this);
}

// A minute of loud tone with 400 ms of silence every 5 s, 16 kHz mono.
fs::path writePausedTone(const fs::path& file) {
  std::vector<std::int16_t> samples(framesOf(60));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double inCycle = std::fmod(static_cast<double>(i) / kRate, 5.0);
    // The first 0.4 s would also fall in the quiet part of a cycle; the check on 5 s keeps the
    // tone going there, so the silences match those of envelopeWithPauses.
    const bool quiet = i >= framesOf(5) && inCycle < 0.4;
    samples[i] = quiet ? 0 : static_cast<std::int16_t>(8000 * std::sin(static_cast<double>(i) * 0.2));
  }
  PcmFileWriter writer(file, AudioFormat{});
  writer.append(samples.data(), samples.size());
  writer.finish();
  return file;
}

TEST(ParallelTranscription, PiecesAreJoinedInOrderWithTheirTimesShiftedBack) {
  ScratchFolder media;
  ScratchFolder temporary;
  const fs::path audio = writePausedTone(media / "take.wav");
  writeFileAtomically(media / "memory.json",
                      R"({"version": 1, "vocabulary": [{"text": "Zorbit", "heardAs": [], "uses": 1}], )"
                      R"("preferences": {}, "notes": []})");
  StretchRecognizer recognizer;
  // Two workers and pieces of 10 s.
  TranscriberEnvironment environment{&recognizer, media / "memory.json", temporary.path(), 2, 10};

  const auto result = Transcriber::transcribe(audio, std::string("en-US"), {}, {}, environment);
  // Pieces of about 10 s at the pauses every 5 s, on two workers.
  ASSERT_EQ(recognizer.stretches.size(), 6u);
  // Each worker keeps its decoder for all the pieces it takes, so six pieces do not make six
  // decoders.
  EXPECT_EQ(recognizer.analyses, 2) << "one decoder per worker";
  EXPECT_EQ(recognizer.hinted, std::set<std::string>{"Zorbit"});
  // A copy, since the recogniser's own list is cleared below while these starts are still needed
  // to choose the piece that fails.
  std::vector<FrameRange> stretches = recognizer.stretches;
  std::sort(stretches.begin(), stretches.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  ASSERT_EQ(result.words.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(result.words[i].text, "w" + std::to_string(stretches[i].first));
    // Sixteen frames make a millisecond, and the word came 10 ms into its stretch.
    EXPECT_DOUBLE_EQ(result.words[i].startMs, static_cast<double>(stretches[i].first) / 16 + 10);
  }
  EXPECT_TRUE(temporary.entries().empty());

  // One piece failing stops the others and fails the whole; the audio is removed.
  recognizer.stretches.clear();
  // The second piece, so the failure comes from a stretch inside the take and other pieces are
  // waiting or running.
  recognizer.failAt = stretches[1].first;
  try {
    Transcriber::transcribe(audio, std::string("en-US"), {}, {}, environment);
    FAIL() << "a failed piece was left out silently";
  } catch (const Error& e) {
    // The error thrown on a worker has to reach the caller with its message unchanged.
    EXPECT_STREQ(e.what(), "The recogniser broke.");
  }
  EXPECT_TRUE(temporary.entries().empty());

  std::stop_source stop;
  stop.request_stop();
  // Otherwise the second piece could still fail with an Error, where cancelling is what has to be
  // seen. The stop is requested before the call, so the outcome does not hang on timing.
  recognizer.failAt.reset();
  EXPECT_THROW(Transcriber::transcribe(audio, std::string("en-US"), {}, stop.get_token(), environment),
               Transcriber::Cancelled);
  EXPECT_TRUE(temporary.entries().empty());
}

// A recogniser that may adapt asks for what every adaptation needs before its first
// pass starts, so that the adaptation finds it made instead of waiting for it.
class AdaptingStretchRecognizer : public StretchRecognizer {
 public:
  mutable std::vector<std::pair<std::string, int>> prepared;  // the locale, and the decoders made by then
  mutable int adaptations = 0;

  bool adapts() const override { return true; }
  void prepareAdaptation(const std::string& locale) const override { prepared.emplace_back(locale, analyses.load()); }
  // Returning null gives no adapted recogniser, but the request is still counted.
  std::unique_ptr<SpeechRecognizer> adaptedTo(const std::string&, const fs::path&, const std::vector<HeardUtterance>&,
                                              const fs::path&, std::stop_token) const override {
    ++adaptations;
    return nullptr;
  }
};

TEST(ParallelTranscription, AnAdaptationIsPreparedBeforeTheFirstPass) {
  ScratchFolder media;
  ScratchFolder temporary;
  const fs::path audio = writePausedTone(media / "take.wav");
  AdaptingStretchRecognizer recognizer;
  TranscriberEnvironment environment{&recognizer, std::nullopt, temporary.path(), 2, 10};
  Transcriber::transcribe(audio, std::string("en_US"), {}, {}, environment);
  // One call, with the resolved en-US although en_US was passed in, and no decoder made by then.
  // Were it called after the first pass had started, the number could be 1 or 2.
  EXPECT_EQ(recognizer.prepared, (std::vector<std::pair<std::string, int>>{{"en-US", 0}}));
  EXPECT_EQ(recognizer.adaptations, 1);
}

// Hears a word at every whole second of the file, wherever a stretch starts: "s<n>"
// from n s + 100 ms to n s + 300 ms.
class SecondsAnalysis : public SpeechAnalysis {
 public:
  // The list and the mutex belong to the recogniser that made it, so stretches from all its
  // decoders end up in one place.
  explicit SecondsAnalysis(std::vector<FrameRange>& stretches, std::mutex& mutex)
      : stretches_(stretches), mutex_(mutex) {}
  void setContextualStrings(const std::vector<std::string>&) override {}
  std::optional<double> analyzeFile(const fs::path&, const FrameRange& range, const ResultHandler& onResult,
                                    std::stop_token) override {
    {
      const std::lock_guard lock(mutex_);
      stretches_.push_back(range);
    }
    const double fromMs = static_cast<double>(range.first) / 16;
    const double toMs = fromMs + static_cast<double>(*range.count) / 16;
    RecognizedText text;
    // A word counts only if it lies wholly inside the stretch. With a cut at 20.2 s, the word from
    // 20.1 to 20.3 s is lost to both sides: the left stretch ends before 20.3 s, and the right one
    // starts counting at 21 s. It is found only where stretches overlap.
    for (double second = std::ceil(fromMs / 1000); second * 1000 + 300 <= toMs; ++second)
      text.runs.push_back(
          RecognizedRun{"s" + std::to_string(std::lround(second)),
                        RecognizedRun::TimeRange{second * 1000 + 100 - fromMs, second * 1000 + 300 - fromMs}, 0.5});
    onResult(text);
    return (toMs - fromMs) / 1000;
  }
  void appendStream(std::span<const std::int16_t>, const ResultHandler&) override {}
  void finishStream(const ResultHandler&) override {}

 private:
  std::vector<FrameRange>& stretches_;
  std::mutex& mutex_;
};

// Adapts to every take; the adapted recogniser hears with SecondsAnalysis.
class AdaptingToSecondsRecognizer : public StretchRecognizer {
 public:
  // What the adapted recogniser heard, kept apart from the first pass, which records into the
  // inherited `stretches`. The inherited mutex guards it.
  mutable std::vector<FrameRange> adaptedStretches;

  bool adapts() const override { return true; }
  std::unique_ptr<SpeechRecognizer> adaptedTo(const std::string&, const fs::path&, const std::vector<HeardUtterance>&,
                                              const fs::path&, std::stop_token) const override {
    class Adapted : public StretchRecognizer {
     public:
      // Refers back to the recogniser it was adapted from, which must outlive it.
      explicit Adapted(const AdaptingToSecondsRecognizer& from) : from_(from) {}
      std::unique_ptr<SpeechAnalysis> makeAnalysis(const std::string&) const override {
        return std::make_unique<SecondsAnalysis>(from_.adaptedStretches, from_.mutex);
      }

     private:
      const AdaptingToSecondsRecognizer& from_;
    };
    return std::make_unique<Adapted>(*this);
  }
};

TEST(ParallelTranscription, TheSecondPassOfAShortTakeHearsPastItsCutsAndKeepsEveryWordOnce) {
  ScratchFolder media;
  ScratchFolder temporary;
  const fs::path audio = writePausedTone(media / "take.wav");
  const AdaptingToSecondsRecognizer recognizer;
  // One worker and several have to give the same words, so the joining cannot rely on the order in
  // which pieces finish.
  for (unsigned workers : {1u, 3u}) {
    SCOPED_TRACE(workers);
    recognizer.adaptedStretches.clear();
    // Pieces of 20 s make about three out of the minute, so there are inner cuts for a word to
    // straddle.
    TranscriberEnvironment environment{&recognizer, std::nullopt, temporary.path(), workers, 20};
    const auto result = Transcriber::transcribe(audio, std::string("en-US"), {}, {}, environment);
    std::vector<std::string> expected;
    // A missing second would mean a word lost at a cut; a repeated one would mean a word kept from
    // both of the overlapping stretches.
    for (int second = 0; second < 60; ++second) expected.push_back("s" + std::to_string(second));
    EXPECT_EQ(testing::texts(result.words), expected);
    for (const Word& w : result.words) {
      // The expected start is worked out from the word's own number, so it does not depend on
      // which stretch the word was kept from.
      EXPECT_DOUBLE_EQ(w.startMs, std::stod(w.text.substr(1)) * 1000 + 100) << w.text;
    }
    // Stretches that reach past one another, so that no word is heard only at a cut.
    std::vector<FrameRange> stretches = recognizer.adaptedStretches;
    std::sort(stretches.begin(), stretches.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    ASSERT_GE(stretches.size(), 3u);
    for (std::size_t i = 1; i < stretches.size(); ++i)
      EXPECT_LT(stretches[i].first, stretches[i - 1].first + *stretches[i - 1].count) << i;
  }
  EXPECT_TRUE(temporary.entries().empty());
}

// Spells out words with their starts in whole milliseconds, as "word@1200 ", for the messages of
// failed checks.
std::string joined(const std::vector<Word>& words) {
  std::string out;
  for (const auto& w : words) out += w.text + "@" + std::to_string(std::lround(w.startMs)) + " ";
  return out;
}

// ---- real speech -----------------------------------------------------------------------------

// The system's recogniser as it is, counting the decoders it and the recognisers
// adapted from it make, and its adaptations.
class CountingRecognizer : public SpeechRecognizer {
 public:
  // Kept outside the recogniser so that the wrapper and those adapted from it add to the same
  // numbers, which can still be read once the wrappers are gone.
  struct Counts {
    std::atomic<int> analyses = 0;
    std::atomic<int> adaptations = 0;
  };

  // `owned` stays null when the inner recogniser lives elsewhere, as the system's does. For an
  // adapted one it holds the very object `inner` refers to and keeps it alive.
  CountingRecognizer(const SpeechRecognizer& inner, Counts& counts, std::unique_ptr<SpeechRecognizer> owned = nullptr)
      : inner_(inner), counts_(counts), owned_(std::move(owned)) {}

  std::vector<std::string> supportedLocales() const override { return inner_.supportedLocales(); }
  std::optional<std::string> supportedLocale(std::string_view id) const override { return inner_.supportedLocale(id); }
  void ensureModelInstalled(const std::string& locale) const override { inner_.ensureModelInstalled(locale); }
  std::optional<AudioFormat> bestAvailableAudioFormat(const std::string& locale) const override {
    return inner_.bestAvailableAudioFormat(locale);
  }
  std::unique_ptr<SpeechAnalysis> makeAnalysis(const std::string& locale) const override {
    ++counts_.analyses;
    return inner_.makeAnalysis(locale);
  }
  // The limits and abilities are passed on as they are, so the wrapper does not change how many
  // decoders are made or whether there is a second pass.
  std::optional<unsigned> mostAnalyses() const override { return inner_.mostAnalyses(); }
  std::optional<std::uint64_t> analysisBytes() const override { return inner_.analysisBytes(); }
  bool adapts() const override { return inner_.adapts(); }
  void prepareAdaptation(const std::string& locale) const override { inner_.prepareAdaptation(locale); }
  std::unique_ptr<SpeechRecognizer> adaptedTo(const std::string& locale, const fs::path& audio,
                                              const std::vector<HeardUtterance>& heard, const fs::path& folder,
                                              std::stop_token stop) const override {
    auto adapted = inner_.adaptedTo(locale, audio, heard, folder, stop);
    if (!adapted) return nullptr;
    ++counts_.adaptations;
    // Refers to the object itself, not to the pointer, so it stays valid when the ownership moves
    // into the new wrapper. Wrapping the adapted recogniser is what lets the second pass be
    // counted too.
    const SpeechRecognizer& made = *adapted;
    return std::make_unique<CountingRecognizer>(made, counts_, std::move(adapted));
  }
  bool wordsNeedVoice() const override { return inner_.wordsNeedVoice(); }

 private:
  const SpeechRecognizer& inner_;
  Counts& counts_;
  std::unique_ptr<SpeechRecognizer> owned_;
};

TEST(ParallelTranscription, ALongRecordingOnManyDecodersHasTheWordsOfOne) {
  ScratchFolder media;
  // Five sentences, about 25 s: enough speech for the first pass to adapt to, cut
  // at the pauses between them.
  const std::string said =
      "Welcome back to the channel, today we are going to record a short tutorial about editing video. "
      "First open the project and choose the recording that you made yesterday afternoon. "
      "The timeline shows every take, and you can cut the pauses with a single click. "
      "If you make a mistake, simply undo the last change and try again. "
      "Next we add a title, pick a colour that matches the brand, and move it to the top left corner.";
  const fs::path spoken = testing::renderSpeech(media / "spoken.wav", said);
  const fs::path take = media / "take.m4a";
  // The take is compressed stereo at 48 kHz, unlike the 16 kHz mono files of the other tests.
  testing::ffmpeg({"-i", spoken.string(), "-ar", "48000", "-ac", "2", "-c:a", "aac", take.string()});

  // The two transcriptions side by side, each with a recogniser of its own to count by.
  auto transcribed = [&](unsigned workers, CountingRecognizer::Counts& counts) {
    const CountingRecognizer recognizer(SpeechRecognizer::system(), counts);
    TranscriberEnvironment environment;
    environment.recognizer = &recognizer;
    environment.memoryFile = media / "memory.json";
    environment.temporaryFolder = media.path();
    environment.pieceSeconds = 7;  // a sentence or so each
    environment.workers = workers;
    return Transcriber::transcribe(take, std::string("en-US"), {}, {}, environment);
  };
  CountingRecognizer::Counts oneCounts, manyCounts;
  // Started on a thread of its own while this one does the transcription with four workers. The
  // counts go by std::ref, as std::async would otherwise copy its arguments and atomics cannot be
  // copied.
  auto one = std::async(std::launch::async, transcribed, 1u, std::ref(oneCounts));
  const auto shared = transcribed(4, manyCounts);
  // Waits for the other transcription and rethrows what it threw, so its counts are final when
  // they are read below.
  const auto whole = one.get();

  EXPECT_EQ(oneCounts.adaptations, 1);
  EXPECT_EQ(manyCounts.adaptations, 1) << "the adapted recogniser on several decoders too";
  EXPECT_EQ(manyCounts.analyses, 8) << "four decoders in each pass";
  // Most of the words said are heard: three in five at least.
  std::size_t saidWords = 0;
  // Counts one for the start and one for each space after it, which is the number of words.
  for (std::size_t at = 0; at != std::string::npos; at = said.find(' ', at + 1)) ++saidWords;
  // Multiplied out to stay in whole numbers. Without this check two empty transcriptions would
  // agree perfectly and pass the comparison below.
  ASSERT_GE(whole.words.size() * 5, saidWords * 3) << joined(whole.words);
  EXPECT_LE(testing::wordErrorRate(testing::texts(whole.words), testing::texts(shared.words)), 0.02)
      << joined(whole.words) << "\n"
      << joined(shared.words);
  // Every word must last some time and start no earlier than the one before it ends, also where
  // two pieces were joined.
  for (std::size_t i = 0; i < shared.words.size(); ++i) {
    const Word& w = shared.words[i];
    EXPECT_LT(w.startMs, w.endMs) << w.text;
    if (i > 0) {
      EXPECT_GE(w.startMs, shared.words[i - 1].endMs) << w.text;
    }
  }
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

TEST(TranscriberPieces, TheAdaptationSampleIsSpreadOverALongTake) {
  // Pieces of equal length laid end to end from zero.
  auto evenPieces = [](double seconds, double each) {
    std::vector<FrameRange> out;
    for (double at = 0; at < seconds; at += each)
      out.push_back(FrameRange{static_cast<std::uint64_t>(at * 16000), static_cast<std::uint64_t>(each * 16000)});
    return out;
  };
  // Six minutes in 30 s pieces, then four in 10 s ones.
  std::vector<FrameRange> tapered = evenPieces(360, 30);
  // Moved on by 360 s so that they follow the first twelve pieces: numbers 12 to 35 start at 360
  // s, 370 s and so on.
  for (const auto& p : evenPieces(240, 10)) tapered.push_back(FrameRange{p.first + 360 * 16000, p.count});
  const struct {
    const char* name;
    std::vector<FrameRange> pieces;
    // Indices of the chosen pieces. Six pieces of 20 s from five minutes are 50 s apart, and 50,
    // 150 and 250 s fall in pieces 2, 7 and 12. In the tapered take six points 100 s apart fall in
    // pieces 0, 3, 6, 10, 16 and 26; going by index alone would have favoured the short pieces.
    std::vector<std::size_t> sample;
  } cases[] = {
      {"no pieces", {}, {}},
      {"a take no longer than the sample: all of it", evenPieces(120, 30), {0, 1, 2, 3}},
      {"ten minutes in 30 s pieces: four, evenly spaced", evenPieces(600, 30), {0, 5, 10, 15}},
      {"five minutes in 20 s pieces: six", evenPieces(300, 20), {0, 2, 5, 7, 10, 12}},
      {"short pieces at the end: spread by time, not crowded into the end", tapered, {0, 3, 6, 10, 16, 26}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Transcriber::adaptationSample(c.pieces, 16000), c.sample);
  }
}

TEST(TranscriberPieces, TheFirstPassHearsTheSampleInHalves) {
  // Ten minutes with a pause every 5 s, and a stretch of voice with no pause in it.
  std::vector<float> envelope = envelopeWithPauses(600, 5, 400);
  // Values 30000 to 35999 are 300 s to 360 s. The pause that starts at 360 s is left in place.
  std::fill(envelope.begin() + 30000, envelope.begin() + 36000, 0.1f);
  const auto pieces = Transcriber::pieces(envelope, framesOf(600), kRate, 30);
  std::vector<FrameRange> sample;
  for (std::size_t i : Transcriber::adaptationSample(pieces, kRate)) sample.push_back(pieces[i]);
  // The piece over the stretch without a pause.
  const auto unbroken = std::find_if(pieces.begin(), pieces.end(), [](const FrameRange& p) {
    return p.first <= framesOf(300) && p.first + *p.count >= framesOf(360);
  });
  ASSERT_NE(unbroken, pieces.end());
  // Added at the end, so the sample is no longer in time order, and the halves are expected in the
  // order of the sample.
  sample.push_back(*unbroken);

  const auto halves = Transcriber::firstPassPieces(envelope, sample, kRate, 30);
  // Runs on through all the halves while the loop goes from piece to piece, so at the end it shows
  // whether there are more halves than expected.
  std::size_t at = 0;
  for (const FrameRange& piece : sample) {
    SCOPED_TRACE(piece.first / kRate);
    std::uint64_t next = piece.first;
    // The piece without a pause cannot be halved and has to come back as it was.
    const bool whole = piece == *unbroken;
    for (std::size_t n = 0; n < (whole ? 1 : 2); ++n, ++at) {
      ASSERT_LT(at, halves.size());
      EXPECT_EQ(halves[at].first, next);
      ASSERT_TRUE(halves[at].count.has_value());
      if (!whole) {
        // Half of 30 s, with room for the nearest pause: pauses 5 s apart put one at most 2.5 s
        // from the middle.
        EXPECT_NEAR(static_cast<double>(*halves[at].count) / kRate, 15, 2.6);
      }
      if (halves[at].first != piece.first) {
        EXPECT_EQ(envelope.at(halves[at].first / 160), 0.0f) << "in a pause";
      }
      next += *halves[at].count;
    }
    EXPECT_EQ(next, piece.first + *piece.count) << "the halves cover the piece";
  }
  EXPECT_EQ(at, halves.size());
  EXPECT_EQ(Transcriber::firstPassPieces(envelope, sample, kRate, 0), sample) << "one piece: nothing to cut";
}

TEST(TranscriberPieces, AShortTakesFirstPassHearsItInQuarters) {
  const struct {
    const char* name;
    double seconds;
    std::size_t firstPass;
    // A minute is two pieces of about 30 s, and each cut in four gives eight of about 7.5 s.
    double eachSeconds;
  } cases[] = {
      {"a minute: eight pieces", 60, 8, 7.5},
      {"two minutes, all of the sample: sixteen", 120, 16, 7.5},
      {"twenty seconds, one piece: cut no further, as its words may stand", 20, 1, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A pause every 2.5 s, so that pieces of a quarter of the usual length can be cut.
    const auto envelope = envelopeWithPauses(c.seconds, 2.5, 400);
    const auto pieces = Transcriber::pieces(envelope, framesOf(c.seconds), kRate, 30);
    std::vector<FrameRange> sample;
    for (std::size_t i : Transcriber::adaptationSample(pieces, kRate)) sample.push_back(pieces[i]);
    // Takes up to the length of the sample are chosen whole, which is the case these expectations
    // are about.
    ASSERT_EQ(sample, pieces) << "the whole take";
    const auto firstPass = Transcriber::firstPassPieces(envelope, sample, kRate, 30);
    EXPECT_EQ(firstPass.size(), c.firstPass);
    // Half again either way at most, as every piece.
    for (const FrameRange& piece : firstPass)
      EXPECT_NEAR(static_cast<double>(*piece.count) / kRate, c.eachSeconds, c.eachSeconds / 2);
  }
}

TEST(TranscriberPieces, OverlappingPiecesReachIntoTheirNeighboursFromPauseToPause) {
  const auto envelope = envelopeWithPauses(100, 5, 400);
  const auto frames = framesOf(100);
  const auto cores = Transcriber::pieces(envelope, frames, kRate, 15);
  const auto overlapping = Transcriber::overlappingPieces(envelope, frames, kRate, 15, 3);
  ASSERT_EQ(overlapping.size(), cores.size());
  ASSERT_GE(cores.size(), 5u);
  for (std::size_t i = 0; i < cores.size(); ++i) {
    SCOPED_TRACE(i);
    // `heard` is what the decoder listens to, `kept` the part whose words count.
    const auto& [heard, kept] = overlapping[i];
    EXPECT_EQ(kept, cores[i]) << "the kept parts are the pieces";
    ASSERT_TRUE(heard.count.has_value());
    const std::uint64_t heardEnd = heard.first + *heard.count;
    const std::uint64_t keptEnd = kept.first + *kept.count;
    if (i == 0) {
      EXPECT_EQ(heard.first, 0u);
    } else {
      // The pause nearest 3 s before the cut, pauses coming every 5 s.
      EXPECT_NEAR(static_cast<double>(kept.first - heard.first) / kRate, 3, 2.5);
      EXPECT_GT(kept.first, heard.first);
      EXPECT_EQ(envelope.at(heard.first / 160), 0.0f) << "in a pause";
    }
    if (i + 1 == cores.size()) {
      EXPECT_EQ(heardEnd, frames);
    } else {
      EXPECT_NEAR(static_cast<double>(heardEnd - keptEnd) / kRate, 3, 2.5);
      EXPECT_GT(heardEnd, keptEnd);
      EXPECT_EQ(envelope.at(heardEnd / 160), 0.0f) << "in a pause";
    }
  }
  // One piece: nothing to reach into.
  const auto one = Transcriber::overlappingPieces(envelope, frames, kRate, 0, 3);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].heard, one[0].kept);
  EXPECT_EQ(one[0].heard, (FrameRange{0, frames}));
}

TEST(Transcriber, WordsWithoutVoiceUnderThemAreLeftOutWhereTheRecogniserInventsThem) {
  // Three seconds of envelope at 10 ms a value.
  std::vector<float> envelope(300, 0.0f);
  for (std::size_t i = 100; i < 200; ++i) envelope[i] = 0.5f;  // voice from 1 s to 2 s
  const std::vector<Word> words = {testing::word("before", 100, 900), testing::word("into", 900, 1100),
                                   testing::word("inside", 1200, 1800), testing::word("after", 2100, 2900)};
  // "into" runs from 900 to 1100 ms and has voice under its second half only, which is enough to
  // keep it.
  EXPECT_EQ(testing::texts(Transcriber::voicedWords(words, envelope)), (std::vector<std::string>{"into", "inside"}));
  // On the words' clock, the envelope starting 1 s into the take.
  EXPECT_EQ(testing::texts(Transcriber::voicedWords(words, envelope, 1000)), (std::vector<std::string>{"after"}));
  EXPECT_EQ(Transcriber::voicedWords(words, {}), words) << "no envelope: nothing to judge by";
}

}  // namespace
}  // namespace brevanto
