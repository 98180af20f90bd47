/*
 * Checks how V4l2CameraSystem lists device nodes, names them and announces new ones, using
 * ordinary files in a scratch folder as its device folder, so that no hardware is needed. The last
 * test takes the default device folder instead and follows one camera from its listing through a
 * feed to a single frame, skipping wherever this computer has no usable camera.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "CameraTestSupport.h"
#include "capture/camera/CameraFeed.h"
#include "capture/camera/V4l2Cameras.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::waitFor;
using testing::waitUntil;

TEST(V4l2Cameras, IdentifiersNameOnlyVideoNodesOfTheDeviceFolder) {
  testing::ScratchFolder dev;
  std::ofstream(dev / "video0").put('x');
  std::ofstream(dev / "video10").put('x');
  // This name begins with "video" but has no number after it, so a bare prefix match would wrongly
  // list it.
  std::ofstream(dev / "videocodec").put('x');
  std::ofstream(dev / "secret").put('x');
  fs::create_directories(dev / "v4l/by-id");
  fs::create_symlink("../../video10", dev / "v4l/by-id/usb-Desk_Cam-video-index0");

  V4l2CameraSystem system(dev.path());
  EXPECT_EQ(system.deviceNodes(), (std::vector<fs::path>{dev / "video0", dev / "video10"}));
  // video10 goes by its by-id link because one points to it; video0 has no link and is named by
  // its own path.
  EXPECT_EQ(system.identifierFor(dev / "video10"), (dev / "v4l/by-id/usb-Desk_Cam-video-index0").string());
  EXPECT_EQ(system.identifierFor(dev / "video0"), (dev / "video0").string());
  EXPECT_EQ(system.nodeFor((dev / "v4l/by-id/usb-Desk_Cam-video-index0").string()), fs::canonical(dev / "video10"));
  // An identifier is never a way to open another file.
  for (const std::string& other : {(dev / "secret").string(), std::string("/etc/passwd"), (dev / "missing").string()}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(system.nodeFor(other), std::nullopt);
    try {
      system.makeInput(other);
      // The next line is reached only if makeInput returns without throwing.
      ADD_FAILURE() << "opened";
    } catch (const CameraDeviceError& e) {
      EXPECT_EQ(e.kind(), CameraDeviceError::Kind::gone);
    }
  }
}

TEST(V4l2Cameras, ANewVideoNodeIsPostedAsConnectedOnce) {
  testing::ensureQtApplication();
  testing::ScratchFolder dev;
  std::ofstream(dev / "video0").put('x');
  V4l2CameraSystem system(dev.path());
  std::mutex mutex;
  std::vector<std::string> connected;
  // The callback and the polling below share this list, so both hold the mutex.
  auto subscription = system.connected.subscribe([&](const std::string& id) {
    std::lock_guard lock(mutex);
    connected.push_back(id);
  });
  QThread::msleep(100);  // the watch is set up
  std::ofstream(dev / "video3").put('x');
  fs::permissions(dev / "video3", fs::perms::owner_all);  // udev's rights come after the node
  std::ofstream(dev / "audio1").put('x');
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard lock(mutex);
    return !connected.empty();
  }));
  // A second notice for video3, say from the change of rights, gets time to arrive here. Without
  // the wait, the exact comparison would show only that a first notice came.
  QThread::msleep(700);
  std::lock_guard lock(mutex);
  EXPECT_EQ(connected, (std::vector<std::string>{(dev / "video3").string()}));
}

// The real device path runs wherever this computer has a camera.
TEST(V4l2Cameras, ARealCameraDeliversFrames) {
  testing::ensureQtApplication();
  V4l2CameraSystem system;
  if (system.deviceNodes().empty())
    GTEST_SKIP() << "no /dev/video device on this computer: the V4L2 path is not exercised";
  const auto cameras = system.cameras();
  if (cameras.empty()) GTEST_SKIP() << "the video devices here are not cameras";
  if (system.authorization() != AuthorizationStatus::authorized)
    GTEST_SKIP() << "this user may not open the video devices";
  const auto& camera = cameras.front();
  EXPECT_FALSE(camera.localizedName.empty());
  std::shared_ptr<CameraFeed> feed;
  try {
    feed = CameraFeed::make(system, camera.uniqueID, 720);
  } catch (const CameraFeedError& e) {
    GTEST_SKIP() << camera.localizedName << ": " << e.what();
  }
  ASSERT_TRUE(waitFor(feed->start(), 10s));
  // The outer wait is longer than the 5 s given to nextFrame, so a camera without frames can end
  // as an empty picture. The assertion below covers both outcomes.
  const auto picture = waitFor(feed->nextFrame(5s), 10s);
  ASSERT_TRUE(picture && *picture);
  EXPECT_EQ((*picture)->width(), feed->size().width);
  ASSERT_TRUE(waitFor(feed->stop(), 10s));
}

}  // namespace
}  // namespace brevanto
