/*
 * Runs a capture session on the first camera listed, for a preview without a feed. Starting and
 * stopping are jobs on one queue, which also does the configuring, so they take effect in the
 * order requested. The camera is chosen on the first start that finds one and its input stays in
 * the session across stops.
 */
#include "capture/camera/CameraPreviewSession.h"

#include "capture/camera/CameraFeed.h"
#include "log/Log.h"

namespace brevanto {

CameraPreviewSession::CameraPreviewSession(CameraSystem& system) : system_(system) {}

CameraPreviewSession::~CameraPreviewSession() = default;

void CameraPreviewSession::start() {
  queue_.async([this] {
    if (!session_.hasInput()) configure();
    // Input is checked again because configuring reports failure only by leaving the session
    // without one.
    if (session_.hasInput() && !session_.isRunning()) session_.startRunning();
  });
}

void CameraPreviewSession::stop() {
  queue_.async([this] {
    if (session_.isRunning()) session_.stopRunning();
  });
}

QFuture<void> CameraPreviewSession::settled() {
  // An empty job finishes only after the starts and stops queued before it.
  return queue_.run([] {});
}

void CameraPreviewSession::configure() {
  const auto cameras = system_.cameras();
  try {
    if (cameras.empty()) throw CameraFeedError(CameraFeed::CameraError::notFound);
    const auto& device = cameras.front();
    auto chosen = CameraFeed::bestFormat(device.formats, kPreviewMaxHeight);
    // A camera without 30 fps still shows its first format.
    if (!chosen && !device.formats.empty() && !device.formats.front().frameRateRanges.empty())
      chosen = CameraFeed::ChosenFormat{device.formats.front(),
                                        device.formats.front().frameRateRanges.front().minFrameDuration};
    // Still empty when the camera lists no formats, or its first has no frame rate range.
    if (!chosen) throw CameraFeedError(CameraFeed::CameraError::noSuitableFormat);
    system_.setActiveFormat(device.uniqueID, chosen->format, chosen->frameDuration);
    auto input = system_.makeInput(device.uniqueID);
    if (!session_.canAddInput()) throw CameraFeedError(CameraFeed::CameraError::notFound);
    session_.addInput(std::move(input));
  } catch (const std::exception&) {
    // A later start tries again.
    qCInfo(Log::capture, "No camera available for preview");
  }
}

}  // namespace brevanto
