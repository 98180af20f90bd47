/*
 * Measures where the widest face sits at fixed time steps of a camera file and adds the result to
 * the track stored in the bundle. measureFaceTrack reads the stored track, lets wantedFaceSteps
 * work out what is still unknown, and decodes just those steps without holding the lock. It then
 * takes the lock, reads the track again, merges and saves. Step times are multiples of kFaceStepMs
 * throughout, because known and wanted steps are matched by exact comparison of doubles.
 */
#include "recorded/FaceTrackMeasure.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <set>

#include <QImage>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "model/project/ProjectBundle.h"
#include "platform/faces/FaceDetector.h"
#include "platform/media/MediaInput.h"
#include "platform/video/FrameGrabber.h"

namespace brevanto {

namespace {

constexpr double kToleranceSeconds = 0.05;
constexpr int kLargestSide = 640;
constexpr double kLongestRangeMs = 24.0 * 60 * 60 * 1000;
// A measurement of a whole file saves once; another one waits this long for it.
constexpr auto kLockPatience = std::chrono::seconds(30);
// A stored track is small (a point every 250 ms); a huge file is no track.
constexpr std::uintmax_t kLargestTrackBytes = 64'000'000;

// A track file "cam.json" gets ".cam.lock" in the same folder, so files with the same stem share
// one lock.
std::filesystem::path lockFileOf(const std::filesystem::path& trackFile) {
  return trackFile.parent_path() / ("." + trackFile.stem().string() + ".lock");
}

// An absent, oversized or malformed file gives an empty track, so its steps are measured again.
FaceTrack readTrack(const std::filesystem::path& file) {
  try {
    return FaceTrack::fromJson(parseJson(readFile(file, ReadBounds(kLargestTrackBytes))));
  } catch (const Error&) {
    return {};
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

std::vector<double> wantedFaceSteps(const std::vector<FaceMeasureRange>& ranges, const FaceTrack& known) {
  std::set<double> steps;
  for (const FaceMeasureRange& r : ranges) {
    if (!std::isfinite(r.fromMs) || !std::isfinite(r.toMs) || r.toMs < r.fromMs) continue;
    const double lo = std::max(0.0, r.fromMs);
    // A range that ends before 0 has hi below lo; the loop then stops at its first step and adds
    // nothing.
    const double hi = std::min(r.toMs, lo + kLongestRangeMs);
    // A range of 300 to 800 ms starts at floor(300 / 250) * 250 = 250 and covers 250, 500 and 750.
    const double s0 = std::floor(lo / kFaceStepMs) * kFaceStepMs;
    for (long i = 0;; ++i) {
      const double s = s0 + static_cast<double>(i) * kFaceStepMs;
      if (s > hi) break;
      steps.insert(s);
    }
  }
  // The set finds a step by its exact value, so a stored point off the 250 ms grid would not
  // remove its neighbour.
  for (const auto& p : known.points) steps.erase(p.ms);
  if (known.empty)
    for (double t : *known.empty) steps.erase(t);
  return {steps.begin(), steps.end()};
}

FaceTrack storedFaceTrack(const std::string& cameraFile, const std::filesystem::path& bundleFolder) {
  try {
    return readTrack(FaceTrack::fileURL(cameraFile, bundleFolder));
  } catch (const Error&) {
    return {};
  }
}

FaceTrack measureFaceTrack(const std::string& cameraFile, const std::filesystem::path& bundleFolder,
                           const std::vector<FaceMeasureRange>& ranges, FaceDetector& detector,
                           FaceMeasureReport* report, const std::function<void(double)>& progress) {
  FaceMeasureReport done;
  std::filesystem::path trackFile;
  // Only a plain name of a file inside the bundle: another name would mark the
  // steps of the track that shares its stem as measured without a face.
  const auto video = ProjectBundle{bundleFolder}.fileURL(cameraFile);
  try {
    trackFile = FaceTrack::fileURL(cameraFile, bundleFolder);
  } catch (const Error&) {
    if (report) *report = done;
    return {};
  }
  // With no such file in the bundle the stored track is handed back unchanged, and no step gets an
  // empty mark.
  if (!video) {
    if (report) *report = done;
    return readTrack(trackFile);
  }
  const FaceTrack stored = readTrack(trackFile);
  const std::vector<double> wanted = wantedFaceSteps(ranges, stored);
  done.wantedSteps = static_cast<int>(wanted.size());
  if (wanted.empty()) {
    if (report) *report = done;
    return stored;
  }

  std::vector<FaceTrack::Point> found;
  std::vector<double> missed;
  // Stays unset when the file cannot be opened; the loop then puts each wanted step into missed.
  std::optional<FrameGrabber> grabber;
  try {
    grabber.emplace(*video, FrameGrabber::Options{kToleranceSeconds, kLargestSide, false});
  } catch (const Error&) {
  }
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const double step = wanted[i];
    // Tells the share before the step is done: four steps report 0, 0.25, 0.5 and 0.75, and the
    // call after the loop reports 1.
    if (progress) progress(static_cast<double>(i) / static_cast<double>(wanted.size()));
    std::optional<VideoFrame> frame;
    if (grabber) frame = grabber->frame(step / 1000);
    if (!frame) {
      missed.push_back(step);
      continue;
    }
    // The image borrows the frame's memory, so the detector has to run while frame is still alive.
    const QImage image(frame->pixels, frame->width, frame->height, static_cast<qsizetype>(frame->bytesPerRow),
                       QImage::Format_RGBA8888);
    const std::vector<DetectedFace> faces = detector.faces(image);
    const DetectedFace* widest = nullptr;
    for (const DetectedFace& f : faces)
      if (!widest || f.box.width() > widest->box.width()) widest = &f;
    if (!widest) {
      missed.push_back(step);
      continue;
    }
    const double ms = std::round(step / kFaceStepMs) * kFaceStepMs;
    // The detector's box counts from the bottom left; the stored y counts from the top, hence 1 -
    // y.
    found.push_back({ms, widest->box.center().x(), 1 - widest->box.center().y()});
  }
  if (progress) progress(1);
  if (grabber) done.decodedFrames = grabber->decodedFrames();
  done.facesFound = static_cast<int>(found.size());

  // What another measurement stored while this one ran counts as well: the lock
  // keeps two saves from reading the same old track.
  FaceTrack merged = stored;
  std::unique_ptr<FileLock> lock;
  try {
    std::filesystem::create_directories(trackFile.parent_path());
    lock = std::make_unique<FileLock>(lockFileOf(trackFile), kLockPatience);
    // Read again now that the lock is held, since the copy from the start may be out of date by
    // the time decoding ends.
    merged = readTrack(trackFile);
  } catch (const std::exception&) {
    // Without the lock, merged is still the track read at the start. The caller gets the new
    // points, but nothing is written and saved stays false.
    lock.reset();
  }
  merged.merge(found);
  std::vector<double> empty;
  // Another measurement may have stored a point for a step that was missed here; the point wins
  // and no empty mark is set. The binary search needs merged.points ascending by ms.
  for (double t : missed)
    if (!std::binary_search(merged.points.begin(), merged.points.end(), FaceTrack::Point{t, 0, 0},
                            [](const FaceTrack::Point& a, const FaceTrack::Point& b) { return a.ms < b.ms; }))
      empty.push_back(t);
  merged.addEmpty(empty);
  if (lock) {
    try {
      merged.save(cameraFile, bundleFolder);
      done.saved = true;
    } catch (const Error&) {
    }
  }
  if (report) *report = done;
  return merged;
}

}  // namespace brevanto
