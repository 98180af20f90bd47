/*
 * Turns a moment of a camera file into a position and size for graphics around the speaker's head.
 * The file overload grabs one frame, lets the detector find faces and passes the box of greatest
 * area to the arithmetic overload. A frame that cannot be read and a frame without faces both give
 * nothing.
 */
#include "recorded/HeadAnchor.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QImage>

#include "foundation/Error.h"
#include "platform/faces/FaceDetector.h"
#include "platform/video/FrameGrabber.h"

namespace brevanto {

namespace {

constexpr double kToleranceSeconds = 0.1;
constexpr int kLargestSide = 1280;
constexpr double kAboveCentre = 0.12;  // face heights
constexpr double kSize = 0.72;         // face heights

}  // namespace

// The larger ratio makes the picture cover the output. A 1280 × 720 image on 1080 × 1920 scales by
// 2.667 to 3413 wide and loses 1167 on each side, so a face centred at x 0.5 stays at 0.5.
HeadAnchor headAnchor(const QRectF& face, double w, double h, double W, double H) {
  const double scale = std::max(H / h, W / w);
  const double sw = w * scale, sh = h * scale;
  const double ox = (sw - W) / 2, oy = (sh - H) / 2;
  const double cx = sw * face.center().x() - ox;
  const double cy = sh * (1 - face.center().y()) - oy;
  return {cx / W, (cy - kAboveCentre * sh * face.height()) / H, kSize * sh * face.height() / H};
}

std::optional<HeadAnchor> headAnchor(const std::filesystem::path& camera, double atMs, double width, double height,
                                     FaceDetector& detector) {
  if (!std::isfinite(atMs) || !(width > 0) || !(height > 0)) return std::nullopt;
  std::optional<VideoFrame> frame;
  try {
    FrameGrabber grabber(camera, FrameGrabber::Options{kToleranceSeconds, kLargestSide, true});
    frame = grabber.frame(atMs / 1000);
  } catch (const Error&) {
    return std::nullopt;
  }
  if (!frame) return std::nullopt;
  // The image borrows the frame's pixels, so `frame` must outlive it.
  const QImage image(frame->pixels, frame->width, frame->height, static_cast<qsizetype>(frame->bytesPerRow),
                     QImage::Format_RGBA8888);
  const std::vector<DetectedFace> faces = detector.faces(image);
  const DetectedFace* largest = nullptr;
  for (const DetectedFace& f : faces)
    if (!largest || f.box.width() * f.box.height() > largest->box.width() * largest->box.height()) largest = &f;
  if (!largest) return std::nullopt;
  return headAnchor(largest->box, frame->width, frame->height, width, height);
}

}  // namespace brevanto
