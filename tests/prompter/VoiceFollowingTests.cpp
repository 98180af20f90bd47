// Voice mode: the words the reader's voice gives move the cursor forward through
// the script, a pause at a line's end steps to the next line, and listening starts
// and stops with playing, never while a take has the microphone.
#include <gtest/gtest.h>

#include <QTest>

#include "foundation/Files.h"
#include "model/analysis/SpokenForms.h"
#include "prompter/PrompterModel.h"
#include "prompter/views/PrompterPalette.h"
#include "prompter/views/PrompterView.h"
#include "support/ScratchTest.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kScript =
    "# Talk\n\n## One\n\nToday we look at the quick brown fox.\nAnd the lazy dog near the river.\n\n## Two\n\n"
    "It costs $5 today.\n";

// A listening run the test drives by hand.
struct HandRun : VoiceListening {
  std::function<void(const std::string&)> heard;
  std::function<void(const std::string&)> failed;
  std::function<void(float)> level;
  std::vector<std::string> contextual;
  bool* alive = nullptr;
  ~HandRun() override {
    if (alive) *alive = false;
  }
};

class VoiceFollowing : public testing::ScratchTest {
 protected:
  void SetUp() override {
    testing::ensureOffscreenApplication();
    SpokenForms::setSpeechLocale("en_US");
    writeFileAtomically(file, kScript);
    model.voiceEngine = [this](std::vector<std::string> contextual, std::function<void(const std::string&)> heard,
                               std::function<void(const std::string&)> failed, std::function<void(float)> level) {
      auto run = std::make_unique<HandRun>();
      run->heard = std::move(heard);
      run->failed = std::move(failed);
      run->level = std::move(level);
      run->contextual = std::move(contextual);
      run->alive = &alive;
      alive = true;
      current = run.get();
      ++starts;
      return run;
    };
    model.pauseDelay = 60ms;
    model.load(file);
    model.setMode(PrompterModel::Mode::voice);
  }
  std::filesystem::path file = dir / "Talk.md";
  PrompterModel model;
  HandRun* current = nullptr;
  bool alive = false;
  int starts = 0;
};

TEST_F(VoiceFollowing, HeardWordsMoveTheCursorOnlyForward) {
  model.play(true);
  ASSERT_EQ(model.voiceStatus().kind, PrompterModel::VoiceStatus::Kind::listening);
  ASSERT_TRUE(alive);
  current->heard("today");
  EXPECT_EQ(model.cursor(), 1);
  EXPECT_EQ(model.lastHeard(), "today");
  current->heard("today we look at the quick brown fox");
  EXPECT_EQ(model.cursor(), 8);
  current->heard("something else entirely");
  EXPECT_EQ(model.cursor(), 8) << "words that match nothing near leave it";
  current->heard("today we look");
  EXPECT_EQ(model.cursor(), 8) << "never back";
  // The money is matched as said.
  current->heard("and the lazy dog near the river it costs five dollars");
  EXPECT_EQ(model.cursor(), 19);
  EXPECT_EQ(model.currentBeat(), 1);
  current->level(0.5f);
  EXPECT_EQ(model.micLevel(), 0.5f);
  model.stop();
  EXPECT_FALSE(alive) << "stopping ends the run";
  EXPECT_EQ(model.voiceStatus().kind, PrompterModel::VoiceStatus::Kind::off);
  EXPECT_EQ(model.micLevel(), 0);
}

TEST_F(VoiceFollowing, APauseAtALinesEndStepsToTheNextLine) {
  model.play(true);
  current->heard("today we look at the quick brown");  // cursor 7, on "fox", the line's last word
  ASSERT_EQ(model.cursor(), 7);
  EXPECT_TRUE(QTest::qWaitFor([&] { return model.cursor() == 8; }, 2000));
  // In the middle of a long line silence does nothing.
  current->heard("and the lazy");
  ASSERT_EQ(model.cursor(), 11);
  QTest::qWait(200);
  EXPECT_EQ(model.cursor(), 11);
}

