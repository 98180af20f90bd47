#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include "CameraTestSupport.h"
#include "capture/camera/CameraHub.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using User = CameraHub::User;
using testing::DeliveryLog;
using testing::NotingConsumer;
using testing::waitFor;
using testing::waitUntil;

class CameraHubTest : public testing::SyntheticCameras {
 protected:
  std::shared_ptr<CameraFeed> request(const std::string& id, std::int32_t maxHeight, User user) {
    return testing::finish(hub.feed(id, maxHeight, user));
  }
  void release(User user) { testing::finish(hub.release(user)); }

  CameraHub hub{cameras};
};

TEST_F(CameraHubTest, UsersOfOneCameraShareOneFeed) {
  auto bubble = request("cam-a", 1080, User::bubble);
  auto recording = request("cam-a", 1080, User::recording);
  EXPECT_EQ(bubble, recording);
  EXPECT_EQ(hub.feed(), bubble);
  EXPECT_EQ(hub.users(), (std::set<User>{User::bubble, User::recording}));
  EXPECT_EQ(cameras.readsStarted("cam-a"), 1);

  // The take holds 1080: a request at 720 joins it and nothing restarts.
  auto coach = request("cam-a", 720, User::coach);
  EXPECT_EQ(coach, recording);
  EXPECT_EQ(cameras.readsStarted("cam-a"), 1);
}

TEST_F(CameraHubTest, AnotherCameraOrHeightReplacesTheFeedUnlessATakeHoldsIt) {
  auto a720 = request("cam-a", 720, User::bubble);
  // Another height for the bubble alone: the 720 feed stops and a 1080 feed starts.
  auto a1080 = request("cam-a", 1080, User::bubble);
  EXPECT_NE(a1080, a720);
  EXPECT_EQ(a1080->maxHeight(), 1080);
  EXPECT_FALSE(a720->session().isRunning());

  // Another camera with no take: A stops, B starts, and both users hold B.
  auto b = request("cam-b", 1080, User::coach);
  EXPECT_EQ(hub.feed(), b);
  EXPECT_EQ(b->deviceID(), "cam-b");
  EXPECT_FALSE(a1080->session().isRunning());
  EXPECT_EQ(hub.users(), (std::set<User>{User::bubble, User::coach}));

  // A take holds B: the coach asking for A gets B, and A is not opened.
  EXPECT_EQ(request("cam-b", 1080, User::recording), b);
  const int readsOfA = cameras.readsStarted("cam-a");
  EXPECT_EQ(request("cam-a", 720, User::coach), b);
  EXPECT_EQ(cameras.readsStarted("cam-a"), readsOfA);
}

TEST_F(CameraHubTest, ABurstOfRequestsOpensOneSession) {
  std::vector<QCoro::Task<std::shared_ptr<CameraFeed>>> tasks;
  for (User user : {User::bubble, User::recording, User::coach, User::bubble, User::coach})
    tasks.push_back(hub.feed("cam-a", 720, user));
  std::set<CameraFeed*> feeds;
  for (auto& t : tasks) feeds.insert(testing::finish(t).get());
  EXPECT_EQ(feeds.size(), 1u);
  EXPECT_EQ(cameras.readsStarted("cam-a"), 1);
  EXPECT_EQ(hub.users().size(), 3u);
}

TEST_F(CameraHubTest, AFailedStartFailsEveryJoinedRequestAndIsLoggedOnce) {
  testing::LogCapture log("com.morvalen.Brevanto.capture");
  auto first = hub.feed("cam-gone", 720, User::bubble);
  auto second = hub.feed("cam-gone", 720, User::coach);
  for (auto* task : {&first, &second}) {
    try {
      testing::finish(*task);
      ADD_FAILURE() << "started";
    } catch (const CameraFeedError& e) {
      EXPECT_EQ(std::string(e.what()), "That camera isn't available.");
    }
  }
  EXPECT_EQ(log.count("Camera failed: That camera isn't available."), 1);
  EXPECT_EQ(hub.feed(), nullptr);
  EXPECT_TRUE(hub.users().empty());
}

