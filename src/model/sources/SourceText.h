#pragma once
// Thread: any (pure functions). The text analysis of the source reader: sentences,
// the hook that could open a video, the facts (sentences with numbers or names),
// and the other way round, the numbers of a video's text that no source states.
// Lengths are counted in characters as a person sees them (grapheme clusters).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto::SourceReader {

// The largest number of facts every reader keeps.
inline constexpr std::size_t kFactLimit = 30;

// The text's sentences in order: paragraphs at line breaks, then a cut after ".",
// "!" or "?" followed by white space and an upper-case ASCII letter, a digit or an
// opening double quote.
std::vector<std::string> sentences(std::string_view text);

// The trimmed description when it has at least 20 characters; else the first
// sentence of 30 to 200 characters that ends in ".", "!" or "?"; else none.
std::optional<std::string> hook(const std::optional<std::string>& description, std::string_view text);

// The sentences of 20 to 300 characters that hold a numeral or at least two names
// after their first word, without repeats (compared lower-cased), at most `limit`.
std::vector<std::string> facts(std::string_view text, std::size_t limit);

// The numbers of `text` (a digit, then digits, commas and full stops, then an
// optional "%"; commas and one closing full stop dropped) of at least two numerals
// that the sources, joined and without commas, do not contain; each once, in order.
std::vector<std::string> unsourcedNumbers(std::string_view text, const std::vector<std::string>& sources);

}  // namespace brevanto::SourceReader
