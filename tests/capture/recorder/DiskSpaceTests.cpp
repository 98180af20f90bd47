/*
 * Checks how the recorder reacts to disk space: when it warns or stops a take, what pixel size and
 * byte rate it expects of the chosen sources, and how long the free space will last. The first
 * test hands finished stats to the recorder, so its verdicts depend on the numbers in a table and
 * on no real disk. The others change the fixture's listing and free space, then read the derived
 * values back. The guard works from the rate seen in the take, while the remaining time comes from
 * the estimated rate.
 */
#include <gtest/gtest.h>

#include "capture/recorder/RecorderTestSupport.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using Phase = RecorderModel::Phase;
using testing::RecorderTest;

// The guard's rate is written over seconds, so statsAt(7, 70'000'000, ...) stands for 10 MB/s. An
// empty `free` means the space could not be measured.
RecordingStats statsAt(double seconds, std::int64_t written, std::optional<std::int64_t> free) {
  RecordingStats s;
  s.elapsed = std::chrono::duration<double>(seconds);
  s.bytesWritten = written;
  s.freeBytes = free;
  return s;
}

TEST_F(RecorderTest, TheGuardWarnsAndStopsByTheObservedRate) {
  const std::string full(RecorderModel::kDiskFullText);
  // The rows sit close to the limits. 700 MB at 10 MB/s lasts 70 s and warns; 2.9 GB at 100 MB/s
  // lasts 29 s and stops. At 5 s nothing is judged yet even with 1 byte free, but at 5.1 s too
  // little space stops the take at a negligible rate.
  const struct {
    const char* name;
    Phase phase;
    std::optional<std::string> warningBefore;
    RecordingStats stats;
    std::optional<std::string> warning;
    std::optional<std::string> error;
  } cases[] = {
      {"70 s left at 10 MB/s", Phase::recording(), std::nullopt, statsAt(7, 70'000'000, 700'000'000),
       "Less than 2 minutes of space left on this disk.", std::nullopt},
      {"plenty left", Phase::recording(), std::nullopt, statsAt(7, 70'000'000, 40'000'000'000), std::nullopt,
       std::nullopt},
      {"below the floor", Phase::recording(), std::nullopt, statsAt(5.1, 1, 499'999'999), std::nullopt, full},
      {"under 30 s left", Phase::recording(), std::nullopt, statsAt(10, 1'000'000'000, 2'900'000'000), std::nullopt,
       full},
      {"while paused too", Phase::paused(), std::nullopt, statsAt(10, 1'000'000'000, 2'900'000'000), std::nullopt,
       full},
      {"settling", Phase::recording(), std::nullopt, statsAt(5, 70'000'000, 1), std::nullopt, std::nullopt},
      {"nothing written", Phase::recording(), std::nullopt, statsAt(9, 0, 1), std::nullopt, std::nullopt},
      {"free space unknown", Phase::recording(), std::nullopt, statsAt(9, 70'000'000, std::nullopt), std::nullopt,
       std::nullopt},
      {"not recording", Phase::countdown(1), std::nullopt, statsAt(9, 70'000'000, 1), std::nullopt, std::nullopt},
      {"another warning stays", Phase::recording(), "Camera stalled.", statsAt(10, 100'000'000, 5'000'000'000),
       "Camera stalled.", std::nullopt},
      {"at most 1 byte/s: seconds are the free bytes", Phase::recording(), std::nullopt, statsAt(10, 10, 550'000'000),
       std::nullopt, std::nullopt},
  };
  auto& r = make();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One recorder serves all rows, so phase, warning and error are set afresh before each check.
    r.setPhase(c.phase);
    r.setWarning(c.warningBefore);
    r.setErrorMessage(std::nullopt);
    r.checkDiskSpace(c.stats);
    EXPECT_EQ(r.warning(), c.warning);
    EXPECT_EQ(r.errorMessage(), c.error);
    if (c.error) {
      EXPECT_EQ(r.phase(), Phase::saving()) << "the take is stopped";
      // Stopping goes on after the check returns; the next row must not begin while this one is
      // still saving.
      ASSERT_TRUE(testing::waitUntil([&] { return r.phase().isIdle(); }, 10s));
    }
  }
}

TEST_F(RecorderTest, ThePixelSizeAndRateFollowTheTarget) {
  // The mode is 2880 pixels wide over bounds of 1440, a scale of 2, which turns the 1000 x 500
  // area below into 2000 x 1000. The main screen's scale of 1 applies to the window instead.
  listed.displays = {{1, "Retina", {2880, 1800}, {2880, 1800}, 1440}};
  listed.windows = {{40, "Doc", SourceContent::Application{"Notes", "org.notes"}, 0, true, 800, 600}};
  listed.mainScreenScale = 1.0;
  auto& r = listed_();
  EXPECT_EQ(r.targetPixelSize(), (PixelSize{2880, 1800}));
  r.setTarget(CaptureTarget{CaptureTarget::Area{1, {0, 0, 1000, 500}}});
  EXPECT_EQ(r.targetPixelSize(), (PixelSize{2000, 1000})) << "the mode's width over the bounds' width";
  r.setTarget(CaptureTarget{CaptureTarget::Window{40}});
  EXPECT_EQ(r.targetPixelSize(), (PixelSize{800, 600}));
  r.setTarget(CaptureTarget{CaptureTarget::Window{41}});
  EXPECT_EQ(r.targetPixelSize(), RecorderModel::kFallbackPixelSize) << "a window no longer listed";

  // The target is still the missing window here, which is why the expected rate below is built
  // from the fallback size.
  const double withoutCamera = r.bytesPerSecond();
  r.setCameraID("not-connected");
  EXPECT_GT(r.bytesPerSecond(), withoutCamera) << "a chosen camera counts, connected or not";
  EXPECT_TRUE(r.captureSpec().camera);
  // The estimate is in bits per second; 0.125 turns it into bytes.
  EXPECT_DOUBLE_EQ(
      r.bytesPerSecond(),
      estimatedBitRate(r.preset(), r.captureSpec(), r.cameraFiles(), RecorderModel::kFallbackPixelSize) * 0.125);
}

TEST_F(RecorderTest, TheRemainingTimeFollowsTheFreeSpaceOfTheDestination) {
  auto& r = make();
  EXPECT_EQ(r.remainingRecordingTime(), std::nullopt) << "not measured yet";
  // The fixture's measuring function reads this member at each call, so a change made after the
  // recorder exists counts at the next update.
  freeSpace = 3'600'000'000;
  r.updateFreeSpace();
  EXPECT_EQ(r.freeBytes(), 3'600'000'000);
  ASSERT_FALSE(freeSpaceFolders.empty());
  EXPECT_TRUE(std::filesystem::is_directory(freeSpaceFolders.back())) << "the destination is made first";
  ASSERT_TRUE(r.remainingRecordingTime().has_value());
  EXPECT_NEAR(r.remainingRecordingTime()->count(), 3'600'000'000 / r.bytesPerSecond(), 1e-6);
  freeSpace.reset();
  r.updateFreeSpace();
  EXPECT_EQ(r.remainingRecordingTime(), std::nullopt);
}

}  // namespace
}  // namespace brevanto
