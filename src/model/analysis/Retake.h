#pragma once
// Thread: any (plain values). An earlier take of a script line: where in the
// recording the line was said before the take that counts.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "model/timeline/Timeline.h"

namespace brevanto {

struct Retake {
  Retake() = default;
  Retake(double from, double to, std::optional<std::int64_t> beatIndex = std::nullopt, std::string said = {},
         bool wasMarked = false)
      : sourceFromMs(from), sourceToMs(to), beat(beatIndex), text(std::move(said)), marked(wasMarked) {}

  double sourceFromMs = 0;
  double sourceToMs = 0;
  // The beat that holds the script word where the speaker starts again; none when
  // no beat holds it.
  std::optional<std::int64_t> beat;
  std::string text;     // the words of the attempt as transcribed, joined by spaces
  bool marked = false;  // a marker placed during the take falls in it

  bool operator==(const Retake&) const = default;

  // The retakes, in their order, that the edit still plays at least partly: some
  // segment ends more than 50 ms after the retake's start and starts more than 50 ms
  // before its end.
  static std::vector<Retake> inTimeline(std::span<const Retake> retakes, std::span<const Timeline::Segment> segments);
};

}  // namespace brevanto
