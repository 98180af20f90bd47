/*
 * Samples a camera video at evenly spaced moments and turns the widest face in each frame into
 * brightness and position figures, from which CameraEnhance::settings derives the enhancement. A
 * frame that cannot be read, has no large enough face or yields no brightness is passed over, so
 * there may be fewer samples than frames, even none.
 */
#include "compositor/CameraEnhanceMeasure.h"

#include <vector>

#include <QImage>

#include "compositor/FrameStages.h"
#include "looks/CameraEnhanceLook.h"
#include "platform/faces/FaceDetector.h"
#include "platform/media/MediaInput.h"
#include "platform/video/FrameGrabber.h"

namespace brevanto {

namespace {

constexpr int kFrames = 8;
constexpr double kSmallestFace = 0.05;  // share of the frame's width

}  // namespace

std::optional<CameraEnhance> measureCameraEnhance(const std::filesystem::path& video, double duration,
                                                  FaceDetector& detector) {
  std::optional<FrameGrabber> grabber;
  try {
    grabber.emplace(video, FrameGrabber::Options{0.1, 960});
  } catch (const MediaError&) {
    return std::nullopt;
  }
  std::vector<CameraEnhance::Sample> samples;
  for (int i = 1; i <= kFrames; ++i) {
    // Dividing by one more than the count leaves out both ends: a duration of 90 gives 10, 20 and
    // so on up to 80.
    const auto frame = grabber->frame(duration * i / (kFrames + 1));
    if (!frame) continue;
    // The image wraps the frame's pixels without copying them, so the frame must outlive it.
    const QImage image(frame->pixels, frame->width, frame->height, static_cast<qsizetype>(frame->bytesPerRow),
                       QImage::Format_RGBA8888);
    const DetectedFace* widest = nullptr;
    const std::vector<DetectedFace> faces = detector.faces(image);
    for (const DetectedFace& f : faces)
      if (!widest || f.box.width() > widest->box.width()) widest = &f;
    if (!widest || !(widest->box.width() > kSmallestFace)) continue;
    const QRectF b = widest->box;
    const double w = frame->width, h = frame->height;
    const picture::Rect box{b.x() * w, b.y() * h, b.width() * w, b.height() * h};
    // The middle half each way leaves out the box's edges: a box 200 wide at x = 100 is measured
    // from 150 to 250.
    const picture::Rect centre{box.x + 0.25 * box.width, box.y + 0.25 * box.height, 0.5 * box.width, 0.5 * box.height};
    const picture::Picture p = framePicture(*frame);
    const auto faceLuma = areaLuma(p, centre);
    const auto frameLuma = areaLuma(p, p.extent());
    if (!faceLuma || !frameLuma) continue;
    samples.push_back({*faceLuma, *frameLuma, b.center().x(), 1 - b.center().y(), b.width()});
  }
  return CameraEnhance::settings(samples);
}

}  // namespace brevanto
