#pragma once
// Thread: any (pure). A crop of the screen recording that follows the recorded
// pointer when the output's shape forces a crop (a tall output of a wide take):
// crop centres every 1/30 s, moving only when the pointer leaves a dead zone, and
// then smoothly.

#include <optional>
#include <vector>

#include "model/looks/CanvasStyle.h"
#include "model/project/CursorTrack.h"

namespace brevanto {

struct ReframePath {
  using Point = CursorTrack::Point;
  static constexpr double kStepMs = 1000.0 / 30;

  double startMs = 0;
  std::vector<Point> centers;  // source pixels, origin top left

  bool operator==(const ReframePath&) const = default;

  // The path over [fromMs, toMs] of a crop of cropSize inside a source of
  // sourceSize; empty when the span is empty, inverted or not finite, or the crop is
  // within one pixel of the source in both directions. The span comes from file
  // times: it never gets more samples than a source of sourceDurationMs holds (a
  // duration that is not a positive number bounds nothing).
  static ReframePath following(const CursorTrack& cursor, CanvasStyle::Size sourceSize, CanvasStyle::Size cropSize,
                               double fromMs, double toMs, double sourceDurationMs);

  // The centre at a source time, interpolated between samples; the first before
  // the path and the last after it; nothing for an empty path.
  std::optional<Point> center(double atMs) const;
};

}  // namespace brevanto
