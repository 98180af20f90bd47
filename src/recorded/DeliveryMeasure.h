#pragma once
// Thread: any; a measurement works on the calling thread (a worker: it decodes the
// camera movie and runs the face detector).
//
// A take's delivery report made from its project folder, with the share of its
// camera frames in which the speaker looked away from the lens.

#include <filesystem>
#include <optional>
#include <stop_token>

#include <QImage>

#include "model/script/DeliveryReport.h"

namespace brevanto {

class FaceDetector;

inline constexpr int kDeliveryLookingAwaySamples = 180;

// Whether the speaker looks away in one picture: no face, or the tallest face
// turned (yaw or pitch, in radians) by more than 0.35. Nothing when the detection
// failed.
std::optional<bool> looksAway(const QImage& image, FaceDetector& detector);

// The share of examined frames, spread evenly over the movie (at most one a second
// and `samples` in all, decoded at up to 480 px), in which the speaker looks away.
// Nothing without a detector, for a movie of 1 second or less or one that can't be
// read, when no frame was examined, or when stopped.
std::optional<double> measureLookingAway(const std::filesystem::path& camera, int samples, FaceDetector* detector,
                                         std::stop_token stop = {});

// The report of the take in `folder`: nothing when it has no transcript with
// words. Its script.md gives the parts; the camera, when the manifest lists it, the
// looking-away measurement (with the shared face detector unless one is given).
// Never throws.
std::optional<DeliveryReport> buildDeliveryReport(const std::filesystem::path& folder, std::stop_token stop = {},
                                                  FaceDetector* detector = nullptr);

}  // namespace brevanto