TEST_F(CameraHubTest, ReleasingLeavesTheFeedToTheOthersAndStopsItAfterTheLast) {
  auto feed = request("cam-a", 720, User::bubble);
  request("cam-a", 720, User::recording);
  DeliveryLog log;
  auto preview = std::make_shared<NotingConsumer>(1, log);
  feed->setConsumer(CameraFeed::Position::preview, preview);

  // The recording lets go while the bubble still shows the camera.
  release(User::recording);
  EXPECT_EQ(feed->consumer(CameraFeed::Position::preview), preview);
  EXPECT_TRUE(feed->session().isRunning());

  // The bubble lets go during a take: its picture goes, the camera keeps running.
  request("cam-a", 720, User::recording);
  release(User::bubble);
  EXPECT_EQ(feed->consumer(CameraFeed::Position::preview), nullptr);
  EXPECT_TRUE(feed->session().isRunning());

  // The last user: the field is empty at once, and the release returns once stopped.
  feed->setConsumer(CameraFeed::Position::preview, preview);
  auto last = hub.release(User::recording);
  EXPECT_EQ(hub.feed(), nullptr);
  EXPECT_EQ(feed->consumer(CameraFeed::Position::preview), nullptr);
  testing::finish(last);
  EXPECT_FALSE(feed->session().isRunning());
}

TEST_F(CameraHubTest, ADeadFeedIsDroppedUnlessATakeHoldsIt) {
  auto feed = request("cam-a", 720, User::bubble);
  cameras.unplug("cam-a");
  ASSERT_TRUE(waitUntil([&] { return feed->isDead(); }));
  // Only the bubble held it: the next request starts afresh, and the camera is gone.
  try {
    request("cam-a", 720, User::bubble);
    ADD_FAILURE() << "started";
  } catch (const CameraFeedError& e) {
    EXPECT_EQ(std::string(e.what()), "That camera isn't available.");
  }
  EXPECT_EQ(hub.feed(), nullptr);

  // A take keeps its dead feed and everyone gets it.
  cameras.replug("cam-a");
  auto taken = request("cam-a", 720, User::recording);
  cameras.unplug("cam-a");
  ASSERT_TRUE(waitUntil([&] { return taken->isDead(); }));
  EXPECT_EQ(request("cam-a", 720, User::bubble), taken);
}

TEST_F(CameraHubTest, ExtraCamerasStartTogetherAndFailOneByOne) {
  cameras.add({"cam-fast", "Fast Camera", {syntheticFormat(1280, 720, 60, 60)}});
  auto shared = request("cam-a", 720, User::recording);
  testing::LogCapture log("com.morvalen.Brevanto.capture");
  auto extras = testing::finish(hub.startExtras({"cam-a", "cam-b", "cam-fast", "cam-unknown", "cam-b"}, 720));
  // The shared feed's camera is skipped; cam-b listed twice gives one feed twice.
  ASSERT_EQ(extras.feeds.size(), 2u);
  EXPECT_EQ(extras.feeds[0]->deviceID(), "cam-b");
  EXPECT_EQ(extras.feeds[0], extras.feeds[1]);
  EXPECT_EQ(extras.failures, (std::vector<std::string>{"Fast Camera didn't start: That camera can't record at 30 fps.",
                                                       "A camera didn't start: That camera isn't available."}));
  EXPECT_EQ(log.count("Extra camera failed: That camera isn't available."), 1);
  EXPECT_EQ(hub.extras().size(), 1u);

  // Asking again opens nothing new.
  auto again = testing::finish(hub.startExtras({"cam-b"}, 720));
  ASSERT_EQ(again.feeds.size(), 1u);
  EXPECT_EQ(again.feeds[0], extras.feeds[0]);
  EXPECT_EQ(cameras.readsStarted("cam-b"), 1);

  testing::finish(hub.stopExtras());
  EXPECT_TRUE(hub.extras().empty());
  EXPECT_FALSE(extras.feeds[0]->session().isRunning());
  testing::finish(hub.stopExtras());  // nothing left: returns at once
}

