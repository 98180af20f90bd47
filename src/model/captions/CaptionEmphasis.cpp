/*
 * Picks the accent words of a caption page in two passes over the same folded forms. The first
 * pass takes the words that are listed or hold a digit; only when it finds none does the second
 * look for a single long word. Page words and listed words go through the same folding, so case
 * and surrounding punctuation don't affect a match.
 */
#include "model/captions/CaptionEmphasis.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "foundation/Text.h"

namespace brevanto {

namespace {

// Long words that are too common to carry a page.
constexpr std::array<std::string_view, 32> kCommonWords{
    "about",   "after",  "again",      "because", "before", "being",     "between",   "could",
    "doesn't", "during", "everything", "really",  "should", "something", "there",     "these",
    "thing",   "things", "those",      "through", "would",  "actually",  "basically", "literally",
    "going",   "gonna",  "anything",   "another", "itself", "without",   "within",    "pretty",
};
constexpr std::size_t kLongWord = 5;  // characters a word must pass to be chosen for its length

bool trimmed(UChar32 c) {
  const auto mask = U_GET_GC_MASK(c);
  return (mask & (U_GC_P_MASK | U_GC_S_MASK)) != 0 || u_isUWhiteSpace(c);
}

// The word as words are compared: lower-cased, without punctuation, symbols or white
// space at either end.
std::string compared(std::string_view word) {
  icu::UnicodeString u = toUnicode(word);
  // The root locale keeps the result independent of the user's language; Turkish rules, for one,
  // would lower "I" to a dotless i and miss a listed word.
  u.toLower(icu::Locale::getRoot());
  int32_t start = 0, end = u.length();
  while (start < end && trimmed(u.char32At(start))) start = u.moveIndex32(start, 1);
  while (end > start) {
    // Stepping by code point tests a surrogate pair whole instead of one half of it.
    const int32_t previous = u.moveIndex32(end, -1);
    if (!trimmed(u.char32At(previous))) break;
    end = previous;
  }
  return toUtf8(u.tempSubStringBetween(start, end));
}

bool holdsDigit(std::string_view word) {
  const icu::UnicodeString u = toUnicode(word);
  // The Unicode category also accepts decimal digits outside ASCII, such as Arabic-Indic ones.
  for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1))
    if (u_charType(u.char32At(i)) == U_DECIMAL_DIGIT_NUMBER) return true;
  return false;
}

}  // namespace

std::set<int> emphasizedWordIndices(std::span<const std::string> words, std::span<const std::string> listed) {
  std::set<std::string, std::less<>> pinned;
  // A listed entry of punctuation alone folds to nothing; if kept, it would match the page's
  // punctuation-only words.
  for (const auto& w : listed)
    if (std::string form = compared(w); !form.empty()) pinned.insert(std::move(form));
  std::vector<std::string> forms;
  forms.reserve(words.size());
  for (const auto& w : words) forms.push_back(compared(w));

  std::set<int> chosen;
  for (std::size_t i = 0; i < forms.size(); ++i)
    if (pinned.contains(forms[i]) || holdsDigit(forms[i])) chosen.insert(static_cast<int>(i));
  if (!chosen.empty()) return chosen;

  std::optional<std::size_t> longest;
  // Starting at the limit and requiring a strictly greater length does two jobs: five characters
  // are not enough, and the first of equals stays. Lengths 5, 7, 9, 9 choose index 2.
  std::size_t longestLength = kLongWord;
  for (std::size_t i = 0; i < forms.size(); ++i) {
    const std::size_t length = characterCount(forms[i]);
    if (length <= longestLength) continue;
    if (std::find(kCommonWords.begin(), kCommonWords.end(), forms[i]) != kCommonWords.end()) continue;
    longest = i;
    longestLength = length;
  }
  if (longest) chosen.insert(static_cast<int>(*longest));
  return chosen;
}

}  // namespace brevanto
