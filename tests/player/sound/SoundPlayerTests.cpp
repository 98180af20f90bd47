// The preview player with sound on the desktop session's PulseAudio (a null sink):
// the sound heard is the clock while it plays, at 1x and at 2x, and pausing stops it.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QElapsedTimer>
#include <QSignalSpy>

#include "player/Player.h"
#include "player/PlayerFixtures.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;

TEST(SoundPlayer, TheSoundHeardIsTheClock) {
  if (std::getenv("BV_DESKTOP_SESSION") == nullptr) GTEST_SKIP() << "needs the tests' desktop session (run by ctest)";
  testing::playerApplication();
  testing::ScratchFolder folder;
  const auto take = testing::makeCountingTake(folder.path());
  auto built = std::make_shared<const BuiltComposition>(buildComposition(take.bundle, take.manifest, take.edit));

  Player player;
  player.setItem(built);
  ASSERT_TRUE(waitUntil([&] { return player.frameIndex() == 0; }));
  QSignalSpy rates(&player, &Player::rateChanged);

  for (const double rate : {1.0, 2.0}) {
    SCOPED_TRACE(rate);
    player.seek(0);
    player.setRate(rate);
    ASSERT_TRUE(waitUntil([&] { return player.soundLeads(); }, 5s)) << "the null sink takes the sound";
    QElapsedTimer wall;
    wall.start();
    const double start = player.currentTimeMs();
    ASSERT_TRUE(waitUntil([&] { return player.currentTimeMs() - start >= 600 * rate; }, 5s));
    // The edit's time is the sound heard: never ahead of the wall clock times the
    // rate, give or take the sink's buffering. (A null sink may play slower than
    // the wall clock on a loaded machine, so only this side is checked.)
    const double heard = (player.currentTimeMs() - start) / rate;
    EXPECT_LE(heard, static_cast<double>(wall.elapsed()) + 250);
    EXPECT_GT(player.statistics().shown, 5);
    player.pause();
    const double paused = player.currentTimeMs();
    testing::spin(200ms);
    EXPECT_EQ(player.currentTimeMs(), paused);
  }
  EXPECT_EQ(rates.count(), 4);
}

}  // namespace
}  // namespace brevanto
