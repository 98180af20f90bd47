#pragma once
// Thread: any (pure functions). Lining a take's words up with its script: the
// tokens a speaker says for a written text, the script's words in order with the
// beat each belongs to, and the pairing of two token lists.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/script/Script.h"

namespace brevanto {

// The tokens said for a text, in order: its pieces between white space in their
// compared form (normalizedWord), pieces that say nothing left out.
std::vector<std::string> speechTokens(std::string_view text);

// The script's words in script order, and for each beat the index of its first
// word (none for a beat without words).
struct ScriptWords {
  std::vector<std::string> tokens;
  std::vector<std::optional<std::size_t>> beatStarts;  // one per beat of the script
  static ScriptWords of(const Script& script);
  // The beat of the script word at `token`: the last beat whose first word is at or
  // before it; none when no beat starts there or earlier.
  std::optional<std::size_t> beatOf(std::size_t token) const;
};

// The matched pairs (index into a, index into b) of a longest common subsequence
// of the two lists, in increasing order of both indexes; at most one pair per
// element. Lists whose product would exceed `maxCells` are aligned in windows
// along the diagonal so that a long take stays cheap.
std::vector<std::pair<std::size_t, std::size_t>> alignWords(std::span<const std::string> a,
                                                            std::span<const std::string> b,
                                                            std::size_t maxCells = 16'000'000);

}  // namespace brevanto
