/*
 * Checks the path from a recording to timed words: the sound is extracted to a temporary WAVE
 * file, a recogniser reads it, and its runs become words that are sorted, tightened to the voiced
 * part of the sound and corrected from the person's memory. The first tests call single steps of
 * the transcriber with numbers small enough to work out by hand. The TranscriberRun tests go
 * through transcribe() with FakeRecognizer and FakeAnalysis, which deliver prepared results or
 * fail at a chosen stage and note what they were given. The last ones put real speech through the
 * real recogniser. Many tests also require the temporary folder to be empty after success, failure
 * or cancellation.
 */
#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include <QStandardPaths>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "memory/CreatorMemory.h"
#include "platform/audio/PcmAudioFile.h"
#include "platform/speech/PocketSphinxRecognizer.h"
#include "speech/AppleSpeechEngine.h"
#include "speech/Transcriber.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;
using Type = AudioFormat::SampleType;

// A confidence or speaker that is left out is absent, not zero.
Word word(std::string text, double start, double end, std::optional<double> confidence = std::nullopt,
          std::optional<int> speaker = std::nullopt) {
  return Word{std::move(text), start, end, confidence, speaker};
}

// A 16 kHz mono 16-bit WAVE file; `level(i)` gives sample i in full scale.
template <class Level>
fs::path writeAudio(const fs::path& file, std::size_t samples, Level level, double rate = 16000) {
  std::vector<std::int16_t> data(samples);
  // level(i) must stay below 1.0, as 32768 is one more than int16 can hold. A level such as 0.25
  // becomes a whole number, 8192, so nothing is lost to rounding.
  for (std::size_t i = 0; i < samples; ++i) data[i] = static_cast<std::int16_t>(std::lround(level(i) * 32768.0));
  PcmFileWriter writer(file, AudioFormat{rate, 1, Type::int16, true});
  writer.append(data.data(), data.size());
  // The callers read the file as soon as they have its path, so it is finished here.
  writer.finish();
  return file;
}

// Builds a complete memory file with one term: a word recognised as heardAs is to become text. The
// four top-level keys are all present; a later test shows that a file with the version alone
// brings no corrections.
std::string memoryJson(const std::string& text, const std::string& heardAs) {
  Json vocabulary = Json::array();
  vocabulary.push_back(CreatorMemory::Term{text, {heardAs}, 2}.toJson());
  return dumpCompact(
      Json{{"version", 1}, {"vocabulary", vocabulary}, {"preferences", Json::object()}, {"notes", Json::array()}});
}

// regex_match has to cover the whole name, so the hex letters must be capitals and nothing may
// follow .wav. A name such as brevanto-stt-notes.wav does not fit.
const std::regex kTemporaryName("brevanto-stt-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.wav");

// ---- the transcriber's own arithmetic ------------------------------------------------

TEST(Transcriber, ARunBecomesWordsSpreadByCharacterCount) {
  RecognizedText text;
  text.runs = {
      RecognizedRun{"Hello, world!", RecognizedRun::TimeRange{1000, 1600}, 0.8},
      RecognizedRun{"dropped", std::nullopt, 0.9},  // no place in the audio: no words
      RecognizedRun{"   ", RecognizedRun::TimeRange{1600, 1700}, 0.5},
      RecognizedRun{"a bb", RecognizedRun::TimeRange{2000, 2300}, std::nullopt},
  };
  // A run's time is shared out by characters, without the spaces. "Hello," and "world!" have 6 of
  // 12 each, so 600 ms split into 300 and 300; "a bb" has 1 and 2 of 3, so 300 ms split into 100
  // and 200. The run of blanks gives no word, and a run's confidence, or its absence, passes to
  // its words.
  EXPECT_EQ(Transcriber::words(text),
            (std::vector<Word>{word("Hello,", 1000, 1300, 0.8), word("world!", 1300, 1600, 0.8), word("a", 2000, 2100),
                               word("bb", 2100, 2300)}));
  EXPECT_TRUE(Transcriber::words(RecognizedText{}).empty());
}

