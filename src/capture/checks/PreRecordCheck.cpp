#include "capture/checks/PreRecordCheck.h"

#include <algorithm>
#include <cmath>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include "capture/audio/MicLevelMonitor.h"
#include "capture/camera/CameraFeed.h"
#include "capture/checks/AverageColour.h"
#include "platform/faces/FaceDetector.h"

namespace brevanto {

namespace {

// A wait of the full time: the default timer may end up to 5 % early.
QCoro::Task<> sleepPrecisely(std::chrono::milliseconds time) {
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  timer.setSingleShot(true);
  timer.start(time);
  // The timer's own awaiter: awaiting the timeout signal itself would bind Qt's
  // private-signal argument, a null pointer, to a reference.
  co_await timer;
}

}  // namespace

std::string_view PreRecordCheck::message(Issue issue) {
  switch (issue) {
    case Issue::noFace:
      return "The camera doesn't see a face. Check it's pointed at you.";
    case Issue::dimFace:
      return "Your face is in shadow. Face a window or a lamp.";
    case Issue::offCentre:
      return "You're off to the side. Move into the middle of the frame.";
    case Issue::tooFar:
      return "You're quite far away. Sit a little closer.";
    case Issue::tooClose:
      return "You're very close. Lean back a little.";
    case Issue::headCutOff:
      return "Your head is near the top edge. Tilt the camera down a little or sit a bit lower.";
    case Issue::tooMuchHeadroom:
      return "There's a lot of empty space above you. Raise the camera to eye level, or tilt it up, so your eyes sit a "
             "third of the way down.";
    case Issue::backlit:
      return "The light is behind you, so your face is dark. Turn to face a window or a lamp.";
    case Issue::quietMic:
      return "The microphone is very quiet. Check the input or move closer to it.";
    case Issue::noisyRoom:
      return "The room is noisy. Voice clean-up will help; a quieter room helps more.";
  }
  return {};
}

std::vector<PreRecordCheck::Issue> PreRecordCheck::soundIssues(std::vector<double> samples) {
  if (samples.empty()) return {Issue::quietMic};
  std::sort(samples.begin(), samples.end());
  const std::size_t n = samples.size();
  const double floor = samples[n / 10];
  const double peak = samples[std::min(95 * n / 100, n - 1)];
  std::vector<Issue> out;
  if (peak < -40) out.push_back(Issue::quietMic);
  if (floor > -45) out.push_back(Issue::noisyRoom);
  return out;
}

std::vector<PreRecordCheck::Issue> PreRecordCheck::faceIssues(const std::optional<Face>& face) {
  if (!face) return {Issue::noFace};
  std::vector<Issue> out;
  const bool dim = face->brightness < 0.28;
  if (dim) out.push_back(Issue::dimFace);
  if (std::abs(face->center.x() - 0.5) > 0.2) out.push_back(Issue::offCentre);
  if (face->size < 0.15) out.push_back(Issue::tooFar);
  if (face->size > 0.6) out.push_back(Issue::tooClose);
  const double eyeLine = face->top + 0.38 * face->size;
  if (eyeLine < 0.2) out.push_back(Issue::headCutOff);
  if (face->size < 0.6 && eyeLine > 0.5) out.push_back(Issue::tooMuchHeadroom);
  if (face->frameBrightness - face->brightness > 0.2 && !dim) out.push_back(Issue::backlit);
  return out;
}

double PreRecordCheck::luma(const QImage& image, const QRectF& rect) {
  return brevanto::luma(averageColour(image, rect));
}

std::optional<PreRecordCheck::Face> PreRecordCheck::face(const QImage& image, FaceDetector& detector) {
  const auto faces = detector.faces(image);
  if (faces.empty()) return std::nullopt;
  // The tallest; on equal heights the first found.
  const DetectedFace* best = &faces.front();
  for (const auto& f : faces)
    if (f.box.height() > best->box.height()) best = &f;
  const QRectF& box = best->box;
  const double w = image.width(), h = image.height();
  Face out;
  out.center = QPointF(box.center().x(), 1 - box.center().y());
  out.size = box.height();
  out.top = 1 - box.bottom();  // QRectF's bottom is the largest y: the box's top here
  out.brightness = luma(image, QRectF(box.left() * w, box.top() * h, box.width() * w, box.height() * h));
  out.frameBrightness = luma(image, QRectF(0, 0, w, h));
  return out;
}

QCoro::Task<PreRecordCheck> PreRecordCheck::run(Inputs inputs) {
  PreRecordCheck check;
  // Sound: two seconds of the microphone through a level monitor of the check's own.
  if (inputs.captureMicrophone && inputs.microphone == PermissionState::granted && inputs.audio != nullptr) {
    MicLevelMonitor monitor(*inputs.audio);
    monitor.start();
    std::vector<double> samples;
    QTimer reader;
    reader.setInterval(10);  // levels come at most 15 times a second
    QObject::connect(&reader, &QTimer::timeout, [&] {
      if (const auto level = monitor.levels().take()) samples.push_back(*level * 60.0 - 60.0);
    });
    reader.start();
    co_await sleepPrecisely(inputs.listening);
    reader.stop();
    if (const auto level = monitor.levels().take()) samples.push_back(*level * 60.0 - 60.0);
    monitor.stop();
    const auto sound = soundIssues(std::move(samples));
    check.issues.insert(check.issues.end(), sound.begin(), sound.end());
  }
  // Picture: one frame of the shared feed within the time limit; no frame, no issue.
  if (inputs.cameraID && inputs.feed) {
    std::shared_ptr<CameraFeed> feed = inputs.feed;
    const std::optional<QImage> frame = co_await feed->nextFrame(inputs.frameLimit);
    feed->cancelFrameRequests();  // none left waiting, as the frame came or the time ran out
    if (frame && !frame->isNull() && inputs.detector) {
      // The task is started in a statement of its own: GCC 12 destroys a temporary
      // lambda inside a co_await twice, and with it a reference to the detector.
      QFuture<std::optional<Face>> measuring =
          QtConcurrent::run([detector = inputs.detector, image = *frame] { return face(image, *detector); });
      const auto measured = co_await measuring;
      const auto picture = faceIssues(measured);
      check.issues.insert(check.issues.end(), picture.begin(), picture.end());
    }
  }
  co_return check;
}

}  // namespace brevanto
