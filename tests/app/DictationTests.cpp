// Dictation over the live recogniser: synthetic speech played into a microphone of
// the test's own reaches the text field utterance by utterance, each time as the
// starting text followed by every word heard so far, while the speaker goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <QCoreApplication>
#include <QTest>

#include "app/Dictation.h"
#include "capture/devices/AudioSystem.h"
#include "platform/audio/PcmAudioFile.h"
#include "platform/speech/PocketSphinxRecognizer.h"
#include "support/ScratchTest.h"
#include "support/Voices.h"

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
  std::unique_ptr<AudioCapture> capture(const AudioSourceInfo&, BufferHandler) override { return nullptr; }
  std::unique_ptr<AudioCapture> captureInReads(const AudioSourceInfo& source, std::size_t frames,
                                               BufferHandler onBuffer) override {
    asked = source;
    askedFrames = frames;
    return std::make_unique<Playing>(file_, std::move(onBuffer), *this);
  }

  std::optional<AudioSourceInfo> asked;
  std::size_t askedFrames = 0;
  std::atomic<bool> played = false;  // the whole file went out
  std::size_t holdAt = 0;            // 0: no pause of its own
  std::atomic<bool> release = false;

 private:
  struct Playing : AudioCapture {
    Playing(const std::filesystem::path& file, BufferHandler onBuffer, PlayedMicrophone& mic)
        : thread([this, file, onBuffer = std::move(onBuffer), &mic] {
            std::unique_ptr<PcmFileReader> reader;
            try {
              reader = std::make_unique<PcmFileReader>(file);
            } catch (const std::exception&) {
            }
            std::vector<std::int16_t> samples(1600);
            std::vector<float> floats(1600);
            std::size_t sent = 0;
            const auto holdEnds = std::chrono::steady_clock::now() + 30s;
            while (!stopping) {
              std::size_t want = samples.size();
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
                mic.played = true;
                n = samples.size();
                std::fill(samples.begin(), samples.end(), 0);
              }
              for (std::size_t i = 0; i < n; ++i) floats[i] = samples[i] / 32768.0f;
              onBuffer(std::as_bytes(std::span(floats.data(), n)));
              std::this_thread::sleep_for(50ms);
            }
          }) {}
    ~Playing() override {
      stopping = true;
      thread.join();
    }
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
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char name[] = "test_app";
      static char* argv[] = {name, nullptr};
      new QCoreApplication(argc, argv);
    }
  }
  void TearDown() override { Dictation::engine() = nullptr; }
};

TEST_F(LiveDictation, EachUtteranceExtendsTheTextAsThePersonSpeaks) {
  const auto speech = dir / "speech.wav";
  const auto turns = testing::makeConversation(
      speech, {"good morning everyone", "today we look at the new garden", "thank you for watching"}, 1.5);
  PlayedMicrophone microphone(speech);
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
        if (!microphone.played) heardBeforeTheEnd = true;
        microphone.release = true;
      },
      [&](const std::optional<std::string>& problem) { problems.push_back(problem); });
  ASSERT_TRUE(dictation.isListening());
  ASSERT_TRUE(microphone.asked);
  EXPECT_EQ(microphone.asked->uniqueID, "default-mic") << "the default input, in its own format";
  EXPECT_EQ(microphone.askedFrames, 2048u);

  EXPECT_TRUE(QTest::qWaitFor([&] { return microphone.played && texts.size() >= 2; }, 60'000))
      << texts.size() << " texts";
  // The silence after the last line ends its utterance; a busy machine's decoder may
  // still be working through the sound queued before it.
  (void)QTest::qWaitFor([&] { return !texts.empty() && texts.back().find("watching") != std::string::npos; }, 30'000);
  EXPECT_GT(loudest, 0.5f) << "the voice moves the level";
  EXPECT_GT(levels, 10) << "the level follows the sound as it comes";
  dictation.stop();
  EXPECT_EQ(dictation.level(), 0.0f) << "a stopped dictation shows no level";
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
  for (const char* word : {"morning", "everyone", "today", "garden", "thank", "watching"})
    known += last.find(word) != std::string::npos;
  EXPECT_GE(known, 2) << last;  // the decoder settles on the voice over its first words

  // Nothing more reaches the field once stopped.
  const std::size_t stopped = texts.size();
  QTest::qWait(500);
  EXPECT_EQ(texts.size(), stopped);
}

TEST_F(LiveDictation, ARecogniserThatCannotLoadIsTold) {
  PlayedMicrophone microphone(dir / "none.wav");
  Dictation::engine() =
      liveDictationEngine(microphone, std::make_shared<PocketSphinxRecognizer>(dir / "no-model"), {}, "en-US");
  Dictation dictation("Review");
  std::vector<std::optional<std::string>> problems;
  // The microphone gives silence; the recogniser's failure is what the field hears of.
  dictation.start(
      "", true, [](const std::string&) {}, [&](const std::optional<std::string>& p) { problems.push_back(p); });
  EXPECT_TRUE(QTest::qWaitFor([&] { return problems.size() >= 2; }, 20'000));
  dictation.stop();
  ASSERT_GE(problems.size(), 2u);
  EXPECT_EQ(problems.front(), std::nullopt);
  ASSERT_TRUE(problems[1].has_value());
  EXPECT_FALSE(problems[1]->empty());
}

// A listening run that hands its callbacks to the test.
struct ScriptedRun {
  std::function<void(const std::string&)> heard;
  std::function<void(float)> level;
};

// The meter follows the run's readings, and a dictation that ends without a word
// says why: a microphone that stayed under 0.01 sent only silence.
TEST(DictationReport, TheMeterFollowsTheReadingsAndAWordlessEndSaysWhy) {
  if (!QCoreApplication::instance()) {
    static int argc = 1;
    static char name[] = "test_app";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
  }
  ScriptedRun run;
  Dictation::engine() = [&run](auto heard, auto, auto level) {
    run = {std::move(heard), std::move(level)};
    return std::make_unique<Dictation::Listening>();
  };
  struct Case {
    std::vector<float> readings;
    bool words;
    std::optional<std::string> sentence;
  };
  const Case cases[] = {
      {{0.005f, 0.002f}, false, Dictation::kOnlySilence},
      {{0.2f, 0.0f}, false, Dictation::kNoWords},
      {{0.2f}, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.readings.front());
    Dictation dictation("Feedback");
    std::vector<std::optional<std::string>> problems;
    std::vector<float> shown;
    QObject::connect(&dictation, &Dictation::levelChanged, [&](float level) { shown.push_back(level); });
    dictation.start(
        "", true, [](const std::string&) {}, [&](const std::optional<std::string>& p) { problems.push_back(p); });
    for (const float r : c.readings) run.level(r);
    if (c.words) run.heard("hello");
    EXPECT_NEAR(dictation.level(), shown.empty() ? 0 : shown.back(), 1e-6);
    EXPECT_NEAR(shown.front(), std::min(1.0f, 4 * c.readings.front()), 1e-6);
    dictation.stop();
    EXPECT_EQ(dictation.level(), 0.0f);
    EXPECT_EQ(shown.back(), 0.0f) << "the meter drops when listening ends";
    std::vector<std::optional<std::string>> expected{std::nullopt};
    if (c.sentence) expected.push_back(c.sentence);
    EXPECT_EQ(problems, expected);
    dictation.stop();  // a second stop says nothing more
    EXPECT_EQ(problems.size(), expected.size());
  }
  Dictation::engine() = nullptr;
}

}  // namespace
}  // namespace brevanto