TEST(Transcriber, RmsFramesAreTenMillisecondsLongTheLastPossiblyShorter) {
  // 25 samples at 10 a frame make two full frames and one of five.
  const std::vector<float> samples = {3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, -2, -2, -2, -2, -2, 5, 5, 5, 5, 5};
  // 1000 Hz: 10 samples a frame.
  const auto values = Transcriber::rmsFrames(samples.data(), samples.size(), 1000);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_FLOAT_EQ(values[0], std::sqrt(2.5f));  // (9 + 16) / 10
  EXPECT_FLOAT_EQ(values[1], std::sqrt(2.5f));  // (5 + 20) / 10
  // The short frame is divided by its own length: sqrt(125 / 5) = 5, where dividing by 10 would
  // give about 3.5.
  EXPECT_FLOAT_EQ(values[2], 5.0f);             // the last five samples alone
  // Below 100 Hz a frame is still one sample.
  EXPECT_EQ(Transcriber::rmsFrames(samples.data(), 2, 50), (std::vector<float>{3, 4}));
  // 1.5 samples a frame are cut down to one; two to a frame would give a single value here.
  EXPECT_EQ(Transcriber::rmsFrames(samples.data(), 2, 150), (std::vector<float>{3, 4}));
  EXPECT_TRUE(Transcriber::rmsFrames(samples.data(), 0, 1000).empty());
}

TEST(Transcriber, TheEnvelopeHasOneValuePerFrameAndAShortLastOne) {
  ScratchFolder folder;
  // 125 ms: twelve whole frames at 0.25 and half a frame at 0.5.
  const auto file = writeAudio(folder / "a.wav", 2000, [](std::size_t i) { return i < 1920 ? 0.25 : 0.5; });
  // At 16 kHz a frame is 160 samples, so 2000 samples are 12 frames and 80 samples left over. The
  // RMS of a constant level is the level itself, and both levels are exact in 16 bits, hence the
  // comparison without a tolerance.
  const auto envelope = Transcriber::energyEnvelope(file);
  ASSERT_EQ(envelope.size(), 13u);
  for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(envelope[i], 0.25f) << i;
  EXPECT_EQ(envelope[12], 0.5f);

  // A file without samples is valid input with an empty envelope, while a file that does not exist
  // is an error.
  EXPECT_TRUE(
      Transcriber::energyEnvelope(writeAudio(folder / "empty.wav", 0, [](std::size_t) { return 0.0; })).empty());
  EXPECT_THROW(Transcriber::energyEnvelope(folder / "missing.wav"), AudioError);
}

TEST(Transcriber, TheEnvelopeCarriesFramesAcrossBlocksAndReadsTheFirstChannel) {
  ScratchFolder folder;
  // 44.1 kHz: 441 samples a frame, 500 frames a block; 1234.5 frames of two
  // channels, the first with a level of its own in every frame, the second loud.
  const std::size_t h = 441;
  // This is 1234 x 441 + 220 = 544,414 samples in each channel: two whole blocks of 500 envelope
  // frames, then 234 frames and a short one. The position must therefore carry over two block
  // ends.
  const std::size_t frames = 1234 * h + h / 2;
  // Neighbouring frames have different levels, and 500 is not a multiple of 97, so a frame or
  // block that is skipped or repeated shows up. The highest level, 96 / 128 = 0.75, stays below
  // the 0.9 of the second channel.
  auto level = [](std::size_t frame) { return static_cast<float>(frame % 97) / 128.0f; };
  std::vector<float> data(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    data[2 * i] = level(i / h);
    data[2 * i + 1] = 0.9f;
  }
  {
    PcmFileWriter writer(folder / "f.wav", AudioFormat{44100, 2, Type::float32, false});
    // The count is in frames, not values: data holds two floats for each frame counted here.
    writer.append(data.data(), frames);
    writer.finish();
  }
  const auto envelope = Transcriber::energyEnvelope(folder / "f.wav");
  ASSERT_EQ(envelope.size(), 1235u);
  for (std::size_t i = 0; i < envelope.size(); ++i) ASSERT_FLOAT_EQ(envelope[i], level(i)) << "frame " << i;
}

