#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/audio/PcmAudioFile.h"
#include "speech/speakers/SpeakerLabeler.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"
#include "support/ScratchTest.h"
#include "support/Voices.h"
#include "support/Words.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::word;
using Turn = SpeakerLabeler::Turn;
using Labels = std::vector<std::optional<std::string>>;

// The lines alternate between the two voices, so six lines give three turns each.
// OneVoiceAloneIsOneSpeaker depends on this alternation when it puts an empty line after each
// spoken one.
const std::vector<std::string> kLines = {
    "Welcome back to the show. Today we talk about editing video on a small budget.",
    "Thanks for having me. I have been cutting videos for about ten years now.",
    "What is the first thing you tell people who are just starting out?",
    "Record more than you need, and keep your takes short and focused.",
    "That sounds simple enough. What about sound, does it matter much?",
    "Sound matters more than the picture. People forgive a soft image, never bad audio.",
};

// One conversation for the whole suite: rendering it takes a moment.
class TwoVoices : public ::testing::Test {
 protected:
  // GoogleTest runs this once before the suite's first test, so the folder and turns are static
  // and must not be changed by a test: the tests that follow would see the change.
  static void SetUpTestSuite() {
    // Held by pointer so that the folder can be made here and deleted in TearDownTestSuite,
    // instead of living from program start until static destruction.
    scratch = new testing::ScratchFolder;
    folder = scratch->path() / "take.brevn";
    fs::create_directories(folder);
    // What the recorder writes: AAC in a QuickTime file.
    turns = testing::makeConversation(folder / "mic.mov", kLines, 0.6, "aac");
  }
  static void TearDownTestSuite() { delete scratch; }

  // The words of each turn, spread over the time its voice is audible.
  static Transcript transcript() {
    // The source stays at the Transcript's default. Since mic.mov is the only recording in the
    // folder, label has to resolve that default to it.
    Transcript t;
    // Turn times are in seconds and word times in milliseconds, hence the factor of 1000.
    for (const auto& turn : turns)
      for (auto& w : Word::spread(turn.text, std::nullopt, turn.startSeconds * 1000, turn.endSeconds * 1000))
        t.words.push_back(w);
    return t;
  }

  static inline testing::ScratchFolder* scratch = nullptr;
  static inline fs::path folder;
  static inline std::vector<testing::VoiceTurn> turns;
};

// Every turn is one segment of its voice, edges within half a second, and the two
// voices are two identifiers.
void expectTurns(const std::vector<DiarizedSegment>& segments, const std::vector<testing::VoiceTurn>& turns) {
  // The loop indexes both lists together, so unequal sizes have to end the check here. An ASSERT
  // in a helper returns from the helper only; the calling test carries on.
  ASSERT_EQ(segments.size(), turns.size());
  // Maps a voice number to the identifier the diarizer chose for it. The identifiers' text is not
  // fixed by the test, only that they are used consistently.
  std::map<int, std::string> identifier;
  for (std::size_t i = 0; i < turns.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(segments[i].start, turns[i].startSeconds, 0.5);
    EXPECT_NEAR(segments[i].end, turns[i].endSeconds, 0.5);
    // try_emplace stores the identifier of a voice's first turn and leaves it alone afterwards. If
    // voice 0 gets some identifier in turn 0, turns 2 and 4 are compared with that same one.
    identifier.try_emplace(turns[i].voice, segments[i].speaker);
    EXPECT_EQ(segments[i].speaker, identifier[turns[i].voice]);
  }
  // Must come before the comparison below, because operator[] would insert an empty string for a
  // voice that was never seen.
  ASSERT_EQ(identifier.size(), 2u);
  EXPECT_NE(identifier[0], identifier[1]);
}

