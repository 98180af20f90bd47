/*
 * Pictures are turned to 8-bit grey, searched by OpenCV detectors in pixels from the top left, and
 * the hits are handed back as fractions from the bottom left. The HOG search is shared by both
 * finders. One falls back on a box built from the largest face when the search is empty; the other
 * returns bodies, confirmed faces and upper bodies as separate lists, without merging. The second
 * finder's cascades are one shared set, so each run of them holds the mutex.
 */
#include "platform/vision/PeopleInPictures.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "foundation/Error.h"
#include "log/Log.h"

namespace brevanto {

namespace {

// The view only borrows the QImage's pixels, with its row stride as the step, and that image dies
// on return; the clone gives the caller a Mat with memory of its own.
cv::Mat greyOf(const QImage& image) {
  const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
  const cv::Mat view(grey.height(), grey.width(), CV_8UC1, const_cast<uchar*>(grey.constBits()),
                     static_cast<std::size_t>(grey.bytesPerLine()));
  return view.clone();
}

// Flips y: the result's y is the box's bottom edge measured upward. With H = 100, a box at y 10
// and 30 high gets 1 - 40/100 = 0.6.
QRectF normalised(const cv::Rect& r, double W, double H) {
  return {r.x / W, 1.0 - (r.y + r.height) / H, r.width / W, r.height / H};
}

// OpenCV's HOG people detector on a grey picture: boxes inside the picture,
// normalised with the origin at the bottom left.
std::vector<QRectF> hogPeople(const cv::Mat& picture) {
  std::vector<QRectF> out;
  const double W = picture.cols, H = picture.rows;
  // The default people detector's window is 64 x 128, so a smaller picture can't hold one.
  if (W < 64 || H < 128) return out;
  cv::HOGDescriptor hog;
  hog.setSVMDetector(cv::HOGDescriptor::getDefaultPeopleDetector());
  std::vector<cv::Rect> found;
  hog.detectMultiScale(picture, found, 0, cv::Size(8, 8), cv::Size(16, 16), 1.05, 2);
  for (const cv::Rect& r : found) {
    // The search pads the picture, so a hit can reach over its edge; it is clipped before it is
    // normalised.
    const cv::Rect inside = r & cv::Rect(0, 0, picture.cols, picture.rows);
    if (!inside.empty()) out.push_back(normalised(inside, W, H));
  }
  return out;
}

}  // namespace

HogHumanBoxFinder::HogHumanBoxFinder(std::shared_ptr<FaceDetector> faces) : faces_(std::move(faces)) {}

QRectF HogHumanBoxFinder::bodyBelowFace(const QRectF& face) {
  // Three faces wide, from a little above the head down to the picture's bottom edge.
  const double left = std::clamp(face.center().x() - 1.5 * face.width(), 0.0, 1.0);
  const double right = std::clamp(face.center().x() + 1.5 * face.width(), 0.0, 1.0);
  // y is the face's bottom edge, so 1.3 heights up ends 0.3 of a face above it. A face at (0.4,
  // 0.6) sized 0.2 x 0.2 gives left 0.2, right 0.8 and top 0.86.
  const double top = std::clamp(face.y() + face.height() * 1.3, 0.0, 1.0);
  return {left, 0.0, right - left, top};
}

std::vector<QRectF> HogHumanBoxFinder::boxes(const QImage& image) {
  std::vector<QRectF> out;
  if (image.isNull()) return out;
  out = hogPeople(greyOf(image));
  if (out.empty() && faces_) {
    const std::vector<DetectedFace> seen = faces_->faces(image);
    const auto largest = std::max_element(seen.begin(), seen.end(), [](const DetectedFace& a, const DetectedFace& b) {
      return a.box.width() * a.box.height() < b.box.width() * b.box.height();
    });
    // With no face seen, max_element returns the end and the result stays empty.
    if (largest != seen.end()) out.push_back(bodyBelowFace(largest->box));
  }
  return out;
}

struct PersonBoxFinder::Cascades {
  cv::CascadeClassifier upperBodies;
  cv::CascadeClassifier faces;
};

// Turns the box back into pixels from the top left, widens it by a quarter on each side and looks
// for a face in that crop alone. A 40 x 40 face gives a 60 x 60 crop and a smallest hit of 24
// pixels. A crop under 20 pixels either way after clipping, or an OpenCV exception, counts as not
// confirmed.
bool PersonBoxFinder::confirmedFace(const cv::Mat& grey, const QRectF& face) {
  const double W = grey.cols, H = grey.rows;
  const double w = face.width() * W, h = face.height() * H;
  const double x = face.x() * W, y = (1.0 - face.y() - face.height()) * H;
  const cv::Rect around = cv::Rect(static_cast<int>(x - 0.25 * w), static_cast<int>(y - 0.25 * h),
                                   static_cast<int>(1.5 * w), static_cast<int>(1.5 * h)) &
                          cv::Rect(0, 0, grey.cols, grey.rows);
  if (around.width < 20 || around.height < 20) return false;
  cv::Mat equalised;
  cv::equalizeHist(grey(around), equalised);
  std::vector<cv::Rect> found;
  std::lock_guard lock(mutex_);
  try {
    const int smallest = std::max(20, static_cast<int>(0.6 * std::min(w, h)));
    cascades_->faces.detectMultiScale(equalised, found, 1.1, 3, 0, cv::Size(smallest, smallest));
  } catch (const cv::Exception&) {
    return false;
  }
  return !found.empty();
}

PersonBoxFinder::PersonBoxFinder(std::shared_ptr<FaceDetector> faces, const std::filesystem::path& cascadeFolder)
    : faces_(std::move(faces)), cascades_(std::make_unique<Cascades>()) {
  if (!cascades_->upperBodies.load((cascadeFolder / "haarcascade_upperbody.xml").string()) ||
      !cascades_->faces.load((cascadeFolder / "haarcascade_frontalface_alt2.xml").string()))
    throw Error("The upper-body finder's data is missing (install opencv-data).");
}

// Defined here because Cascades is complete only in this file, and the unique_ptr needs that to
// delete it.
PersonBoxFinder::~PersonBoxFinder() = default;

std::shared_ptr<PersonBoxFinder> PersonBoxFinder::shared() {
  static std::once_flag once;
  static std::shared_ptr<PersonBoxFinder> finder;
  std::call_once(once, [] {
    const std::shared_ptr<FaceDetector> faces = HaarFaceDetector::shared();
    // Without a face detector the finder stays null, and as call_once then counts as done, later
    // calls get null too and don't try again.
    if (!faces) return;
    try {
      finder = std::make_shared<PersonBoxFinder>(faces);
    } catch (const Error& e) {
      qCWarning(Log::ai, "%s", e.what());
    }
  });
  return finder;
}

PersonBoxes PersonBoxFinder::find(const QImage& image) {
  PersonBoxes out;
  if (image.isNull() || image.width() < 2 || image.height() < 2) return out;
  const cv::Mat grey = greyOf(image);
  const double W = grey.cols, H = grey.rows;
  out.bodies = hogPeople(grey);
  // The mutex must not be held here: confirmedFace takes it for each face, and it can't be locked
  // twice by one thread.
  if (faces_)
    for (const DetectedFace& face : faces_->faces(image))
      if (confirmedFace(grey, face.box)) out.faces.push_back(face.box);
  cv::Mat equalised;
  cv::equalizeHist(grey, equalised);
  // Heads with shoulders are wider than tall; the cascade's window is 22 x 18.
  const int smallest = std::max(18, static_cast<int>(std::min(W, H) / 8));
  std::vector<cv::Rect> found;
  {
    std::lock_guard lock(mutex_);
    try {
      cascades_->upperBodies.detectMultiScale(equalised, found, 1.1, 3, 0, cv::Size(smallest * 22 / 18, smallest));
    } catch (const cv::Exception&) {
      // A failed cascade costs only the upper bodies; the bodies and faces found before are still
      // returned.
      found.clear();
    }
  }
  for (const cv::Rect& r : found) {
    const cv::Rect inside = r & cv::Rect(0, 0, grey.cols, grey.rows);
    if (!inside.empty()) out.upperBodies.push_back(normalised(inside, W, H));
  }
  return out;
}

}  // namespace brevanto
