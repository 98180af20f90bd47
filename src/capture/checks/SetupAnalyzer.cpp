/*
 * Turns a camera's frame stream into occasional measurements. consume() notes each frame's time,
 * lets a frame through at most every half second of frame time, and hands its picture to the
 * serial queue, where analyse() measures it and onReading_ receives the result. mutex_ guards the
 * frame times, while busy_ keeps a second analysis from queueing behind a slow one.
 */
#include "capture/checks/SetupAnalyzer.h"

#include <algorithm>
#include <cmath>

#include "capture/checks/AverageColour.h"

namespace brevanto {

namespace {

// Desk View is tested first, so a feed that reports both Desk View and Continuity counts as
// deskView.
CameraReading::Kind kindOf(const CameraFeed& feed) {
  if (feed.isDeskView()) return CameraReading::Kind::deskView;
  if (feed.isContinuity()) return CameraReading::Kind::iPhone;
  return CameraReading::Kind::webcam;
}

// A rectangle narrower or lower than 2 pixels measures black.
AverageColour measured(const QImage& image, const QRectF& rect) {
  if (rect.width() < 2 || rect.height() < 2) return {};
  return averageColour(image, rect);
}

}  // namespace

std::array<double, 3> labFromSRGB(double red, double green, double blue) {
  // The sRGB curve is undone first, because the matrix below holds only for linear light. White
  // (1, 1, 1) comes out near L* 100, a* 0, b* 0.
  const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  const double r = linear(red), g = linear(green), b = linear(blue);
  const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
  const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
  const auto f = [](double v) { return v > 0.008856 ? std::cbrt(v) : 7.787 * v + 16.0 / 116.0; };
  return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

// The feed must not be null. kind_ reads feed_, not the moved-from parameter, which relies on
// feed_ being declared before it.
SetupAnalyzer::SetupAnalyzer(std::shared_ptr<CameraFeed> feed, CameraSystem& cameras,
                             std::shared_ptr<FaceDetector> detector, OnReading onReading)
    : feed_(std::move(feed)),
      cameras_(cameras),
      detector_(std::move(detector)),
      onReading_(std::move(onReading)),
      kind_(kindOf(*feed_)) {}

void SetupAnalyzer::consume(const CameraSample& sample, std::int64_t hostTimeNs) {
  const double t = static_cast<double>(hostTimeNs) / 1e9;
  {
    std::lock_guard lock(mutex_);
    // Noted before the interval test, so frames that are not analysed still count toward the rate.
    frameTimes_.push_back(t);
    std::erase_if(frameTimes_, [t](double old) { return t - old > kRateWindow; });
    if (t - lastAnalysis_ < kAnalysisInterval) return;
    lastAnalysis_ = t;
  }
  if (!sample.pixelBuffer) return;
  // One analysis at a time: a due frame that finds one running is skipped.
  if (busy_.exchange(true)) return;
  double rate = 0;
  {
    std::lock_guard lock(mutex_);
    // Counts the gaps between frames: 61 frames over 2 s give 60 / 2 = 30. The 0.001 floor avoids
    // dividing by zero on equal times.
    if (frameTimes_.size() >= 2)
      rate = static_cast<double>(frameTimes_.size() - 1) / std::max(frameTimes_.back() - frameTimes_.front(), 0.001);
  }
  // The weak pointer lets the analyzer go away while work is queued; that work then does nothing.
  queue_.async([weak = weak_from_this(), picture = sample.pixelBuffer, rate] {
    auto self = weak.lock();
    if (!self) return;
    const QImage frame = self->converter_.image(*picture);
    std::optional<QImage> preview;
    const CameraReading reading = self->analyse(frame, rate, &preview);
    if (self->onReading_) self->onReading_(reading, preview);
    self->busy_ = false;
  });
}

CameraReading SetupAnalyzer::analyse(const QImage& frame, double framesPerSecond, std::optional<QImage>* preview) {
  CameraReading reading;
  const double w = frame.width(), h = frame.height();
  reading.deviceID = feed_->deviceID();
  reading.name = feed_->deviceName();
  reading.kind = kind_;
  reading.width = frame.width();
  reading.height = frame.height();
  reading.framesPerSecond = framesPerSecond;
  reading.frameLuma = luma(measured(frame, QRectF(0, 0, w, h)));

  if (kind_ != CameraReading::Kind::deskView && detector_) {
    const auto faces = detector_->faces(frame);
    // The largest box; on equal areas the first found.
    const DetectedFace* best = nullptr;
    for (const auto& f : faces)
      if (best == nullptr || f.box.width() * f.box.height() > best->box.width() * best->box.height()) best = &f;
    if (best != nullptr) {
      const QRectF& box = best->box;  // bottom-left origin
      CameraReading::Face face;
      // With y growing upward, bottom() is the box's upper edge: y 0.4 and height 0.3 become a top
      // of 0.3.
      face.rect = QRectF(box.left(), 1 - box.bottom(), box.width(), box.height());
      if (!best->eyes.empty()) {
        double sum = 0;
        for (const auto& eye : best->eyes) sum += eye.y();
        // Eye heights are fractions of the box from its lower edge: a mean of 0.6 in that box
        // gives 1 - (0.4 + 0.18) = 0.42.
        face.eyeY = 1 - (box.top() + sum / static_cast<double>(best->eyes.size()) * box.height());
      }
      face.yaw = best->yaw;
      face.pitch = best->pitch;
      // The inner face: 20 % in from each side of the box, in pixels from the bottom left.
      const QRectF pixels(face.rect.x() * w, (1 - face.rect.y() - face.rect.height()) * h, w * face.rect.width(),
                          h * face.rect.height());
      const QRectF inner =
          pixels.adjusted(0.2 * pixels.width(), 0.2 * pixels.height(), -0.2 * pixels.width(), -0.2 * pixels.height());
      const AverageColour colour = measured(frame, inner);
      reading.faceLuma = luma(colour);
      reading.faceLab = labFromSRGB(colour.red, colour.green, colour.blue);
      const double area = face.rect.width() * face.rect.height();
      // Takes the face's share out of the frame's mean: frame 0.5 and face 0.3 over an area of 0.2
      // give (0.5 - 0.06) / 0.8 = 0.55. From 0.9 up the value stays empty, as the divisor nears
      // zero.
      if (area < 0.9)
        reading.backgroundLuma = std::clamp((reading.frameLuma - area * *reading.faceLuma) / (1 - area), 0.0, 1.0);
      reading.face = face;
    }
  }
  if (preview != nullptr) {
    // The height keeps the frame's proportions: 1920x1080 becomes 320x180.
    const double scale = w < 2 ? 320.0 : kPreviewWidth / w;
    const QImage small = frame.scaled(kPreviewWidth, std::max(1, static_cast<int>(std::lround(h * scale))),
                                      Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (!small.isNull()) *preview = small;
  }
  reading.effects = effects();
  reading.at = std::chrono::system_clock::now();
  return reading;
}

// What this desktop can tell: the device's own effects. Center Stage, Studio Light
// and reactions are settings of another system; no camera here has them.
std::vector<std::string> SetupAnalyzer::effects() {
  std::vector<std::string> out;
  if (const auto device = cameras_.camera(feed_->deviceID())) {
    // At most one effect is listed; background replacement wins over portrait.
    if (device->backgroundReplacementActive)
      out.emplace_back(kBackgroundReplacementEffect);
    else if (device->portraitEffectActive)
      out.emplace_back(kPortraitEffect);
  }
  return out;
}

}  // namespace brevanto
