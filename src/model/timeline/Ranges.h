#pragma once
// Thread: any.

#include <vector>

namespace brevanto {

// A closed range of milliseconds, lower <= upper.
struct MsRange {
  double lower = 0;
  double upper = 0;
  bool operator==(const MsRange&) const = default;
};

// Sorts ranges by their lower bound and joins every range that overlaps or touches
// the one before it.
std::vector<MsRange> mergeRanges(std::vector<MsRange> ranges);

}  // namespace brevanto
