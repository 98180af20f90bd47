// The preview player on a take whose frames show their own number: exact seeks, a
// burst of seeks ending on the last, a seek to the frame being drawn, playing by a
// clock the test moves, pausing and playing on with the frames drawn ahead, the end
// of the item, and playing by the steady clock without sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include <QSignalSpy>

#include "player/Player.h"
#include "player/PlayerFixtures.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;

// The suite builds its three-second item once and shares it as a const composition, while gtest
// makes a new fixture object for every test, so each test starts with a manual clock of its own.
// Tests issue seek, play or pause on a player and then wait for frameIndex(), because frames
// arrive through the event loop. The grey at the centre of a frame encodes its number, which ties
// the index the player reports to the picture it holds.
class PlayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::playerApplication();
    folder_ = new testing::ScratchFolder;
    const auto take = testing::makeCountingTake(folder_->path());
    built_ = std::make_shared<const BuiltComposition>(buildComposition(take.bundle, take.manifest, take.edit));
  }
  // The composition is let go before the folder that its take was written to.
  static void TearDownTestSuite() {
    built_.reset();
    delete folder_;
  }

  // A player on the manual clock, paused on frame 0.
  std::unique_ptr<Player> makePlayer() {
    auto player = std::make_unique<Player>(Player::Environment{clock, false});
    player->setItem(built_);
    // An empty frameIndex() never equals 0, so this waits for a frame to be shown. EXPECT rather
    // than ASSERT, since gtest's ASSERT can't return from a function that gives back a value.
    EXPECT_TRUE(waitUntil([&] { return player->frameIndex() == 0; }));
    return player;
  }

  // Moves the clock in steps of a few ms, letting the player look for frames.
  void advance(double ms) {
    // The last step is cut to what is left: advance(12) moves 5, 5 and 2 ms. Jumping in one go
    // would give the player no chance to show the frames in between.
    for (double moved = 0; moved < ms; moved += 5) {
      clock->advance(std::min(5.0, ms - moved));
      QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
      // The manual clock stands still here; the sleep gives real time to work on other threads.
      QThread::msleep(1);
    }
  }

  static inline testing::ScratchFolder* folder_ = nullptr;
  static inline std::shared_ptr<const BuiltComposition> built_;
  std::shared_ptr<ManualTimeSource> clock = std::make_shared<ManualTimeSource>();
};

TEST_F(PlayerTest, SeeksShowTheExactFrameHeldToTheItem) {
  auto player = makePlayer();
  EXPECT_EQ(player->durationMs(), 3000);
  // The item runs at 30 frames a second, so a time falls in frame floor(ms * 30 / 1000): 33.33
  // gives 0.9999 and frame 0, 33.34 gives 1.0002 and frame 1. Times outside the item are clamped:
  // 5000 becomes 3000, which would be frame 90, and is held to the last frame, 89.
  struct Case {
    double ms;
    std::int64_t frame;
  } cases[] = {{1000, 30}, {33.33, 0}, {33.34, 1}, {2999, 89}, {5000, 89}, {-20, 0}, {1500.5, 45}, {3000, 89}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ms);
    player->seek(c.ms);
    ASSERT_TRUE(waitUntil([&] { return player->frameIndex() == c.frame; }))
        << "shown: " << player->frameIndex().value_or(-1);
    ASSERT_TRUE(player->frame());
    EXPECT_NEAR(testing::centreGrey(*player->frame()), testing::greyOf(c.frame), 1);
    // The time is the one asked for, not the start of the frame shown: 1500.5 stays 1500.5
    // although frame 45 starts at 1500.
    EXPECT_EQ(player->currentTimeMs(), std::clamp(c.ms, 0.0, 3000.0));
  }
  EXPECT_EQ(player->rate(), 0);
}

TEST_F(PlayerTest, ABurstOfSeeksEndsOnTheLastOne) {
  auto player = makePlayer();
  std::vector<std::int64_t> shown;
  // Connected after frame 0 is on screen, so the list holds just what the seeks bring.
  QObject::connect(player.get(), &Player::frameChanged, [&] { shown.push_back(*player->frameIndex()); });
  for (int i = 1; i <= 40; ++i) player->seek(i * 71.0);  // without the event loop running between
  // 40 * 71 is 2840 ms, which is 85.2 frames in: frame 85.
  const std::int64_t last = player->grid().indexAt(40 * 71.0);
  ASSERT_TRUE(waitUntil([&] { return player->frameIndex() == last; }));
  // Waiting on after the last frame has come gives a late frame of an earlier seek time to show
  // itself.
  testing::spin(300ms);
  EXPECT_EQ(player->frameIndex(), last) << "no earlier seek's frame comes after the last";
  // Two are allowed, not one: a single frame besides the last may still get through.
  EXPECT_LE(shown.size(), 2U) << "frames asked for by superseded seeks are not shown";
  EXPECT_NEAR(testing::centreGrey(*player->frame()), testing::greyOf(last), 1);
}

