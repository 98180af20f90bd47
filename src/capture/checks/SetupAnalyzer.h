#pragma once
// Thread: consume() on the feed's queue; the analysis and onReading on the
// analyzer's own queue ("Brevanto.setup-analysis"). The owner moves readings to the
// main thread itself.
//
// Watches one camera while the person sets up: about two frames a second are
// measured (the largest face and where its eyes are, the light on the face, the
// frame and the background, the face's colour, the frame rate, the camera effects
// that are on) and handed, with a small preview, to the setup coach. It measures
// only; judging is the coach's.

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QImage>
#include <QRectF>

#include "capture/SerialQueue.h"
#include "capture/camera/CameraFeed.h"
#include "capture/camera/FrameImage.h"
#include "capture/devices/DeviceOption.h"
#include "foundation/EnumTable.h"
#include "platform/faces/FaceDetector.h"

namespace brevanto {

struct CameraReading {
  enum class Kind { iPhone, deskView, webcam };
  struct Face {
    QRectF rect;  // fractions of the frame, origin top left
    std::optional<double> eyeY;
    std::optional<double> yaw;
    std::optional<double> pitch;
    bool operator==(const Face&) const = default;
  };

  std::string deviceID;
  std::string name;
  Kind kind = Kind::webcam;
  int width = 0;
  int height = 0;
  double framesPerSecond = 0;
  std::optional<Face> face;
  std::optional<double> faceLuma;
  double frameLuma = 0;
  std::optional<double> backgroundLuma;
  std::optional<std::array<double, 3>> faceLab;  // L*, a*, b*
  std::vector<std::string> effects;
  std::chrono::system_clock::time_point at;
  bool operator==(const CameraReading&) const = default;
};

template <>
struct EnumTable<CameraReading::Kind> {
  using K = CameraReading::Kind;
  static constexpr std::array<std::pair<K, std::string_view>, 3> entries{{
      {K::iPhone, "iPhone"},
      {K::deskView, "deskView"},
      {K::webcam, "webcam"},
  }};
};

// The system's camera effects as the coach names them: kBackgroundReplacementEffect
// and kPortraitEffect (capture/devices/DeviceOption.h).

// CIE L*a*b* (D65) of an sRGB colour whose components are 0 to 1.
std::array<double, 3> labFromSRGB(double red, double green, double blue);

class SetupAnalyzer : public CameraFrameConsumer, public std::enable_shared_from_this<SetupAnalyzer> {
 public:
  using OnReading = std::function<void(const CameraReading& reading, const std::optional<QImage>& preview)>;
  static constexpr double kAnalysisInterval = 0.5;  // seconds of frame time
  static constexpr double kRateWindow = 2.0;
  static constexpr int kPreviewWidth = 320;

  // `cameras` (for the device's effects) and the detector outlive the analyzer.
  SetupAnalyzer(std::shared_ptr<CameraFeed> feed, CameraSystem& cameras, std::shared_ptr<FaceDetector> detector,
                OnReading onReading);

  CameraReading::Kind kind() const { return kind_; }
  void consume(const CameraSample& sample, std::int64_t hostTimeNs) override;

  // One frame measured, on the calling thread.
  CameraReading analyse(const QImage& frame, double framesPerSecond, std::optional<QImage>* preview = nullptr);
  // Finishes after the analyses queued so far.
  QFuture<void> settled() {
    return queue_.run([] {});
  }

 private:
  std::vector<std::string> effects();

  const std::shared_ptr<CameraFeed> feed_;
  CameraSystem& cameras_;
  const std::shared_ptr<FaceDetector> detector_;
  const OnReading onReading_;
  const CameraReading::Kind kind_;
  std::atomic<bool> busy_{false};
  std::mutex mutex_;
  std::vector<double> frameTimes_;  // seconds, guarded by mutex_
  double lastAnalysis_ = 0;         // guarded by mutex_
  FrameImageConverter converter_;   // the queue's
  SerialQueue queue_{"Brevanto.setup-analysis"};
};

}  // namespace brevanto