TEST(Transcriber, TighteningFollowsTheVoicedFrames) {
  // Both ends are included, so to must be less than n.
  auto voiced = [](std::size_t n, std::size_t from, std::size_t to, float level = 0.5f) {
    std::vector<float> e(n, 0.0f);
    for (std::size_t i = from; i <= to; ++i) e[i] = level;
    return e;
  };
  // In the expected times a start moves to 40 ms before the first voiced frame and an end to 60 ms
  // after the last one, but neither leaves the word's own span. Frames 120 to 150 give 1200 - 40 =
  // 1160 and 1510 + 60 = 1570. With frames 100 to 110 the start would be 960 and is held at 1000.
  struct Case {
    const char* name;
    std::vector<Word> words;
    // One value stands for 10 ms, so frame i covers 10 * i to 10 * i + 10 ms.
    std::vector<float> envelope;
    std::vector<Word> expected;
  } cases[] = {
      {"an empty envelope changes nothing", {word("a", 1000, 2000)}, {}, {word("a", 1000, 2000)}},
      {"all zeros: nothing reaches the threshold",
       {word("a", 1000, 2000, 0.5, 1)},
       std::vector<float>(300, 0.0f),
       {word("a", 1000, 2000, 0.5, 1)}},
      {"voiced frames 120 to 150",
       {word("a", 1000, 2000, 0.5, 1)},
       voiced(300, 120, 150),
       {word("a", 1160, 1570, 0.5, 1)}},
      {"the start never moves earlier", {word("a", 1000, 1300)}, voiced(300, 100, 110), {word("a", 1000, 1170)}},
      {"a voiced frame outside the word is not looked at",
       {word("a", 1000, 1300)},
       voiced(300, 140, 200),
       {word("a", 1000, 1300)}},
      {"an overlap is removed after tightening",
       {word("a", 1000, 1500), word("b", 1450, 1800)},
       voiced(300, 145, 160),
       {word("a", 1410, 1500), word("b", 1500, 1670)}},
      {"a word reaching past the envelope uses its last frame",
       {word("a", -50, 99999)},
       voiced(50, 10, 49),
       {word("a", 60, 560)}},
  };
  // In the overlap case the first word becomes 1410 to 1500 and the second, taken alone, 1450 to
  // 1670. The later word gives way, so its start moves to 1500.
  for (const auto& c : cases) EXPECT_EQ(Transcriber::tightenTimes(c.words, c.envelope), c.expected) << c.name;
}

TEST(Transcriber, TheThresholdIsFourTimesTheNoiseFloor) {
  // Noise at 0.01 in most frames: the threshold is 0.04; 0.03 is not voice, 0.05 is.
  std::vector<float> envelope(100, 0.01f);
  // Taking the smallest value as the floor would give 0 here. Index 100 / 10 = 10 of the sorted
  // list passes over the five zeros and finds 0.01.
  for (std::size_t i = 0; i < 5; ++i) envelope[i] = 0.0f;  // below index n / 10 of the sorted list
  for (std::size_t i = 20; i < 30; ++i) envelope[i] = 0.03f;
  for (std::size_t i = 60; i < 70; ++i) envelope[i] = 0.05f;
  // The quiet word spans frames 15 to 34 and meets nothing above 0.03, so it stays as it was. The
  // loud one starts at 600 - 40 = 560; its end would be 700 + 60 = 760 and is held at 750.
  EXPECT_EQ(Transcriber::tightenTimes({word("quiet", 150, 350), word("loud", 550, 750)}, envelope),
            (std::vector<Word>{word("quiet", 150, 350), word("loud", 560, 750)}));
}

// ---- extraction ------------------------------------------------------------------------

TEST(Transcriber, ExtractionWritesTheAnalyzersFormatToANewTemporaryFile) {
  ScratchFolder media;
  ScratchFolder temporary;
  const auto source = testing::makeTone(media / "take.mov", 1.0, 44100, 2, "aac");
  // An AudioFormat left at its defaults leads to the format the reader finds below: 16 kHz, mono,
  // 16-bit.
  const auto file = Transcriber::extractAudio(source, AudioFormat{}, {}, temporary.path());
  EXPECT_EQ(file.parent_path(), temporary.path());
  EXPECT_TRUE(std::regex_match(file.filename().string(), kTemporaryName)) << file;
  PcmFileReader reader(file);
  EXPECT_EQ(reader.format(), (AudioFormat{16000, 1, Type::int16, true}));
  // 400 frames are 25 ms. AAC stores sound in whole packets, so the decoded length need not be
  // exactly one second.
  EXPECT_NEAR(static_cast<double>(reader.frameCount()), 16000, 400);

  // The same source must get a new name the second time, or two transcriptions running at once
  // would share a file.
  const auto second = Transcriber::extractAudio(source, AudioFormat{}, {}, temporary.path());
  EXPECT_NE(second, file);
  Transcriber::removeTemporaryFile(file);
  Transcriber::removeTemporaryFile(second);
  Transcriber::removeTemporaryFile(second);  // already gone: ignored
  EXPECT_TRUE(temporary.entries().empty());
}

