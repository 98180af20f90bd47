// Dictation over the live recogniser: synthetic speech played into a microphone of
// the test's own reaches the text field utterance by utterance, each time as the
// starting text followed by every word heard so far, while the speaker goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include <QCoreApplication>
#include <QTest>

#include "app/Dictation.h"
#include "capture/TakeInProgress.h"
#include "capture/devices/AudioSystem.h"
#include "platform/audio/PcmAudioFile.h"
#include "platform/speech/PocketSphinxRecognizer.h"
#include "speech/LiveRecognizer.h"
#include "speech/models/WhisperModelStore.h"
#include "support/ScratchTest.h"
#include "support/Voices.h"
#include "support/WhisperTestModel.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;

// The default microphone, a 16 kHz mono one, that plays a file in 100 ms buffers at
// twice the real pace, then silence until it is stopped. Given `holdAt`, it stops short of that
// sample and gives silence until `release` is set or 30 s pass: the speaker pauses
// until the words so far have come, however long the model takes to load on a busy
// machine.
class PlayedMicrophone : public AudioSystem {
 public:
  explicit PlayedMicrophone(std::filesystem::path file) : file_(std::move(file)) {}

  std::vector<AudioSourceInfo> microphones() override { return {}; }
  std::optional<AudioSourceInfo> defaultMicrophone() override {
    AudioSourceInfo mic;
    mic.uniqueID = "default-mic";
    mic.sampleRate = 16'000;
    mic.channels = 1;
    return mic;
  }
  AuthorizationStatus authorization() override { return AuthorizationStatus::authorized; }
  // This microphone plays only through reads of a given size, the call below.
  std::unique_ptr<AudioCapture> capture(const AudioSourceInfo&, BufferHandler) override { return nullptr; }
  // Notes what was asked for, then starts playing at once. The capture keeps a reference to this
  // object, so the microphone must outlive it.
  std::unique_ptr<AudioCapture> captureInReads(const AudioSourceInfo& source, std::size_t frames,
                                               BufferHandler onBuffer) override {
    asked = source;
    askedFrames = frames;
    return std::make_unique<Playing>(file_, std::move(onBuffer), *this);
  }

  std::optional<AudioSourceInfo> asked;
  std::size_t askedFrames = 0;
  // Atomic, like the release flag, because the playing thread and the test's thread both use it.
  // The hold position is a plain number and has to be set before capture starts.
  std::atomic<bool> played = false;  // the whole file went out
  std::size_t holdAt = 0;            // 0: no pause of its own
  std::atomic<bool> release = false;