TEST_F(CameraHubTest, AnExtraCameraBeingStoppedIsOpenedOnlyAfterItsStop) {
  cameras.add({"cam-c", "Top Camera", {syntheticFormat(640, 360)}});
  auto first = testing::finish(hub.startExtras({"cam-b", "cam-c"}, 720));
  ASSERT_EQ(first.feeds.size(), 2u);
  // Both stops are registered before the first one runs, so the second camera too
  // waits for its old feed to stop.
  auto stopping = hub.stopExtras();
  auto reopened = testing::finish(hub.startExtras({"cam-c", "cam-b"}, 720));
  testing::finish(stopping);
  ASSERT_EQ(reopened.feeds.size(), 2u);
  EXPECT_NE(reopened.feeds[0], first.feeds[1]);
  EXPECT_NE(reopened.feeds[1], first.feeds[0]);
  EXPECT_EQ(cameras.peakReadsRunning("cam-b"), 1);
  EXPECT_EQ(cameras.peakReadsRunning("cam-c"), 1);
  EXPECT_EQ(cameras.readsStarted("cam-b"), 2);
}

TEST_F(CameraHubTest, ADeadExtraIsReplacedByAFreshFeed) {
  auto first = testing::finish(hub.startExtras({"cam-b"}, 720));
  ASSERT_EQ(first.feeds.size(), 1u);
  auto old = first.feeds[0];
  cameras.unplug("cam-b");
  ASSERT_TRUE(waitUntil([&] { return old->isDead(); }));
  // Back at another size, the old feed stays dead; a fresh one takes its place.
  cameras.replug("cam-b", std::vector<CameraFormat>{syntheticFormat(640, 360)});
  auto second = testing::finish(hub.startExtras({"cam-b"}, 720));
  ASSERT_EQ(second.feeds.size(), 1u);
  EXPECT_NE(second.feeds[0], old);
  EXPECT_EQ(second.feeds[0]->size(), (PixelSize{640, 360}));
  EXPECT_EQ(hub.extras().at("cam-b"), second.feeds[0]);
  EXPECT_FALSE(old->session().isRunning());
}

TEST_F(CameraHubTest, AFeedDisplacedByAnotherStartIsStopped) {
  // Two cameras asked for at once: whichever start ends last holds the field, and
  // the other feed does not keep its camera busy.
  auto bubble = hub.feed("cam-a", 720, User::bubble);
  auto coach = hub.feed("cam-b", 720, User::coach);
  auto a = testing::finish(bubble);
  auto b = testing::finish(coach);
  ASSERT_NE(hub.feed(), nullptr);
  const auto& loser = hub.feed() == a ? b : a;
  EXPECT_TRUE(hub.feed()->session().isRunning());
  EXPECT_FALSE(loser->session().isRunning());
}

TEST_F(CameraHubTest, StoppingAllForAQuitStopsRunningAndStartingCamerasAndOpensNoneAgain) {
  cameras.add({"cam-c", "Top Camera", {syntheticFormat(640, 360)}});
  auto extras = testing::finish(hub.startExtras({"cam-b"}, 720));
  ASSERT_EQ(extras.feeds.size(), 1u);
  auto starting = hub.feed("cam-a", 720, User::bubble);  // still under way as the quit comes
  EXPECT_FALSE(hub.isIdle());

  testing::finish(hub.stopAll());
  EXPECT_TRUE(hub.isIdle());
  EXPECT_FALSE(extras.feeds[0]->session().isRunning());
  EXPECT_THROW(testing::finish(starting), Error) << "the camera that came up went down again";
  EXPECT_FALSE(hub.feed());
  EXPECT_TRUE(hub.users().empty());

  EXPECT_THROW(request("cam-a", 720, User::coach), Error);
  auto late = testing::finish(hub.startExtras({"cam-c"}, 720));
  EXPECT_TRUE(late.feeds.empty());
  EXPECT_EQ(late.failures.size(), 1u);
  EXPECT_TRUE(hub.isIdle());
  EXPECT_EQ(cameras.readsStarted("cam-c"), 0);
}

}  // namespace
}  // namespace brevanto