// The sound of a transcription that was killed, a day old, goes when the next one
// starts; one that may still be read, and anything else, stays.
TEST(Transcriber, ExtractionClearsWhatKilledTranscriptionsLeft) {
  ScratchFolder media;
  ScratchFolder temporary;
  // One hour past the day after which a leftover is cleared.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(25);
  const std::string killed = "brevanto-stt-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.wav";
  const std::string reading = "brevanto-stt-11111111-2222-3333-4444-555555555555.wav";
  for (const std::string& name : {killed, reading, std::string("brevanto-stt-notes.wav")}) {
    writeFileAtomically(temporary / name, "RIFF");
    // Name and age are tested apart: the file still being read has the right name but is new, and
    // the notes file is old but has another kind of name. The killed one meets both conditions and
    // goes.
    if (name != reading) fs::last_write_time(temporary / name, old);
  }
  // The clearing is part of extractAudio() and looks in the folder that the new file goes to.
  const auto file = Transcriber::extractAudio(testing::makeTone(media / "take.wav", 0.5, 16000, 1), AudioFormat{}, {},
                                              temporary.path());
  EXPECT_FALSE(fs::exists(temporary / killed));
  EXPECT_TRUE(fs::exists(temporary / reading));
  EXPECT_TRUE(fs::exists(temporary / "brevanto-stt-notes.wav"));
  EXPECT_TRUE(fs::exists(file));
  Transcriber::removeTemporaryFile(file);
}

TEST(Transcriber, ExtractionLeavesNoFileBehindWhenItFails) {
  ScratchFolder media;
  ScratchFolder temporary;
  const auto video = testing::makeSilentVideo(media / "video.mp4");
  // Caught by hand rather than with EXPECT_THROW, since the kind and the message are checked as
  // well.
  try {
    Transcriber::extractAudio(video, AudioFormat{}, {}, temporary.path());
    FAIL() << "a video without sound was extracted";
  } catch (const Transcriber::TranscriberError& e) {
    EXPECT_EQ(e.kind(), Transcriber::TranscriberError::Kind::noAudio);
    EXPECT_STREQ(e.what(), "This recording has no audio to transcribe.");
  }
  EXPECT_TRUE(temporary.entries().empty());

  // Damage in the middle fails part-way through the copy.
  const auto damaged = testing::makeTone(media / "tone.mp3", 4.0, 44100, 1, "libmp3lame");
  std::string bytes = readFile(damaged);
  // No byte stays as it was: b * 7 + 13 could equal b only if 6 * b + 13 were a multiple of 256,
  // and that sum is odd. For instance, 0 becomes 13 and 255 becomes 6. The length and the first
  // half of the file are untouched.
  for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 2000; ++i)
    bytes[i] = static_cast<char>(static_cast<unsigned char>(bytes[i]) * 7 + 13);
  writeFileAtomically(damaged, bytes);
  EXPECT_THROW(Transcriber::extractAudio(damaged, AudioFormat{}, {}, temporary.path()), AudioError);
  EXPECT_TRUE(temporary.entries().empty());

  std::stop_source stop;
  // The stop is requested before the call, which must then end with an exception and not return a
  // path.
  stop.request_stop();
  EXPECT_THROW(Transcriber::extractAudio(testing::kSpeechShort, AudioFormat{}, stop.get_token(), temporary.path()),
               Transcriber::Cancelled);
  EXPECT_TRUE(temporary.entries().empty());

  // The folder for the temporary file must exist; a missing one is reported as an AudioError.
  EXPECT_THROW(Transcriber::extractAudio(testing::kSpeechShort, AudioFormat{}, {}, temporary.path() / "gone"),
               AudioError);
}

// 400 bytes declared at 1 Hz are 200 s of audio: at the recogniser's rate a file
// 16,000 times larger. Such a recording is refused before anything is written.
TEST(Transcriber, AudioDeclaredAtARateTooLowForSpeechIsRefused) {
  ScratchFolder media;
  ScratchFolder temporary;
  const auto wave = testing::makeWave(media / "one-hertz.wav", 1, 200);
  try {
    // The path is kept so that a failure can say how large the file became. ADD_FAILURE() lets the
    // test go on, so the folder is still checked afterwards.
    const fs::path written = Transcriber::extractAudio(wave, AudioFormat{}, {}, temporary.path());
    ADD_FAILURE() << "extracted " << fs::file_size(written) << " bytes";
  } catch (const AudioError& e) {
    EXPECT_NE(std::string(e.what()).find("has a sample rate of 1 Hz, below the 8000 Hz that speech needs"),
              std::string::npos)
        << e.what();
  }
  EXPECT_TRUE(temporary.entries().empty());
}

// ---- the transcription, with a recogniser of the test's own -------------------------------

