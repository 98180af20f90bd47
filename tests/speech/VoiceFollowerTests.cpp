// The voice follower: buffers in any format are converted for the recogniser and
// never wait on it, partial results go out as they change and a final one at each
// pause, levels are thinned, and finish() hands over the last result first.
#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include <QCoreApplication>
#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

#include "foundation/Error.h"
#include "platform/speech/PocketSphinxRecognizer.h"
#include "speech/VoiceFollower.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

// Hears one word a buffer: partials grow with each buffer, and every third buffer
// ends an utterance with a final result.
class CountingRecognizer : public SpeechRecognizer {
 public:
  mutable std::mutex mutex;
  mutable std::size_t samples = 0;
  mutable int buffers = 0;
  std::optional<AudioFormat> format = AudioFormat{16000, 1, AudioFormat::SampleType::int16, true};
  bool failsToLoad = false;
  bool failsToFinish = false;

  std::vector<std::string> supportedLocales() const override { return {"en-US"}; }
  std::optional<std::string> supportedLocale(std::string_view) const override { return "en-US"; }
  void ensureModelInstalled(const std::string&) const override {}
  std::optional<AudioFormat> bestAvailableAudioFormat(const std::string&) const override { return format; }
  std::unique_ptr<SpeechAnalysis> makeAnalysis(const std::string&) const override;
};

class Counting : public SpeechAnalysis {
 public:
  explicit Counting(const CountingRecognizer& r) : r_(r) {}
  void setContextualStrings(const std::vector<std::string>&) override { throw Error("refused"); }
  std::optional<double> analyzeFile(const std::filesystem::path&, const FrameRange&, const ResultHandler&,
                                    std::stop_token) override {
    return 0.0;
  }
  void appendStream(std::span<const std::int16_t> samples, const ResultHandler& onResult) override {
    {
      const std::lock_guard lock(r_.mutex);
      r_.samples += samples.size();
      ++r_.buffers;
    }
    heard_ += (heard_.empty() ? "" : " ") + std::string("word");
    if (++count_ % 3 == 0) {
      onResult(RecognizedText{{RecognizedRun{heard_, std::nullopt, std::nullopt}}});
      heard_.clear();
    }
  }
  void finishStream(const ResultHandler& onResult) override {
    if (r_.failsToFinish) throw Error("The recogniser couldn't finish.");
    if (!heard_.empty()) onResult(RecognizedText{{RecognizedRun{heard_ + " end", std::nullopt, std::nullopt}}});
    heard_.clear();
  }
  std::optional<std::string> partialText() override { return heard_.empty() ? std::nullopt : std::optional(heard_); }

 private:
  const CountingRecognizer& r_;
  std::string heard_;
  int count_ = 0;
};

std::unique_ptr<SpeechAnalysis> CountingRecognizer::makeAnalysis(const std::string&) const {
  if (failsToLoad) throw Error("The speech model couldn't be loaded.");
  return std::make_unique<Counting>(*this);
}

AudioBuffer floatBuffer(const std::vector<float>& samples, double rate, int channels) {
  AudioBuffer buffer;
  buffer.format = AudioFormat{rate, channels, AudioFormat::SampleType::float32, true};
  buffer.frames = samples.size() / static_cast<std::size_t>(channels);
  buffer.planes[0] = samples.data();
  return buffer;
}