TEST_F(TwoVoices, TheDiarizerTellsTwoVoicesApart) {
  const auto samples = SpeakerLabeler::loadSamples(folder / "mic.mov").samples;
  {
    SCOPED_TRACE("found by the threshold");
    expectTurns(makeSpeakerDiarizer({})->process(samples), turns);
  }
  {
    SCOPED_TRACE("two asked for");
    DiarizerConfiguration two;
    two.numSpeakers = 2;
    expectTurns(makeSpeakerDiarizer(two)->process(samples), turns);
  }
  // The count also works downwards: the samples that give two voices above must collapse into a
  // single identifier when one speaker is asked for.
  DiarizerConfiguration one;
  one.numSpeakers = 1;
  std::set<std::string> voices;
  for (const auto& s : makeSpeakerDiarizer(one)->process(samples)) voices.insert(s.speaker);
  EXPECT_EQ(voices.size(), 1u);
}

TEST_F(TwoVoices, OneVoiceAloneIsOneSpeaker) {
  const testing::ScratchFolder own;
  std::vector<std::string> lines;
  for (const auto& line : kLines) {
    lines.push_back(line);
    lines.push_back("");  // the second voice stays silent
  }
  testing::makeConversation(own / "one.wav", lines, 0.6);
  std::set<std::string> voices;
  // process takes a span, which does not own the samples. They belong to a temporary that lives
  // until the end of this statement, so splitting the line requires storing the loaded track in a
  // variable first.
  const auto segments = makeSpeakerDiarizer({})->process(SpeakerLabeler::loadSamples(own / "one.wav").samples);
  for (const auto& s : segments) voices.insert(s.speaker);
  EXPECT_EQ(voices.size(), 1u);
  EXPECT_GE(segments.size(), 1u);
}

TEST_F(TwoVoices, TheTranscriptsWordsTakeTheirVoices) {
  auto before = transcript();
  before.speakers = std::vector<std::string>{"Host"};
  const auto labelled = SpeakerLabeler::label(before, folder, std::nullopt);
  ASSERT_EQ(labelled.words.size(), before.words.size());
  // w runs through the whole transcript while n restarts with each turn. The text is spread again
  // over a dummy range of 0 to 1 because only the number of words matters here. Voice number and
  // speaker index can be compared directly since voice 0 speaks first and indexes follow first
  // appearance.
  std::size_t w = 0;
  for (std::size_t k = 0; k < turns.size(); ++k)
    for (std::size_t n = 0; n < Word::spread(turns[k].text, std::nullopt, 0, 1).size(); ++n, ++w)
      EXPECT_EQ(labelled.words[w].speaker, std::optional<int>(turns[k].voice)) << "turn " << k << " word " << n;
  // The host's name stays; the new voice gets a number.
  EXPECT_EQ(labelled.speakers, (std::vector<std::string>{"Host", "Speaker 2"}));
  EXPECT_EQ(labelled.locale, before.locale);
  EXPECT_EQ(labelled.words[0].text, before.words[0].text);
}

// A diarizer that records what it was given and answers with fixed segments.
struct FakeDiarizer : SpeakerDiarizer {
  // Kept apart from the diarizer, which the factory gives away in a unique_ptr, so that the test
  // can still read it after label has returned.
  struct Log {
    std::optional<int> numSpeakers;
    bool prepared = false;
    std::size_t samples = 0;
    bool processed = false;
  };
  FakeDiarizer(Log& log, std::vector<DiarizedSegment> answer) : log_(log), answer_(std::move(answer)) {}
  void prepareModels() override { log_.prepared = true; }
  std::vector<DiarizedSegment> process(std::span<const float> samples) override {
    log_.processed = true;
    log_.samples = samples.size();
    // Returns a copy, so a second call gets the same answer.
    return answer_;
  }
  // A reference into the test: the log has to outlive the diarizer as well as the factory that
  // made it.
  Log& log_;
  std::vector<DiarizedSegment> answer_;
};

