/*
 * Drives a CameraFeed against a synthetic camera system that can unplug, freeze, occupy or deny
 * its cameras on demand. The tests follow a feed from opening through delivery, still pictures,
 * loss and return of the camera, to stopping. They observe it from three sides: frames noted in a
 * DeliveryLog, notices read from the feed, and the camera system's own counts of reads and
 * buffers. Frames and notices arrive asynchronously, so most steps wait for a condition before the
 * next one is taken.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "CameraTestSupport.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using testing::DeliveryLog;
using testing::NotingConsumer;
using testing::waitFor;
using testing::waitUntil;

class CameraFeedTest : public testing::SyntheticCameras {};

TEST_F(CameraFeedTest, FailsToOpenWithTheCameraErrors) {
  // Neither format can give 30 fps: one is fixed at 60 and the other ends at 15. The camera
  // exists, so the error must differ from that of an unknown id.
  cameras.add({"cam-fast", "Fast Camera", {syntheticFormat(1280, 720, 60, 60), syntheticFormat(640, 360, 5, 15)}});
  struct Case {
    std::string id;
    CameraFeed::CameraError error;
    std::string sentence;
  };
  for (const auto& c :
       {Case{"no-such-camera", CameraFeed::CameraError::notFound, "That camera isn't available."},
        Case{"cam-fast", CameraFeed::CameraError::noSuitableFormat, "That camera can't record at 30 fps."}}) {
    SCOPED_TRACE(c.id);
    try {
      CameraFeed::make(cameras, c.id, 1080);
      // ADD_FAILURE records the failure without leaving the loop, so the remaining case still
      // runs.
      ADD_FAILURE() << "opened";
    } catch (const CameraFeedError& e) {
      EXPECT_EQ(e.error(), c.error);
      EXPECT_EQ(std::string(e.what()), c.sentence);
    }
  }
  // The system's own refusal comes through unchanged, at construction and at the first start.
  cameras.setAccessDenied(true);
  try {
    CameraFeed::make(cameras, "cam-a", 720);
    ADD_FAILURE() << "opened";
  } catch (const CameraDeviceError& e) {
    EXPECT_EQ(e.kind(), CameraDeviceError::Kind::accessDenied);
  }
  cameras.setAccessDenied(false);
  // Made while access is allowed and started after it is denied, so the exception below can only
  // come from the start.
  auto feed = CameraFeed::make(cameras, "cam-a", 720);
  cameras.setAccessDenied(true);
  EXPECT_THROW(waitFor(feed->start()), CameraDeviceError);
}

TEST_F(CameraFeedTest, TakesTheChosenFormatWithAnEvenSize) {
  cameras.add({"cam-odd", "Odd Camera", {syntheticFormat(1279, 719), syntheticFormat(641, 361)}});
  auto feed = CameraFeed::make(cameras, "cam-odd", 1080);
  // Each side is rounded down to an even number, 1279x719 to 1278x718, while the device itself
  // stays set to the full odd-sized format, as checked further down.
  EXPECT_EQ(feed->size(), (PixelSize{1278, 718}));
  EXPECT_EQ(feed->deviceName(), "Odd Camera");
  EXPECT_EQ(feed->maxHeight(), 1080);
  const auto active = cameras.activeFormat("cam-odd");
  ASSERT_TRUE(active);
  EXPECT_EQ(active->first.width, 1279);
  EXPECT_EQ(active->second, (FrameDuration{1, 30}));
  EXPECT_FALSE(feed->session().isRunning());  // nothing starts before start()
}

TEST_F(CameraFeedTest, EveryFrameReachesTheThreePositionsAsOneSharedPicture) {
  auto feed = startedFeed();
  DeliveryLog log;
  // The loop index serves both as the feed position and as the number the consumer writes into the
  // log, which lets the order of delivery be checked afterwards. The queue is handed over so that
  // each entry can note whether it arrived there.
  for (int p = 0; p < 3; ++p)
    feed->setConsumer(static_cast<CameraFeed::Position>(p), std::make_shared<NotingConsumer>(p, log, &feed->queue()));
  // Thirty entries are ten frames seen by three consumers.
  ASSERT_TRUE(waitUntil([&] { return log.size() >= 30; }));
  feed->setConsumer(CameraFeed::Position::analysis, nullptr);
  ASSERT_TRUE(waitFor(feed->stop()));

  const auto entries = log.snapshot();
  std::int64_t last = 0;
  // Three entries make one frame: i = 0, 3, 6 and so on. The bound keeps entries[i + 2] in range
  // and leaves an incomplete group at the end unread.
  for (std::size_t i = 0; i + 2 < entries.size(); i += 3) {
    SCOPED_TRACE(i / 3);
    // Recording, preview, analysis, in that order, with the same picture.
    for (int p = 0; p < 3; ++p) {
      EXPECT_EQ(entries[i + p].position, p);
      EXPECT_EQ(entries[i + p].picture, entries[i].picture);
      EXPECT_EQ(entries[i + p].hostTimeNs, entries[i].hostTimeNs);
      EXPECT_TRUE(entries[i + p].onFeedQueue);
    }
    EXPECT_NE(entries[i].picture, nullptr);
    // Times must rise strictly; a repeated frame would fail here, and so would a first time of
    // zero.
    EXPECT_GT(entries[i].hostTimeNs, last);
    last = entries[i].hostTimeNs;
  }
  // The pictures are pooled: ten frames and more need only a few buffers.
  EXPECT_LE(cameras.buffersCreated("cam-a"), 4);
}

TEST_F(CameraFeedTest, StartingAgainAddsNoSecondInputOrObservers) {
  auto feed = startedFeed();
  ASSERT_TRUE(waitFor(feed->stop()));
  EXPECT_FALSE(feed->session().isRunning());
  ASSERT_TRUE(waitFor(feed->start()));
  EXPECT_TRUE(feed->session().isRunning());
  EXPECT_EQ(feed->session().inputCount(), 1u);
  // Observers registered again on each start would raise these counts, and one event would then be
  // handled twice.
  EXPECT_EQ(feed->observerCount(), 5u);
  EXPECT_EQ(cameras.connected.count(), 1u);
  EXPECT_EQ(cameras.disconnected.count(), 1u);
  EXPECT_EQ(feed->session().runtimeError.count(), 1u);
  // One read from startedFeed() and one from the second start, which shows that the camera really
  // ran again.
  EXPECT_EQ(cameras.readsStarted("cam-a"), 2);
}

TEST_F(CameraFeedTest, StillPicturesComeFromTheNextFrameOrNotAtAll) {
  auto feed = startedFeed();
  auto first = feed->nextFrame();
  auto second = feed->nextFrame();
  const auto a = waitFor(first);
  const auto b = waitFor(second);
  // There are two levels to check: a is empty if the wait itself ran out, and *a is empty if the
  // request ended without a picture. The cancelled, timed-out and orphaned requests below rely on
  // the same distinction.
  ASSERT_TRUE(a && *a && b && *b);
  EXPECT_EQ((*a)->size(), QSize(1280, 720));
  EXPECT_EQ((*a)->constBits(), (*b)->constBits()) << "one picture for both requests";
  EXPECT_NE((*a)->pixel(0, 0), 0xff000000u);

  // A camera that sends nothing keeps a request waiting until it is cancelled...
  cameras.freeze("cam-a", true);
  // Gives frames already under way time to pass, so that none of them answers the request made
  // next.
  QThread::msleep(100);
  auto waiting = feed->nextFrame();
  QThread::msleep(300);
  EXPECT_FALSE(waiting.isFinished());
  feed->cancelFrameRequests();
  const auto cancelled = waitFor(waiting, 1s);
  ASSERT_TRUE(cancelled);
  EXPECT_FALSE(*cancelled);

  // ...or until its time limit.
  QElapsedTimer timer;
  timer.start();
  const auto limited = waitFor(feed->nextFrame(200ms), 2s);
  ASSERT_TRUE(limited);
  EXPECT_FALSE(*limited);
  // Slightly less than the 200 ms limit, to allow for timer granularity.
  EXPECT_GE(timer.elapsed(), 195);

  // A feed that goes away ends the waits on it.
  auto orphan = feed->nextFrame();
  // Both waits must be taken before the reset, since feed is null afterwards.
  auto notice = feed->interruptions().next();
  feed.reset();
  const auto orphaned = waitFor(orphan, 1s);
  ASSERT_TRUE(orphaned);
  EXPECT_FALSE(*orphaned);
  const auto ended = waitFor(notice, 1s);
  ASSERT_TRUE(ended);
  EXPECT_FALSE(*ended);
}

TEST_F(CameraFeedTest, UnplugDiesAndReplugReattaches) {
  auto feed = startedFeed();
  DeliveryLog log;
  feed->setConsumer(CameraFeed::Position::recording, std::make_shared<NotingConsumer>(0, log));
  ASSERT_TRUE(waitUntil([&] { return log.size() > 0; }));

  cameras.unplug("cam-a");
  EXPECT_EQ(nextNotice(*feed), std::string(kCameraDisconnectedNotice));
  EXPECT_TRUE(feed->isDead());
  ASSERT_TRUE(waitUntil([&] { return !feed->session().isRunning(); }));

  // While it is unplugged, the end of an interruption restarts nothing.
  const int reads = cameras.readsStarted("cam-a");
  feed->session().interruptionEnded.post();
  // An empty result means that the full 400 ms passed without a notice.
  EXPECT_EQ(nextNotice(*feed, 400ms), std::nullopt);
  EXPECT_EQ(cameras.readsStarted("cam-a"), reads);

  const std::size_t before = log.size();
  cameras.replug("cam-a");
  EXPECT_EQ(nextNotice(*feed), std::string(kCameraReconnectedNotice));
  EXPECT_FALSE(feed->isDead());
  EXPECT_TRUE(waitUntil([&] { return log.size() > before + 3; }));
}

TEST_F(CameraFeedTest, ReplugAtAnotherSizeLeavesTheFeedWithoutFrames) {
  auto feed = startedFeed();
  DeliveryLog log;
  feed->setConsumer(CameraFeed::Position::recording, std::make_shared<NotingConsumer>(0, log));
  cameras.unplug("cam-a");
  EXPECT_EQ(nextNotice(*feed), std::string(kCameraDisconnectedNotice));
  // The feed was opened at 1280x720 and the camera now offers only 640x360, so it cannot carry on
  // at the size its consumers were given.
  cameras.replug("cam-a", std::vector<CameraFormat>{syntheticFormat(640, 360)});
  EXPECT_EQ(nextNotice(*feed), std::string(kCameraDifferentSizeNotice));
  EXPECT_TRUE(feed->isDead());
  // Frames read before the unplug may still be on their way.
  ASSERT_TRUE(waitUntil([&] { return !feed->session().isRunning(); }));
  // An empty job sent through the feed's queue finishes after the deliveries queued ahead of it,
  // so the count taken next is final.
  ASSERT_TRUE(waitFor(feed->queue().run([] {})));
  const std::size_t frames = log.size();
  QThread::msleep(300);
  EXPECT_EQ(log.size(), frames);
}

TEST_F(CameraFeedTest, AnotherProgramTakingTheCameraIsAnInterruption) {
  auto feed = startedFeed();
  DeliveryLog log;
  feed->setConsumer(CameraFeed::Position::preview, std::make_shared<NotingConsumer>(1, log));
  cameras.setBusy("cam-a", true);
  EXPECT_EQ(nextNotice(*feed), std::string(kCameraInUseNotice));
  // Unlike an unplugged camera, a busy one leaves the feed alive, and it resumes once the camera
  // is free.
  EXPECT_FALSE(feed->isDead());
  ASSERT_TRUE(waitUntil([&] { return !feed->session().isRunning(); }));
  const std::size_t frames = log.size();
  cameras.setBusy("cam-a", false);
  EXPECT_EQ(nextNotice(*feed), std::string(kCameraBackNotice));
  EXPECT_TRUE(waitUntil([&] { return log.size() > frames + 3; }));
}

TEST_F(CameraFeedTest, AReadErrorRestartsTheCameraOneSecondLater) {
  auto feed = startedFeed();
  QElapsedTimer timer;
  timer.start();
  cameras.failReading("cam-a");
  EXPECT_EQ(nextNotice(*feed), std::string(kCameraNotRespondingNotice));
  EXPECT_EQ(nextNotice(*feed), std::string(kCameraBackNotice));
  // The timer starts before the error is triggered, so the elapsed time covers the whole
  // one-second delay; 50 ms are allowed for timer granularity.
  EXPECT_GE(timer.elapsed(), 950);
  EXPECT_TRUE(feed->session().isRunning());
  EXPECT_EQ(cameras.readsStarted("cam-a"), 2);
}

TEST_F(CameraFeedTest, ACameraPluggedBackAfterStopIsIgnored) {
  auto feed = startedFeed();
  ASSERT_TRUE(waitFor(feed->stop()));
  cameras.unplug("cam-a");
  // A stopped feed still reports the unplug. Only the return of the camera is ignored: no notice,
  // no new read.
  EXPECT_EQ(nextNotice(*feed), std::string(kCameraDisconnectedNotice));
  cameras.replug("cam-a");
  EXPECT_EQ(nextNotice(*feed, 500ms), std::nullopt);
  EXPECT_EQ(cameras.readsStarted("cam-a"), 1);
  EXPECT_FALSE(feed->session().isRunning());
}

}  // namespace
}  // namespace brevanto
