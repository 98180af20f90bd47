/*
 * Merges time ranges by sorting a copy, then sweeping once and growing the last output range.
 */
#include "model/timeline/Ranges.h"

#include <algorithm>

namespace brevanto {

std::vector<MsRange> mergeRanges(std::vector<MsRange> ranges) {
  std::stable_sort(ranges.begin(), ranges.end(), [](const MsRange& a, const MsRange& b) { return a.lower < b.lower; });
  std::vector<MsRange> out;
  out.reserve(ranges.size());
  for (const auto& r : ranges) {
    // Touching counts: 0 to 5 and 5 to 8 give 0 to 8; max keeps 0 to 10 whole when 2 to 4 follows.
    if (!out.empty() && r.lower <= out.back().upper)
      out.back().upper = std::max(out.back().upper, r.upper);
    else
      out.push_back(r);
  }
  return out;
}

}  // namespace brevanto
