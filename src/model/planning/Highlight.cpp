/*
 * Picks greedily: once sorted, a lower-scored candidate never displaces one already taken, and a
 * count of zero or less returns nothing.
 */
#include "model/planning/Highlight.h"

#include <algorithm>

namespace brevanto {

std::vector<Highlight> topHighlights(std::vector<Highlight> candidates, int count) {
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Highlight& a, const Highlight& b) { return a.score > b.score; });
  std::vector<Highlight> out;
  for (auto& c : candidates) {
    if (static_cast<int>(out.size()) >= count) break;
    const bool overlaps = std::any_of(out.begin(), out.end(), [&](const Highlight& taken) {
      // Strict comparisons let touching spans both stay: 0–1000 and 1000–2000 do not overlap.
      return c.sourceFromMs < taken.sourceToMs && c.sourceToMs > taken.sourceFromMs;
    });
    if (!overlaps) out.push_back(std::move(c));
  }
  return out;
}

}  // namespace brevanto
