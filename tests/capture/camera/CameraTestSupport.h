#pragma once
// A synthetic camera system with two cameras, and consumers that note what they
// receive, for the feed, hub and preview tests.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "capture/QtTestSupport.h"
#include "capture/camera/CameraFeed.h"
#include "capture/camera/SyntheticCamera.h"

namespace brevanto::testing {

// What every consumer of one test writes into, in the order the calls came.
struct DeliveryLog {
  struct Entry {
    int position;
    const PixelBuffer* picture;
    std::int64_t hostTimeNs;
    bool onFeedQueue;
  };
  std::mutex mutex;
  std::vector<Entry> entries;

  std::vector<Entry> snapshot() {
    std::lock_guard lock(mutex);
    return entries;
  }
  std::size_t size() {
    std::lock_guard lock(mutex);
    return entries.size();
  }
};

class NotingConsumer : public CameraFrameConsumer {
 public:
  NotingConsumer(int position, DeliveryLog& log, SerialQueue* feedQueue = nullptr)
      : position_(position), log_(log), feedQueue_(feedQueue) {}
  void consume(const CameraSample& sample, std::int64_t hostTimeNs) override {
    std::lock_guard lock(log_.mutex);
    log_.entries.push_back({position_, sample.pixelBuffer.get(), hostTimeNs, feedQueue_ && feedQueue_->isCurrent()});
  }

 private:
  int position_;
  DeliveryLog& log_;
  SerialQueue* feedQueue_;
};

class SyntheticCameras : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureQtApplication();
    cameras.add({"cam-a", "Desk Camera", {syntheticFormat(640, 360), syntheticFormat(1280, 720)}});
    cameras.add({"cam-b", "Side Camera", {syntheticFormat(640, 360), syntheticFormat(1280, 720)}});
  }

  std::shared_ptr<CameraFeed> startedFeed(const std::string& id = "cam-a", std::int32_t maxHeight = 720) {
    auto feed = CameraFeed::make(cameras, id, maxHeight);
    EXPECT_TRUE(waitFor(feed->start()));
    return feed;
  }

  // The next notice of the feed, or nothing when none comes in time.
  static std::optional<std::string> nextNotice(CameraFeed& feed,
                                               std::chrono::milliseconds limit = std::chrono::seconds(3)) {
    const auto got = waitFor(feed.interruptions().next(), limit);
    if (!got) return std::nullopt;
    return *got;
  }

  SyntheticCameraSystem cameras;
};

}  // namespace brevanto::testing
