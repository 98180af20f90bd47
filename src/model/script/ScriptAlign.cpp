#include "model/script/ScriptAlign.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "foundation/Text.h"

namespace brevanto {

std::vector<std::string> speechTokens(std::string_view text) {
  std::vector<std::string> tokens;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of(" \t\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start)
      if (std::string token = normalizedWord(text.substr(start, end - start)); !token.empty())
        tokens.push_back(std::move(token));
    start = end + 1;
  }
  return tokens;
}

ScriptWords ScriptWords::of(const Script& script) {
  ScriptWords out;
  out.beatStarts.assign(script.beats.size(), std::nullopt);
  for (const Script::Line& line : script.lines) {
    if (line.words.empty()) continue;
    if (line.beat >= 0 && static_cast<std::size_t>(line.beat) < out.beatStarts.size() &&
        !out.beatStarts[static_cast<std::size_t>(line.beat)])
      out.beatStarts[static_cast<std::size_t>(line.beat)] = out.tokens.size();
    out.tokens.insert(out.tokens.end(), line.words.begin(), line.words.end());
  }
  return out;
}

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

Pairs alignWords(std::span<const std::string> a, std::span<const std::string> b, std::size_t maxCells) {
  if (a.empty() || b.empty()) return {};
  if ((a.size() + 1) * (b.size() + 1) <= std::max<std::size_t>(maxCells, 4)) return lcs(a, b, 0, a.size(), 0, b.size());
  // Windows along the diagonal: each aligns a stretch of a with the stretch of b
  // that follows the last pair found, so pairs stay in order in both lists.
  const std::size_t side = std::max<std::size_t>(2, static_cast<std::size_t>(std::sqrt(static_cast<double>(maxCells))));
  Pairs pairs;
  std::size_t ai = 0, bi = 0;
  while (ai < a.size() && bi < b.size()) {
    const std::size_t a1 = std::min(a.size(), ai + side / 2), b1 = std::min(b.size(), bi + side);
    Pairs window = lcs(a, b, ai, a1, bi, b1);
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