// Captures the log by reference and the answer by value. The segment list is often a temporary at
// the call, so the factory needs its own copy, whereas the log must be the test's own object.
SpeakerLabeler::DiarizerFactory fake(FakeDiarizer::Log& log, std::vector<DiarizedSegment> answer = {}) {
  return [&log, answer](const DiarizerConfiguration& c) {
    // The configuration is passed only when the diarizer is made, so the requested count is
    // recorded here and not in process.
    log.numSpeakers = c.numSpeakers;
    return std::make_unique<FakeDiarizer>(log, answer);
  };
}

// File names matter in these tests: label looks in the folder for mic.mov, camera.mov or
// system.mov according to the transcript's source.
class SpeakerLabelerFiles : public testing::ScratchTest {};

TEST_F(SpeakerLabelerFiles, SilenceOrNoAudioTrackIsNoAudioBeforeTheDiarizerRuns) {
  // The first file has an audio track holding nothing but silence, the second has no audio track
  // at all. Both must end in the same noAudio error.
  testing::ffmpeg(
      {"-f", "lavfi", "-i", "anullsrc=r=16000:cl=mono", "-t", "2", "-c:a", "aac", (dir / "mic.mov").string()});
  testing::makeSilentVideo(dir / "camera.mov");
  struct Case {
    const char* name;
    ProjectBundle::Track source;
  };
  for (const auto& c : {Case{"digital silence", ProjectBundle::Track::microphone},
                        Case{"a video without sound", ProjectBundle::Track::camera}}) {
    SCOPED_TRACE(c.name);
    Transcript t;
    t.source = c.source;
    t.words = {word("hello", 0, 500)};
    FakeDiarizer::Log log;
    try {
      // Caught by hand instead of with EXPECT_THROW, because the error's case and its exact
      // message are checked as well.
      SpeakerLabeler::label(t, dir, 2, fake(log));
      ADD_FAILURE() << "no error";
    } catch (const SpeakerLabeler::LabelError& e) {
      EXPECT_EQ(e.which(), SpeakerLabeler::LabelError::Case::noAudio);
      EXPECT_STREQ(e.what(), "The transcribed track has no audio to tell speakers apart.");
    }
    // Only process is ruled out. Whether the models were prepared before the error is left open.
    EXPECT_FALSE(log.processed);
  }
  // Without the file at all, the reader's own error.
  Transcript t;
  // No system.mov was written in this test, so opening it fails with AudioError, a different type
  // from the LabelError above.
  t.source = ProjectBundle::Track::systemAudio;
  FakeDiarizer::Log log;
  EXPECT_THROW(SpeakerLabeler::label(t, dir, std::nullopt, fake(log)), AudioError);
}

TEST_F(SpeakerLabelerFiles, TheTranscriptsSourcePicksTheFileAndTheCountIsPassedOn) {
  testing::makeTone(dir / "system.mov", 1, 48000, 2, "aac");
  Transcript t;
  t.source = ProjectBundle::Track::systemAudio;
  t.words = {word("one", 0, 400), word("two", 500, 900)};
  FakeDiarizer::Log log;
  // "b" speaks first and becomes index 0 although "a" sorts before it. The segments cover 0 to 450
  // ms and 450 to 1000 ms, so "one" (0 to 400) falls to "b" and "two" (500 to 900) to "a".
  const auto labelled = SpeakerLabeler::label(t, dir, 3, fake(log, {{"b", 0.0f, 0.45f}, {"a", 0.45f, 1.0f}}));
  EXPECT_TRUE(log.prepared);
  EXPECT_EQ(log.numSpeakers, std::optional<int>(3));
  // One second of 48 kHz stereo must arrive as about 16,000 samples, which means mixed down to one
  // channel and resampled to 16 kHz. The margin of 400 samples is 25 ms.
  EXPECT_NEAR(static_cast<double>(log.samples), 16000, 400);
  EXPECT_EQ(labelled.words[0].speaker, std::optional<int>(0));
  EXPECT_EQ(labelled.words[1].speaker, std::optional<int>(1));

  // No count, or one of zero, asks for none.
  SpeakerLabeler::label(t, dir, 0, fake(log));
  // The log held 3 after the first call, so an empty value shows that the factory ran again and
  // was given no count.
  EXPECT_FALSE(log.numSpeakers);
}