class FakeRecognizer : public SpeechRecognizer {
 public:
  std::vector<RecognizedText> results;  // delivered in this order
  // The four flags each spoil one stage: the model check, the choice of format, the hints and the
  // analysis.
  bool modelMissing = false;
  bool noFormat = false;
  bool hintsFail = false;
  bool analysisFails = false;
  // Not owned. When it is set, the stop is requested from inside the analysis, so the cancellation
  // arrives while the temporary file exists.
  std::stop_source* stopDuringAnalysis = nullptr;

  // What the analysis saw.
  mutable std::vector<std::string> hints;
  // These fields are mutable because the analysis reaches the recogniser through a const
  // reference.
  mutable fs::path analysedFile;
  mutable std::uint64_t analysedFrames = 0;
  // Counts the calls of analyzeFile(); 0 shows that a run ended before the recogniser was given
  // the sound.
  mutable int analyses = 0;

  std::vector<std::string> supportedLocales() const override { return {"en-US"}; }
  // Both spellings give the hyphenated one. Other languages get an empty answer, which is the case
  // the fallback to US English is for.
  std::optional<std::string> supportedLocale(std::string_view id) const override {
    if (id == "en-US" || id == "en_US") return "en-US";
    return std::nullopt;
  }
  void ensureModelInstalled(const std::string&) const override {
    if (modelMissing) throw SpeechModelMissing("The speech model is not installed.");
  }
  std::optional<AudioFormat> bestAvailableAudioFormat(const std::string&) const override {
    if (noFormat) return std::nullopt;
    return AudioFormat{16000, 1, Type::int16, true};
  }
  std::unique_ptr<SpeechAnalysis> makeAnalysis(const std::string&) const override;
};

class FakeAnalysis : public SpeechAnalysis {
 public:
  explicit FakeAnalysis(const FakeRecognizer& r) : r_(r) {}
  // The strings are noted before the failure, so they can be seen even when hintsFail is set.
  void setContextualStrings(const std::vector<std::string>& strings) override {
    r_.hints = strings;
    if (r_.hintsFail) throw Error("No hints here.");
  }
  std::optional<double> analyzeFile(const fs::path& audio, const FrameRange&, const ResultHandler& onResult,
                                    std::stop_token stop) override {
    // Noted ahead of the failure below, so that a test can tell an analysis that broke from one
    // that was not reached.
    ++r_.analyses;
    r_.analysedFile = audio;
    PcmFileReader reader(audio);
    r_.analysedFrames = reader.frameCount();
    if (r_.analysisFails) throw Error("The recogniser broke.");
    for (const auto& result : r_.results) {
      // If the token belongs to this source, the check on the next line sees the stop at once: the
      // first result is not delivered and the return value is empty.
      if (r_.stopDuringAnalysis) r_.stopDuringAnalysis->request_stop();
      if (stop.stop_requested()) return std::nullopt;
      onResult(result);
    }
    // The analysed length in seconds; 48,000 frames give 3.0.
    return static_cast<double>(reader.frameCount()) / 16000;
  }
  // The prepared results are delivered through analyzeFile(), so the stream calls have nothing to
  // do.
  void appendStream(std::span<const std::int16_t>, const ResultHandler&) override {}
  void finishStream(const ResultHandler&) override {}

 private:
  const FakeRecognizer& r_;
};

// Defined after FakeAnalysis because make_unique needs the complete class. The analysis keeps a
// reference to this recogniser, which must outlive it.
std::unique_ptr<SpeechAnalysis> FakeRecognizer::makeAnalysis(const std::string&) const {
  return std::make_unique<FakeAnalysis>(*this);
}

class TranscriberRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // One second of silence, one of a loud tone, one of silence.
    audio = writeAudio(media / "take.wav", 48000, [](std::size_t i) {
      // The tone fills envelope frames 100 to 199. One swing takes about 21 samples, so a frame of
      // 160 holds several and its RMS stays near 0.35, far above the silence around it.
      return i >= 16000 && i < 32000 ? 0.5 * std::sin(static_cast<double>(i) * 0.3) : 0.0;
    });
    // This is a pointer to the member, so a test can set flags and results up to the moment it
    // calls run().
    environment.recognizer = &recognizer;
    // The file does not exist until a test writes it. It lies in media, apart from the temporary
    // folder, which the tests expect to find empty.
    environment.memoryFile = media / "memory.json";
    environment.temporaryFolder = temporary.path();
  }

  // The statuses add up from run to run; a test that wants those of its second run alone clears
  // the list first.
  Transcriber::Result run(const std::optional<std::string>& locale = std::string("en-US"), std::stop_token stop = {}) {
    return Transcriber::transcribe(
        audio, locale, [this](const std::string& s) { statuses.push_back(s); }, stop, environment);
  }

  ScratchFolder media;
  ScratchFolder temporary;
  fs::path audio;
  FakeRecognizer recognizer;
  TranscriberEnvironment environment;
  std::vector<std::string> statuses;
};