TEST_F(PlayerTest, ASeekToTheFrameBeingDrawnWaitsForItAndKeepsTheTimeAsked) {
  auto player = makePlayer();
  std::vector<std::int64_t> shown;
  QObject::connect(player.get(), &Player::frameChanged, [&] { shown.push_back(*player->frameIndex()); });
  player->seek(1000);  // frame 30, being drawn
  player->seek(1010);  // the same frame: waited for, not drawn again
  ASSERT_TRUE(waitUntil([&] { return player->frameIndex() == 30; }));
  testing::spin(100ms);
  // 1010 ms is 30.3 frames in, so both seeks mean frame 30. Exactly one signal shows that the
  // second seek neither restarted the drawing nor announced the frame twice.
  EXPECT_EQ(shown, std::vector<std::int64_t>{30});
  EXPECT_EQ(player->currentTimeMs(), 1010);
  EXPECT_NEAR(testing::centreGrey(*player->frame()), testing::greyOf(30), 1);
  // A seek to another frame while one is drawn still draws the other.
  player->seek(1500);
  // Frame 45 may still be in work when frame 60 is asked for; here the two differ, so the later
  // request has to be drawn on its own.
  player->seek(2000);
  ASSERT_TRUE(waitUntil([&] { return player->frameIndex() == 60; }));
  EXPECT_EQ(player->currentTimeMs(), 2000);
  EXPECT_NEAR(testing::centreGrey(*player->frame()), testing::greyOf(60), 1);
}

TEST_F(PlayerTest, PlaysByTheClockAndPausesOnTheExactFrame) {
  auto player = makePlayer();
  QSignalSpy rates(player.get(), &Player::rateChanged);
  QSignalSpy ticks(player.get(), &Player::timeTick);
  player->seek(500);
  player->play();
  // rateChanged comes from within play(), before any event has run.
  ASSERT_EQ(rates.count(), 1);
  EXPECT_EQ(rates.at(0).at(0).toDouble(), 1.0);
  // The clock waits for the first frame, then runs.
  ASSERT_TRUE(waitUntil([&] { return player->frameIndex() == 15; }));
  EXPECT_EQ(player->currentTimeMs(), 500) << "the clock stands still until the test moves it";
  advance(1000);
  // From 500 ms, another 1000 ms at rate 1 leads to 1500 ms, frame 45. The frame is waited for, as
  // it may lag behind the clock.
  ASSERT_TRUE(waitUntil([&] { return player->frameIndex() == 45; }));
  EXPECT_NEAR(player->currentTimeMs(), 1500, 1);
  EXPECT_GT(ticks.count(), 0);

  advance(110);
  player->pause();
  EXPECT_EQ(rates.count(), 2);
  EXPECT_EQ(rates.at(1).at(0).toDouble(), 0.0);
  EXPECT_NEAR(player->currentTimeMs(), 1610, 1);
  // 1610 ms is 48.3 frames in. A frame still on screen from a little earlier has to give way to 48
  // even though the player is already paused.
  ASSERT_TRUE(waitUntil([&] { return player->frameIndex() == 48; })) << "paused on the frame of its time";
  EXPECT_NEAR(testing::centreGrey(*player->frame()), testing::greyOf(48), 1);
  advance(500);
  EXPECT_NEAR(player->currentTimeMs(), 1610, 1) << "a paused clock does not move";
}