TEST_F(SpeakerLabelerFiles, TheDiarizersErrorsReachTheCaller) {
  testing::makeTone(dir / "mic.mov", 1, 16000, 1, "aac");
  struct Failing : SpeakerDiarizer {
    bool atPrepare;
    explicit Failing(bool p) : atPrepare(p) {}
    void prepareModels() override {
      if (atPrepare) throw Error("not ready");
    }
    std::vector<DiarizedSegment> process(std::span<const float>) override { throw Error("no voices"); }
  };
  // The transcript has no words, and label must still run the diarizer for its errors to appear.
  Transcript t;
  // With true the error comes from prepareModels; with false that step returns normally and
  // process throws. The message must arrive unchanged either way.
  for (bool atPrepare : {true, false}) {
    try {
      SpeakerLabeler::label(t, dir, std::nullopt,
                            [&](const DiarizerConfiguration&) { return std::make_unique<Failing>(atPrepare); });
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), atPrepare ? "not ready" : "no voices");
    }
  }
}

// The microphone's sound starting 2 s, or (a crafted file of a few kilobytes)
// 900,000 s, after the file's start: given as the start, not padded with silence,
// and the turns land there on the transcript's timeline.
TEST_F(SpeakerLabelerFiles, SoundThatStartsLateKeepsItsPlaceOnTheTimeline) {
  // Padding the larger offset with silence would take 900,000 x 16,000 = 14.4 billion samples, so
  // this case only works if the offset is carried as a number.
  for (const double offset : {2.0, 900'000.0}) {
    SCOPED_TRACE(offset);
    // ffmpeg applies -itsoffset to the input that follows it, so only the sine is moved. The video
    // stays at zero and marks the file's start.
    testing::ffmpeg({"-f", "lavfi", "-i", "color=size=64x48:duration=3", "-itsoffset", std::to_string(offset), "-f",
                     "lavfi", "-i", "sine=frequency=440:sample_rate=16000:duration=1", "-map", "0:v", "-map", "1:a",
                     "-c:v", "mpeg4", "-c:a", "pcm_s16le", (dir / "mic.mov").string()});
    const auto track = SpeakerLabeler::loadSamples(dir / "mic.mov");
    EXPECT_NEAR(track.startSeconds, offset, 0.01);
    EXPECT_NEAR(static_cast<double>(track.samples.size()), 16000, 200);
    // The first 400 samples are 25 ms. Sound within them shows that the samples begin with the
    // tone and not with filler.
    EXPECT_TRUE(std::any_of(track.samples.begin(), track.samples.begin() + 400, [](float s) { return s != 0.0f; }));

    Transcript t;
    t.source = ProjectBundle::Track::microphone;
    const double atMs = offset * 1000;
    // With an offset of 2 s the turns lie at 2000 to 2500 and 2500 to 3000 ms. "one" (2100 to
    // 2400) is inside the first and "two" (2600 to 2900) inside the second, while "before" (1100
    // to 1900) overlaps neither and has its middle 500 ms ahead of the first.
    t.words = {word("before", atMs - 900, atMs - 100), word("one", atMs + 100, atMs + 400),
               word("two", atMs + 600, atMs + 900)};
    FakeDiarizer::Log log;
    const auto labelled =
        SpeakerLabeler::label(t, dir, std::nullopt, fake(log, {{"a", 0.0f, 0.5f}, {"b", 0.5f, 1.0f}}));
    EXPECT_EQ(labelled.words[0].speaker, std::optional<int>(0)) << "the nearest turn within a second";
    EXPECT_EQ(labelled.words[1].speaker, std::optional<int>(0));
    EXPECT_EQ(labelled.words[2].speaker, std::optional<int>(1));
  }
}

// A take's microphone track alone, starting 1.27 s into the take: its first sample
// is there on the track's clock, where the transcript's words are.
TEST_F(SpeakerLabelerFiles, AMicrophoneTrackThatStartsLateGivesItsStartInTheTake) {
  const auto tone = testing::makeTone(dir / "tone.wav", 1, 16000, 1);
  const auto track = SpeakerLabeler::loadSamples(testing::makeTakeSound(dir / "mic.mov", tone, 1.27));
  EXPECT_NEAR(track.startSeconds, 1.27, 0.001);
  // Filling the gap with silence would give 2.27 s x 16,000 = 36,320 samples. About 16,000 means
  // that the delay appears in startSeconds alone.
  EXPECT_NEAR(static_cast<double>(track.samples.size()), 16000, 200);
}

// A few bytes declaring 1 Hz would become hours of samples at the diarizer's rate.
TEST_F(SpeakerLabelerFiles, AudioBelowWhatSpeechNeedsIsRefused) {
  testing::makeWave(dir / "mic.wav", 1, 20'000);
  try {
    SpeakerLabeler::loadSamples(dir / "mic.wav");
    ADD_FAILURE() << "no error";
  } catch (const AudioError& e) {
    // The refusal comes from loadSamples itself, so no diarizer is needed to trigger it. Only this
    // part of the message is fixed, and the full text is printed on a mismatch.
    EXPECT_NE(std::string(e.what()).find("below the 8000 Hz that speech needs"), std::string::npos) << e.what();
  }
}

// ---- assigning turns to words ---------------------------------------------------------------

TEST(SpeakerAssignment, OneWord) {
  // The speaker whose turns overlap the word longest wins; on a tie the name that sorts first
  // does, whatever the order of the turns.
  const std::vector<Turn> both{{"b", 0, 1300}, {"a", 1300, 2000}};
  EXPECT_EQ(SpeakerLabeler::speaker(1000, 1500, both), std::optional<std::string>("b"));  // 300 against 200
  const std::vector<Turn> even{{"b", 0, 1250}, {"a", 1250, 2000}};
  EXPECT_EQ(SpeakerLabeler::speaker(1000, 1500, even), std::optional<std::string>("a"));  // 250 each: "a" first
  // Overlap is summed per speaker. By longest single turn "b" would win with 200 against 100, but
  // the two pieces of "a" also make 200 and the tie goes to "a".
  const std::vector<Turn> split{{"a", 0, 1100}, {"b", 1100, 1300}, {"a", 1300, 1400}};
  EXPECT_EQ(SpeakerLabeler::speaker(1000, 1500, split), std::optional<std::string>("a"));  // 100 + 100 = 200 each
  // With no overlap the nearest turn within one second of the word's middle is used. For 1700 to
  // 1900 the middle is 1800: "x" ended 800 ms earlier and "y" 900 ms earlier, so "x" is taken
  // although "y" started later.
  const std::vector<Turn> before{{"x", 0, 1000}, {"y", 500, 900}};
  EXPECT_EQ(SpeakerLabeler::speaker(1700, 1900, before), std::optional<std::string>("x"));  // middle 800 after
  EXPECT_EQ(SpeakerLabeler::speaker(2100, 2300, before), std::nullopt);                     // 1200 after
  EXPECT_EQ(SpeakerLabeler::speaker(0, 100, {}), std::nullopt);
}

// alignToSentences shifts a change of speaker to a nearby sentence end, so that a sentence is not
// split between two voices. An end up to two words back is used first, then one ahead; without
// either the change stays where it was.
TEST(SpeakerAssignment, ChangesMoveToSentenceEnds) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    Labels labels;
    Labels expected;
  };
  const std::optional<std::string> a = "a", b = "b";
  // In the first case the change falls after "two", one word past the end at "one.", so "two" goes
  // over to "b". In the third, "one." is three words back and out of reach, so the change moves
  // ahead past "five?", which becomes "a".
  const std::vector<Case> cases = {
      {"one word after a full stop moves back", {"one.", "two", "three", "four"}, {a, a, b, b}, {a, b, b, b}},
      {"two words after a full stop moves back", {"one.", "two", "three", "four"}, {a, a, a, b}, {a, b, b, b}},
      {"three words after is too far back; a question ahead",
       {"one.", "two", "three", "four", "five?", "six"},
       {a, a, a, a, b, b},
       {a, a, a, a, a, b}},
      {"no sentence end near: stays",
       {"one", "two", "three", "four", "five", "six"},
       {a, a, a, b, b, b},
       {a, a, a, b, b, b}},
      {"right after an exclamation: stays", {"one", "two!", "three", "four"}, {a, a, b, b}, {a, a, b, b}},
      {"unlabelled words stop nothing", {"one.", "two", "three"}, {a, std::nullopt, b}, {a, std::nullopt, b}},
      {"a closing quote is looked through", {"one.\u201D", "two", "three"}, {a, a, b}, {a, b, b}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Word> words;
    // Each word lasts 400 ms with 100 ms to the next, so pauses give no hint and only the text can
    // mark a sentence end.
    for (std::size_t i = 0; i < c.texts.size(); ++i) words.push_back(word(c.texts[i], i * 500.0, i * 500.0 + 400));
    EXPECT_EQ(SpeakerLabeler::alignToSentences(c.labels, words), c.expected);
  }
}

TEST(SpeakerAssignment, NumbersFollowFirstAppearanceAndNamesAreKept) {
  Transcript t;
  t.words = {word("Hi.", 0, 400, std::nullopt, 5), word("Hello.", 1000, 1400), word("Bye.", 2000, 2400),
             word("later", 9000, 9400, std::nullopt, 1)};
  t.speakers = std::vector<std::string>{"Ann", "Bob"};
  // "zed" sorts last but speaks first; "m" is new; the last word is far from every turn.
  const std::vector<Turn> turns{{"m", 1900, 2500}, {"zed", 0, 500}, {"alf", 900, 1500}};
  const auto labelled = SpeakerLabeler::assign(turns, t);
  EXPECT_EQ(labelled.words[0].speaker, std::optional<int>(0));
  EXPECT_EQ(labelled.words[1].speaker, std::optional<int>(1));
  EXPECT_EQ(labelled.words[2].speaker, std::optional<int>(2));
  EXPECT_EQ(labelled.words[3].speaker, std::nullopt);
  EXPECT_EQ(labelled.speakers, (std::vector<std::string>{"Ann", "Bob", "Speaker 3"}));

  Transcript none;
  none.words = {word("a", 0, 100)};
  const auto alone = SpeakerLabeler::assign({}, none);
  EXPECT_EQ(alone.words[0].speaker, std::nullopt);
  // The list must be set but empty: an unset optional would not compare equal to an empty vector.
  EXPECT_EQ(alone.speakers, std::vector<std::string>{});
}

TEST(SpeakerAssignment, TheCandidateWindowReachesLongTurns) {
  // A long turn that started a minute before the word still covers it; a word whose
  // end lies far before its start has no candidates.
  Transcript t;
  // The middle of "odd" would be (80,000 + 1,000) / 2 = 40,500, inside the long turn, and still
  // the word must stay unlabelled.
  t.words = {word("deep", 60000, 60400), word("odd", 80000, 1000)};
  // "short" starts closer to "deep" but ended 500 ms before it. Only "long" overlaps the word, for
  // its full 400 ms.
  const std::vector<Turn> turns{{"long", 0, 70000}, {"short", 59000, 59500}};
  const auto labelled = SpeakerLabeler::assign(turns, t);
  EXPECT_EQ(labelled.words[0].speaker, std::optional<int>(0));
  EXPECT_EQ(labelled.words[1].speaker, std::nullopt);
}

}  // namespace
}  // namespace brevanto
