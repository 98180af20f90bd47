#include "platform/vision/PeopleInPictures.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "platform/faces/FaceDetector.h"

namespace brevanto {

HogHumanBoxFinder::HogHumanBoxFinder(std::shared_ptr<FaceDetector> faces) : faces_(std::move(faces)) {}

QRectF HogHumanBoxFinder::bodyBelowFace(const QRectF& face) {
  // Three faces wide, from a little above the head down to the picture's bottom edge.
  const double left = std::clamp(face.center().x() - 1.5 * face.width(), 0.0, 1.0);
  const double right = std::clamp(face.center().x() + 1.5 * face.width(), 0.0, 1.0);
  const double top = std::clamp(face.y() + face.height() * 1.3, 0.0, 1.0);
  return {left, 0.0, right - left, top};
}

std::vector<QRectF> HogHumanBoxFinder::boxes(const QImage& image) {
  std::vector<QRectF> out;
  if (image.isNull()) return out;
  const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
  const cv::Mat view(grey.height(), grey.width(), CV_8UC1, const_cast<uchar*>(grey.constBits()),
                     static_cast<std::size_t>(grey.bytesPerLine()));
  cv::Mat picture = view.clone();
  const double W = picture.cols, H = picture.rows;
  if (W >= 64 && H >= 128) {
    cv::HOGDescriptor hog;
    hog.setSVMDetector(cv::HOGDescriptor::getDefaultPeopleDetector());
    std::vector<cv::Rect> found;
    hog.detectMultiScale(picture, found, 0, cv::Size(8, 8), cv::Size(16, 16), 1.05, 2);
    for (const cv::Rect& r : found) {
      const cv::Rect inside = r & cv::Rect(0, 0, picture.cols, picture.rows);
      if (inside.empty()) continue;
      out.emplace_back(inside.x / W, 1.0 - (inside.y + inside.height) / H, inside.width / W, inside.height / H);
    }
  }
  if (out.empty() && faces_) {
    const std::vector<DetectedFace> seen = faces_->faces(image);
    const auto largest = std::max_element(seen.begin(), seen.end(), [](const DetectedFace& a, const DetectedFace& b) {
      return a.box.width() * a.box.height() < b.box.width() * b.box.height();
    });
    if (largest != seen.end()) out.push_back(bodyBelowFace(largest->box));
  }
  return out;
}

}  // namespace brevanto
