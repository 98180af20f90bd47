#include "capture/bubble/CameraBubbleController.h"

namespace brevanto {

void CameraPreviewRenderer::consume(const CameraSample& sample, std::int64_t) {
  ++frames_;
  std::lock_guard lock(mutex_);
  newest_ = sample.pixelBuffer;
}

PixelBufferRef CameraPreviewRenderer::newest() const {
  std::lock_guard lock(mutex_);
  return newest_;
}

CameraBubbleController::CameraBubbleController() = default;

void CameraBubbleController::show(AppModel&) { isShowing_ = true; }

void CameraBubbleController::hide() { isShowing_ = false; }

}  // namespace brevanto
