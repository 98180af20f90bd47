// The prompter's clock and file: the start countdown and when it is skipped, the
// reading time and the pill's word steps, and reloading a script edited on disk
// with the place kept.
#include <gtest/gtest.h>

#include <QTest>

#include "foundation/Files.h"
#include "prompter/PrompterModel.h"
#include "support/ScratchTest.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kScript = "# Talk\n\n## One\n\nHello there friends.\n\n## Two\n\nAnd goodbye now.\n";

class PrompterClock : public testing::ScratchTest {
 protected:
  void SetUp() override {
    testing::ensureOffscreenApplication();
    writeFileAtomically(file, kScript);
    model.countdownStep = 20ms;
  }
  // Pushes the file's date on, as a save a moment later would.
  void rewrite(std::string_view text) {
    const auto date = fs::last_write_time(file);
    writeFileAtomically(file, text);
    fs::last_write_time(file, date + 2s);
  }
  fs::path file = dir / "Talk.md";
  PrompterModel model;
};

TEST_F(PrompterClock, AFirstRunCountsDownAndAResumedOneDoesNot) {
  model.play();
  EXPECT_FALSE(model.isPlaying()) << "no script";
  model.load(file);
  model.play();
  EXPECT_EQ(model.countdown(), 3);
  EXPECT_FALSE(model.isPlaying());
  std::vector<int> shown;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        if (model.countdown() && (shown.empty() || shown.back() != *model.countdown()))
          shown.push_back(*model.countdown());
        return model.isPlaying();
      },
      2000));
  EXPECT_EQ(shown, (std::vector<int>{3, 2, 1}));
  EXPECT_FALSE(model.countdown());
  EXPECT_TRUE(QTest::qWaitFor([&] { return model.elapsed() > 0; }, 2000)) << "the reading time runs while playing";

  model.stop();
  const double held = model.elapsed();
  QTest::qWait(60);
  EXPECT_EQ(model.elapsed(), held) << "and stands still when stopped";
  model.play();
  EXPECT_TRUE(model.isPlaying()) << "it has run: no countdown";

  // A rewind starts over with the countdown; stopping cancels it for good.
  model.rewind();
  EXPECT_EQ(model.elapsed(), 0);
  model.play();
  EXPECT_EQ(model.countdown(), 3);
  model.stop();
  EXPECT_FALSE(model.countdown());
  QTest::qWait(100);
  EXPECT_FALSE(model.isPlaying());

  // Asked to start at once, or while a take records, it plays straight away.
  model.play(true);
  EXPECT_TRUE(model.isPlaying());
  model.rewind();
  model.setRecording(true);
  model.play();
  EXPECT_TRUE(model.isPlaying());
  EXPECT_FALSE(model.countdown());
}

TEST_F(PrompterClock, StepsAreCappedAndThePillStepsWordsAtThePace) {
  model.load(file);
  model.play(true);
  model.tick(100);
  EXPECT_EQ(model.elapsed(), 0) << "the first step of a run is none";
  model.tick(100.2);
  EXPECT_DOUBLE_EQ(model.elapsed(), 0.05) << "a late step counts 0.05 s at most";

  // The pill in auto mode: at speed 70 and 150 words a minute, 2.5 words a second.
  model.setMode(PrompterModel::Mode::automatic);
  model.showPill();
  double now = 200;
  model.tick(now);
  for (int i = 0; i < 20; ++i) model.tick(now += 0.05);
  EXPECT_EQ(model.cursor(), 2);
  EXPECT_EQ(model.currentBeat(), 0);
  model.setSpeed(140);
  for (int i = 0; i < 10; ++i) model.tick(now += 0.05);
  EXPECT_EQ(model.cursor(), 5) << "twice as fast at twice the speed: 2.5 words and the half left over";
  EXPECT_EQ(model.currentBeat(), 1) << "the beat follows the cursor";
  for (int i = 0; i < 20 && model.isPlaying(); ++i) model.tick(now += 0.05);
  EXPECT_EQ(model.cursor(), 6) << "past the last word";
  EXPECT_FALSE(model.isPlaying()) << "the pill stops at the end";
}

TEST_F(PrompterClock, AnEditedFileReloadsWithThePlaceKept) {
  model.load(file);
  // Playing in voice mode takes the cursor from the scroll position first, so the
  // beat is chosen once it plays.
  model.play(true);
  model.goToBeat(1);
  ASSERT_EQ(model.cursor(), 3);

  // Written again with the same date: nothing to reload.
  const auto date = fs::last_write_time(file);
  writeFileAtomically(file, "# Talk\n\n## One\n\nHello.\n");
  fs::last_write_time(file, date);
  model.reloadIfChanged();
  EXPECT_EQ(model.parsed()->words.size(), 6u);

  rewrite("# Talk v2\n\n## One\n\nHello there friends.\n\n## Two\n\nAnd goodbye now, really.\n\n## Three\n");
  model.reloadIfChanged();
  EXPECT_EQ(model.scriptTitle(), "Talk v2");
  EXPECT_EQ(model.parsed()->beats.size(), 3u);
  EXPECT_EQ(model.cursor(), 3);
  EXPECT_EQ(model.currentBeat(), 1);
  EXPECT_TRUE(model.isPlaying()) << "a run goes on through a reload";
  EXPECT_EQ(model.recentScripts(), std::vector<fs::path>{file});

  // Cut shorter, the cursor stays within the words.
  rewrite("## One\n\nHi.\n");
  model.reloadIfChanged();
  EXPECT_EQ(model.cursor(), 1);

  // A file gone for a moment changes nothing; it is read again once it is back.
  fs::remove(file);
  model.reloadIfChanged();
  EXPECT_EQ(model.parsed()->words.size(), 1u);
  writeFileAtomically(file, kScript);
  model.reloadIfChanged();
  EXPECT_EQ(model.parsed()->words.size(), 6u);

  // And without being asked: the file is checked every second.
  rewrite("## One\n\nA whole new line of words.\n");
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return model.parsed()->words.size() == 6u && model.parsed()->beats.size() == 1u; }, 3000));

  // A mark during a take names the beat it was made in.
  std::vector<std::optional<std::string>> marks;
  model.onMarker = [&](std::optional<std::string> label) { marks.push_back(std::move(label)); };
  model.markRetake();
  model.setRecording(true);
  model.markRetake();  // the beat it was on is gone from the shorter file
  model.goToBeat(0);
  model.markRetake();
  EXPECT_EQ(marks, (std::vector<std::optional<std::string>>{std::nullopt, "retake: beat 1 One"}));
  model.setRecording(false);

  // Another file is a new start: stopped, at the top.
  const fs::path other = dir / "Other.md";
  writeFileAtomically(other, kScript);
  model.load(other);
  EXPECT_FALSE(model.isPlaying());
  EXPECT_EQ(model.cursor(), 0);
  EXPECT_EQ(model.elapsed(), 0);
}

}  // namespace
}  // namespace brevanto
