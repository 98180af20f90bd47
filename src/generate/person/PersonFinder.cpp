/*
 * Finds where a person stands in a picture and judges how much of the body is in view. The
 * PersonFinder functions are pure geometry on poses and boxes; FramePersonLooks feeds them. Each
 * of its looks loads a picture or a video's first frame on a pool thread, runs the detectors there
 * and returns the answer through a coroutine. Poses are sorted by size first, since the later
 * steps take the front one as the person meant.
 */
#include "generate/person/PersonFinder.h"

#include <algorithm>
#include <cmath>

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include "foundation/Error.h"
#include "generate/ComfyFlow.h"
#include "generate/inputs/Ingredients.h"
#include "generate/inputs/MaskFrame.h"
#include "platform/faces/FaceDetector.h"

namespace brevanto {

namespace fs = std::filesystem;
using J = BodyJoint;

namespace PersonFinder {

namespace {

std::optional<QPointF> joint(const BodyPose& pose, J j) {
  const auto found = pose.find(j);
  if (found == pose.end()) return std::nullopt;
  return found->second;
}

// Two joints give their midpoint, one alone stands for the pair, and none gives nothing.
std::optional<QPointF> either(const BodyPose& pose, J a, J b) {
  const auto first = joint(pose, a), second = joint(pose, b);
  if (first && second) return (*first + *second) / 2;
  return first ? first : second;
}

double halfAway(double v) { return std::round(v); }

}  // namespace

// A single joint, or joints on one upright or level line, has area 0; such a pose sorts last but
// isn't dropped.
double poseArea(const BodyPose& pose) {
  if (pose.empty()) return 0;
  double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
  for (const auto& [_, p] : pose) {
    minX = std::min(minX, p.x());
    maxX = std::max(maxX, p.x());
    minY = std::min(minY, p.y());
    maxY = std::max(maxY, p.y());
  }
  return (maxX - minX) * (maxY - minY);
}

std::vector<BodyPose> largestFirst(std::vector<BodyPose> poses) {
  std::erase_if(poses, [](const BodyPose& p) { return p.empty(); });
  std::stable_sort(poses.begin(), poses.end(),
                   [](const BodyPose& a, const BodyPose& b) { return poseArea(a) > poseArea(b); });
  return poses;
}

// Each body part falls back to a weaker hint when its own joint is missing: the eyes, then the
// ears for the nose, the shoulders for the neck, the hips for the root, an ankle for its knee.
std::optional<std::vector<QPointF>> bodyPoints(const BodyPose& pose) {
  std::optional<QPointF> head = joint(pose, J::nose);
  if (!head) head = either(pose, J::leftEye, J::rightEye);
  if (!head) head = either(pose, J::leftEar, J::rightEar);
  std::optional<QPointF> neck = joint(pose, J::neck);
  if (!neck) neck = either(pose, J::leftShoulder, J::rightShoulder);
  std::optional<QPointF> hip = joint(pose, J::root);
  if (!hip) hip = either(pose, J::leftHip, J::rightHip);
  std::optional<QPointF> torso;
  // The torso is no detected joint but the midpoint of neck and hip: heights 0.8 and 0.4 give 0.6.
  // It needs both.
  if (neck && hip) torso = (*neck + *hip) / 2;
  std::optional<QPointF> leftLeg = joint(pose, J::leftKnee);
  if (!leftLeg) leftLeg = joint(pose, J::leftAnkle);
  std::optional<QPointF> rightLeg = joint(pose, J::rightKnee);
  if (!rightLeg) rightLeg = joint(pose, J::rightAnkle);
  std::vector<QPointF> out;
  // The order decides who stays: a candidate is compared with the points already kept, so of two
  // close ones the earlier wins.
  for (const auto& candidate : {head, neck, torso, hip, leftLeg, rightLeg}) {
    if (!candidate) continue;
    const bool apart = std::all_of(out.begin(), out.end(), [&](const QPointF& p) {
      return std::hypot(p.x() - candidate->x(), p.y() - candidate->y()) >= 0.01;
    });
    if (apart) out.push_back(*candidate);
  }
  if (out.size() < 3) return std::nullopt;
  return out;
}

std::optional<QRectF> largestBox(const std::vector<QRectF>& boxes) {
  if (boxes.empty()) return std::nullopt;
  // Starting from the first box and replacing it only by a strictly larger one keeps the first of
  // equals.
  QRectF best = boxes.front();
  for (const QRectF& box : boxes)
    if (box.width() * box.height() > best.width() * best.height()) best = box;
  return best;
}

// Scales the video until it covers the target, cuts the overflow evenly and flips y. A 2000 × 1000
// video in a 1000 × 1000 target has scale 1 and loses 500 pixels on each side, so the point (0.5,
// 0.75) lands on 0.5 · 2000 − 500 = 500 and 0.25 · 1000 = 250.
QPointF mapPoint(QPointF point, QSizeF video, QSizeF target) {
  const double W = target.width(), H = target.height(), w = video.width(), h = video.height();
  if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return {W / 2, H / 2};
  const double s = std::max(W / w, H / h);
  const double offsetX = (w * s - W) / 2, offsetY = (h * s - H) / 2;
  const double px = point.x() * w * s - offsetX;
  const double py = (1 - point.y()) * h * s - offsetY;
  // A point in the cut-off part moves to the nearest edge pixel. The inner max keeps the upper
  // bound from falling below 0, which std::clamp requires.
  return {std::clamp(halfAway(px), 0.0, std::max(0.0, W - 1)), std::clamp(halfAway(py), 0.0, std::max(0.0, H - 1))};
}

// Expects the poses largest first, as only the front one is looked at; when it yields too few
// points, the box is tried rather than the next pose.
std::vector<QPointF> personPoints(const std::vector<BodyPose>& poses, const std::function<std::optional<QRectF>()>& box,
                                  QSizeF video, QSizeF target) {
  if (!poses.empty())
    if (const auto body = bodyPoints(poses.front())) {
      std::vector<QPointF> out;
      for (const QPointF& p : *body) {
        // Points apart in the video can round or clamp onto the same target pixel, so fewer than 3
        // may come back.
        const QPointF mapped = mapPoint(p, video, target);
        if (std::find(out.begin(), out.end(), mapped) == out.end()) out.push_back(mapped);
      }
      return out;
    }
  const std::optional<QRectF> found = box ? box() : std::nullopt;
  if (!found) return {QPointF(halfAway(target.width() / 2), halfAway(target.height() / 2))};
  const double midX = found->center().x();
  // Here y still runs upwards, so found->y() is the box's lower edge. A box from 0.1 to 0.9 gives
  // a body point at 0.1 + 0.44 = 0.54 and a head point at 0.9 − 0.096 = 0.804.
  return {mapPoint({midX, found->y() + 0.55 * found->height()}, video, target),
          mapPoint({midX, found->y() + found->height() - 0.12 * found->height()}, video, target)};
}

// Needs a knee and an ankle, though not of the same leg; a knee alone doesn't count.
bool showsLegs(const BodyPose& pose) {
  return (pose.contains(J::leftKnee) || pose.contains(J::rightKnee)) &&
         (pose.contains(J::leftAnkle) || pose.contains(J::rightAnkle));
}

// With one pose the joints decide and the face count is ignored; with none, exactly one face
// counts as an upper body; several poses always give false.
bool upperBodyOnly(const std::vector<BodyPose>& poses, int faceCount) {
  if (poses.size() == 1) {
    const BodyPose& pose = poses.front();
    const bool upper = pose.contains(J::nose) || pose.contains(J::neck) || pose.contains(J::leftShoulder) ||
                       pose.contains(J::rightShoulder);
    return upper && !showsLegs(pose);
  }
  if (poses.empty()) return faceCount == 1;
  return false;
}

}  // namespace PersonFinder

// ---- the looks -------------------------------------------------------------------------

FramePersonLooks::FramePersonLooks(std::shared_ptr<PoseFinder> poses, std::shared_ptr<HumanBoxFinder> boxes,
                                   std::shared_ptr<FaceDetector> faces)
    : poses_(std::move(poses)), boxes_(std::move(boxes)), faces_(std::move(faces)) {}

namespace {

// The process's Haar detector, loaded when a face is first looked for.
class SharedFaces : public FaceDetector {
 public:
  std::vector<DetectedFace> faces(const QImage& image) override {
    // Asking on each call, not in a constructor, puts off the load until a look needs it. Without
    // a detector the picture simply has no faces.
    const std::shared_ptr<FaceDetector> detector = HaarFaceDetector::shared();
    return detector ? detector->faces(image) : std::vector<DetectedFace>{};
  }
};

}  // namespace

std::shared_ptr<FramePersonLooks> FramePersonLooks::standard() {
  // The box finder and the looks share this one object.
  auto faces = std::make_shared<SharedFaces>();
  return std::make_shared<FramePersonLooks>(std::make_shared<UnavailablePoseFinder>(),
                                            std::make_shared<HogHumanBoxFinder>(faces), faces);
}

QCoro::Task<bool> FramePersonLooks::photoNeedsFullBody(fs::path photo) {
  // The worker holds its own shared pointers and never touches this object, so the detectors live
  // until it is done.
  auto poses = poses_;
  auto faces = faces_;
  QFuture<bool> checking = QtConcurrent::run([photo, poses, faces] {
    const QImage picture = Ingredients::readPicture(photo, 1280);
    if (picture.isNull()) return false;
    const std::vector<BodyPose> found =
        PersonFinder::largestFirst(poses ? poses->poses(picture) : std::vector<BodyPose>{});
    // The face search is skipped once a pose was found, as the count would not be used.
    if (!found.empty()) return PersonFinder::upperBodyOnly(found, 0);
    const int count = faces ? static_cast<int>(faces->faces(picture).size()) : 0;
    return PersonFinder::upperBodyOnly({}, count);
  });
  // Awaiting a void copy of the future only waits for the end; the result stays in place for
  // takeResult to move out.
  co_await QFuture<void>(checking);
  co_return checking.takeResult();
}

QCoro::Task<std::optional<PersonLooks::Frame>> FramePersonLooks::firstFrame(fs::path video) {
  QFuture<std::optional<Frame>> grabbing = QtConcurrent::run([video]() -> std::optional<Frame> {
    try {
      const MaskPicture grabbed = uprightFirstFrame(video);
      return Frame{grabbed.width, grabbed.height};
    } catch (const std::exception&) {
      return std::nullopt;
    }
  });
  co_await QFuture<void>(grabbing);
  co_return grabbing.takeResult();
}

// A video that can't be read counts as showing no legs; the caller can't tell the two apart.
QCoro::Task<bool> FramePersonLooks::firstFrameShowsLegs(fs::path video) {
  auto poses = poses_;
  QFuture<bool> looking = QtConcurrent::run([video, poses] {
    try {
      const MaskPicture grabbed = uprightFirstFrame(video);
      const auto found = PersonFinder::largestFirst(poses ? poses->poses(grabbed.image) : std::vector<BodyPose>{});
      return !found.empty() && PersonFinder::showsLegs(found.front());
    } catch (const std::exception&) {
      return false;
    }
  });
  co_await QFuture<void>(looking);
  co_return looking.takeResult();
}

QCoro::Task<std::vector<std::pair<double, double>>> FramePersonLooks::findPerson(fs::path video, double width,
                                                                                 double height) {
  // Checked before any work starts. As this is a coroutine, the error reaches the caller when it
  // awaits the task.
  if (!std::isfinite(width) || !std::isfinite(height) || width < 1 || height < 1 || width > 16384 || height > 16384)
    throw FlowError::badInput("points", "need a frame size between 1 and 16384 pixels");
  auto poses = poses_;
  auto boxes = boxes_;
  using Points = std::vector<std::pair<double, double>>;
  using Outcome = std::variant<Points, std::string>;
  QFuture<Outcome> finding = QtConcurrent::run([video, width, height, poses, boxes]() -> Outcome {
    try {
      const MaskPicture grabbed = uprightFirstFrame(video);
      const auto found = PersonFinder::largestFirst(poses ? poses->poses(grabbed.image) : std::vector<BodyPose>{});
      // Runs the box detector only if personPoints calls it, which happens before the frame
      // captured by reference goes away.
      const auto box = [&]() -> std::optional<QRectF> {
        return boxes ? PersonFinder::largestBox(boxes->boxes(grabbed.image)) : std::nullopt;
      };
      Points out;
      for (const QPointF& p :
           PersonFinder::personPoints(found, box, QSizeF(grabbed.width, grabbed.height), QSizeF(width, height)))
        out.emplace_back(p.x(), p.y());
      return out;
    } catch (const std::exception& e) {
      // A failure travels back as text in the variant and is thrown as an Error after the await.
      return std::string("couldn't read the first frame of " + video.filename().string() + ": " + e.what());
    }
  });
  co_await QFuture<void>(finding);
  const Outcome outcome = finding.takeResult();
  if (std::holds_alternative<std::string>(outcome)) throw Error(std::get<std::string>(outcome));
  co_return std::get<Points>(outcome);
}

}  // namespace brevanto
