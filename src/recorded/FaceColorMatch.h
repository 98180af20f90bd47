#pragma once
// Thread: any (one call works alone; the detector serialises itself). The colour
// of one camera angle matched to the main camera's by the person's face: the mean
// colour of the centre of the widest face, in sRGB, at eight moments of the take in
// both recordings, and per-channel gains from the two means.

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include <QImage>

#include "model/project/Multicam.h"
#include "platform/faces/FaceDetector.h"

namespace brevanto::FaceColorMatch {

// Red, green and blue, 0...1, sRGB.
using Sample = std::array<double, 3>;

inline constexpr int kSampleTimes = 8;
inline constexpr int kLargestSide = 960;
inline constexpr double kToleranceSeconds = 0.1;

// k × D / 9 for k = 1...8: the first and last ninth left out. None for a length that
// is not a positive number.
std::vector<double> sampleTimes(double durationSeconds);

// The mean colour of the centre half (half as wide, half as high) of the widest face
// in an upright picture; nothing without a face.
std::optional<Sample> faceColor(const QImage& picture, FaceDetector& detector);

// The samples of a recording by the times asked (seconds): frames at most 960 × 960,
// turned upright first; a time without a frame or a face has no entry, and a file
// that cannot be read none at all.
std::map<double, Sample> faceColors(const std::filesystem::path& file, const std::vector<double>& seconds,
                                    FaceDetector& detector);

// The per-channel mean of at least one sample.
Sample meanColor(const std::vector<Sample>& samples);

// The other angle's gains against the main camera, from the times at which both show
// a face; nothing when there is none.
std::optional<Multicam::ColorFix> colorFix(const std::filesystem::path& main, const std::filesystem::path& other,
                                           double durationSeconds, FaceDetector& detector);

}  // namespace brevanto::FaceColorMatch
