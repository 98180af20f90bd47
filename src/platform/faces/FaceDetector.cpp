/*
 * Runs two OpenCV cascades over a grey, contrast-evened copy of a picture: one finds faces, the
 * other looks for eyes inside each face found. detect does the work and keeps failure (nothing)
 * apart from no face (an empty list), while faces folds both into an empty list. Rectangles in
 * pixels from the top left leave as fractions measured from the bottom left.
 */
#include "platform/faces/FaceDetector.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "foundation/Error.h"
#include "log/Log.h"

namespace brevanto {

struct HaarFaceDetector::Cascades {
  cv::CascadeClassifier faces;
  cv::CascadeClassifier eyes;
};

HaarFaceDetector::HaarFaceDetector(const std::filesystem::path& folder) : cascades_(std::make_unique<Cascades>()) {
  if (!cascades_->faces.load((folder / "haarcascade_frontalface_default.xml").string()) ||
      !cascades_->eyes.load((folder / "haarcascade_eye.xml").string()))
    throw Error("The face finder's data is missing (install opencv-data).");
}

HaarFaceDetector::~HaarFaceDetector() = default;

std::shared_ptr<FaceDetector> HaarFaceDetector::shared() {
  static std::once_flag once;
  static std::shared_ptr<FaceDetector> detector;
  // The error is caught inside the lambda because call_once would count a throwing run as not done
  // and load again on the next call.
  std::call_once(once, [] {
    try {
      detector = std::make_shared<HaarFaceDetector>();
    } catch (const Error& e) {
      qCWarning(Log::capture, "%s", e.what());
    }
  });
  return detector;
}

std::vector<DetectedFace> HaarFaceDetector::faces(const QImage& image) {
  return detect(image).value_or(std::vector<DetectedFace>{});
}

std::optional<std::vector<DetectedFace>> HaarFaceDetector::detect(const QImage& image) {
  if (image.isNull() || image.width() < 2 || image.height() < 2) return std::nullopt;
  const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
  // Borrows the pixels of `grey`, with its row length given because QImage pads rows.
  const cv::Mat view(grey.height(), grey.width(), CV_8UC1, const_cast<uchar*>(grey.constBits()),
                     static_cast<std::size_t>(grey.bytesPerLine()));
  cv::Mat equalised;
  cv::equalizeHist(view, equalised);
  const double w = grey.width(), h = grey.height();
  // The classifiers keep working state, so both cascades run under the lock.
  std::lock_guard lock(mutex_);
  std::vector<cv::Rect> found;
  try {
    const int smallest = std::max(24, static_cast<int>(std::min(w, h) / 12));
    cascades_->faces.detectMultiScale(equalised, found, 1.1, 4, 0, cv::Size(smallest, smallest));
  } catch (const cv::Exception&) {
    return std::nullopt;
  }
  std::vector<DetectedFace> out;
  for (const cv::Rect& r : found) {
    DetectedFace face;
    // Flips y: in a picture 480 high, a face at y 120 with height 240 starts at 1 - 360/480 =
    // 0.25.
    face.box = QRectF(r.x / w, 1 - (r.y + r.height) / h, r.width / w, r.height / h);
    // Eyes lie in the upper half of a face.
    const cv::Rect upper(r.x, r.y, r.width, r.height / 2);
    std::vector<cv::Rect> eyes;
    try {
      cascades_->eyes.detectMultiScale(equalised(upper), eyes, 1.05, 2, 0, cv::Size(r.width / 12, r.width / 12));
    } catch (const cv::Exception&) {
      eyes.clear();
    }
    // Surplus finds are dropped by size, leaving the two largest.
    std::sort(eyes.begin(), eyes.end(), [](const cv::Rect& a, const cv::Rect& b) { return a.area() > b.area(); });
    if (eyes.size() > 2) eyes.resize(2);
    for (const cv::Rect& e : eyes) {
      const double cx = e.x + e.width / 2.0, cy = e.y + e.height / 2.0;  // within `upper`, top-left origin
      face.eyes.emplace_back(cx / r.width, 1 - cy / r.height);
    }
    out.push_back(std::move(face));
  }
  return out;
}

}  // namespace brevanto
