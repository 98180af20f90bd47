// The preview player with sound on the desktop session's PulseAudio (a null sink):
// the sound heard keeps in step with the clock at 1x and at 2x and pausing stops
// both; the clock goes on while the output stands still and the sound comes back
// in step; and taking the output down while it plays runs no events of the main
// thread (the sink's own teardown runs an event loop).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

#include <QSignalSpy>

#include "player/Player.h"
#include "player/PlayerFixtures.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;

// The sound heard is put back in step past SoundOutput::kSlackMs; what the sink
// holds is measured coarsely, so a little more is allowed.
constexpr double kInStepMs = 150;

class SoundPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("BV_DESKTOP_SESSION") == nullptr) GTEST_SKIP() << "needs the tests' desktop session (run by ctest)";
    testing::playerApplication();
    const auto take = testing::makeCountingTake(folder_.path());
    built_ = std::make_shared<const BuiltComposition>(buildComposition(take.bundle, take.manifest, take.edit));
  }

  // A player on the default output, paused on frame 0.
  std::unique_ptr<Player> makePlayer() {
    auto player = std::make_unique<Player>();
    player->setItem(built_);
    EXPECT_TRUE(waitUntil([&] { return player->frameIndex() == 0; }));
    return player;
  }

  static bool inStep(const Player& player) {
    const auto heard = player.soundHeardMs();
    return heard && std::abs(*heard - player.currentTimeMs()) < kInStepMs;
  }

  testing::ScratchFolder folder_;
  std::shared_ptr<const BuiltComposition> built_;
};

TEST_F(SoundPlayer, TheSoundHeardKeepsInStepWithTheClock) {
  auto player = makePlayer();
  QSignalSpy rates(player.get(), &Player::rateChanged);
  for (const double rate : {1.0, 2.0}) {
    SCOPED_TRACE(rate);
    player->seek(0);
    player->setRate(rate);
    ASSERT_TRUE(waitUntil([&] { return player->soundHeardMs().has_value(); }, 10s)) << "the null sink takes the sound";
    // Whenever sound is heard, it is heard in step. (A null sink that stood idle
    // takes no sound for a few hundred ms after it starts, nothing is heard then.)
    const double start = player->currentTimeMs();
    int heard = 0, outOfStep = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
          if (player->soundHeardMs()) {
            ++heard;
            if (!inStep(*player)) ++outOfStep;
          }
          return player->currentTimeMs() - start >= 1000 * rate;
        },
        10s));
    EXPECT_GT(heard, 10);
    EXPECT_LE(outOfStep * 20, heard) << "heard out of step in " << outOfStep << " of " << heard << " looks";
    EXPECT_GT(player->statistics().shown, 5);
    player->pause();
    EXPECT_FALSE(player->soundHeardMs());
    const double paused = player->currentTimeMs();
    testing::spin(200ms);
    EXPECT_EQ(player->currentTimeMs(), paused);
  }
  EXPECT_EQ(rates.count(), 4);
}

TEST_F(SoundPlayer, TheClockGoesOnWhileTheOutputStandsStill) {
  auto player = makePlayer();
  player->play();
  ASSERT_TRUE(waitUntil([&] { return inStep(*player); }, 5s));

  // The output takes no more sound: the sink is suspended.
  ASSERT_EQ(testing::runCommand({"pactl", "suspend-sink", "null", "1"}).status, 0);
  struct Resume {
    ~Resume() { testing::runCommand({"pactl", "suspend-sink", "null", "0"}); }
  } resume;
  EXPECT_TRUE(waitUntil([&] { return !player->soundHeardMs(); }, 5s)) << "no sound is heard";
  const double stood = player->currentTimeMs();
  const long shown = player->statistics().shown;
  EXPECT_TRUE(waitUntil([&] { return player->currentTimeMs() >= stood + 600; }, 10s))
      << "the clock stood at " << stood << " ms with the output";
  EXPECT_GT(player->statistics().shown, shown) << "frames go on";
  EXPECT_GT(player->rate(), 0);

  ASSERT_EQ(testing::runCommand({"pactl", "suspend-sink", "null", "0"}).status, 0);
  EXPECT_TRUE(waitUntil([&] { return inStep(*player) || player->rate() == 0; }, 10s))
      << "the sound comes back in step with the clock";
  EXPECT_GT(player->rate(), 0);
}

TEST_F(SoundPlayer, TakingTheOutputDownWhilePlayingRunsNoEventsOfTheMainThread) {
  struct Case {
    const char* name;
    std::function<void(std::unique_ptr<Player>&)> takeDown;
  };
  const std::shared_ptr<const BuiltComposition> item = built_;
  const Case cases[] = {
      {"the player destroyed", [](std::unique_ptr<Player>& p) { p.reset(); }},
      {"a new item", [&](std::unique_ptr<Player>& p) { p->setItem(item); }},
      {"the sound released", [](std::unique_ptr<Player>& p) { p->releaseSound(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto player = makePlayer();
    player->play();
    ASSERT_TRUE(waitUntil([&] { return player->soundHeardMs().has_value(); }, 5s));
    // An event waiting on the main thread, as a window's deferred deletion waits
    // while the program quits.
    QObject probe;
    bool tearingDown = false, ranInside = false;
    QMetaObject::invokeMethod(
        &probe, [&] { ranInside = ranInside || tearingDown; }, Qt::QueuedConnection);
    tearingDown = true;
    c.takeDown(player);
    tearingDown = false;
    EXPECT_FALSE(ranInside) << "an event loop ran on the main thread while the output was taken down";
    QCoreApplication::processEvents();
  }
}

}  // namespace
}  // namespace brevanto
