#pragma once
// Thread: any (pure functions). Lining a take's words up with its script: the
// script's words in order with the beat each belongs to, the pairing that follows a
// reading through its jumps back (retakes), and a longest common subsequence of
// two token lists.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/analysis/SpeechWords.h"
#include "model/script/Script.h"

namespace brevanto {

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

// Whether two spoken tokens are the same word as a reading says it: equal, or both
// of 4 characters or more and one a prefix of the other or one edit apart.
bool sameSpokenWord(std::string_view a, std::string_view b);

// For each token of `a` in order, the token of `b` it reads: a match with a
// matching neighbour pair, the first within 4 after the last pick, else the
// nearest (the earlier on a tie). At most one pair per index of `a`, ascending in
// it; the picks in `b` may go back, which is how a repeat shows.
std::vector<std::pair<std::size_t, std::size_t>> alignWords(std::span<const std::string> a,
                                                            std::span<const std::string> b);

// The matched pairs (index into a, index into b) of a longest common subsequence
// of the two lists, in increasing order of both indexes; at most one pair per
// element. Lists whose product would exceed `maxCells` are aligned in windows
// along the diagonal so that a long take stays cheap.
std::vector<std::pair<std::size_t, std::size_t>> commonWords(std::span<const std::string> a,
                                                             std::span<const std::string> b,
                                                             std::size_t maxCells = 16'000'000);

}  // namespace brevanto