TEST_F(TranscriberRun, SortsTightensAndCorrectsTheRecognisedWords) {
  writeFileAtomically(media / "memory.json", memoryJson("Zorbit", "world"));
  RecognizedText later;
  later.runs = {RecognizedRun{"world", RecognizedRun::TimeRange{1600, 2400}, 0.6}};
  RecognizedText earlier;
  earlier.runs = {RecognizedRun{"hello", RecognizedRun::TimeRange{800, 1600}, 0.7}};
  recognizer.results = {later, earlier};  // delivered out of order

  // The words come back in order of time although the later one was delivered first. "world" keeps
  // its start, since 1600 - 40 would lie outside the word. The correction leaves the tightened
  // times alone but turns the confidence of 0.6 into 1.0.
  const auto result = run();
  EXPECT_EQ(result.locale, "en-US");
  // "hello": voice starts at frame 100, so 960 ms; its end is inside the voice.
  // "world": voice ends with frame 199, so 2060 ms; then the person's spelling.
  EXPECT_EQ(result.words, (std::vector<Word>{word("hello", 960, 1600, 0.7), word("Zorbit", 1600, 2060, 1.0)}));
  EXPECT_EQ(statuses, (std::vector<std::string>{"Transcribing…"}));
  // The hint is the person's spelling, not the way the word was misheard.
  EXPECT_EQ(recognizer.hints, (std::vector<std::string>{"Zorbit"}));

  // The analysis read the whole recording from the temporary file, which is gone.
  EXPECT_EQ(recognizer.analysedFile.parent_path(), temporary.path());
  EXPECT_TRUE(std::regex_match(recognizer.analysedFile.filename().string(), kTemporaryName));
  EXPECT_EQ(recognizer.analysedFrames, 48000u);
  EXPECT_TRUE(temporary.entries().empty());
}

TEST_F(TranscriberRun, AnotherLocaleIsTranscribedAsUsEnglishAndSaysSo) {
  // The language is named in ICU's default locale: pin it for the test.
  struct English {
    // Initialised before the constructor's body runs, so it holds the earlier default. The
    // destructor puts that back even when a failed ASSERT leaves the test early.
    icu::Locale saved = icu::Locale::getDefault();
    English() {
      UErrorCode status = U_ZERO_ERROR;
      icu::Locale::setDefault(icu::Locale("en_US"), status);
    }
    ~English() {
      UErrorCode status = U_ZERO_ERROR;
      icu::Locale::setDefault(saved, status);
    }
  } english;
  const auto result = run(std::string("fr-FR"));
  // The result names the locale that was used, not the one asked for.
  EXPECT_EQ(result.locale, "en-US");
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_TRUE(statuses[0].starts_with("Transcribing as US English: there is no on-device speech model for "))
      << statuses[0];
  EXPECT_NE(statuses[0].find("French"), std::string::npos) << statuses[0];
  EXPECT_TRUE(statuses[0].ends_with("…")) << statuses[0];

  statuses.clear();
  // The spelling with an underscore is supported too, so the status says nothing about another
  // language.
  EXPECT_EQ(run(std::string("en_US")).locale, "en-US");
  EXPECT_EQ(statuses, (std::vector<std::string>{"Transcribing…"}));
}

TEST_F(TranscriberRun, HintsThatCannotBeSetAndAMissingMemoryDoNotMatter) {
  // Hints only help the recogniser, so a failure to set them must not end the run.
  recognizer.hintsFail = true;
  RecognizedText text;
  text.runs = {RecognizedRun{"world", RecognizedRun::TimeRange{1600, 2400}, 0.6}};
  recognizer.results = {text};
  EXPECT_EQ(run().words, (std::vector<Word>{word("world", 1600, 2060, 0.6)}));
  EXPECT_TRUE(recognizer.hints.empty());  // no memory file: no terms

  // The file is valid JSON but lacks the other keys. The word stays as it was heard, just as it
  // does without a file.
  writeFileAtomically(media / "memory.json", "{\"version\": 1}");  // not a memory: no corrections
  EXPECT_EQ(run().words, (std::vector<Word>{word("world", 1600, 2060, 0.6)}));
}

