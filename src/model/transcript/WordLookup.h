#pragma once
// Thread: any (an unchanging value once made). A transcript's words indexed by the
// form in which phrases are compared (normalizedWord), so that finding where a
// phrase is said costs its occurrences instead of a pass over every word. Made once
// per transcript by whoever holds the words (the editor, a tool's session); it
// refers to the words and must not outlive them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/transcript/Transcript.h"

namespace brevanto {

class WordLookup {
 public:
  // A phrase as it is looked for: "phrase#n" asks for its n-th occurrence; any
  // other "#" is part of the phrase (and vanishes when normalised).
  struct Phrase {
    std::vector<std::string> pieces;  // its normalised words, empty ones left out
    std::int64_t occurrence = 1;
    static Phrase parse(std::string_view text);
  };

  explicit WordLookup(std::span<const Word> words);

  std::span<const Word> words() const { return words_; }

  // The index into words() of the word where the phrase's n-th occurrence starts,
  // counting only the words `kept` accepts (by index) and reading them as one run:
  // words left out do not separate the phrase's words. Nothing for a phrase without
  // words or one not said that often.
  std::optional<std::size_t> find(const Phrase& phrase, const std::function<bool(std::size_t)>& kept) const;

 private:
  std::span<const Word> words_;
  std::vector<std::string> normal_;                               // each word's compared form
  std::unordered_map<std::string, std::vector<std::size_t>> at_;  // form -> indices, ascending
};

}  // namespace brevanto
