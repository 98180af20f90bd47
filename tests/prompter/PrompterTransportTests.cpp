// The prompter's transport and clock on a manual clock and measured frames: going
// to beats and back, the cursor's bounds, retake labels, the switch to the pill and
// back, hiding the prompter, the window's auto scroll and the voice glide, word
// heights, the current beat from the position, the pace verdict and clockText; the
// windows that show it (the frame clock, keeping the full window above the rest);
// and script files read within bounds, also on the reload.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <limits>

#include <QTest>

#include "foundation/Files.h"
#include "prompter/FrameClock.h"
#include "prompter/PrompterModel.h"
#include "prompter/views/PrompterWindowKeeper.h"
#include "support/ScratchTest.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Three beats, the third titled Hook; words 0-2, 3-5 and 6-8.
constexpr std::string_view kScript =
    "# Talk\n\n## Open\n\nHello there friends.\n\n## Middle\n\nAnd goodbye now.\n\n## Hook\n\nOne more thing.\n";

// The frames are made up by measure() and the time by `now`, so a test decides each step itself.
// Just the differences between ticks count; the 100 that `now` starts from has no meaning.
class PrompterTransport : public testing::ScratchTest {
 protected:
  void SetUp() override {
    testing::ensureOffscreenApplication();
    writeFileAtomically(file, kScript);
    model.countdownStep = 20ms;
    model.load(file);
    // Stopped, so that real frames do not mix their own times with the ones a test passes to
    // tick().
    model.clock().stop();
  }
  // Frames as the column would measure them: headings 40 high, blocks 100 high.
  void measure() {
    // With one block a beat, the headings begin at 0, 140 and 280 and the blocks at 40, 180 and
    // 320. The last block ends at 420, so the content is 2420 high.
    double y = 0;
    for (const auto& beat : model.parsed()->beats) {
      model.beatFrames[beat.id] = QRectF(0, y, 800, 40);
      y += 40;
      for (const auto& block : beat.blocks) {
        model.blockFrames[block.id] = QRectF(0, y, 800, 100);
        y += 100;
      }
    }
    model.contentHeight = y + 2000;
  }
  // Steps the clock by hand, `seconds` in steps of 1/60.
  void run(double seconds) {
    // Rounded to the nearest count, so that a product a hair below a whole number does not lose a
    // step; one second is 60 ticks.
    for (int i = 0; i < static_cast<int>(std::lround(seconds * 60)); ++i) model.tick(now += 1.0 / 60);
  }
  fs::path file = dir / "Talk.md";
  PrompterModel model;
  double now = 100;
};

TEST_F(PrompterTransport, BeatsMoveThePositionOnceMeasured) {
  // Without frames there is no height to go to, so the position stays while the cursor and the
  // beat move.
  model.goToBeat(1);
  EXPECT_EQ(model.position(), 0) << "nothing measured yet: only the cursor and the beat";
  EXPECT_EQ(model.cursor(), 3);
  EXPECT_EQ(model.currentBeat(), 1);

  measure();
  model.goToBeat(2);
  EXPECT_EQ(model.position(), 320) << "the top of the beat's first block";
  model.goToBeat(3);
  EXPECT_EQ(model.currentBeat(), 2) << "next beat on the last beat does nothing";
  model.goToBeat(-1);
  EXPECT_EQ(model.currentBeat(), 2);

  // Previous beat: 41 points below the heading goes to the beat's start; 40 to the one before.
  const double headingBottom = model.beatFrames[model.parsed()->beats[2].id].bottom();
  // nudge() moves by a distance, so subtracting the current position makes it a jump to a fixed
  // place. The third heading ends at 320: 361 still returns to this beat's start, 360 goes to the
  // beat before.
  model.nudge(headingBottom + 41 - model.position());
  model.previousBeat();
  EXPECT_EQ(model.currentBeat(), 2);
  EXPECT_EQ(model.position(), 320);
  model.nudge(headingBottom + 40 - model.position());
  model.previousBeat();
  EXPECT_EQ(model.currentBeat(), 1);
  model.goToBeat(0);
  model.previousBeat();
  EXPECT_EQ(model.currentBeat(), 0) << "nothing before the first beat";
}

