#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "capture/camera/CameraSource.h"
#include "capture/camera/CameraTestSupport.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using namespace testing;

// The presentation times of a file's video packets, in seconds.
std::vector<double> packetTimes(const std::filesystem::path& file) {
  const auto probe = ffprobe(file, {"-select_streams", "v", "-show_entries", "packet=pts_time"});
  std::vector<double> times;
  for (const auto& p : probe["packets"]) times.push_back(std::stod(p["pts_time"].get<std::string>()));
  return times;
}

class CameraSourceTest : public SyntheticCameras {
 protected:
  ScratchFolder scratch;
};

// Frames fed by hand on a clock the test sets: gaps are filled with the frame
// before, at most 60 slots in one go, and the grid then moves past the rest.
// Repeats of one picture wait together, so a burst of them fills no queue.
TEST_F(CameraSourceTest, GapsAreFilledOnTheGridAtMost60AtATime) {
  HostTime now = 1000s;
  RecordingClock clock([&] { return now; });
  clock.start();
  auto feed = CameraFeed::make(cameras, "cam-a", 360);
  auto source =
      CameraSource::make(feed, RecordingPreset::compact, scratch.path(), clock, "camera.mov", CameraFiles::balanced);
  PixelBufferPool pool(640, 360);
  const auto deliver = [&](int slot) {
    const HostTime host = 1000s + std::chrono::nanoseconds(slot * 1'000'000'000LL / 30);
    feed->queue()
        .run([&] {
          source->consume(CameraSample{pool.acquire(), host.count()}, host.count());
        })
        .waitForFinished();
  };
  for (const int slot : {0, 1, 7, 97}) deliver(slot);
  ASSERT_TRUE(waitFor(source->stop(std::chrono::nanoseconds(98 * 1'000'000'000LL / 30))).value_or(false));

  std::vector<double> expected;
  for (int k = 0; k <= 67; ++k) expected.push_back(k / 30.0);  // 0, 1, five repeats, 7, 60 repeats
  expected.push_back(97 / 30.0);
  EXPECT_EQ(source->writer().droppedSamples(), 0);
  const auto times = packetTimes(scratch / "camera.mov");
  ASSERT_EQ(times.size(), expected.size());
  for (std::size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], expected[i], 0.0001) << i;
}

// A stall is measured by the frames' own times. A queue held up past the threshold
// opens one that the frame waiting in it closes at once; a stop that comes late
// opens one that ends with the take. Neither is listed; a real one is.
TEST_F(CameraSourceTest, OnlyMoreThanASecondOfTakeTimeWithoutAFrameIsAStall) {
  std::atomic<std::int64_t> nowNs{std::chrono::nanoseconds(1000s).count()};
  RecordingClock clock([&] { return HostTime(nowNs.load()); });
  clock.start();
  cameras.freeze("cam-a", true);  // frames come only by hand
  auto feed = CameraFeed::make(cameras, "cam-a", 360);
  auto source =
      CameraSource::make(feed, RecordingPreset::compact, scratch.path(), clock, "camera.mov", CameraFiles::balanced);
  ASSERT_TRUE(waitFor(source->start()));
  PixelBufferPool pool(640, 360);
  const auto deliver = [&](double seconds) {
    const auto host = (1000s + std::chrono::nanoseconds(std::llround(seconds * 1e9))).count();
    feed->queue().run([&] { source->consume(CameraSample{pool.acquire(), host}, host); }).waitForFinished();
  };
  const auto setNow = [&](double seconds) {
    nowNs = (1000s + std::chrono::nanoseconds(std::llround(seconds * 1e9))).count();
  };

  deliver(0.0);
  setNow(1.5);  // the queue's time moves on without the frame taken at 0.05
  ASSERT_TRUE(waitUntil([&] { return source->stalled(); }, 5s));
  // The frame closes that stall without a span. The queue's next tick may open
  // another at once, dated to this frame (the clock reads 1.45 s past it): the
  // spans below tell the two apart, the flag cannot.
  deliver(0.05);
  setNow(3.0);  // nothing from 0.05 to 2.6: a stall
  ASSERT_TRUE(waitUntil([&] { return source->stalled(); }, 5s));
  deliver(2.6);
  setNow(4.5);  // the stop comes late for a take that ended at 3.0
  ASSERT_TRUE(waitUntil([&] { return source->stalled(); }, 5s));
  ASSERT_TRUE(waitFor(source->stop(3s), 30s).value_or(false));

  const auto stalls = waitFor(source->stalls());
  ASSERT_TRUE(stalls);
  EXPECT_EQ(*stalls, (std::vector<CameraSource::StallSpan>{{0.05, 2.6}}));
  EXPECT_FALSE(source->stalled());
}

TEST_F(CameraSourceTest, AFrozenCameraKeepsTheRateAndReportsOneStall) {
  RecordingClock clock;
  auto feed = CameraFeed::make(cameras, "cam-a", 720);
  auto source =
      CameraSource::make(feed, RecordingPreset::high, scratch.path(), clock, "camera-2.mov", CameraFiles::balanced);
  clock.start();
  ASSERT_TRUE(waitFor(source->start()));
  std::this_thread::sleep_for(1s);
  cameras.freeze("cam-a", true);
  std::this_thread::sleep_for(1300ms);
  EXPECT_TRUE(source->stalled()) << "more than a second without a frame";
  std::this_thread::sleep_for(200ms);
  cameras.freeze("cam-a", false);
  EXPECT_TRUE(waitUntil([&] { return !source->stalled(); }, 3s));
  std::this_thread::sleep_for(1s);
  const TakeTime end = clock.time();
  ASSERT_TRUE(waitFor(source->stop(end), 30s).value_or(false));

  const auto stalls = waitFor(source->stalls());
  ASSERT_TRUE(stalls);
  ASSERT_EQ(stalls->size(), 1u);
  EXPECT_NEAR((*stalls)[0].from, 1.0, 0.2) << "dated to the last frame before the freeze";
  EXPECT_NEAR((*stalls)[0].to - (*stalls)[0].from, 1.5, 0.25);
  EXPECT_FALSE(source->stalled());

  // Every slot of the take at 30 fps, the stall included. A loaded machine may
  // drop frames, at any point up to the end: each is counted, and every frame
  // written stays on the grid.
  const auto times = packetTimes(scratch / "camera-2.mov");
  const double seconds = static_cast<double>(end.count()) / 1e9;
  const auto dropped = source->writer().droppedSamples();
  EXPECT_NEAR(double(times.size() + std::size_t(dropped)), seconds * 30, 1.5);
  ASSERT_FALSE(times.empty());
  std::int64_t missing = std::llround(times.front() * 30);
  for (std::size_t i = 1; i < times.size(); ++i) {
    const double gap = (times[i] - times[i - 1]) * 30;
    EXPECT_NEAR(gap, std::round(gap), 0.03) << i;
    missing += std::llround(gap) - 1;
  }
  // The slots after the last frame written, up to the end: a frame that came
  // just before the end takes the nearest slot, which may lie one past it, and
  // a queue held up for seconds may see the grid move past a slot or two.
  const auto lastSlot = static_cast<std::int64_t>(std::floor((seconds - 0.001) * 30));
  missing += lastSlot - std::llround(times.back() * 30);
  EXPECT_NEAR(double(missing), double(dropped), 2.0) << "every slot is written or counted as dropped";
}

}  // namespace
}  // namespace brevanto