TEST_F(TranscriberRun, FailuresBeforeTheAudioIsWrittenLeaveNothing) {
  recognizer.modelMissing = true;
  EXPECT_THROW(run(), SpeechModelMissing);
  // A flag is put back before the next failure is set up, or the earlier one could hide it.
  recognizer.modelMissing = false;
  recognizer.noFormat = true;
  try {
    run();
    FAIL() << "no format was needed";
  } catch (const Transcriber::TranscriberError& e) {
    EXPECT_STREQ(e.what(), "No audio format is available for on-device speech recognition.");
  }
  recognizer.noFormat = false;
  audio = testing::makeSilentVideo(media / "video.mp4");
  try {
    run();
    FAIL() << "a video without sound was transcribed";
  } catch (const Transcriber::TranscriberError& e) {
    EXPECT_EQ(e.kind(), Transcriber::TranscriberError::Kind::noAudio);
  }
  EXPECT_EQ(statuses, (std::vector<std::string>{"Transcribing…"}));  // only the last got that far
  EXPECT_EQ(recognizer.analyses, 0);
  EXPECT_TRUE(temporary.entries().empty());
}

TEST_F(TranscriberRun, EveryFailureAfterTheAudioIsWrittenRemovesIt) {
  recognizer.analysisFails = true;
  EXPECT_THROW(run(), Error);
  // One analysis shows that the temporary file had been handed over before the failure, so the
  // empty folder means it was removed.
  EXPECT_EQ(recognizer.analyses, 1);
  EXPECT_TRUE(temporary.entries().empty());

  recognizer.analysisFails = false;
  RecognizedText text;
  text.runs = {RecognizedRun{"a", RecognizedRun::TimeRange{0, 100}, 1.0}};
  // The list must not be empty, because the fake requests the stop inside its loop over the
  // results.
  recognizer.results = {text, text};
  std::stop_source stop;
  recognizer.stopDuringAnalysis = &stop;
  EXPECT_THROW(run(std::string("en-US"), stop.get_token()), Transcriber::Cancelled);
  // The count still includes the first run, so 2 means that the cancelled run reached the analysis
  // as well.
  EXPECT_EQ(recognizer.analyses, 2);
  EXPECT_TRUE(temporary.entries().empty());
}

// ---- the real recogniser on recorded speech --------------------------------------------

TEST(TranscriberSpeech, RecordedSpeechBecomesTightenedCorrectedWords) {
  ScratchFolder media;
  ScratchFolder temporary;
  // Two seconds of silence, then a sentence, as a camera would record it: AAC, 44.1 kHz, stereo.
  const auto take = media / "take.mov";
  testing::ffmpeg({"-f", "lavfi", "-t", "2", "-i", "anullsrc=r=16000:cl=mono", "-i", testing::kSpeechShort.string(),
                   "-filter_complex", "[0][1]concat=n=2:v=0:a=1[a]", "-map", "[a]", "-ar", "44100", "-ac", "2", "-c:a",
                   "aac", take.string()});
  // Unlike the fixture, this leaves the recognizer field alone, so the real one does the work.
  TranscriberEnvironment environment;
  environment.memoryFile = media / "memory.json";  // absent for now
  environment.temporaryFolder = temporary.path();

  // The status callback and the stop token may be left empty; such a run reports to nobody and
  // cannot be cancelled.
  const auto plain = Transcriber::transcribe(take, std::string("en-US"), {}, {}, environment);
  EXPECT_EQ(plain.locale, "en-US");
  ASSERT_GE(plain.words.size(), 4u);
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < plain.words.size(); ++i) {
    const Word& w = plain.words[i];
    texts.push_back(w.text);
    // The speech file begins at 2000 ms. The 100 ms allowed before it leave room for the 40 ms by
    // which tightening puts a start ahead of the voice.
    EXPECT_GE(w.startMs, 1900) << w.text;  // nothing in the silence
    EXPECT_LE(w.endMs, 5100) << w.text;
    EXPECT_LT(w.startMs, w.endMs) << w.text;
    if (i > 0) {
      // Words may touch but not overlap.
      EXPECT_GE(w.startMs, plain.words[i - 1].endMs) << w.text;
    }
    ASSERT_TRUE(w.confidence.has_value());
    EXPECT_FALSE(w.speaker.has_value());
  }
  int found = 0;
  // Comparing the count with 0 adds one for a word however often it was heard. One of the five may
  // be missing from what was recognised.
  for (const char* expected : {"he", "was", "not", "young", "man"})
    found += std::count(texts.begin(), texts.end(), expected) > 0;
  EXPECT_GE(found, 4) << ::testing::PrintToString(texts);
  EXPECT_TRUE(temporary.entries().empty());

  // The person taught the program that the last word is their own.
  const Word last = plain.words.back();
  // The last word, in the form termKey() gives it, is filed as a mishearing of Zorbit, so a second
  // run on the same sound should differ from the first at that word.
  writeFileAtomically(media / "memory.json", memoryJson("Zorbit", CreatorMemory::termKey(last.text)));
  const auto corrected = Transcriber::transcribe(take, std::string("en-US"), {}, {}, environment);
  ASSERT_EQ(corrected.words.size(), plain.words.size());
  EXPECT_EQ(corrected.words.back(), (Word{"Zorbit", last.startMs, last.endMs, 1.0, std::nullopt}));
  // Goes over the words before the last. Those with the same text as the last are passed over,
  // since the correction can apply to them too.
  for (std::size_t i = 0; i + 1 < plain.words.size(); ++i)
    if (plain.words[i].text != last.text) {
      EXPECT_EQ(corrected.words[i], plain.words[i]);
    }
}