TEST_F(PrompterTransport, TheCursorStaysWithinTheWordsAndCarriesTheBeat) {
  model.setCursor(-5);
  EXPECT_EQ(model.cursor(), 0);
  // Nine words allow the cursors 0 to 9. The 9 belongs to no word, so the beat is taken from the
  // last word.
  model.setCursor(1000);
  EXPECT_EQ(model.cursor(), 9) << "past the last word";
  EXPECT_EQ(model.currentBeat(), 2) << "the beat of the last word";
  model.setCursor(std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(model.cursor(), 0);
}

TEST_F(PrompterTransport, AMarkSoundsAlwaysAndNamesTheBeatDuringATake) {
  int sounds = 0;
  std::vector<std::optional<std::string>> marks;
  model.markSound = [&] { ++sounds; };
  model.onMarker = [&](std::optional<std::string> label) { marks.push_back(std::move(label)); };
  // Outside a take the sound is played but onMarker is not called. During one the label counts
  // beats from 1, so index 2 reads "beat 3".
  model.markRetake();
  EXPECT_EQ(sounds, 1);
  EXPECT_TRUE(marks.empty()) << "no take: no marker";
  model.setRecording(true);
  model.goToBeat(2);
  model.markRetake();
  EXPECT_EQ(marks, (std::vector<std::optional<std::string>>{"retake: beat 3 Hook"}));
}

TEST_F(PrompterTransport, HidingStopsUnlessATakeRecords) {
  model.windowOpen = true;
  // Setting windowOpen does nothing by itself here; updateShown() works out whether the prompter
  // is shown and stops it if it no longer is.
  model.updateShown();
  EXPECT_TRUE(model.isShown());
  model.play(true);
  model.windowOpen = false;
  model.updateShown();
  EXPECT_FALSE(model.isShown());
  EXPECT_FALSE(model.isPlaying()) << "closing the window stops it";

  model.windowOpen = true;
  model.updateShown();
  model.setRecording(true);
  model.play();
  EXPECT_TRUE(model.isPlaying()) << "a take plays at once";
  model.windowOpen = false;
  model.updateShown();
  EXPECT_TRUE(model.isPlaying()) << "and keeps playing while hidden";
  // The take is ended and the prompter stopped first, so that recordingStarted() meets a hidden,
  // idle model, which has to stay that way.
  model.setRecording(false);
  model.stop();

  // A take started while the prompter is hidden leaves it alone.
  model.recordingStarted();
  EXPECT_FALSE(model.isRecording());
  EXPECT_FALSE(model.isPlaying());
}

TEST_F(PrompterTransport, ThePillAndBackKeepTheWordInAutoMode) {
  measure();
  model.setMode(PrompterModel::Mode::automatic);
  // In automatic mode the window moves the position and the pill moves the cursor, so each switch
  // has to carry the place across.
  model.nudge(320);  // the top of the third beat's block
  model.setPill(true);
  EXPECT_EQ(model.cursor(), 6) << "the pill takes the word at the position";
  model.setCursor(8);
  // Word 8 starts at character 9 of 15 in a block at 320: 60 points down, less the lift of 29.9,
  // so the window returns at 350.1.
  model.setPill(false);
  EXPECT_EQ(model.position(), *model.yPosition(8)) << "the window comes back at the pill's word";
}

TEST_F(PrompterTransport, TheClockScrollsGlidesAndStepsByItsRules) {
  measure();
  model.play(true);
  model.tick(now);
  EXPECT_EQ(model.elapsed(), 0) << "the first tick has no step";
  model.tick(now += 0.2);
  EXPECT_DOUBLE_EQ(model.elapsed(), 0.05) << "a late tick counts 0.05 s";

  // Window, auto: speed points a second, resting at the content's end while playing.
  model.setMode(PrompterModel::Mode::automatic);
  const double from = model.position();
  run(1);
  EXPECT_NEAR(model.position() - from, 70, 1e-6);
  EXPECT_EQ(model.cursor(), 0) << "the window's auto mode leaves the cursor";
  model.setSpeed(400);
  // 20 s at 400 points a second would be 8000 points, far past the content's 2420, so the position
  // has to rest there.
  run(20);
  EXPECT_EQ(model.position(), model.contentHeight);
  EXPECT_TRUE(model.isPlaying());
  EXPECT_EQ(model.currentBeat(), 2);

  // Voice: 1 − e^(−5 dt) of the way each step; a move under 0.05 points is left.
  model.rewind();
  model.setMode(PrompterModel::Mode::voice);
  model.play(true);
  // The first tick after play() sets the starting time and moves nothing, however long the gap, so
  // the next tick has a step of exactly 1/60 s.
  model.tick(now += 1);
  model.setCursor(3);  // its block's top is at 180: the word's place, lifted, is 180
  const double target = *model.yPosition(3);
  // Placed 100 points short of the target, so that the glide's share reads directly as points: 1 -
  // e^(-1/12) is about 0.08, or some 8 points in this step.
  model.nudge(target - 100 - model.position());
  const double before = model.position();
  model.tick(now += 1.0 / 60);
  EXPECT_NEAR(model.position() - before, 100 * (1 - std::exp(-1.0 / 12)), 1e-9);
  // Too close to be worth a move: the position must stay exactly equal, not just nearly so.
  model.nudge(target - 0.04 - model.position());
  const double close = model.position();
  model.tick(now += 1.0 / 60);
  EXPECT_EQ(model.position(), close) << "a remaining 0.04 points is never closed";
}

TEST_F(PrompterTransport, WordHeightsAndTheBeatFromThePosition) {
  EXPECT_EQ(model.yPosition(0), std::nullopt) << "unmeasured";
  // With nothing measured, taking the cursor from the position must leave it at 0 and not fail.
  model.syncCursorToPosition();
  EXPECT_EQ(model.cursor(), 0);
  model.updateCurrentBeat();
  EXPECT_EQ(model.currentBeat(), 0) << "no frames: the first beat";
  measure();
  EXPECT_EQ(model.yPosition(0), 40) << "a word at character 0 sits at its block's top";
  const auto& word = model.parsed()->words[1];  // "there", at character 6 of 20
  // The word's share of the block's text gives its depth, lifted by 0.65 of the text size of 46:
  // 30 - 29.9 leaves 0.1, so the word sits at 40.1. The maximum with 0 keeps words near the start
  // from rising above their block.
  const double expected = 40 + std::max(0.0, 6.0 / 20 * 100 - 0.65 * 46);
  EXPECT_DOUBLE_EQ(*model.yPosition(1), expected);
  EXPECT_EQ(word.start, 6);
  // The position then goes below everything measured, where the third beat would be current if its
  // heading still had a frame.
  model.beatFrames.erase(model.parsed()->beats[2].id);
  model.nudge(5000);
  model.updateCurrentBeat();
  EXPECT_EQ(model.currentBeat(), 1) << "a beat whose heading has no frame is never current";
}

TEST_F(PrompterTransport, ThePaceJudgesTheElapsedTimeAgainstTheEstimate) {
  // Three words a beat at 150 a minute: 1.2 s each.
  model.play(true);
  model.tick(now);
  // Steps of at most 0.05 s, because a tick counts no more than that. The model must be playing,
  // or the elapsed time would stand still and the loop would not end; the 1e-9 absorbs the
  // rounding of the sum.
  const auto elapse = [&](double seconds) {
    while (model.elapsed() < seconds - 1e-9) model.tick(now += std::min(0.05, seconds - model.elapsed()));
  };
  elapse(20);
  EXPECT_EQ(model.pace(), PrompterModel::Pace::onTrack) << "the first 20 s";
  elapse(21);
  EXPECT_EQ(model.pace(), PrompterModel::Pace::long_) << "21 s against 1.2 × 1.15";
  // Three beats are estimated at 3.6 s together, so 21 s is too long here as well.
  model.goToBeat(2);
  EXPECT_EQ(model.pace(), PrompterModel::Pace::long_);

  // Long script: beat estimates of 60 s each.
  std::string lines = "## A\n\n";
  // 150 words at 150 a minute make a beat of 60 s. The heading and its blank line take six
  // characters, so substr(6) is the words alone; both copies are taken before the append changes
  // the string.
  for (int i = 0; i < 150; ++i) lines += "word ";
  lines += "\n\n## B\n\n" + lines.substr(6) + "\n\n## C\n\n" + lines.substr(6) + "\n";
  writeFileAtomically(dir / "Long.md", lines);
  model.load(dir / "Long.md");
  // Loading another file stopped the run and set the elapsed time to 0, so it is started afresh.
  model.play(true);
  model.tick(now);
  elapse(30);
  model.goToBeat(2);
  EXPECT_EQ(model.pace(), PrompterModel::Pace::fast) << "30 s below 0.85 × 120 s of beats read";
  // The limit for "fast" is 0.85 of the 120 s in the two beats before this one, or 102 s: 30 s is
  // under it and 110 s is past it.
  elapse(110);
  EXPECT_EQ(model.pace(), PrompterModel::Pace::onTrack);
}

// Seconds are cut, not rounded (59.99 gives 0:59), and minutes run on without hours (3665 gives
// 61:05). The last case shows the cap: 153333333333333 minutes and 20 seconds are 9.2e15 seconds,
// which still fits a 64-bit integer.
TEST(ClockText, GivesMinutesAndSecondsAndZeroForWhatIsNoTime) {
  const struct {
    double seconds;
    std::string_view text;
  } cases[] = {{0, "0:00"},
               {0.9, "0:00"},
               {59.99, "0:59"},
               {60, "1:00"},
               {3665, "61:05"},
               {-1, "0:00"},
               {std::nan(""), "0:00"},
               {std::numeric_limits<double>::infinity(), "0:00"},
               {-std::numeric_limits<double>::infinity(), "0:00"},
               {1e300, "153333333333333:20"}};
  for (const auto& c : cases) EXPECT_EQ(clockText(c.seconds), c.text) << c.seconds;
}

TEST_F(PrompterTransport, AHugeSpeedStepsThePillToTheEndWithoutOverflow) {
  model.setMode(PrompterModel::Mode::automatic);
  model.setPill(true);
  // One 0.05 s step at this speed asks for far more words than an integer holds, so the step has
  // to be bounded before it is converted; the cursor ends at 9.
  model.setSpeed(1e300);
  model.play(true);
  model.tick(now);
  model.tick(now += 0.05);
  EXPECT_EQ(model.cursor(), 9);
  EXPECT_FALSE(model.isPlaying()) << "the pill stops past the last word";
  model.rewind();
  // For an infinite speed the test asks just that the cursor stays between 0 and 9, not where it
  // lands.
  model.setSpeed(std::numeric_limits<double>::infinity());
  model.play(true);
  model.tick(now += 1);
  model.tick(now += 0.05);
  EXPECT_GE(model.cursor(), 0);
  EXPECT_LE(model.cursor(), 9);
}

TEST_F(PrompterTransport, TheFrameClockRunsWhileAWindowShowsThePrompter) {
  auto* window = new QWidget;
  window->show();
  PrompterWindowKeeper::of(model).attach(window);
  model.windowOpen = true;
  model.updateShown();
  // The fixture stopped the clock and nothing is playing, so it is showing the window that started
  // it.
  EXPECT_TRUE(model.clock().isRunning()) << "also while stopped";
  model.windowOpen = false;
  model.updateShown();
  EXPECT_FALSE(model.clock().isRunning());
  delete window;
}

TEST_F(PrompterTransport, OnlyTheFullWindowShowingThePrompterIsKeptAboveWhileFloatOnTop) {
  QWidget window;
  QWidget panel;
  // Marked before it is attached, since the property is how the keeper tells the pill's panel from
  // a full window.
  panel.setProperty("prompterPanel", true);
  int told = 0;
  model.onWindowsChanged = [&] { ++told; };
  model.setFloatOnTop(true);
  PrompterWindowKeeper::of(model).attach(&window);
  EXPECT_TRUE(window.property("prompterKeepAbove").toBool());
  model.setFloatOnTop(false);
  EXPECT_FALSE(window.property("prompterKeepAbove").toBool()) << "the setting reaches the attached window";
  // Attaching the panel takes the prompter over from the full window, so the setting changed next
  // reaches neither: the panel's property is not even created, and the window's stays false.
  PrompterWindowKeeper::of(model).attach(&panel);
  model.setFloatOnTop(true);
  EXPECT_FALSE(panel.property("prompterKeepAbove").isValid()) << "the pill's panel keeps its own states";
  EXPECT_FALSE(window.property("prompterKeepAbove").toBool()) << "the full window no longer shows the prompter";
  PrompterWindowKeeper::of(model).attach(&window);
  EXPECT_TRUE(window.property("prompterKeepAbove").toBool());
  // Three attaches were made, the full window twice and the panel once; the changes of the setting
  // are not counted.
  EXPECT_EQ(told, 3) << "every attach is told, to keep the windows out of recordings";
  // The callback refers to a local of this test, while the model lives on until the fixture is
  // destroyed.
  model.onWindowsChanged = nullptr;
}

// --- Script files.

TEST_F(PrompterTransport, ScriptFilesAreReadWithinBoundsAndABadRewriteKeepsTheOld) {
  // Reading a pipe that has no writer would wait without end, and /dev/zero has no end, so load()
  // has to refuse both without trying to read them through.
  const std::string fifo = (dir / "pipe.md").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "zero.md");
  {
    // One byte over the limit, the smallest size that must be refused.
    std::string huge(PrompterModel::kLargestScriptBytes + 1, 'a');
    writeFileAtomically(dir / "huge.md", huge);
  }
  // A lone \xe9 is "é" in Latin-1 but not valid UTF-8.
  writeFileAtomically(dir / "latin1.md", std::string("## Caf\xe9\n\nOl\xe9.\n"));
  for (const char* name : {"pipe.md", "zero.md", "huge.md", "latin1.md", "missing.md"}) {
    EXPECT_THROW(model.load(dir / name), FileError) << name;
    EXPECT_EQ(*model.script(), file) << name << ": the script it had stays";
  }
  // Just the script from the set-up: a load that fails must not enter the list.
  EXPECT_EQ(model.recentScripts().size(), 1u);

  // An edit that no longer reads as UTF-8 leaves the old script, tried again each second.
  model.goToBeat(1);
  const auto date = fs::last_write_time(file);
  writeFileAtomically(file, std::string("## One\n\n\xff\xfe broken.\n"));
  // The date is moved on by hand, because two writes close together could carry the same one and
  // the reload would see no change.
  fs::last_write_time(file, date + 2s);
  // Unlike load(), the reload does not throw on a file it cannot read; words and cursor stay as
  // they were.
  model.reloadIfChanged();
  EXPECT_EQ(model.parsed()->words.size(), 9u);
  EXPECT_EQ(model.cursor(), 3);
  writeFileAtomically(file, "## One\n\nMended at last, with more words.\n");
  // Later than the broken version's date too, so the mended file counts as changed whichever of
  // the two dates was kept.
  fs::last_write_time(file, date + 4s);
  model.reloadIfChanged();
  EXPECT_EQ(model.parsed()->words.size(), 6u);
  EXPECT_EQ(model.cursor(), 3) << "the reload keeps the word index";
  EXPECT_EQ(model.currentScriptText(), "## One\n\nMended at last, with more words.\n");
}

}  // namespace
}  // namespace brevanto
