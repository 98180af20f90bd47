#pragma once
// Thread: any; a track is an immutable value once loaded. A take's pointer event log
// turned into what drawing and planning need: the smoothed pointer path on a 120 Hz
// grid, the clicks, the cursor shape changes and the times the pointer moved.
// Times are milliseconds of the recording; positions are pixels of the screen
// recording, origin top left, y downwards.

#include <cstddef>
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

  // The smoothed path on the grid: point i lies at the first one's time plus
  // i kStepMs, so only the first time is kept, and positions are kept as floats
  // (within a thousandth of a pixel on the largest screens): an hour of pointer
  // takes 3.5 MB instead of 10. Read out as samples.
  class Path {
   public:
    bool empty() const { return points_.empty(); }
    std::size_t size() const { return points_.size(); }
    Sample operator[](std::size_t i) const {
      return {startMs_ + static_cast<double>(i) * kStepMs, points_[i].x, points_[i].y};
    }
    Sample front() const { return (*this)[0]; }
    Sample back() const { return (*this)[points_.size() - 1]; }
    void reserve(std::size_t n) { points_.reserve(n); }
    // The next point on the grid: the first one's time starts the grid, the time of
    // any later one is taken as one step after the one before.
    void push_back(const Sample& s) {
      if (points_.empty()) startMs_ = s.t;
      points_.push_back({static_cast<float>(s.x), static_cast<float>(s.y)});
    }
    class Iterator {
     public:
      Iterator(const Path& path, std::size_t i) : path_(&path), i_(i) {}
      Sample operator*() const { return (*path_)[i_]; }
      Iterator& operator++() { return ++i_, *this; }
      bool operator==(const Iterator& o) const { return i_ == o.i_; }

     private:
      const Path* path_;
      std::size_t i_;
    };
    Iterator begin() const { return {*this, 0}; }
    Iterator end() const { return {*this, points_.size()}; }
    bool operator==(const Path&) const = default;

   private:
    struct Point {
      float x = 0, y = 0;
      bool operator==(const Point&) const = default;
    };
    double startMs_ = 0;
    std::vector<Point> points_;
  };
  // Grid samples go on this long after the last raw sample, so the spring settles.
  static constexpr double kTailMs = 500;
  // The longest stretch the grid covers: a time far beyond the rest of the log
  // cannot make the grid enormous.
  static constexpr double kLongestSpanMs = 12.0 * 3600 * 1000;

  Path samples;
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
  static Path resample(const std::vector<Sample>& raw, double smoothing);

  std::optional<Point> position(double atMs) const;
  std::vector<RecentClick> recentClicks(double atMs, double windowMs) const;
  std::optional<Shape> shape(double atMs) const;
  bool isIdle(double atMs, double thresholdMs) const;
  std::optional<Span> span() const;
};

}  // namespace brevanto
