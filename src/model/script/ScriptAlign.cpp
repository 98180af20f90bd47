/*
 * Pairs up two word lists, such as a script and a reading of it, by index. alignWords tolerates
 * near matches and lets its picks in the second list go back, so a repeated passage pairs with the
 * same script words again. commonWords needs exact equality and keeps both indexes rising, handing
 * the work to lcs whole or window by window. ScriptWords supplies the script's side and leads a
 * token index back to its beat.
 */
#include "model/script/ScriptAlign.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "foundation/Text.h"
#include "model/script/WordMatcher.h"

namespace brevanto {

ScriptWords ScriptWords::of(const Script& script) {
  ScriptWords out;
  out.tokens.reserve(script.words.size());
  for (const ScriptWord& word : script.words) out.tokens.push_back(word.token);
  for (const Script::Beat& beat : script.beats) {
    const auto first = beat.firstWordIndex();
    out.beatStarts.push_back(first ? std::optional<std::size_t>(static_cast<std::size_t>(*first)) : std::nullopt);
  }
  return out;
}

// Scans from the last beat down and passes over beats without words. With starts 0, none, 5, token
// 4 gives beat 0 and token 5 gives beat 2.
std::optional<std::size_t> ScriptWords::beatOf(std::size_t token) const {
  for (std::size_t b = beatStarts.size(); b-- > 0;)
    if (beatStarts[b] && *beatStarts[b] <= token) return b;
  return std::nullopt;
}

namespace {

using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;

// The longest common subsequence of a[a0, a1) and b[b0, b1) by the full table.
Pairs lcs(std::span<const std::string> a, std::span<const std::string> b, std::size_t a0, std::size_t a1,
          std::size_t b0, std::size_t b1) {
  const std::size_t n = a1 - a0, m = b1 - b0;
  std::vector<std::uint32_t> table((n + 1) * (m + 1), 0);
  const auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return table[i * (m + 1) + j]; };
  // Filled from the ends, so that at(i, j) is the best length for what remains from i and j on.
  // The walk below can then go forward and emit pairs already in order.
  for (std::size_t i = n; i-- > 0;)
    for (std::size_t j = m; j-- > 0;)
      at(i, j) = a[a0 + i] == b[b0 + j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
  Pairs pairs;
  std::size_t i = 0, j = 0;
  while (i < n && j < m) {
    if (a[a0 + i] == b[b0 + j]) {
      pairs.emplace_back(a0 + i, b0 + j);
      ++i, ++j;
    } else if (at(i + 1, j) >= at(i, j + 1)) {
      ++i;
    } else {
      ++j;
    }
  }
  return pairs;
}

}  // namespace

bool sameSpokenWord(std::string_view x, std::string_view y) {
  if (x == y) return true;
  // Short words must be equal, or "the" would pass for "then" as its prefix.
  if (characterCount(x) < 4 || characterCount(y) < 4) return false;
  return x.starts_with(y) || y.starts_with(x) || editDistance(x, y, 1) <= 1;
}

Pairs alignWords(std::span<const std::string> a, std::span<const std::string> b) {
  Pairs out;
  if (a.empty()) return out;
  // Starting at -1 makes the first reachable range 0 to 3.
  std::int64_t last = -1;
  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < a.size(); ++i) {
    candidates.clear();
    for (std::size_t j = 0; j < b.size(); ++j) {
      if (!sameSpokenWord(a[i], b[j])) continue;
      // A lone match is not enough: the word before or after must match as well, which keeps
      // scattered common words from pairing.
      const bool before = i > 0 && j > 0 && sameSpokenWord(a[i - 1], b[j - 1]);
      const bool after = !before && i + 1 < a.size() && j + 1 < b.size() && sameSpokenWord(a[i + 1], b[j + 1]);
      if (before || after) candidates.push_back(j);
    }
    if (candidates.empty()) continue;
    std::optional<std::size_t> pick;
    for (const std::size_t c : candidates)
      if (last < static_cast<std::int64_t>(c) && static_cast<std::int64_t>(c) <= last + 4) {
        pick = c;
        break;
      }
    // Nothing lies just ahead, so the reading has jumped. The strict comparison keeps the earlier
    // candidate on a tie.
    if (!pick) {
      std::int64_t nearest = -1;
      for (const std::size_t c : candidates) {
        const std::int64_t distance = std::abs(static_cast<std::int64_t>(c) - last);
        if (!pick || distance < nearest) {
          pick = c;
          nearest = distance;
        }
      }
    }
    out.emplace_back(i, *pick);
    last = static_cast<std::int64_t>(*pick);
  }
  return out;
}

Pairs commonWords(std::span<const std::string> a, std::span<const std::string> b, std::size_t maxCells) {
  if (a.empty() || b.empty()) return {};
  if ((a.size() + 1) * (b.size() + 1) <= std::max<std::size_t>(maxCells, 4)) return lcs(a, b, 0, a.size(), 0, b.size());
  // Windows along the diagonal: each aligns a stretch of a with the stretch of b
  // that follows the last pair found, so pairs stay in order in both lists.
  const std::size_t side = std::max<std::size_t>(2, static_cast<std::size_t>(std::sqrt(static_cast<double>(maxCells))));
  Pairs pairs;
  std::size_t ai = 0, bi = 0;
  while (ai < a.size() && bi < b.size()) {
    // With 16,000,000 cells side is 4000, so a window takes 2000 words of a and 4000 of b. The
    // minimum side of 2 keeps side / 2 at 1 or more, so the loop advances.
    const std::size_t a1 = std::min(a.size(), ai + side / 2), b1 = std::min(b.size(), bi + side);
    Pairs window = lcs(a, b, ai, a1, bi, b1);
    // Only a moves on; b stays, since its words may still match later ones of a.
    if (window.empty()) {
      ai = a1;
      continue;
    }
    pairs.insert(pairs.end(), window.begin(), window.end());
    ai = window.back().first + 1;
    bi = window.back().second + 1;
  }
  return pairs;
}

}  // namespace brevanto
