/*
 * Finds where a phrase is said by comparing normalised word forms. The constructor indexes each
 * form by position, so a search visits only the places where the phrase's first word occurs.
 */
#include "model/transcript/WordLookup.h"

#include "foundation/Ids.h"
#include "foundation/Text.h"

namespace brevanto {

WordLookup::Phrase WordLookup::Phrase::parse(std::string_view text) {
  Phrase phrase;
  std::string_view words = text;
  // The last "#" is tried, so "a#b#2" looks for the second "a#b". Without a number of at least 1
  // after it, the whole text is the phrase.
  if (auto hash = text.rfind('#'); hash != std::string_view::npos) {
    // The number reader of identifiers skips one leading character: here the "#".
    if (auto n = identifierNumber(text.substr(hash)); n && *n >= 1) {
      phrase.occurrence = *n;
      words = text.substr(0, hash);
    }
  }
  for (const std::string& piece : splitWords(words))
    if (std::string normal = normalizedWord(piece); !normal.empty()) phrase.pieces.push_back(std::move(normal));
  return phrase;
}

WordLookup::WordLookup(std::span<const Word> words) : words_(words) {
  normal_.reserve(words.size());
  for (std::size_t i = 0; i < words.size(); ++i) {
    // A word with an empty form still takes a slot, which keeps normal_ in step with the indices
    // of words_.
    normal_.push_back(normalizedWord(words[i].text));
    if (!normal_.back().empty()) at_[normal_.back()].push_back(i);
  }
}

std::optional<std::size_t> WordLookup::find(const Phrase& phrase, const std::function<bool(std::size_t)>& kept) const {
  if (phrase.pieces.empty()) return std::nullopt;
  const auto starts = at_.find(phrase.pieces.front());
  if (starts == at_.end()) return std::nullopt;

  std::int64_t found = 0;
  // Starts ascend, and overlapping matches count separately: in "no no no", the second "no no"
  // starts at index 1.
  for (const std::size_t start : starts->second) {
    if (!kept(start)) continue;
    std::size_t at = start;
    bool matches = true;
    for (std::size_t k = 1; k < phrase.pieces.size() && matches; ++k) {
      do ++at;
      while (at < normal_.size() && !kept(at));
      if (at == normal_.size()) return std::nullopt;  // too few words left for any later start
      matches = normal_[at] == phrase.pieces[k];
    }
    if (matches && ++found == phrase.occurrence) return start;
  }
  return std::nullopt;
}

}  // namespace brevanto
