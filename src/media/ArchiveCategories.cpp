/*
 * Flags a title as legislative when one whole word of it is in the list, so "budget" counts and
 * "budgets" does not; the hyphen leaves "c-span" first, because the cut at non-letters would split
 * it into "c" and "span".
 */
#include "media/ArchiveCategories.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace brevanto::ArchiveCategories {

bool isProceedings(std::string_view text) {
  static constexpr std::array<std::string_view, 20> words{
      "hearing", "hearings",    "subcommittee", "committee",  "budget",   "fiscal",      "judicial",
      "markup",  "testimony",   "senate",       "senator",    "senators", "congress",    "congressional",
      "cspan",   "legislative", "legislature",  "deposition", "briefing", "confirmation"};
  std::string lower;
  for (char c : text) lower += char(std::tolower(static_cast<unsigned char>(c)));
  for (std::size_t at = 0; (at = lower.find("c-span", at)) != std::string::npos;) lower.replace(at, 6, "cspan");
  std::string word;
  auto ends = [&] {
    const bool found = !word.empty() && std::find(words.begin(), words.end(), word) != words.end();
    word.clear();
    return found;
  };
  for (char c : lower) {
    if (std::isalpha(static_cast<unsigned char>(c))) {
      word += c;
    } else if (ends()) {
      return true;
    }
  }
  // A word that reaches the end of the text has no separator after it to trigger the check in the
  // loop.
  return ends();
}

}  // namespace brevanto::ArchiveCategories