 private:
  // Feeds the buffers from a thread of its own, from construction to destruction, so the handler
  // is called off the test's thread.
  struct Playing : AudioCapture {
    Playing(const std::filesystem::path& file, BufferHandler onBuffer, PlayedMicrophone& mic)
        : thread([this, file, onBuffer = std::move(onBuffer), &mic] {
            std::unique_ptr<PcmFileReader> reader;
            // A file that cannot be opened leaves the reader null, and the microphone then gives
            // silence from the start. The test of a recogniser that cannot load relies on this.
            try {
              reader = std::make_unique<PcmFileReader>(file);
            } catch (const std::exception&) {
            }
            // 1600 samples are 100 ms at 16 kHz; with the 50 ms sleep below, that makes twice the
            // real pace.
            std::vector<std::int16_t> samples(1600);
            std::vector<float> floats(1600);
            // Counts samples from the file only. The silence given during the pause leaves it
            // alone, so the speech resumes exactly where it stopped.
            std::size_t sent = 0;
            const auto holdEnds = std::chrono::steady_clock::now() + 30s;
            while (!stopping) {
              std::size_t want = samples.size();
              // Shortens the last read before the pause so that the count lands exactly on it,
              // since the test for holding compares for equality. With a pause at 4000 the reads
              // are 1600, 1600 and 800.
              if (mic.holdAt > sent) want = std::min(want, mic.holdAt - sent);
              const bool holding =
                  mic.holdAt > 0 && sent == mic.holdAt && !mic.release && std::chrono::steady_clock::now() < holdEnds;
              std::size_t n = 0;
              if (holding) {
                n = samples.size();
                std::fill(samples.begin(), samples.end(), 0);
              } else if (reader && (n = reader->readInt16(samples.data(), want)) > 0) {
                sent += n;
              } else {
                // Reached when the file has run out, and also when there was none to open. It is
                // set again on each later round, which changes nothing.
                mic.played = true;
                // The failed read left the count at 0; a full buffer of zeros keeps the sound
                // coming, which lets the recogniser end the last utterance.
                n = samples.size();
                std::fill(samples.begin(), samples.end(), 0);
              }
              // Brings 16-bit samples into the range from -1 up to just under 1: -32768 becomes
              // -1.0 and 16384 becomes 0.5.
              for (std::size_t i = 0; i < n; ++i) floats[i] = samples[i] / 32768.0f;
              // The bytes belong to a buffer that the next round overwrites, so the handler has to
              // use or copy them before it returns.
              onBuffer(std::as_bytes(std::span(floats.data(), n)));
              std::this_thread::sleep_for(50ms);
            }
          }) {}
    // The flag must be set before the join, or the loop would never end. The wait lasts as long as
    // the current round: one handler call and its sleep.
    ~Playing() override {
      stopping = true;
      thread.join();
    }
    // Declared before the thread on purpose: members are initialised in order, so the flag is
    // ready when the thread first reads it.
    std::atomic<bool> stopping = false;
    std::thread thread;
  };
  std::filesystem::path file_;
};

class LiveDictation : public testing::ScratchTest {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(PocketSphinxRecognizer::defaultModelFolder))
      GTEST_SKIP() << "needs the US-English PocketSphinx model";
    // Qt keeps references to the argument count and array for as long as the application object
    // lives, hence the statics. The object is left in place for later tests, which find it and
    // make no second one.
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char name[] = "test_app";
      static char* argv[] = {name, nullptr};
      new QCoreApplication(argc, argv);
    }
  }
  // The engine is shared by the whole process, and the one set here refers to a microphone local
  // to the test's body; it must not be left for the next test.
  void TearDown() override { Dictation::engine() = nullptr; }
};

