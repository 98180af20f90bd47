#pragma once
// Thread: any (plain value, pure functions). Following a reader through a script:
// the words heard last are matched against the script's words near the cursor,
// and the cursor moves to just after the word most likely said, never back. Words
// match when equal, one a prefix of the other, one edit apart, or sounding alike;
// short common words weigh little, and skipping ahead needs strong evidence.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto {

// The Levenshtein distance of two texts over their characters (grapheme clusters)
// when it is at most `limit`; otherwise some value above the limit.
std::int64_t editDistance(std::string_view a, std::string_view b, std::int64_t limit);

struct WordMatcher {
  std::vector<std::string> tokens;  // the script's words (speechTokens), in reading order
  std::set<std::int64_t> lineEnds;  // token indices after which a spoken line ends
  std::int64_t lookahead = 40;      // how far past the cursor a heard word may match
  std::int64_t tailLength = 6;      // how many of the last heard words are scored

  static const std::set<std::string, std::less<>>& commonWords();
  static const std::set<std::string, std::less<>>& fillerWords();

  // The new cursor (the word expected next) after hearing `heard` (speechWords of
  // the latest recognised text), never below `cursor`; none when the evidence is
  // too weak or there is nothing to match.
  std::optional<std::int64_t> advance(std::int64_t cursor, const std::vector<std::string>& heard) const;
  // The first token of the next line when a line ends within `count` tokens of the
  // cursor (and the cursor does not already stand at a line's start).
  std::optional<std::int64_t> lineStart(std::int64_t cursor, std::int64_t count) const;
  // The heard words with two that together make a word of the window (tokens
  // [first, end)) joined into it ("ever" "note" heard for "evernote").
  std::vector<std::string> mergeSplitWords(const std::vector<std::string>& heard, std::int64_t first,
                                           std::int64_t end) const;
  // A sound-alike key: "phone" and "fone" both give "FN".
  static std::string phoneticKey(std::string_view word);
  // How alike a heard word and a token are: 1, 0.75, 0.7, 0.65, or 0 for no match.
  static double similarity(std::string_view heard, std::string_view token);
  static double weight(std::string_view token);

  bool operator==(const WordMatcher&) const = default;
};

}  // namespace brevanto
