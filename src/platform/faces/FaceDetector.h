#pragma once
// Thread: any; one detection at a time per detector (they serialise themselves).
//
// Faces in a picture, for the checks before and during set-up and for the
// compositor, which keeps captions clear of the speaker's face. Boxes are fractions
// of the picture with the origin at the bottom-left corner (y growing upward), as
// the checks' rules are written; eye points are fractions of their face's box in
// the same orientation. The Haar detector (OpenCV's cascades from opencv-data)
// finds frontal faces and the eyes in their upper half; it reports no yaw or
// pitch.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QImage>
#include <QPointF>
#include <QRectF>

namespace brevanto {

struct DetectedFace {
  QRectF box;                 // normalised, bottom-left origin
  std::vector<QPointF> eyes;  // normalised within the box; empty when none were found
  std::optional<double> yaw;  // radians
  std::optional<double> pitch;
};

class FaceDetector {
 public:
  virtual ~FaceDetector() = default;
  // The faces found, in the detector's order; none on failure.
  virtual std::vector<DetectedFace> faces(const QImage& image) = 0;
  // As faces, but nothing when the detection itself failed, as against finding no
  // face: a measurement then leaves the picture out.
  virtual std::optional<std::vector<DetectedFace>> detect(const QImage& image) { return faces(image); }
};

class HaarFaceDetector : public FaceDetector {
 public:
  // Where Debian's opencv-data puts the cascades.
  static constexpr const char* kCascadeFolder = "/usr/share/opencv4/haarcascades";

  // Throws brevanto::Error when the cascades can't be read.
  explicit HaarFaceDetector(const std::filesystem::path& folder = kCascadeFolder);
  ~HaarFaceDetector() override;
  std::vector<DetectedFace> faces(const QImage& image) override;
  std::optional<std::vector<DetectedFace>> detect(const QImage& image) override;

  // One detector for the process, made on first use; none when the cascades are
  // missing (logged once).
  static std::shared_ptr<FaceDetector> shared();

 private:
  struct Cascades;
  std::unique_ptr<Cascades> cascades_;
  std::mutex mutex_;
};

}  // namespace brevanto
