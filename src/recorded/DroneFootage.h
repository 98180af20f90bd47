#pragma once
// Thread: any; each call opens its own reader. What the drone treatments read from a
// clip file, decoded with FFmpeg at a reduced size: small frames at chosen times,
// the frame analysis every 200 ms (brightness, picture change against the frame a
// second earlier, where the eye goes and how it moves, the camera's block flow, the
// horizon's tilt by two independent measures), and the path of one subject through
// the clip (OpenCV's saliency finds it, its CSRT tracker follows it).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "model/looks/SceneMatching.h"
#include "model/timeline/DroneAnalysis.h"

namespace brevanto {

namespace DroneFootage {

inline constexpr double kSampleStepMs = 200;
inline constexpr int kAnalysisSide = 320;
inline constexpr int kTrackingSide = 480;

// The length of the file's video in ms. Throws MediaError naming the file.
double durationMs(const std::filesystem::path& file);
// The frames at the media times (ms) that could be read, fitting `largestSide`, in
// order; a frame that cannot be read is left out. Throws MediaError when the file
// cannot be opened.
std::vector<RgbaFrame> frames(const std::filesystem::path& file, const std::vector<double>& atMs, int largestSide);
// One sample every 200 ms of media from `fromMs` to `toMs`, each before the end of
// the file. Throws MediaError when the file cannot be opened.
std::vector<DroneFrameSample> analyse(const std::filesystem::path& file, double fromMs, double toMs);
// The analysis of the whole clip, kept in "drone/<name without extension>.analysis.json"
// beside it (compact, written whole) with the clip's file name, size, change time,
// length and frame rate, and read from there (at most kLargestCacheBytes) while the
// name, the size and the change time (within a second) are those it was made from;
// else analysed and kept again (a keep that fails is passed over). Throws MediaError
// when the clip cannot be opened.
inline constexpr int kAnalysisVersion = 5;
inline constexpr std::uintmax_t kLargestCacheBytes = 64ull << 20;
std::filesystem::path cacheFile(const std::filesystem::path& clip);
std::vector<DroneFrameSample> clipAnalysis(const std::filesystem::path& file);

// The subject's centre every 200 ms while the tracker holds it, from `start` (shares
// from the top-left) or else the largest salient object of the first frame that has
// one; nothing when it was found in 2 frames or fewer. A frame whose found box looks
// little like the subject as first seen counts as lost; losing it more often than
// holding it is logged.
std::vector<TrackedPoint> trackSubject(const std::filesystem::path& file, double fromMs, double toMs,
                                       std::optional<Box> start);

// The two tilt measures of a picture, in degrees, right side up > 0: the dominant
// near-level line of its grey values with the line's confidence, and the lower
// edge of its sky (from the sky's colour at 96 px wide).
struct Horizon {
  std::optional<double> tilt, confidence;
};
Horizon measureHorizon(const std::vector<std::uint8_t>& grey, int width, int height);
std::optional<double> skyLineOf(const RgbaFrame& picture);

}  // namespace DroneFootage

}  // namespace brevanto
