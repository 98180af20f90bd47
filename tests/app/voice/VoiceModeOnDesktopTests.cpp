// The prompter in voice mode, as a person rehearses with it: flite's voice reads the
// script into a microphone of the test's own (a PulseAudio null sink's monitor), the
// offline recogniser hears it phrase by phrase, and the cursor moves only forward,
// on past the first line's end.
#include <gtest/gtest.h>

#include <atomic>

#include <cstdlib>
#include <thread>

#include <QApplication>
#include <QTest>

#include "app/Dictation.h"
#include "capture/audio/PulseAudioSystem.h"
#include "foundation/Files.h"
#include "model/analysis/SpokenForms.h"
#include "platform/speech/PocketSphinxRecognizer.h"
#include "prompter/PrompterModel.h"
#include "support/MediaFiles.h"
#include "support/ScratchTest.h"
#include "support/SpeechMicrophone.h"

namespace brevanto {
namespace {

constexpr std::string_view kScript =
    "# Rehearsal\n\n## Hook\n\nToday we look at the quick brown fox.\n\nAnd the lazy dog near the river bank.\n";

TEST(VoiceModeOnDesktop, SpeechIntoTheMicrophoneMovesTheCursorOnlyForward) {
  if (std::getenv("BV_DESKTOP_SESSION") == nullptr) GTEST_SKIP() << "needs the desktop session CTest starts";
  auto recognizer = std::make_shared<PocketSphinxRecognizer>();
  try {
    recognizer->ensureModelInstalled(std::string(PocketSphinxRecognizer::usEnglish));
  } catch (const Error& e) {
    GTEST_SKIP() << e.what();
  }
  if (!QCoreApplication::instance()) {
    static int argc = 1;
    static char name[] = "test_app_voice";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
  }
  testing::ScratchFolder folder;
  writeFileAtomically(folder / "Rehearsal.md", kScript);
  const auto speech = testing::renderClearSpeech(
      folder / "speech.wav", "Today we look at the quick brown fox. And the lazy dog near the river bank.");
  const SpeechMicrophone microphone("voice_speech", "voice_microphone");
  PulseAudioSystem audio;
  SpokenForms::setSpeechLocale("en_US");
  PrompterModel prompter;
  prompter.voiceEngine = rehearsalVoiceEngine(liveDictationEngine(
      audio, recognizer, [] { return std::string("voice_microphone"); }, "en-US", true));
  std::vector<std::int64_t> cursors;
  QObject::connect(&prompter, &PrompterModel::changed, [&] {
    if (cursors.empty() || cursors.back() != prompter.cursor()) cursors.push_back(prompter.cursor());
  });
  float loudest = 0;
  QObject::connect(&prompter, &PrompterModel::changed, [&] { loudest = std::max(loudest, prompter.micLevel()); });
  prompter.load(folder / "Rehearsal.md");
  prompter.setMode(PrompterModel::Mode::voice);
  prompter.play(true);
  ASSERT_EQ(prompter.voiceStatus().kind, PrompterModel::VoiceStatus::Kind::listening) << prompter.voiceStatus().message;
  // The model loads while the microphone opens, and what is said before it is ready
  // is not heard: the reading is said again until the cursor gets there.
  std::atomic<bool> heardEnough{false};
  std::thread player([&] {
    for (int i = 0; i < 4 && !heardEnough; ++i) microphone.play(speech);
  });
  const bool reached = QTest::qWaitFor([&] { return prompter.cursor() >= 12; }, 25000);
  heardEnough = true;
  player.join();
  EXPECT_TRUE(reached) << "cursor " << prompter.cursor() << ", heard \"" << prompter.lastHeard() << "\"";
  EXPECT_GT(loudest, 0.0f) << "the microphone's level reached the prompter";
  for (std::size_t k = 1; k < cursors.size(); ++k) EXPECT_GE(cursors[k], cursors[k - 1]) << "never back";
  prompter.stop();
  EXPECT_EQ(prompter.voiceStatus().kind, PrompterModel::VoiceStatus::Kind::off);
}

}  // namespace
}  // namespace brevanto