TEST_F(PlayerTest, PausingOnAFrameDrawnAheadShowsItAtOnceAndPlayingGoesOnFromIt) {
  auto player = makePlayer();
  player->seek(1000);
  ASSERT_TRUE(waitUntil([&] { return player->frameIndex() == 30; }));
  player->play();
  testing::spin(500ms);  // the clock starts; the frames after it are drawn meanwhile
  // The clock is moved directly, not through advance(), so no event runs between this and the
  // check after pause(). Frame 31 (1040 ms is 31.2 frames in) can then only have been put on
  // screen by pause() itself, from the frames drawn ahead.
  clock->advance(40);
  player->pause();
  EXPECT_EQ(player->frameIndex(), 31) << "the frame of the pause, drawn ahead, is on screen at once";
  EXPECT_NEAR(testing::centreGrey(*player->frame()), testing::greyOf(31), 1);

  std::vector<std::int64_t> shown;
  QObject::connect(player.get(), &Player::frameChanged, [&] { shown.push_back(*player->frameIndex()); });
  testing::spin(200ms);
  EXPECT_TRUE(shown.empty()) << "a paused player shows none of the frames drawn ahead";
  player->play();
  // The clock still stands at 1040 ms here, so no new frame is due; frame 32 begins at 1066.7 ms.
  testing::spin(100ms);
  advance(100);
  // 1040 + 100 ms is 34.2 frames in.
  ASSERT_TRUE(waitUntil([&] { return player->frameIndex() == 34; }));
  ASSERT_FALSE(shown.empty());
  // Frame 31 is already on screen and is not announced again on playing.
  EXPECT_EQ(shown.front(), 32) << "playing goes on from the frame after";
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
}

TEST_F(PlayerTest, FasterRatesAndTheEndOfTheItem) {
  auto player = makePlayer();
  QSignalSpy rates(player.get(), &Player::rateChanged);
  player->seek(2000);
  player->setRate(2);
  ASSERT_TRUE(waitUntil([&] { return player->frameIndex() == 60; }));
  // At rate 2, 250 ms of the clock cover 500 ms of the edit: 2000 becomes 2500 ms, frame 75.
  advance(250);
  ASSERT_TRUE(waitUntil([&] { return player->frameIndex() == 75; })) << "half a second of the edit in a quarter";
  // Only 250 ms of the clock are left to the end at this rate; 600 runs well past it, and the time
  // must stop at 3000 instead of reaching 3700.
  advance(600);
  ASSERT_TRUE(waitUntil([&] { return player->rate() == 0; })) << "the end pauses";
  // One change to 2 and one to 0 when the end is reached.
  EXPECT_EQ(rates.count(), 2);
  EXPECT_EQ(player->currentTimeMs(), 3000);
  ASSERT_TRUE(waitUntil([&] { return player->frameIndex() == 89; })) << "the last frame stays on screen";

  // A rate that is negative, not a number or zero leaves the player paused.
  for (const double odd : {-1.0, std::nan(""), 0.0}) {
    SCOPED_TRACE(odd);
    player->setRate(odd);
    EXPECT_EQ(player->rate(), 0);
  }
  // Too high a rate is capped, not refused. It is read back before an event runs, so reaching the
  // end again can't have reset it.
  player->setRate(10);
  EXPECT_EQ(player->rate(), Player::kFastestRate);
}

TEST_F(PlayerTest, PlaysWithoutSoundByTheSteadyClock) {
  // Without a clock handed in, playing takes real time, hence the longer wait and the loose bounds
  // below.
  Player player(Player::Environment{nullptr, false});
  player.setItem(built_);
  ASSERT_TRUE(waitUntil([&] { return player.frameIndex() == 0; }));
  player.play();
  ASSERT_TRUE(waitUntil([&] { return player.frameIndex() >= 15; }, 5s));
  EXPECT_FALSE(player.soundHeardMs());
  EXPECT_GT(player.currentTimeMs(), 400);
  // Frame 15 may be reached with some frames skipped, so far fewer than 15 have to have been
  // shown.
  EXPECT_GE(player.statistics().shown, 5);
  player.pause();
  // The steady clock can't be foretold, so the expected frame is worked out from the time at which
  // the player paused.
  const auto index = player.grid().indexAt(player.currentTimeMs());
  ASSERT_TRUE(waitUntil([&] { return player.frameIndex() == index; }));
  EXPECT_NEAR(testing::centreGrey(*player.frame()), testing::greyOf(index), 1);
}

