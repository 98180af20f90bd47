#pragma once
// Thread: run() on the main thread (it needs its event loop); the face measurement
// runs on a worker. The rest is plain functions.
//
// A quick check, before a take, of how the person looks and sounds: two seconds of
// the microphone and one camera frame give a list of problems, each with a sentence
// of advice. What cannot be measured is left out: no sound problems without the
// microphone, no picture problems without a camera or a frame.

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>
#include <QImage>
#include <QPointF>
#include <QRectF>

#include "capture/devices/Permissions.h"
#include "foundation/EnumTable.h"
#include "foundation/JsonFwd.h"

namespace brevanto {

class AudioSystem;
class CameraFeed;
class FaceDetector;

struct PreRecordCheck {
  enum class Issue {
    noFace,
    dimFace,
    offCentre,
    tooFar,
    tooClose,
    headCutOff,
    tooMuchHeadroom,
    backlit,
    quietMic,
    noisyRoom
  };

  // What one frame shows of its largest face; fractions of the frame, origin at the
  // top left, y growing downward.
  struct Face {
    QPointF center;
    double size = 0;             // the box's height
    double brightness = 0;       // luma of the box, 0 to 1
    double top = 0;              // from the frame's top to the box's top
    double frameBrightness = 0;  // luma of the whole frame
    bool operator==(const Face&) const = default;
  };

  // What the check reads of the recorder, the permissions and the cameras.
  struct Inputs {
    bool captureMicrophone = false;
    PermissionState microphone = PermissionState::notDetermined;
    std::optional<std::string> cameraID;
    std::shared_ptr<CameraFeed> feed;  // the feed the hub shares now, if any
    AudioSystem* audio = nullptr;      // the microphone level monitor's
    std::shared_ptr<FaceDetector> detector;
    std::chrono::milliseconds listening{2000};
    std::chrono::milliseconds frameLimit{2000};
  };

  std::vector<Issue> issues;
  bool operator==(const PreRecordCheck&) const = default;

  static std::string_view message(Issue issue);
  // From microphone levels in dBFS (-60 to 0).
  static std::vector<Issue> soundIssues(std::vector<double> samples);
  // From the largest face, or none when there is no face.
  static std::vector<Issue> faceIssues(const std::optional<Face>& face);
  // The largest face measured; none when no face is found.
  static std::optional<Face> face(const QImage& image, FaceDetector& detector);
  // Rec. 709 luma of a rectangle of the picture in its pixels (origin bottom left), 0 to 1.
  static double luma(const QImage& image, const QRectF& rect);

  static QCoro::Task<PreRecordCheck> run(Inputs inputs);
};

template <>
struct EnumTable<PreRecordCheck::Issue> {
  using I = PreRecordCheck::Issue;
  static constexpr std::array<std::pair<I, std::string_view>, 10> entries{{
      {I::noFace, "noFace"},
      {I::dimFace, "dimFace"},
      {I::offCentre, "offCentre"},
      {I::tooFar, "tooFar"},
      {I::tooClose, "tooClose"},
      {I::headCutOff, "headCutOff"},
      {I::tooMuchHeadroom, "tooMuchHeadroom"},
      {I::backlit, "backlit"},
      {I::quietMic, "quietMic"},
      {I::noisyRoom, "noisyRoom"},
  }};
};

}  // namespace brevanto