TEST_F(VoiceFollowing, ListeningFollowsPlayingModeAndTheTake) {
  model.setMode(PrompterModel::Mode::automatic);
  model.play(true);
  EXPECT_EQ(starts, 0) << "auto mode does not listen";
  model.setMode(PrompterModel::Mode::voice);
  EXPECT_EQ(starts, 1);
  model.setMode(PrompterModel::Mode::automatic);
  EXPECT_FALSE(alive);
  // A failed start says why.
  model.setMode(PrompterModel::Mode::voice);
  current->failed("Couldn't read from the microphone.");
  EXPECT_EQ(model.voiceStatus(), (PrompterModel::VoiceStatus{PrompterModel::VoiceStatus::Kind::failed,
                                                             "Couldn't read from the microphone."}));
  model.stop();
  // While a take records, the prompter's own microphone stays closed.
  model.setShown(true);
  const int before = starts;
  ASSERT_TRUE(model.listenWhileRecording());
  model.play(true);
  EXPECT_EQ(starts, before);
  // With a take's voice engine the take's microphone feeds the following.
  model.stopListening();
  std::function<void(const std::string&)> takeHeard;
  std::vector<float> fed;
  struct TakeRun : PrompterListener {
    std::vector<float>* fed = nullptr;
    void feed(std::span<const float> samples, int, double) override { fed->assign(samples.begin(), samples.end()); }
  };
  model.takeVoiceEngine = [&](std::vector<std::string>, std::function<void(const std::string&)> heard) {
    takeHeard = std::move(heard);
    auto run = std::make_shared<TakeRun>();
    run->fed = &fed;
    return run;
  };
  model.rewind();
  const auto listener = model.listenWhileRecording();
  ASSERT_TRUE(listener);
  EXPECT_EQ(model.voiceStatus().kind, PrompterModel::VoiceStatus::Kind::listening);
  listener->feed(std::vector<float>{0.5f, 0.25f}, 1, 48000);
  EXPECT_EQ(fed, (std::vector<float>{0.5f, 0.25f}));
  model.play(true);
  takeHeard("today we look");
  EXPECT_EQ(model.cursor(), 3);
  EXPECT_EQ(starts, before) << "still no rehearsal microphone";
  // Without an engine voice mode says so.
  PrompterModel bare;
  bare.load(file);
  bare.setMode(PrompterModel::Mode::voice);
  bare.play(true);
  EXPECT_EQ(bare.voiceStatus().message, PrompterModel::kNoVoice);
}

// The indicator in each state, one picture each: starting, listening with the words
// heard and the level, failed with the reason, and off.
TEST_F(VoiceFollowing, TheIndicatorShowsEachState) {
  QWidget frame;
  frame.setAutoFillBackground(true);
  QPalette dark = frame.palette();
  dark.setColor(QPalette::Window, PrompterPalette::background());
  frame.setPalette(dark);
  frame.resize(300, 32);
  VoiceIndicator indicator(model, &frame);
  indicator.move(8, 4);
  frame.show();
  const auto picture = [&](const char* name) {
    indicator.resize(indicator.sizeHint());
    frame.resize(std::max(300, indicator.width() + 16), indicator.height() + 8);
    QCoreApplication::processEvents();
    testing::saveScreenshot(frame, name);
  };
  picture("voice-off");
  EXPECT_EQ(indicator.text(), "Mic off");
  const VoiceEngine engine = model.voiceEngine;
  model.voiceEngine = [](auto, auto, auto, auto) { return std::unique_ptr<VoiceListening>(); };
  model.play(true);
  EXPECT_EQ(indicator.text().toStdString(), PrompterModel::kStartingMicrophone);
  picture("voice-preparing");
  model.stop();
  model.voiceEngine = engine;
  model.play(true);
  current->heard("today we look at the quick");
  current->level(0.8f);
  EXPECT_EQ(indicator.text(), "look at the quick");
  picture("voice-listening");
  current->failed("Couldn't read from the microphone. Check the input in your sound settings.");
  picture("voice-failed");
}

}  // namespace
}  // namespace brevanto
