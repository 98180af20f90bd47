#pragma once
// Thread: any; pure functions on values. The arithmetic of the face refine step:
// the constants of one run, the face followed from frame to frame, the crop plan
// (one square box per frame around the smoothed face, a presence weight and the
// denoise the face's size calls for), and the pixel work at both ends: the bilinear
// crop into the square canvas and the feathered, colour-matched paste back.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "generate/ComfyFlow.h"
#include "platform/video/BgraVideo.h"

namespace brevanto {

namespace FaceRefineMath {

// A decoded frame: blue, green, red, alpha bytes, rows packed from the top.
using Frame = BgraFrame;

// Pixels, origin at the top left, y growing downwards.
struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  double midX() const { return x + width / 2; }
  double midY() const { return y + height / 2; }
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  bool operator==(const Rect&) const = default;
};

struct Size {
  double width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

// The largest crop canvas a flow may ask for, in pixels a side.
inline constexpr std::int64_t kLargestCanvas = 4096;

struct Tuning {
  double cropScale = 2.5;
  std::int64_t canvas = 768;
  std::int64_t centerWindow = 21;
  std::int64_t sizeWindow = 51;
  double smallFace = 30;
  double largeFace = 120;
  double smallFaceDenoise = 1.0;
  double largeFaceDenoise = 0.35;
  std::int64_t denoiseWindow = 9;
  double margin = 16;
  double featherShare = 0.2;
  double featherMin = 6;
  double featherMax = 24;
  double colorMatch = 1.0;
  std::int64_t frameMultiple = 8;
  std::int64_t padFrames = 8;
  bool operator==(const Tuning&) const = default;
};

struct Plan {
  std::vector<Rect> boxes;
  std::vector<Rect> faceRects;
  std::vector<double> faceHeights;
  std::vector<double> weights;
  std::vector<double> denoise;
  std::int64_t canvas = 768;
  Size frameSize;
  bool operator==(const Plan&) const = default;

  // The typical face rectangle in canvas pixels: per-field medians over the frames
  // that surely show the face (weight at least 0.5), or all frames.
  Rect medianFaceRect() const;
  // The denoise sent to the refiner: the mean wanted over those frames in steps of
  // 0.05, at least 0.1, at most `maxDenoise`.
  double strength(double maxDenoise) const;
};

// The tuning of a run with the flow's "canvas" (at least 64) and "frame_multiple"
// (at least 1). Numbers that are not finite or lie outside 64-bit integers count as
// absent. Throws FlowError badInput for a canvas above kLargestCanvas.
Tuning tuning(const ComfyFlow& flow);

std::optional<Rect> pickFace(const std::vector<Rect>& faces, const std::optional<Rect>& previous);
std::optional<Plan> plan(const std::vector<std::optional<Rect>>& track, Size frameSize, const Tuning& tuning);
std::vector<double> fillGaps(const std::vector<double>& values, const std::vector<bool>& found);
std::vector<double> smooth(const std::vector<double>& values, std::int64_t window);
std::vector<double> denoiseCurve(const std::vector<double>& faceHeights, const Tuning& tuning);
double median(std::vector<double> values);
std::int64_t cropFrameCount(std::int64_t count, std::int64_t multiple, std::int64_t extra);

// Rounds to the nearest whole number, halves away from zero.
double roundHalfAway(double v);

Frame crop(const Frame& frame, const Rect& box, std::int64_t side);
std::array<double, 3> colorOf(const Frame& frame, std::size_t offset);
std::vector<double> ramp(std::int64_t count, std::int64_t feather, double from, double to);
// Weighted per-channel means and standard deviations.
std::pair<std::vector<double>, std::vector<double>> weightedStats(const std::vector<std::array<double, 3>>& colours,
                                                                  const std::vector<double>& weights);
void paste(const Frame& refined, Frame& into, const Tuning& tuning, const Rect& box, const Rect& faceRect,
           double faceHeight, double alpha);

}  // namespace FaceRefineMath

}  // namespace brevanto
