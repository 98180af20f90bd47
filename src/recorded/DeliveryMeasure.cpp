/*
 * Makes a take's delivery report from the files in its folder. The transcript is required; the
 * script and the share of time spent looking away are extras, and the report is still made when
 * either is lacking. That share comes from sampling the camera movie and judging each picture by
 * its tallest face, with an empty result kept apart from a real zero throughout.
 */
#include "recorded/DeliveryMeasure.h"

#include <cmath>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "log/Log.h"
#include "model/project/Manifest.h"
#include "model/transcript/Transcript.h"
#include "platform/faces/FaceDetector.h"
#include "platform/video/FrameGrabber.h"

namespace brevanto {

namespace {

// About 20 degrees.
constexpr double kTurnedRadians = 0.35;
constexpr int kLookingAwaySide = 480;

}  // namespace

std::optional<bool> looksAway(const QImage& image, FaceDetector& detector) {
  const auto faces = detector.detect(image);
  if (!faces) return std::nullopt;
  if (faces->empty()) return true;
  // Points into the detector's result, which must outlive it. Of equally tall faces the first is
  // kept.
  const DetectedFace* tallest = &faces->front();
  for (const DetectedFace& face : *faces)
    if (face.box.height() > tallest->box.height()) tallest = &face;
  // An angle the detector did not give counts as 0, that is, as facing the lens.
  return std::abs(tallest->yaw.value_or(0)) > kTurnedRadians || std::abs(tallest->pitch.value_or(0)) > kTurnedRadians;
}

std::optional<double> measureLookingAway(const std::filesystem::path& camera, int samples, FaceDetector* detector,
                                         std::stop_token stop) {
  if (!detector || samples <= 0) return std::nullopt;
  std::optional<FrameGrabber> grabber;
  // Samples lie seconds apart: each starts from the key frame before it and decodes
  // only the pictures it needs.
  const FrameGrabber::Options options{
      .toleranceSeconds = 1e9, .largestSide = kLookingAwaySide, .upright = true, .farApart = true};
  try {
    grabber.emplace(camera, options);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const double seconds = grabber->durationSeconds();
  if (!std::isfinite(seconds) || seconds <= 1) return std::nullopt;
  // The length is above 1 here, so n is at least 1 and can divide below. A movie of 90.5 seconds
  // gives 90 samples, one of 600 seconds the full 180 when that is the limit.
  const int n = static_cast<int>(std::min<double>(std::floor(seconds), samples));
  int examined = 0, away = 0;
  for (int k = 0; k < n; ++k) {
    // A partial count is thrown away, as it would describe only the movie's beginning.
    if (stop.stop_requested()) return std::nullopt;
    // Takes the middle of each of n equal slices, which avoids the very first and last moments: 10
    // seconds in 10 slices gives 0.5, 1.5 and so on to 9.5.
    const auto frame = grabber->frame((k + 0.5) * seconds / n);
    if (!frame) continue;
    const QImage image(frame->pixels, frame->width, frame->height, static_cast<qsizetype>(frame->bytesPerRow),
                       QImage::Format_RGBA8888);
    const auto looked = looksAway(image, *detector);
    // A failed detection leaves both counts alone, so it does not shift the share: 18 away of 90
    // examined is 0.2, however many failed.
    if (!looked) continue;
    ++examined;
    if (*looked) ++away;
  }
  if (examined == 0) return std::nullopt;
  return static_cast<double>(away) / examined;
}

std::optional<DeliveryReport> buildDeliveryReport(const std::filesystem::path& folder, std::stop_token stop,
                                                  FaceDetector* detector) {
  try {
    Transcript transcript;
    // A transcript that cannot be read ends here without a log line; the warning below is for
    // failures past the inner handlers.
    try {
      transcript = Transcript::fromJson(
          parseJsonFile(folder / std::string(Transcript::fileName), {Transcript::largestFileBytes, folder}));
    } catch (const std::exception&) {
      return std::nullopt;
    }
    if (transcript.words.empty()) return std::nullopt;
    std::optional<Script> script;
    try {
      script = Script::parse(readFile(folder / std::string(ProjectBundle::scriptFile), {kLargestFileBytes, folder}));
    } catch (const std::exception&) {
    }
    std::optional<double> lookingAway;
    const auto manifest = Manifest::loadIfReadable(folder);
    if (manifest && std::ranges::find(manifest->tracks, ProjectBundle::Track::camera) != manifest->tracks.end()) {
      // Declared outside the branch so that the shared detector stays alive while the raw pointer
      // is used.
      std::shared_ptr<FaceDetector> shared;
      if (!detector) {
        shared = HaarFaceDetector::shared();
        detector = shared.get();
      }
      // A stop request only leaves this value empty; the report is still made from the words.
      lookingAway = measureLookingAway(folder / "camera.mov", kDeliveryLookingAwaySamples, detector, stop);
    }
    return DeliveryReport::make(transcript.words, script ? &*script : nullptr, transcript.locale, lookingAway);
  } catch (const std::exception& e) {
    qCWarning(Log::editor, "The delivery report of %s was not made: %s", folder.filename().c_str(), e.what());
    return std::nullopt;
  }
}

}  // namespace brevanto
