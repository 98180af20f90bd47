// The rehearsal microphone: the default input is opened in its own format, 2048
// frames a read, and fed to a voice follower, which converts it for the
// recogniser; without a usable input it says so and stays stopped, a second start
// ends the first input, and stopping twice is harmless.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <QCoreApplication>
#include <QTest>

#include "app/Dictation.h"
#include "app/RehearsalMic.h"
#include "capture/devices/AudioSystem.h"
#include "foundation/Files.h"
#include "prompter/PrompterModel.h"
#include "speech/VoiceFollower.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;

// Takes every converted sample and recognises nothing.
class HearingRecognizer : public SpeechRecognizer {
 public:
  mutable std::mutex mutex;
  mutable std::size_t samples = 0;

  std::vector<std::string> supportedLocales() const override { return {"en-US"}; }
  std::optional<std::string> supportedLocale(std::string_view) const override { return "en-US"; }
  void ensureModelInstalled(const std::string&) const override {}
  std::optional<AudioFormat> bestAvailableAudioFormat(const std::string&) const override {
    return AudioFormat{16000, 1, AudioFormat::SampleType::int16, true};
  }
  std::unique_ptr<SpeechAnalysis> makeAnalysis(const std::string&) const override;
};

class Hearing : public SpeechAnalysis {
 public:
  explicit Hearing(const HearingRecognizer& r) : r_(r) {}
  void setContextualStrings(const std::vector<std::string>&) override {}
  std::optional<double> analyzeFile(const std::filesystem::path&, const FrameRange&, const ResultHandler&,
                                    std::stop_token) override {
    return 0.0;
  }
  void appendStream(std::span<const std::int16_t> samples, const ResultHandler&) override {
    const std::lock_guard lock(r_.mutex);
    r_.samples += samples.size();
  }
  void finishStream(const ResultHandler&) override {}

 private:
  const HearingRecognizer& r_;
};

std::unique_ptr<SpeechAnalysis> HearingRecognizer::makeAnalysis(const std::string&) const {
  return std::make_unique<Hearing>(*this);
}

// One default input, given; each capture sends full reads of silence-free sound
// in the input's format until it is destroyed, and counts how many run at once.
class OneInput : public AudioSystem {
 public:
  std::optional<AudioSourceInfo> input;
  std::atomic<int> running = 0, mostRunning = 0, opened = 0;
  std::size_t askedFrames = 0;

  std::vector<AudioSourceInfo> microphones() override {
    return input ? std::vector<AudioSourceInfo>{*input} : std::vector<AudioSourceInfo>{};
  }
  std::optional<AudioSourceInfo> defaultMicrophone() override { return input; }
  AuthorizationStatus authorization() override { return AuthorizationStatus::authorized; }
  std::unique_ptr<AudioCapture> capture(const AudioSourceInfo&, BufferHandler) override { return nullptr; }
  std::unique_ptr<AudioCapture> captureInReads(const AudioSourceInfo& source, std::size_t frames,
                                               BufferHandler onBuffer) override {
    askedFrames = frames;
    ++opened;
    return std::make_unique<Reads>(*this, source, frames, std::move(onBuffer));
  }

 private:
  struct Reads : AudioCapture {
    Reads(OneInput& owner, const AudioSourceInfo& source, std::size_t frames, BufferHandler onBuffer) : system(owner) {
      system.mostRunning = std::max(system.mostRunning.load(), ++system.running);
      thread = std::thread([this, channels = source.channels, frames, onBuffer = std::move(onBuffer)] {
        const std::vector<float> read(frames * static_cast<std::size_t>(channels), 0.3f);
        while (!stopping) {
          onBuffer(std::as_bytes(std::span(read)));
          std::this_thread::sleep_for(5ms);
        }
      });
    }
    ~Reads() override {
      stopping = true;
      thread.join();
      --system.running;
    }
    OneInput& system;
    std::atomic<bool> stopping = false;
    std::thread thread;
  };
};

AudioSourceInfo source(int rate, int channels) {
  AudioSourceInfo info;
  info.uniqueID = "alsa_input.usb";
  info.sampleRate = rate;
  info.channels = channels;
  return info;
}

