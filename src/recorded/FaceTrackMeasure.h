#pragma once
// Thread: any; a measurement works on the calling thread (a worker: it decodes
// video and runs the face detector).
//
// Brings the stored face track of a camera file up to date over ranges of the
// file's time: only the 250 ms steps the track holds neither a point nor an empty
// mark for are decoded and searched for a face. The save is made under a lock of
// its own per camera file and merges with what was stored meanwhile, so two
// measurements of one file at once keep each other's points.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "model/composition/FaceTrack.h"

namespace brevanto {

class FaceDetector;

struct FaceMeasureRange {
  double fromMs = 0, toMs = 0;  // closed, in the camera file's time
};

// What a measurement did, for the command line and for tests.
struct FaceMeasureReport {
  int wantedSteps = 0;  // steps not measured before
  int facesFound = 0;   // of them, those that got a point
  long decodedFrames = 0;
  bool saved = false;
};

inline constexpr double kFaceStepMs = 250;

// The steps the ranges cover (from the step at or before each start up to and
// including its end), less the known ones, ascending and without repeats. Ranges
// with a bound that is not a finite number, or that end before they start, cover
// nothing; a start before 0 counts from 0, and no range covers more than a day.
std::vector<double> wantedFaceSteps(const std::vector<FaceMeasureRange>& ranges, const FaceTrack& known);

// The track of `cameraFile` (a file of the project bundle) measured over the
// ranges, as stored afterwards; a name that is not a plain name of a file in the
// bundle measures nothing. Never throws: an unreadable stored track counts as
// none, a frame that cannot be read or shows no face becomes an empty step, and a
// save that fails leaves the file as it was. `progress` hears the share of the
// wanted steps measured, 0...1.
FaceTrack measureFaceTrack(const std::string& cameraFile, const std::filesystem::path& bundleFolder,
                           const std::vector<FaceMeasureRange>& ranges, FaceDetector& faces,
                           FaceMeasureReport* report = nullptr, const std::function<void(double)>& progress = {});

// The stored track of a camera file; none when it is missing or unreadable.
FaceTrack storedFaceTrack(const std::string& cameraFile, const std::filesystem::path& bundleFolder);

}  // namespace brevanto
