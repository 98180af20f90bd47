#pragma once
// Thread: main; the renderer's consume() runs on the feed's queue. The camera
// bubble's panel: made with no arguments, hidden. Its panel and spring come with
// the camera bubble's views; for now showing and hiding only say whether it is up,
// and the renderer keeps the newest frame it was handed.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "capture/camera/CameraFeed.h"
#include "model/looks/BubbleLook.h"

namespace brevanto {

class AppModel;

// Draws the bubble's picture: takes every frame of the feed it sits on and returns
// at once.
class CameraPreviewRenderer : public CameraFrameConsumer {
 public:
  void consume(const CameraSample& sample, std::int64_t hostTimeNs) override;
  long framesReceived() const { return frames_.load(); }
  PixelBufferRef newest() const;

 private:
  std::atomic<long> frames_{0};
  mutable std::mutex mutex_;
  PixelBufferRef newest_;
};

class CameraBubbleController {
 public:
  CameraBubbleController();
  bool isShowing() const { return isShowing_; }
  const std::shared_ptr<CameraPreviewRenderer>& renderer() const { return renderer_; }

  // Puts the bubble up for `app`, placed by its look's corner.
  void show(AppModel& app);
  void hide();

  // Called when the person drags the bubble to another corner.
  std::function<void(BubbleCorner)> onCornerChange;

 private:
  bool isShowing_ = false;
  std::shared_ptr<CameraPreviewRenderer> renderer_ = std::make_shared<CameraPreviewRenderer>();
};

}  // namespace brevanto