TEST(VoiceFollower, ConvertsEveryBufferAndHandsOverTheLastResultOnFinish) {
  EXPECT_EQ(VoiceFollower::outputCapacity(4096, 48000, 16000), 1397u);
  EXPECT_EQ(VoiceFollower::outputCapacity(4096, 0, 16000), 0u);
  auto recognizer = std::make_shared<CountingRecognizer>();
  std::vector<std::pair<std::string, bool>> results;
  std::vector<float> levels;
  auto follower = VoiceFollower::start(
      recognizer, "en_US", {"Refused"},
      [&](const std::string& text, bool isFinal) { results.emplace_back(text, isFinal); },
      [&](float level) { levels.push_back(level); });
  const std::vector<float> stereo48k(2 * 4800, 0.25f);  // 100 ms
  for (int k = 0; k < 4; ++k) {
    follower->feed(floatBuffer(stereo48k, 48000, 2));
    // Recognition keeps up in order; waiting here keeps the count exact.
    for (int spin = 0; spin < 2000; ++spin) {
      {
        const std::lock_guard lock(recognizer->mutex);
        if (recognizer->buffers == k + 1) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Buffers that cannot be used are dropped and give no level.
  follower->feed(floatBuffer(stereo48k, 0, 2));
  follower->feed(floatBuffer(stereo48k, -1, 2));
  follower->finish();
  follower->feed(floatBuffer(stereo48k, 48000, 2));  // after finishing: nothing
  EXPECT_EQ(recognizer->buffers, 4);
  // 48 kHz stereo became 16 kHz mono: about a third of the frames, one channel.
  EXPECT_NEAR(static_cast<double>(recognizer->samples), 4 * 1600.0, 200);
  EXPECT_EQ(results,
            (std::vector<std::pair<std::string, bool>>{
                {"word", false}, {"word word", false}, {"word word word", true}, {"word", false}, {"word end", true}}));
  ASSERT_FALSE(levels.empty());
  EXPECT_EQ(levels.front(), 0.5f) << "twice the loudest sample, the first at once";
}

// Finished from a worker while the main thread waits for that worker, as the pool it
// runs on is waited for at quitting: it returns once its last result is posted, and
// the result reaches the main thread after.
TEST(VoiceFollower, AFinishOnAnotherThreadNeverWaitsForTheMainThread) {
  int argc = 1;
  char name[] = "test_speech";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  auto recognizer = std::make_shared<CountingRecognizer>();
  std::vector<std::string> finals;
  auto follower = VoiceFollower::start(
      recognizer, "en_US", {},
      [&](const std::string& text, bool isFinal) {
        if (isFinal) finals.push_back(text);
      },
      [](float) {});
  follower->feed(floatBuffer(std::vector<float>(1600, 0.25f), 16000, 1));
  std::promise<void> finished;
  auto ended = finished.get_future();
  std::thread worker([&] {
    follower->finish();
    finished.set_value();
  });
  // No event of the main thread is handled until the worker is done.
  const bool returned = ended.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!returned) {
    worker.detach();
    FAIL() << "finish() on a worker waited for the main thread";
  }
  worker.join();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(finals, std::vector<std::string>{"word end"});
}

TEST(VoiceFollower, FailuresAreSaid) {
  auto recognizer = std::make_shared<CountingRecognizer>();
  recognizer->format.reset();
  try {
    VoiceFollower::start(recognizer, "en-US", {}, [](const std::string&, bool) {});
    ADD_FAILURE() << "started without a format";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "No audio format is available for on-device speech recognition.");
  }
  recognizer->format = AudioFormat{};
  recognizer->failsToLoad = true;
  std::string failure;
  auto follower = VoiceFollower::start(
      recognizer, "en-US", {}, [](const std::string&, bool) {}, {}, [&](const std::string& s) { failure = s; });
  follower->finish();
  EXPECT_EQ(failure, "The speech model couldn't be loaded.");

  // A failed finalisation is logged; listening did not fail, and finish returns.
  recognizer->failsToLoad = false;
  recognizer->failsToFinish = true;
  failure.clear();
  static std::vector<std::string> logged;
  logged.clear();
  const QtMessageHandler earlier = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext&, const QString& message) { logged.push_back(message.toStdString()); });
  auto finishing = VoiceFollower::start(
      recognizer, "en-US", {}, [](const std::string&, bool) {}, {}, [&](const std::string& s) { failure = s; });
  finishing->finish();
  qInstallMessageHandler(earlier);
  EXPECT_EQ(failure, "");
  EXPECT_NE(std::ranges::find(logged, std::string("Voice finish failed: The recogniser couldn't finish.")),
            logged.end());
}

TEST(VoiceFollower, HearsSpeechAsItIsSpoken) {
  auto recognizer = std::make_shared<PocketSphinxRecognizer>();
  try {
    recognizer->ensureModelInstalled(std::string(PocketSphinxRecognizer::usEnglish));
  } catch (const Error& e) {
    GTEST_SKIP() << e.what();
  }
  testing::ScratchFolder folder;
  const auto wav = testing::renderClearSpeech(folder / "speech.wav", "the quick brown fox jumps over the lazy dog");
  const auto raw = folder / "speech.f32";
  const auto made = testing::runCommand({"ffmpeg", "-v", "error", "-i", wav.string(), "-af", "apad=pad_dur=1.5", "-ar",
                                         "48000", "-ac", "2", "-f", "f32le", raw.string()});
  ASSERT_EQ(made.status, 0) << made.err;
  std::vector<float> samples(std::filesystem::file_size(raw) / sizeof(float));
  std::ifstream(raw, std::ios::binary)
      .read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
  std::vector<std::pair<std::string, bool>> results;
  auto follower = VoiceFollower::start(
      recognizer, "en-US", {}, [&](const std::string& text, bool isFinal) { results.emplace_back(text, isFinal); });
  for (std::size_t at = 0; at < samples.size(); at += 2 * 2048) {
    const std::size_t count = std::min<std::size_t>(2 * 2048, samples.size() - at);
    std::vector<float> piece(samples.begin() + static_cast<std::ptrdiff_t>(at),
                             samples.begin() + static_cast<std::ptrdiff_t>(at + count));
    follower->feed(floatBuffer(piece, 48000, 2));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // about twice real time, as a microphone would
  }
  follower->finish();
  ASSERT_FALSE(results.empty());
  EXPECT_FALSE(results.front().second) << "a partial result comes first";
  EXPECT_TRUE(results.back().second);
  EXPECT_NE(results.back().first.find("lazy dog"), std::string::npos) << results.back().first;
}

}  // namespace
}  // namespace brevanto
