#pragma once
// Thread: any (the looks' tasks run their detection off the main thread). Where the
// person to swap stands in a video's first frame: the largest body pose's points
// (head, neck, torso, hip, legs), else two points in the largest human box, else
// the frame's centre, mapped into a target frame that the video fills (aspect fill,
// the overflow cut equally from both sides, y downwards). And the framing checks:
// whether a pose shows legs, whether a picture shows one person from the waist up.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include "generate/PersonLooks.h"
#include "platform/vision/PeopleInPictures.h"

namespace brevanto {

class FaceDetector;

namespace PersonFinder {

// The area of the box round the pose's joints, in normalised units.
double poseArea(const BodyPose& pose);
// Largest first; equal ones keep their order. Poses without joints are dropped.
std::vector<BodyPose> largestFirst(std::vector<BodyPose> poses);
// Head, neck, torso, hip and legs, each at least 0.01 from those before; none when
// fewer than 3 remain.
std::optional<std::vector<QPointF>> bodyPoints(const BodyPose& pose);
// The first of the largest boxes (by area, strictly larger replaces).
std::optional<QRectF> largestBox(const std::vector<QRectF>& boxes);
// A normalised point (bottom-left origin) in a W × H target frame that the video of
// `video` size fills; the target's centre, unrounded, when the video has no size.
QPointF mapPoint(QPointF point, QSizeF video, QSizeF target);
// The points for the largest pose (repeats dropped), else the box's body and head
// points, else the rounded centre. `box` is asked only when the poses give nothing.
std::vector<QPointF> personPoints(const std::vector<BodyPose>& poses, const std::function<std::optional<QRectF>()>& box,
                                  QSizeF video, QSizeF target);
bool showsLegs(const BodyPose& pose);
bool upperBodyOnly(const std::vector<BodyPose>& poses, int faceCount);

}  // namespace PersonFinder

// The looks the generate center asks of a person-swap run's pictures and video, on
// the first frame and 1280-pixel thumbnails.
class FramePersonLooks : public PersonLooks {
 public:
  FramePersonLooks(std::shared_ptr<PoseFinder> poses, std::shared_ptr<HumanBoxFinder> boxes,
                   std::shared_ptr<FaceDetector> faces);
  // Poses unavailable, HOG boxes and the shared Haar face detector.
  static std::shared_ptr<FramePersonLooks> standard();

  QCoro::Task<bool> photoNeedsFullBody(std::filesystem::path photo) override;
  QCoro::Task<std::optional<Frame>> firstFrame(std::filesystem::path video) override;
  QCoro::Task<bool> firstFrameShowsLegs(std::filesystem::path video) override;
  // Throws FlowError badInput "points" for a target size that is no frame's.
  QCoro::Task<std::vector<std::pair<double, double>>> findPerson(std::filesystem::path video, double width,
                                                                 double height) override;

 private:
  std::shared_ptr<PoseFinder> poses_;
  std::shared_ptr<HumanBoxFinder> boxes_;
  std::shared_ptr<FaceDetector> faces_;
};

}  // namespace brevanto
