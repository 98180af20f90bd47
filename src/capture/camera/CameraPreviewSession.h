#pragma once
// Thread: start and stop from any thread; the session's work runs on its own queue
// ("Brevanto.camera-preview"). A lightweight live picture of the default camera,
// apart from the shared camera feeds, for the first-run onboarding.

#include <QFuture>

#include "capture/SerialQueue.h"
#include "capture/camera/CaptureSession.h"
#include "capture/devices/CameraSystem.h"

namespace brevanto {

// The preview asks for the tallest picture of the feeds' "high" limit.
inline constexpr std::int32_t kPreviewMaxHeight = 1080;

class CameraPreviewSession {
 public:
  explicit CameraPreviewSession(CameraSystem& system);
  ~CameraPreviewSession();
  CameraPreviewSession(const CameraPreviewSession&) = delete;
  CameraPreviewSession& operator=(const CameraPreviewSession&) = delete;

  // Returns at once: configures the session on the first start that finds a
  // camera, then runs it.
  void start();
  // Returns at once; the input stays, so the next start only restarts.
  void stop();
  CaptureSession& session() { return session_; }
  // Finishes after the work asked for so far.
  QFuture<void> settled();

 private:
  void configure();

  CameraSystem& system_;
  CaptureSession session_;
  SerialQueue queue_{"Brevanto.camera-preview"};  // last: it goes first, before what its work touches
};

}  // namespace brevanto
