#pragma once
// Thread: any (plain values). An earlier take of a script line: where in the
// recording the line was said before the take that counts.

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "model/timeline/Timeline.h"

namespace brevanto {

struct Retake {
  Retake() = default;
  Retake(double from, double to, std::int64_t beatIndex = 0, std::string line = {})
      : sourceFromMs(from), sourceToMs(to), beat(beatIndex), text(std::move(line)) {}

  double sourceFromMs = 0;
  double sourceToMs = 0;
  std::int64_t beat = 0;  // the beat of the script the line is in
  std::string text;       // the line as the script has it

  bool operator==(const Retake&) const = default;

  // The retakes, in their order, that the edit still plays at least partly: some
  // segment ends more than 50 ms after the retake's start and starts more than 50 ms
  // before its end.
  static std::vector<Retake> inTimeline(std::span<const Retake> retakes, std::span<const Timeline::Segment> segments);
};

}  // namespace brevanto
