#pragma once
// Thread: any; a track is an immutable value once loaded. A take's pointer event log
// turned into what drawing and planning need: the smoothed pointer path on a 120 Hz
// grid, the clicks, the cursor shape changes and the times the pointer moved.
// Times are milliseconds of the recording; positions are pixels of the screen
// recording, origin top left, y downwards.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/project/CaptureEvent.h"

namespace brevanto {

struct CursorTrack {
  struct Sample {
    double t = 0, x = 0, y = 0;
    bool operator==(const Sample&) const = default;
  };
  struct Click {
    double t = 0, x = 0, y = 0;
    bool operator==(const Click&) const = default;
  };
  struct Shape {
    double t = 0;
    std::string id;
    double hotX = 0, hotY = 0, width = 0, height = 0;
    bool operator==(const Shape&) const = default;
  };
  struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
  };
  struct RecentClick {
    Click click;
    double progress = 0;
    bool operator==(const RecentClick&) const = default;
  };
  struct Span {
    double fromMs = 0, toMs = 0;
    bool operator==(const Span&) const = default;
  };

  static constexpr double kStepMs = 1000.0 / 120.0;
  // Grid samples go on this long after the last raw sample, so the spring settles.
  static constexpr double kTailMs = 500;
  // The longest stretch the grid covers: a time far beyond the rest of the log
  // cannot make the grid enormous.
  static constexpr double kLongestSpanMs = 12.0 * 3600 * 1000;

  std::vector<Sample> samples;
  std::vector<Click> clicks;
  std::vector<Shape> shapes;
  std::vector<double> moveTimes;

  bool operator==(const CursorTrack&) const = default;

  // Reads an event log; a missing or unreadable file gives an empty track. Lines that
  // do not decode are skipped.
  static CursorTrack load(const std::filesystem::path& file, double smoothing);
  // The same from the log's text.
  static CursorTrack parse(std::string_view text, double smoothing);
  // The track of decoded events, in log order.
  static CursorTrack build(const std::vector<CaptureEvent>& events, double smoothing);
  // Raw samples (sorted by time) on the 120 Hz grid, smoothed by a critically
  // damped spring (or straight lines below smoothing 0.01).
  static std::vector<Sample> resample(const std::vector<Sample>& raw, double smoothing);

  std::optional<Point> position(double atMs) const;
  std::vector<RecentClick> recentClicks(double atMs, double windowMs) const;
  std::optional<Shape> shape(double atMs) const;
  bool isIdle(double atMs, double thresholdMs) const;
  std::optional<Span> span() const;
};

}  // namespace brevanto
