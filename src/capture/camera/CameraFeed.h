#pragma once
// Thread: created on any thread (the hub's is the main thread). Frames arrive and
// are handed on on `queue()` ("Brevanto.camera-feed"); configuration, start, stop,
// restarts and reconnects run on the session queue ("Brevanto.camera-session").
//
// One running camera: its capture session, the choice of its format, the
// delivery of every frame to up to three consumers, still pictures on request,
// and the handling of unplugging, read errors and other programs taking the
// camera, so that a take keeps recording when the camera misbehaves.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QFuture>
#include <QImage>

#include "capture/NewestValueStream.h"
#include "capture/Notice.h"
#include "capture/SerialQueue.h"
#include "capture/camera/CaptureSession.h"
#include "capture/camera/FrameImage.h"
#include "capture/devices/CameraSystem.h"
#include "foundation/Error.h"
#include "model/project/RecordingPreset.h"

namespace brevanto {

// The notices a feed publishes, word for word.
inline constexpr std::string_view kCameraDisconnectedNotice =
    "Camera disconnected. Recording continues with the last camera frame.";
inline constexpr std::string_view kCameraNotRespondingNotice =
    "The camera stopped responding. Recording continues with the last camera frame.";
inline constexpr std::string_view kCameraInUseNotice =
    "Another app is using the camera. Recording continues with the last camera frame.";
inline constexpr std::string_view kCameraBackNotice = "Camera is back.";
inline constexpr std::string_view kCameraReconnectedNotice = "Camera reconnected.";
inline constexpr std::string_view kCameraDifferentSizeNotice =
    "The camera came back at a different size; it'll be used from the next take.";

// How long a still-picture request waits for a frame before it gives nothing.
inline constexpr std::chrono::milliseconds kFrameRequestLimit{10'000};

// Something that takes every frame of a feed. Called on the feed's queue, one
// frame at a time; a consumer that needs longer hands the work to a queue of its own.
class CameraFrameConsumer {
 public:
  virtual ~CameraFrameConsumer() = default;
  // The frame (its picture is shared, not copied, and not mirrored) and its time
  // on the host clock in nanoseconds.
  virtual void consume(const CameraSample& sample, std::int64_t hostTimeNs) = 0;
};

class CameraFeed : public std::enable_shared_from_this<CameraFeed> {
 public:
  enum class CameraError { notFound, noSuitableFormat };
  // The three consumer positions, in delivery order.
  enum class Position { recording, preview, analysis };
  struct ChosenFormat {
    CameraFormat format;
    FrameDuration frameDuration;
    bool operator==(const ChosenFormat&) const = default;
  };

  // Finds the camera and sets its format; nothing is started. Throws
  // CameraFeedError, or the device's CameraDeviceError unchanged.
  static std::shared_ptr<CameraFeed> make(CameraSystem& system, const std::string& deviceID, std::int32_t maxHeight);
  ~CameraFeed();
  CameraFeed(const CameraFeed&) = delete;
  CameraFeed& operator=(const CameraFeed&) = delete;

  // The format for 30 fps within the height limit, with the largest picture.
  static std::optional<ChosenFormat> bestFormat(const std::vector<CameraFormat>& formats, std::int32_t maxHeight);

  const std::string& deviceID() const { return deviceID_; }
  bool isContinuity() const { return isContinuity_; }
  bool isDeskView() const { return isDeskView_; }
  const std::string& deviceName() const { return deviceName_; }
  // The chosen format's size in pixels, each side rounded down to even.
  PixelSize size() const { return size_; }
  std::int32_t maxHeight() const { return maxHeight_; }
  const ChosenFormat& format() const { return chosen_; }
  SerialQueue& queue();
  CaptureSession& session() { return session_; }

  // Configures the session on the first start and runs it; the future fails with
  // the configuration's error.
  QFuture<void> start();
  // Finishes once the session is stopped.
  QFuture<void> stop();
  // The picture of the next frame delivered; nothing when the requests are
  // cancelled, the feed goes away, or no frame comes within `limit`.
  QFuture<std::optional<QImage>> nextFrame(std::chrono::milliseconds limit = kFrameRequestLimit);
  void cancelFrameRequests();
  // The notices about the camera; only the newest unread one is kept.
  NewestValueStream<std::string>& interruptions();

  // Puts a consumer into a position (nothing empties it); the one it replaces is
  // released outside the lock.
  void setConsumer(Position position, std::shared_ptr<CameraFrameConsumer> consumer);
  std::shared_ptr<CameraFrameConsumer> consumer(Position position) const;
  // Unplugged and not attached again.
  bool isDead() const;
  // The notice handlers installed at the first start.
  std::size_t observerCount() const { return observerCount_.load(); }

 private:
  struct Shared;
  struct Probe;
  CameraFeed(CameraSystem& system, const CameraDeviceInfo& device, std::int32_t maxHeight, ChosenFormat chosen);

  void configureSession();
  void deliver(const CameraSample& sample);
  void restartIfIdle();
  void reconnect();
  static void scheduleRestart(const std::weak_ptr<CameraFeed>& feed, const std::shared_ptr<Shared>& shared,
                              std::chrono::milliseconds delay);

  CameraSystem& system_;
  const std::string deviceID_;
  const bool isContinuity_;
  const bool isDeskView_;
  const std::string deviceName_;
  const PixelSize size_;
  const std::int32_t maxHeight_;
  const ChosenFormat chosen_;
  std::shared_ptr<Shared> shared_;
  CaptureSession session_;

  mutable std::mutex consumersMutex_;
  std::array<std::shared_ptr<CameraFrameConsumer>, 3> consumers_;
  std::mutex probesMutex_;
  std::vector<std::shared_ptr<Probe>> probes_;

  // Session queue only.
  bool stopped_ = false;
  std::vector<Subscription> observers_;
  Subscription output_;
  std::atomic<std::size_t> observerCount_{0};
  // Feed queue only.
  FrameImageConverter converter_;
};

class CameraFeedError : public Error {
 public:
  explicit CameraFeedError(CameraFeed::CameraError error);
  CameraFeed::CameraError error() const { return error_; }

 private:
  CameraFeed::CameraError error_;
};

}  // namespace brevanto
