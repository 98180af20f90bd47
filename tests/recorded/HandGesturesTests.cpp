// The gesture finder over a camera file of the test's own, whose pictures are dark
// or light: a stand-in detector sees a pointing hand in the light ones, so the
// gestures follow the light stretches.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "foundation/Error.h"
#include "foundation/Files.h"
#include "recorded/HandGestures.h"
#include "support/MediaFiles.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using GestureFinder::Gesture;
using GestureFinder::Kind;

GestureFinder::HandJoints pointingHand() {
  GestureFinder::HandJoints h;
  h.wrist = {0.5, 0.8};
  for (std::size_t i = 0; i < 5; ++i) {
    const double x = 0.4 + 0.05 * static_cast<double>(i);
    h.fingers[i].middle = {x, 0.7};
    h.fingers[i].tip = {x, i == 1 ? 0.6 : 0.71};
  }
  return h;
}

struct LightMeansPointing : HandPoseDetector {
  int frames = 0;
  int largestSide = 0;
  std::atomic<bool>* cancelAfter = nullptr;
  int cancelAt = -1;
  std::vector<GestureFinder::HandJoints> hands(const VideoFrame& frame) override {
    ++frames;
    largestSide = std::max({largestSide, frame.width, frame.height});
    if (cancelAfter && frames == cancelAt) cancelAfter->store(true);
    const std::uint8_t* centre = frame.pixels + frame.bytesPerRow * (frame.height / 2) + 4 * (frame.width / 2);
    if (centre[0] > 128) return {pointingHand()};
    return {};
  }
};

// The same, for callers on several threads at once: the first call waits until a
// second one has begun (or a while passes), so that the scan is seen to overlap them.
struct LightMeansPointingOnThreads : HandPoseDetector {
  std::mutex mutex;
  std::condition_variable began;
  int frames = 0, running = 0, mostAtOnce = 0;
  std::atomic<bool>* cancelAfter = nullptr;
  int cancelAt = -1;
  std::size_t concurrentCalls() const override { return 4; }
  std::vector<GestureFinder::HandJoints> hands(const VideoFrame& frame) override {
    {
      std::unique_lock lock(mutex);
      ++frames, ++running;
      mostAtOnce = std::max(mostAtOnce, running);
      if (cancelAfter && frames == cancelAt) cancelAfter->store(true);
      began.notify_all();
      if (frames == 1) began.wait_for(lock, std::chrono::seconds(10), [&] { return mostAtOnce > 1; });
      --running;
    }
    const std::uint8_t* centre = frame.pixels + frame.bytesPerRow * (frame.height / 2) + 4 * (frame.width / 2);
    if (centre[0] > 128) return {pointingHand()};
    return {};
  }
};

class HandGestures : public testing::ScratchTest {
 protected:
  // 10 s at 30 pictures a second, 1280 x 720: light from 1 to 3 s and from 7 to 9 s.
  fs::path camera() {
    const fs::path file = dir / "camera.mov";
    testing::ffmpeg({"-f", "lavfi", "-i",
                     "color=c=black:s=1280x720:r=30:d=10,format=gray,geq=lum='if(between(T,1,2.99)+between(T,7,8.99),"
                     "230,20)'",
                     "-c:v", "libx264", "-g", "30", "-pix_fmt", "yuv420p", file.string()});
    return file;
  }
};

TEST_F(HandGestures, FoundWhereTheHandPoints) {
  const fs::path file = camera();
  LightMeansPointing detector;
  const std::vector<std::pair<double, double>> whole{{0, 9900}};
  const auto found = findGestures(file, whole, 2400, 250, detector);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].kind, Kind::point);
  EXPECT_NEAR(found[0].fromMs, 1000, 1);
  EXPECT_NEAR(found[0].toMs, 2750, 1);
  EXPECT_NEAR(found[1].fromMs, 7000, 1);
  EXPECT_DOUBLE_EQ(found[0].x, 0.45);
  EXPECT_EQ(detector.frames, 40);
  EXPECT_LE(detector.largestSide, 640);
}

// Frames read side by side give the gestures read one by one, in order.
TEST_F(HandGestures, FramesReadSideBySideFindWhatOneByOneFinds) {
  const fs::path file = camera();
  const std::vector<std::pair<double, double>> whole{{0, 9900}};
  LightMeansPointing oneByOne;
  LightMeansPointingOnThreads sideBySide;
  const auto want = findGestures(file, whole, 2400, 250, oneByOne);
  const auto got = findGestures(file, whole, 2400, 250, sideBySide);
  ASSERT_EQ(want.size(), 2u);
  EXPECT_EQ(got, want);
  EXPECT_EQ(sideBySide.frames, 40);
  EXPECT_GT(sideBySide.mostAtOnce, 1);
  // A cancel still keeps the first light stretch's gesture.
  std::atomic<bool> cancelled = false;
  LightMeansPointingOnThreads cut;
  cut.cancelAfter = &cancelled;
  cut.cancelAt = 16;
  const auto kept = findGestures(file, whole, 2400, 250, cut, &cancelled);
  EXPECT_LT(cut.frames, 40);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_NEAR(kept[0].fromMs, 1000, 1);
}

TEST_F(HandGestures, ACancelKeepsWhatWasFound) {
  const fs::path file = camera();
  std::atomic<bool> cancelled = false;
  LightMeansPointing detector;
  detector.cancelAfter = &cancelled;
  detector.cancelAt = 16;  // the frame at 3750 ms
  const std::vector<std::pair<double, double>> whole{{0, 9900}};
  const auto found = findGestures(file, whole, 2400, 250, detector, &cancelled);
  EXPECT_EQ(detector.frames, 16);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NEAR(found[0].fromMs, 1000, 1);
}

TEST_F(HandGestures, AnUnreadableFileIsAFailure) {
  LightMeansPointing detector;
  const std::vector<std::pair<double, double>> whole{{0, 1000}};
  EXPECT_THROW(findGestures(dir / "missing.mov", whole, 10, 250, detector), Error);
  writeFileAtomically(dir / "text.mov", "not a movie");
  EXPECT_THROW(findGestures(dir / "text.mov", whole, 10, 250, detector), Error);
  EXPECT_EQ(detector.frames, 0);
}

}  // namespace
}  // namespace brevanto