TEST(RehearsalMic, WithoutAUsableInputItSaysSoAndStaysStopped) {
  struct Case {
    const char* name;
    std::optional<AudioSourceInfo> input;
  };
  const Case cases[] = {{"no default input", std::nullopt},
                        {"an input without a sample rate", source(0, 2)},
                        {"an input without channels", source(48000, 0)}};
  auto recognizer = std::make_shared<HearingRecognizer>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OneInput audio;
    audio.input = c.input;
    RehearsalMic mic(audio);
    auto follower = VoiceFollower::start(recognizer, "en-US", {}, [](const std::string&, bool) {});
    try {
      mic.start(*follower);
      ADD_FAILURE() << "started";
    } catch (const RehearsalMic::RehearsalError& e) {
      EXPECT_EQ(e.kind(), RehearsalMic::RehearsalError::Kind::noInput);
      EXPECT_STREQ(e.what(), "Couldn't read from the microphone. Check the input in your sound settings.");
    }
    EXPECT_FALSE(mic.isRunning());
    EXPECT_EQ(audio.opened, 0);
    mic.stop();  // harmless on a stopped microphone
  }
}

TEST(RehearsalMic, FeedsTheFollowerInTheInputsOwnFormatAndOneInputAtATime) {
  OneInput audio;
  audio.input = source(48000, 2);
  auto recognizer = std::make_shared<HearingRecognizer>();
  const auto heard = [&] {
    const std::lock_guard lock(recognizer->mutex);
    return recognizer->samples;
  };
  std::atomic<int> levels = 0;
  auto first = VoiceFollower::start(
      recognizer, "en-US", {}, [](const std::string&, bool) {}, [&](float) { ++levels; });
  RehearsalMic mic(audio);
  mic.start(*first);
  EXPECT_TRUE(mic.isRunning());
  EXPECT_TRUE(mic.feeds(*first));
  EXPECT_EQ(audio.askedFrames, RehearsalMic::kFramesPerRead);
  // 2048 frames of 48 kHz stereo reach the recogniser as about 683 frames of 16 kHz mono.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (heard() < 4000 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
  EXPECT_GE(heard(), 4000u) << "the follower converted the input's buffers";

  // A second start ends the first input before opening the next.
  auto second = VoiceFollower::start(recognizer, "en-US", {}, [](const std::string&, bool) {});
  mic.start(*second);
  EXPECT_EQ(audio.opened, 2);
  EXPECT_EQ(audio.mostRunning, 1) << "never two inputs at once";
  EXPECT_TRUE(mic.feeds(*second));
  EXPECT_FALSE(mic.feeds(*first));

  mic.stop();
  EXPECT_EQ(audio.running, 0) << "stopped means no more reads";
  EXPECT_FALSE(mic.isRunning());
  mic.stop();  // the second stop finds nothing
  EXPECT_EQ(audio.opened, 2);
}

// The prompter in voice mode on a computer without a usable input: the voice
// indicator says why, in the microphone's own sentence, and nothing stays open.
TEST(RehearsalMic, WithoutAnInputThePrompterSaysWhyItCannotFollow) {
  if (!QCoreApplication::instance()) {
    static int argc = 1;
    static char name[] = "test_app";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
  }
  testing::ScratchFolder folder;
  writeFileAtomically(folder / "Talk.md", "# Talk\n\n## Hook\nHello there.\n");
  OneInput audio;  // no default input
  PrompterModel prompter;
  prompter.voiceEngine =
      rehearsalVoiceEngine(liveDictationEngine(audio, std::make_shared<HearingRecognizer>(), {}, "en-US", true));
  prompter.load(folder / "Talk.md");
  prompter.setMode(PrompterModel::Mode::voice);
  prompter.play(true);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return prompter.voiceStatus().kind == PrompterModel::VoiceStatus::Kind::failed; }, 5000));
  EXPECT_EQ(prompter.voiceStatus().message, RehearsalMic::kNoInput);
  EXPECT_EQ(audio.opened, 0);
  prompter.stop();
  EXPECT_EQ(prompter.voiceStatus().kind, PrompterModel::VoiceStatus::Kind::off);
}

}  // namespace
}  // namespace brevanto
