#pragma once
// Thread: any. People in a picture, in fractions of the picture with the origin at
// the bottom left (y growing upward): the boxes round whole bodies, and body poses
// as the joints seen with confidence.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QImage>
#include <QPointF>
#include <QRectF>

#include "platform/faces/FaceDetector.h"

namespace cv {
class Mat;
}

namespace brevanto {

enum class BodyJoint {
  nose,
  leftEye,
  rightEye,
  leftEar,
  rightEar,
  neck,
  leftShoulder,
  rightShoulder,
  root,
  leftHip,
  rightHip,
  leftKnee,
  rightKnee,
  leftAnkle,
  rightAnkle
};
// The joints seen with a confidence of 0.3 or more.
using BodyPose = std::map<BodyJoint, QPointF>;

class PoseFinder {
 public:
  virtual ~PoseFinder() = default;
  // The poses in the picture, in the detector's order; none when none is seen.
  virtual std::vector<BodyPose> poses(const QImage& image) = 0;
};

// Finds no pose: no body-pose model ships with the system.
class UnavailablePoseFinder : public PoseFinder {
 public:
  std::vector<BodyPose> poses(const QImage&) override { return {}; }
};

class HumanBoxFinder {
 public:
  virtual ~HumanBoxFinder() = default;
  // Boxes round whole bodies, in the detector's order.
  virtual std::vector<QRectF> boxes(const QImage& image) = 0;
};

// OpenCV's HOG people detector; when it finds nobody, a box grown from the largest
// face down to the bottom of the picture (a talking head shows no legs for HOG).
class HogHumanBoxFinder : public HumanBoxFinder {
 public:
  explicit HogHumanBoxFinder(std::shared_ptr<FaceDetector> faces);
  std::vector<QRectF> boxes(const QImage& image) override;
  // The body box below a face box, both normalised with the origin at the bottom left.
  static QRectF bodyBelowFace(const QRectF& face);

 private:
  std::shared_ptr<FaceDetector> faces_;
};

// Where each person in a picture may be, as three finders see them, each in its own
// order: whole bodies (OpenCV's HOG people detector, which needs a picture of at
// least 64 x 128), faces (the face detector, each confirmed by a second face
// cascade round it, as the first takes round dark things with highlights for faces)
// and heads with shoulders (the Haar upper-body cascade from opencv-data). A person may be seen by one, two or all
// three; the segmenter's instances merge them.
struct PersonBoxes {
  std::vector<QRectF> bodies;
  std::vector<QRectF> faces;
  std::vector<QRectF> upperBodies;
};

class PersonBoxFinder {
 public:
  // Throws brevanto::Error when the upper-body or second face cascade can't be read.
  explicit PersonBoxFinder(std::shared_ptr<FaceDetector> faces,
                           const std::filesystem::path& cascadeFolder = HaarFaceDetector::kCascadeFolder);
  ~PersonBoxFinder();
  PersonBoxes find(const QImage& image);

  // One finder for the process on the shared face detector, made on first use; none
  // when the cascades are missing (logged once).
  static std::shared_ptr<PersonBoxFinder> shared();

 private:
  // Whether a second face cascade also sees a face round this one.
  bool confirmedFace(const cv::Mat& grey, const QRectF& face);

  std::shared_ptr<FaceDetector> faces_;
  struct Cascades;
  std::unique_ptr<Cascades> cascades_;
  std::mutex mutex_;  // the cascades run one picture at a time
};

}  // namespace brevanto
