#pragma once
// Thread: any; pure functions on values. The arithmetic of putting everyone but the
// swapped person back as filmed: masks of people on a coarse grid (bits packed
// eight cells a byte, so many people over a long clip stay small), the keep weight
// of every cell with soft edges, the colour ring and statistics, the blend, the
// brightness signatures and time alignment of two videos, and a person's presence
// from frame to frame.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "generate/remix/FaceRefineMath.h"

namespace brevanto {

namespace KeepOthersMath {

using Frame = FaceRefineMath::Frame;

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// Set and empty cells of a grid, rows from the top, packed eight cells a byte.
class Mask {
 public:
  Mask() = default;
  Mask(std::int64_t width, std::int64_t height);
  // From one byte a cell (anything but 0 is set).
  static Mask fromCells(std::int64_t width, std::int64_t height, const std::vector<std::uint8_t>& cells);

  std::int64_t width() const { return width_; }
  std::int64_t height() const { return height_; }
  bool at(std::int64_t x, std::int64_t y) const {
    const std::int64_t i = y * width_ + x;
    return (packed_[static_cast<std::size_t>(i >> 3)] >> (i & 7)) & 1;
  }
  void set(std::int64_t x, std::int64_t y) {
    const std::int64_t i = y * width_ + x;
    packed_[static_cast<std::size_t>(i >> 3)] |= static_cast<std::uint8_t>(1u << (i & 7));
  }
  bool isSet(std::int64_t i) const { return (packed_[static_cast<std::size_t>(i >> 3)] >> (i & 7)) & 1; }
  std::int64_t count() const;
  bool empty() const { return count() == 0; }
  // One byte a cell: 1 set, 0 empty.
  std::vector<std::uint8_t> cells() const;
  std::size_t bytes() const { return packed_.size(); }

  std::optional<Point> centroid() const;
  Mask united(const Mask& other) const;
  Mask shifted(std::int64_t dx, std::int64_t dy) const;
  Mask dilated(std::int64_t radius) const;
  // Intersection over union; 0 when this mask has no cells or neither has a set one.
  double overlap(const Mask& other) const;
  // A box blur of radius r, rows then columns, done twice; edges repeat.
  std::vector<float> softened(std::int64_t radius) const;
  bool operator==(const Mask&) const = default;

 private:
  std::int64_t width_ = 0, height_ = 0;
  std::vector<std::uint8_t> packed_;
};

struct Tuning {
  std::int64_t gridSide = 256;
  double othersGrow = 0.012;
  double othersFeather = 0.008;
  double swappedGrow = 0.006;
  double swappedFeather = 0.006;
  double colourMatch = 1.0;
  bool keepBackground = false;
  double minArea = 0.002;
  std::int64_t smoothWindow = 5;
  double touchGrow = 0.02;
  double outsideShare = 0.5;
  std::int64_t minRun = 8;
  bool operator==(const Tuning&) const = default;
};

struct ColourStats {
  std::vector<double> sourceMean, sourceDeviation, frameMean, frameDeviation;
};

std::pair<std::int64_t, std::int64_t> fit(std::int64_t width, std::int64_t height, std::int64_t longestSide);
std::int64_t cells(std::int64_t length, double fraction);
std::vector<float> subtract(const std::vector<float>& a, const std::vector<float>& b);
std::vector<float> keepAlpha(const Mask& others, const Mask& swapped, const Tuning& tuning);
std::vector<float> keepAlpha(const std::vector<std::pair<Mask, double>>& tracks, const Mask& swapped,
                             const Tuning& tuning);
Mask colourRing(const Mask& others, const Mask& swapped, const Tuning& tuning);
Frame resample(const Frame& frame, std::int64_t width, std::int64_t height);
// The rows of a frameWidth × frameHeight frame that resample() reads to make a
// width × height picture, top to bottom, each once.
std::vector<int> resampledRows(std::int64_t frameWidth, std::int64_t frameHeight, std::int64_t width,
                               std::int64_t height);
std::vector<double> limitSpread(const std::vector<double>& values, const std::vector<double>& around);
std::optional<ColourStats> colourStats(const Frame& frame, const Frame& source, const Mask& ring);
void composite(Frame& frame, const Frame& source, const std::vector<float>& alpha, std::int64_t gridWidth,
               std::int64_t gridHeight, double colourMatch, double opacity, const Mask* ring);

// How a frame of the swapped video is matched to one of the reference.
struct Timing {
  enum class Kind { frameIndexed, realTime };
  Kind kind = Kind::realTime;
  double fps = 0;  // frameIndexed only
  static Timing realTime() { return {}; }
  static Timing frameIndexed(double fps) { return {Kind::frameIndexed, fps}; }
  bool operator==(const Timing& o) const { return kind == o.kind && (kind == Kind::realTime || fps == o.fps); }
};

std::vector<float> lumaGrid(const Frame& frame, std::int64_t columns, std::int64_t rows);
std::vector<Timing> candidateTimings(double fps);
std::optional<Timing> bestTiming(const std::vector<std::vector<float>>& remixGrids,
                                 const std::vector<double>& remixTimes,
                                 const std::vector<std::vector<float>>& sourceGrids,
                                 const std::vector<double>& sourceTimes, const std::vector<Timing>& candidates);
std::optional<std::int64_t> sourceIndex(double time, const Timing& timing, const std::vector<double>& sourceTimes);
std::vector<std::uint8_t> dropShortRuns(std::vector<std::uint8_t> presence, std::int64_t minLength);
std::vector<double> presenceWeights(const std::vector<std::uint8_t>& presence, std::int64_t window);

}  // namespace KeepOthersMath

}  // namespace brevanto
