/*
 * Collects each run of letters and digits in `current` and pushes it when a separator or the end
 * of the text is reached. Pure ASCII text takes a byte loop that lower-cases as it goes; a single
 * byte of 0x80 or more sends the whole text through lowercased() and a loop over code points.
 */
#include "model/analysis/LowercasedWords.h"

#include <unicode/uchar.h>

#include <unicode/utf8.h>
#include <algorithm>

#include "foundation/Text.h"

namespace brevanto {

std::vector<std::string> lowercasedWords(std::string_view text) {
  // Most on-screen text and speech is ASCII: split it without ICU.
  if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::vector<std::string> words;
    std::string current;
    for (char c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        current += c;
      } else if (!current.empty()) {
        // The move leaves `current` in an unspecified state, so it must be cleared before the next
        // run.
        words.push_back(std::move(current));
        current.clear();
      }
    }
    if (!current.empty()) words.push_back(std::move(current));
    return words;
  }
  const std::string lower = lowercased(text);
  std::vector<std::string> words;
  std::string current;
  const auto* s = reinterpret_cast<const std::uint8_t*>(lower.data());
  const auto length = static_cast<std::int32_t>(lower.size());
  std::int32_t at = 0;
  while (at < length) {
    const std::int32_t start = at;
    UChar32 c = 0;
    U8_NEXT(s, at, length, c);
    // U8_NEXT gives a negative c for ill-formed UTF-8, so a broken sequence splits words as a
    // space does.
    const bool kept = c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
    if (kept) {
      current.append(lower, static_cast<std::size_t>(start), static_cast<std::size_t>(at - start));
    } else if (!current.empty()) {
      words.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

}  // namespace brevanto