TEST_F(LiveDictation, EachUtteranceExtendsTheTextAsThePersonSpeaks) {
  const auto speech = dir / "speech.wav";
  const auto turns = testing::makeConversation(
      speech, {"good morning everyone", "today we look at the new garden", "thank you for watching"}, 1.5);
  PlayedMicrophone microphone(speech);
  // Turns the start of the last line into a sample position: 3.25 s would be sample 52000. The
  // last line is thus held back until a text has arrived.
  microphone.holdAt = static_cast<std::size_t>(turns.back().startSeconds * 16'000);
  Dictation::engine() = liveDictationEngine(microphone, std::make_shared<PocketSphinxRecognizer>());

  Dictation dictation("Review");
  std::vector<std::string> texts;
  std::vector<std::optional<std::string>> problems;
  bool heardBeforeTheEnd = false;
  float loudest = 0.0f;
  int levels = 0;
  QObject::connect(&dictation, &Dictation::levelChanged, [&](float level) {
    loudest = std::max(loudest, level);
    ++levels;
  });
  dictation.start(
      "Notes:", true,
      [&](const std::string& text) {
        texts.push_back(text);
        // Looked at before the release below. While the pause holds, the file cannot have played
        // out, so the first text normally finds the flag still unset.
        if (!microphone.played) heardBeforeTheEnd = true;
        microphone.release = true;
      },
      [&](const std::optional<std::string>& problem) { problems.push_back(problem); });
  ASSERT_TRUE(dictation.isListening());
  // Checked first, because the next lines read through the optional.
  ASSERT_TRUE(microphone.asked);
  EXPECT_EQ(microphone.asked->uniqueID, "default-mic") << "the default input, in its own format";
  EXPECT_EQ(microphone.askedFrames, 2048u);

  // The wait runs the event loop, which lets queued results and levels arrive. Two texts are the
  // least that can show one extending another.
  EXPECT_TRUE(QTest::qWaitFor([&] { return microphone.played && texts.size() >= 2; }, 60'000))
      << texts.size() << " texts";
  // The silence after the last line ends its utterance; a busy machine's decoder may
  // still be working through the sound queued before it.
  (void)QTest::qWaitFor([&] { return !texts.empty() && texts.back().find("watching") != std::string::npos; }, 30'000);
  EXPECT_GT(loudest, 0.5f) << "the voice moves the level";
  EXPECT_GT(levels, 10) << "the level follows the sound as it comes";
  dictation.stop();
  EXPECT_EQ(dictation.level(), 0.0f) << "a stopped dictation shows no level";
  // The single empty entry is the one reported at the start, which clears an earlier problem.
  // Words were heard, so stopping adds no sentence.
  EXPECT_EQ(problems, std::vector<std::optional<std::string>>{std::nullopt});
  ASSERT_GE(texts.size(), 2u);
  EXPECT_TRUE(heardBeforeTheEnd) << "words come while the person still speaks";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i]);
    EXPECT_TRUE(texts[i].starts_with("Notes: ")) << "the starting text with its space";
    if (i > 0) {
      EXPECT_TRUE(texts[i].starts_with(texts[i - 1])) << "each text extends the one before";
    }
  }
  const std::string& last = texts.back();
  int known = 0;
  // Adds one for each word found, so two of the six are enough: the test is about how the text
  // grows, not how well it was recognised.
  for (const char* word : {"morning", "everyone", "today", "garden", "thank", "watching"})
    known += last.find(word) != std::string::npos;
  EXPECT_GE(known, 2) << last;  // the decoder settles on the voice over its first words

  // Nothing more reaches the field once stopped.
  const std::size_t stopped = texts.size();
  // The microphone is still in scope, so half a second of running events would bring out a result
  // that was queued late.
  QTest::qWait(500);
  EXPECT_EQ(texts.size(), stopped);
}

TEST_F(LiveDictation, ARecogniserThatCannotLoadIsTold) {
  PlayedMicrophone microphone(dir / "none.wav");
  // Neither the sound file nor the model folder exists, so the failure cannot be blamed on what
  // was said.
  Dictation::engine() =
      liveDictationEngine(microphone, std::make_shared<PocketSphinxRecognizer>(dir / "no-model"), {}, "en-US");
  Dictation dictation("Review");
  std::vector<std::optional<std::string>> problems;
  // The microphone gives silence; the recogniser's failure is what the field hears of.
  dictation.start(
      "", true, [](const std::string&) {}, [&](const std::optional<std::string>& p) { problems.push_back(p); });
  // The first entry is the empty one from the start, so the failure is the second.
  EXPECT_TRUE(QTest::qWaitFor([&] { return problems.size() >= 2; }, 20'000));
  dictation.stop();
  ASSERT_GE(problems.size(), 2u);
  EXPECT_EQ(problems.front(), std::nullopt);
  ASSERT_TRUE(problems[1].has_value());
  EXPECT_FALSE(problems[1]->empty());
}

// With a whisper.cpp model installed (of synthetic weights that hear the same
// three words in any sound), dictation listens with it rather than with the other
// recogniser, which here has no model at all.
TEST(DictationWithWhisper, AnInstalledModelHearsWhatIsSaid) {
  if (!QCoreApplication::instance()) {
    static int argc = 1;
    static char name[] = "test_app";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
  }
  testing::ScratchFolder folder;
  const auto store = WhisperModelStore::directory(folder.path());
  std::filesystem::create_directories(store);
  // The model is in the folder before the recogniser is built on it.
  testing::makeWhisperTestModel(store / "ggml-test.en.bin", {" alpha", " beta", " gamma"});
  std::vector<std::int16_t> tone(40'000);  // 2.5 s
  // A steady tone of about 509 Hz at 16 kHz; its peak of 9000 stays well inside 16 bits.
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<std::int16_t>(9000 * std::sin(0.2 * static_cast<double>(i)));
  PcmFileWriter writer(folder / "said.wav", AudioFormat{});
  writer.append(tone.data(), tone.size());
  // The file is completed before the microphone opens it for reading.
  writer.finish();
  PlayedMicrophone microphone(folder / "said.wav");
  // The fallback has no model folder, so any words that arrive must come from the Whisper model.
  Dictation::engine() = liveDictationEngine(
      microphone,
      std::make_shared<LiveRecognizer>(store, std::make_shared<PocketSphinxRecognizer>(folder / "no-model")));

  Dictation dictation("Review");
  std::vector<std::string> texts;
  std::vector<std::optional<std::string>> problems;
  dictation.start(
      "Notes:", true, [&](const std::string& text) { texts.push_back(text); },
      [&](const std::optional<std::string>& problem) { problems.push_back(problem); });
  ASSERT_TRUE(dictation.isListening());
  // The silence after the sound ends the utterance.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return !texts.empty() && texts.back().find("alpha beta gamma") != std::string::npos; }, 20'000))
      << (texts.empty() ? std::string("nothing heard") : texts.back());
  dictation.stop();
  EXPECT_EQ(problems, std::vector<std::optional<std::string>>{std::nullopt});
  ASSERT_FALSE(texts.empty());
  // Only the beginning is compared, since more of the same words may follow.
  EXPECT_TRUE(texts.back().starts_with("Notes: alpha beta gamma")) << texts.back();
  // There is no fixture here to clear the shared engine, so the test does it while its microphone
  // still exists.
  Dictation::engine() = nullptr;
}

// A listening run that hands its callbacks to the test, and keeps the end of its
// finishing for the test to give.
struct ScriptedRun {
  // The flag tells a final result (true) from a partial one that the next result replaces.
  std::function<void(const std::string&, bool)> result;
  std::function<void(const std::string&)> failed;
  std::function<void(float)> level;
  // Empty until then, so a test can check it to learn whether the dictation has asked.
  std::function<void()> finished;  // set once the dictation asked it to finish
  bool started = true;
};

struct ScriptedListening : Dictation::Listening {
  // The run is owned by the test's list of runs, which must outlive this object.
  explicit ScriptedListening(ScriptedRun* run) : run_(run) {}
  // Stores the callback without calling it. A test can thus deliver results between the request to
  // stop and the end of the recogniser's work.
  void finish(std::function<void()> done) override { run_->finished = std::move(done); }
  bool started() const override { return run_->started; }
  ScriptedRun* run_;
};

// Installs an engine that records each run and gathers what the dictation tells the field. Tests
// declare it before their dictation, so the dictation is destroyed first, while its runs still
// exist.
struct Scripted {
  Scripted() {
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char name[] = "test_app";
      static char* argv[] = {name, nullptr};
      new QCoreApplication(argc, argv);
    }
    Dictation::engine() = [this](auto result, auto failed, auto level) {
      // Each run has its own allocation, so its address stays the same when a second start makes
      // the list grow.
      runs.push_back(std::make_unique<ScriptedRun>());
      ScriptedRun& run = *runs.back();
      run.result = std::move(result);
      run.failed = std::move(failed);
      run.level = std::move(level);
      // Copied when a run begins, so a test has to change the setting before it starts the
      // dictation.
      run.started = startsRecogniser;
      return std::make_unique<ScriptedListening>(&run);
    };
  }
  // Resets both process-wide states, the engine and the take flag, even when a failed assertion
  // leaves a test early.
  ~Scripted() {
    Dictation::engine() = nullptr;
    setTakeInProgress(false);
  }
  void start(Dictation& d, std::string from, bool granted = true) {
    d.start(
        std::move(from), granted, [this](const std::string& t) { texts.push_back(t); },
        [this](const std::optional<std::string>& p) { problems.push_back(p); });
  }
  // An index past the runs begun so far throws, so a dictation that never reached the engine fails
  // the test clearly.
  ScriptedRun& run(std::size_t i = 0) { return *runs.at(i); }
  std::vector<std::unique_ptr<ScriptedRun>> runs;
  std::vector<std::string> texts;
  std::vector<std::optional<std::string>> problems;
  bool startsRecogniser = true;
};

using Problems = std::vector<std::optional<std::string>>;

TEST(DictationMerge, PartialAndFinalResultsMergeIntoTheField) {
  Scripted s;
  Dictation d("Feedback");
  s.start(d, "Hello");
  // A partial is shown after the settled text without becoming part of it: "how are" gives way to
  // "how are you". The final one is kept with a space after it, and the next partial, trimmed to
  // "fine", follows that.
  s.run().result("how are", false);
  s.run().result("how are you", true);
  s.run().result(" fine\t", false);
  EXPECT_EQ(s.texts, (std::vector<std::string>{"Hello how are", "Hello how are you ", "Hello how are you fine"}));
  // The blank final also takes away the partial "fine", which was never settled.
  s.run().result("   ", true);
  EXPECT_EQ(s.texts.back(), "Hello how are you ") << "a blank final adds nothing, yet is told";
  d.stop();
  ASSERT_TRUE(s.run().finished);
  EXPECT_TRUE(d.isDictating()) << "results still come while the recogniser finishes";
  // Stopping does not close the text: this final still joins it, because the finishing callback
  // has not been called yet.
  s.run().result("all good", true);
  EXPECT_EQ(s.texts.back(), "Hello how are you all good ");
  s.run().finished();
  EXPECT_FALSE(d.isDictating());
  s.run().result("late", true);
  EXPECT_EQ(s.texts.back(), "Hello how are you all good ") << "nothing after the report";
  EXPECT_EQ(s.problems, Problems{std::nullopt}) << "results given: no sentence";

  struct Base {
    std::string field, shown;
  };
  // A starting text that ends in a space gets no second one, and an empty one gets none at all.
  for (const Base& b : {Base{"Hello ", "Hello x"}, Base{"", "x"}}) {
    Scripted t;
    Dictation e("Review");
    t.start(e, b.field);
    t.run().result("x", false);
    EXPECT_EQ(t.texts, std::vector<std::string>{b.shown});
  }
}

TEST(DictationMerge, TheMeterFollowsTheLevelsAndAWordlessEndSaysWhy) {
  {
    Scripted s;
    Dictation d("Feedback");
    std::vector<float> shown;
    QObject::connect(&d, &Dictation::levelChanged, [&](float level) { shown.push_back(level); });
    s.start(d, "");
    // The expected values fit four times the level, capped at 1, with a fall to 0.7 of the last
    // value at most: 0.1 gives 0.4, 0.5 gives 1.0, and the two zeros give 0.7 and then 0.49.
    for (const float r : {0.1f, 0.5f, 0.0f, 0.0f}) s.run().level(r);
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_NEAR(shown[0], 0.4f, 1e-6);
    EXPECT_NEAR(shown[1], 1.0f, 1e-6);
    EXPECT_NEAR(shown[2], 0.7f, 1e-6);
    EXPECT_NEAR(shown[3], 0.49f, 1e-6);
    d.stop();
    EXPECT_EQ(d.level(), 0.0f);
    EXPECT_EQ(shown.back(), 0.0f) << "the meter drops when listening ends";
  }
  // The loudest level heard picks the sentence for an end without words: 0.005 counts as silence,
  // 0.2 as sound in which no words were found. With words there is no sentence, however loud it
  // was.
  struct Case {
    float peak;
    bool words;
    std::optional<std::string> sentence;
  };
  for (const Case& c : {Case{0.005f, false, Dictation::kOnlySilence}, Case{0.2f, false, Dictation::kNoWords},
                        Case{0.2f, true, std::nullopt}}) {
    SCOPED_TRACE(c.peak);
    Scripted s;
    Dictation d("Feedback");
    s.start(d, "");
    s.run().level(c.peak);
    // A partial result is enough to count as words.
    if (c.words) s.run().result("hello", false);
    d.stop();
    EXPECT_EQ(s.problems, Problems{std::nullopt}) << "no report before the recogniser finished";
    s.run().finished();
    Problems expected{std::nullopt};
    if (c.sentence) expected.push_back(c.sentence);
    EXPECT_EQ(s.problems, expected);
    d.stop();  // a second stop says nothing more
    EXPECT_EQ(s.problems.size(), expected.size());
  }
}

TEST(DictationMerge, AQuickRestartKeepsTheNewDictationApartFromTheOld) {
  Scripted s;
  Dictation d("Home");
  s.start(d, "");
  // Sound without words gives the first run something to report, so a report that leaked into the
  // second dictation would show.
  s.run(0).level(0.3f);
  d.stop();
  ASSERT_TRUE(s.run(0).finished);
  // Started again before the first one's recogniser finished.
  s.start(d, "Draft");
  ASSERT_EQ(s.runs.size(), 2u);
  // The number goes up with each start, and here tells the second dictation from the first.
  EXPECT_EQ(d.generation(), 2u);
  s.run(1).result("new words", false);
  s.run(0).result("old words", true);  // the old recogniser's last result
  s.run(0).failed("the old one broke");
  s.run(0).finished();  // and its report
  EXPECT_EQ(s.texts, std::vector<std::string>{"Draft new words"}) << "the old results never reach the field";
  // One empty entry for each start, and neither the old failure nor the old report among them.
  EXPECT_EQ(s.problems, (Problems{std::nullopt, std::nullopt})) << "the old report says nothing to the new one";
  EXPECT_TRUE(d.isListening());
  EXPECT_TRUE(d.isDictating());
  // The new run still works after the old one's late calls, and having heard words it ends without
  // a sentence.
  s.run(1).result("new words here", true);
  d.stop();
  s.run(1).finished();
  EXPECT_EQ(s.texts.back(), "Draft new words here ");
  EXPECT_EQ(s.problems.size(), 2u);
}

TEST(DictationMerge, RefusalsAndARecogniserThatNeverStarted) {
  {
    Scripted s;
    Dictation d("Review");
    s.start(d, "a");
    s.start(d, "b");  // already listening
    EXPECT_EQ(s.runs.size(), 1u);
    EXPECT_EQ(s.problems, Problems{std::nullopt}) << "a second start calls nothing";
  }
  {
    Scripted s;
    // Set before the start, because that is when the dictation looks at it.
    setTakeInProgress(true);
    Dictation d("Review");
    s.start(d, "a", true);
    // A refusal is the first and only entry: the empty one that a successful start reports does
    // not come before it.
    EXPECT_EQ(s.problems, Problems{std::string(Dictation::kWhileRecording)});
    EXPECT_FALSE(d.isListening());
    EXPECT_TRUE(s.runs.empty());
    // With the take over, the next start gets as far as the missing permission.
    setTakeInProgress(false);
    s.start(d, "a", false);
    EXPECT_EQ(s.problems.back(), std::string(Dictation::kNoPermission));
    EXPECT_FALSE(d.isListening());
  }
  {
    Scripted s;
    // The run reports that it has not started, so the failure ends the dictation at once, without
    // the finishing callback being called by the test.
    s.startsRecogniser = false;
    Dictation d("Feedback");
    s.start(d, "");
    s.run().failed("No audio format is available for on-device speech recognition.");
    EXPECT_FALSE(d.isListening());
    EXPECT_FALSE(d.isDictating()) << "stopped before the recogniser was ready";
    EXPECT_EQ(s.problems,
              (Problems{std::nullopt, std::string("No audio format is available for on-device speech recognition.")}))
        << "its failure, and no report after it";
  }
}

}  // namespace
}  // namespace brevanto