// A take's microphone that started 1.27 s into it: its words are at their time in
// the take (where the player plays them), not counted from the track's first sample.
TEST(TranscriberSpeech, WordsOfASoundThatStartsLateAreAtTheirTimeInTheTake) {
  ScratchFolder media;
  const auto spoken =
      testing::renderClearSpeech(media / "spoken.wav", "Hello and welcome today, we record a tutorial.");
  TranscriberEnvironment environment;
  environment.memoryFile = media / "memory.json";
  environment.temporaryFolder = media.path();
  // The same sound is placed at 0 and at 1.27 s and the two runs are compared with each other, so
  // the test needs no fixed times for the words.
  const auto onTime = Transcriber::transcribe(testing::makeTakeSound(media / "a.mov", spoken, 0), std::string("en-US"),
                                              {}, {}, environment);
  const auto late = Transcriber::transcribe(testing::makeTakeSound(media / "b.mov", spoken, 1.27), std::string("en-US"),
                                            {}, {}, environment);
  ASSERT_GE(onTime.words.size(), 4u);
  // The test ends here if the counts differ, as the loop reads both lists with one index.
  ASSERT_EQ(late.words.size(), onTime.words.size());
  for (std::size_t i = 0; i < late.words.size(); ++i) {
    SCOPED_TRACE(onTime.words[i].text);
    EXPECT_EQ(late.words[i].text, onTime.words[i].text);
    // 1.27 s are 1270 ms; a difference of 1 ms is allowed.
    EXPECT_NEAR(late.words[i].startMs, onTime.words[i].startMs + 1270, 1);
    EXPECT_NEAR(late.words[i].endMs, onTime.words[i].endMs + 1270, 1);
  }
}

TEST(Transcriber, TheTrackStartIsTheFirstSamplesTimeOnTheTracksClock) {
  ScratchFolder media;
  const auto tone = testing::makeTone(media / "tone.wav", 1, 16000, 1);
  // A late start of 1.27 s counts and gives 1270, but one of 5000 s gives 0. Taken as a delay, it
  // would move the words of a one-second sound by 5,000,000 ms.
  const struct {
    fs::path file;
    double startMs;
  } cases[] = {
      {tone, 0},
      {testing::makeTone(media / "tone.m4a", 1, 48000, 2, "aac"), 0},  // the encoder's priming is not sound
      {testing::makeTakeSound(media / "late.mov", tone, 1.27), 1270},
      {testing::makeTakeSound(media / "far.mov", tone, 5000), 0},  // a clock that does not count from zero
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.filename().string());
    EXPECT_NEAR(Transcriber::trackStartMs(c.file), c.startMs, 0.5);
  }
}

TEST(TranscriberSpeech, TheSystemEngineTranscribesAndListsItsLocales) {
  QStandardPaths::setTestModeEnabled(true);  // the person's own memory stays out of it
  AppleSpeechEngine engine;
  EXPECT_EQ(engine.id(), SpeechEngineID::apple);
  EXPECT_EQ(AppleSpeechEngine::supportedLocales(), std::vector<std::string>{"en-US"});
  std::vector<std::string> statuses;
  // German is not among the supported locales, so this call also goes through the fallback and
  // reports it in one status.
  const auto result = engine.transcribe(testing::kSpeechOther, std::string("de-DE"),
                                        [&](const std::string& s) { statuses.push_back(s); }, {});
  EXPECT_EQ(result.locale, "en-US");
  EXPECT_FALSE(result.words.empty());
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_TRUE(statuses[0].starts_with("Transcribing as US English")) << statuses[0];
  // Test mode holds for the whole process, so it is turned off again for the tests that follow.
  QStandardPaths::setTestModeEnabled(false);
}

}  // namespace
}  // namespace brevanto