TEST_F(PlayerTest, ANewItemStartsAtItsBeginningAndKeepsTheRate) {
  auto player = makePlayer();
  player->seek(1000);
  player->play();
  ASSERT_TRUE(waitUntil([&] { return player->frameIndex() == 30; }));
  // The clock is not moved in this test, so the time after the change is exactly 0 even while
  // playing.
  player->setItem(built_);
  EXPECT_EQ(player->rate(), 1);
  EXPECT_EQ(player->currentTimeMs(), 0);
  ASSERT_TRUE(waitUntil([&] { return player->frameIndex() == 0; }));
  player->setItem(nullptr);
  EXPECT_EQ(player->durationMs(), 0);
  // Without an item the duration is 0, and every seek is clamped to 0.
  player->seek(100);
  EXPECT_EQ(player->currentTimeMs(), 0);
}

// Holding the key for a frame back on a take with one key frame in 300 and
// B-frames: every step shows the pixels an exact seek on a reader of its own draws,
// through running out of the pictures kept behind, a step forward among them, and
// playing and pausing in between.
TEST_F(PlayerTest, StepsBackShowTheFramesOfExactSeeks) {
  testing::ScratchFolder folder;
  auto take = testing::makeCountingTake(folder.path());
  const auto screen = take.bundle.url / "screen.mov";
  const auto sparse = folder.path() / "sparse.mov";
  // A key frame interval of 300 is longer than the 90 frames of the item, so a step back can't
  // simply start from a key frame close by. Quantizer 0 makes x264 lossless, and yuv444p keeps
  // colour at full resolution.
  testing::ffmpeg({"-i", screen.string(), "-c:v", "libx264", "-g", "300", "-bf", "3", "-qp", "0", "-pix_fmt", "yuv444p",
                   sparse.string()});
  // The new file takes the old one's path, so the manifest still fits. This comes before the
  // composition is built, and in a folder of this test's own, since the other tests share built_.
  std::filesystem::rename(sparse, screen);
  const auto built = std::make_shared<const BuiltComposition>(buildComposition(take.bundle, take.manifest, take.edit));
  Player player(Player::Environment{clock, false});
  player.setItem(built);
  ASSERT_TRUE(waitUntil([&] { return player.frameIndex() == 0; }));

  const auto showsExactly = [&](std::int64_t index) {
    SCOPED_TRACE(index);
    // One millisecond into the frame, so that rounding of its start can't land in the frame
    // before: frame 31 starts at 1033.33 ms and is sought at 1034.33.
    player.seek(player.grid().msOf(index) + 1);
    ASSERT_TRUE(waitUntil([&] { return player.frameIndex() == index; }));
    const auto& shown = *player.frame();
    ASSERT_EQ(shown.layout, FrameLayout::rgba8);
    CompositionReader::Options options;
    // The reference is drawn at the size of the player's frame, so pixels can be compared without
    // scaling.
    options.size = RenderContext{shown.width, shown.height};
    CompositionReader exact(*built, options);
    std::shared_ptr<const ComposedFrame> expected;
    exact.read({player.grid().timeOf(index)}, [&](std::size_t, const RenderResult& r) { expected = r.frame; });
    ASSERT_TRUE(expected);
    ASSERT_EQ(expected->width, shown.width);
    ASSERT_EQ(expected->height, shown.height);
    // Comparing with the exact reader would not notice both being wrong in the same way; the grey
    // checks the frame number independently.
    EXPECT_NEAR(testing::centreGrey(shown), testing::greyOf(index), 2);
    // Row by row through at(), with 4 bytes a pixel as in rgba8, so nothing is assumed about how
    // rows follow one another in memory.
    for (int y = 0; y < shown.height; ++y)
      ASSERT_TRUE(std::equal(shown.at(0, y), shown.at(0, y) + 4 * shown.width, expected->at(0, y))) << "row " << y;
  };
  std::vector<std::int64_t> steps;
  for (std::int64_t k = 80; k >= 30; --k) steps.push_back(k);  // more than are kept
  for (std::int64_t k = 31; k <= 34; ++k) steps.push_back(k);
  for (std::int64_t k = 33; k >= 20; --k) steps.push_back(k);
  for (const std::int64_t k : steps) showsExactly(k);
  player.play();
  // The last step left the player 1 ms into frame 20, about 667.7 ms; 300 ms more is frame 29.
  // Waiting for 27 leaves room for a frame or two of delay.
  advance(300);
  ASSERT_TRUE(waitUntil([&] { return player.frameIndex() >= 27; }));
  player.pause();
  ASSERT_TRUE(player.frameIndex());
  const std::int64_t paused = *player.frameIndex();
  for (std::int64_t k = paused - 1; k >= paused - 5; --k) showsExactly(k);
}

}  // namespace
}  // namespace brevanto
