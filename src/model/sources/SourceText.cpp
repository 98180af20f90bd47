/*
 * Picks usable pieces out of plain text by rule. sentences does the splitting on which both hook
 * and facts rest: one takes the first presentable sentence, the other collects those with a number
 * or names in them. unsourcedNumbers works the other way round, checking a text's figures against
 * the sources it should rest on. Patterns are compiled once per thread, and a failure in compiling
 * or in creating a matcher is thrown as an Error.
 */
#include "model/sources/SourceText.h"

#include <algorithm>
#include <memory>
#include <set>

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "foundation/Error.h"
#include "foundation/Text.h"

namespace brevanto::SourceReader {

namespace {

using icu::UnicodeString;

// Compiled once per thread: a pattern's matchers are not shared across threads.
class Pattern {
 public:
  explicit Pattern(const char* source) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where;
    pattern_.reset(icu::RegexPattern::compile(UnicodeString::fromUTF8(source), 0, where, status));
    if (U_FAILURE(status) || !pattern_) throw Error(std::string("A text pattern did not compile: ") + source);
  }
  // The matcher refers to the text without copying it, so the text must outlive the matcher and
  // stay unchanged.
  std::unique_ptr<icu::RegexMatcher> matcher(const UnicodeString& text) const {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern_->matcher(text, status));
    if (U_FAILURE(status) || !m) throw Error("A text pattern could not be matched.");
    return m;
  }
  UnicodeString replaceAll(const UnicodeString& text, const UnicodeString& replacement) const {
    auto m = matcher(text);
    UErrorCode status = U_ZERO_ERROR;
    UnicodeString out = m->replaceAll(replacement, status);
    if (U_FAILURE(status)) throw Error("A text pattern could not be matched.");
    return out;
  }

 private:
  std::unique_ptr<icu::RegexPattern> pattern_;
};

// Empty pieces are dropped, so "a,,b" split at commas gives two pieces and an empty text gives
// none.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (from <= text.size()) {
    const std::size_t at = std::min(text.find(separator, from), text.size());
    if (at > from) out.emplace_back(text.substr(from, at - from));
    from = at + 1;
  }
  return out;
}

// The first scalar of a UTF-8 text; 0 for an empty one.
UChar32 firstScalar(std::string_view text) {
  const UnicodeString u = toUnicode(text);
  return u.isEmpty() ? 0 : u.char32At(0);
}

// The last character (grapheme cluster) of a text.
std::string_view lastCharacter(std::string_view text) {
  const std::size_t count = characterCount(text);
  if (count == 0) return {};
  // The byte length of all characters but the last is where the last one begins.
  return text.substr(firstCharacters(text, count - 1).size());
}

bool isName(std::string_view word) {
  // One character is not enough, which rules out "I" and "A".
  if (characterCount(word) < 2) return false;
  const UChar32 c = firstScalar(word);
  return u_isUAlphabetic(c) && u_isUUppercase(c);
}

std::size_t numeralCount(std::string_view text) {
  const UnicodeString u = toUnicode(text);
  std::size_t count = 0;
  // Steps by code point, so a numeral outside the basic plane is counted once and not as two
  // halves.
  for (std::int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
    const auto type = u_charType(u.char32At(i));
    if (type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER) ++count;
  }
  return count;
}

}  // namespace

// Line breaks always end a sentence. Within a paragraph, a stop, exclamation or question mark ends
// one only if space and then a capital, digit or opening quote follow, so "approx. five" stays
// whole.
std::vector<std::string> sentences(std::string_view text) {
  thread_local const Pattern breaks(R"(\s*\n+\s*)");
  thread_local const Pattern ends("([.!?])\\s+(?=[A-Z0-9\u201C\"])");
  const std::string joined = toUtf8(breaks.replaceAll(toUnicode(text), UnicodeString(u'\n')));
  std::vector<std::string> out;
  for (const std::string& paragraph : split(joined, '\n')) {
    // Replaces the space after the mark with a unit separator to split on. $1 puts the mark back,
    // and the lookahead leaves the next sentence's first character in place.
    const std::string marked = toUtf8(ends.replaceAll(toUnicode(paragraph), UnicodeString(u"$1\u001F")));
    for (const std::string& piece : split(marked, '\x1F')) {
      const std::string_view trimmed = trimHorizontalWhitespace(piece);
      if (!trimmed.empty()) out.emplace_back(trimmed);
    }
  }
  return out;
}

std::optional<std::string> hook(const std::optional<std::string>& description, std::string_view text) {
  if (description) {
    const std::string_view trimmed = trimWhitespace(*description);
    // A shorter description is passed over in favour of the text.
    if (characterCount(trimmed) >= 20) return std::string(trimmed);
  }
  for (const std::string& sentence : sentences(text)) {
    const std::size_t length = characterCount(sentence);
    const std::string_view last = lastCharacter(sentence);
    // The closing mark keeps out headings and menu entries, which tend to have none.
    if (length >= 30 && length <= 200 && (last == "." || last == "!" || last == "?")) return sentence;
  }
  return std::nullopt;
}

std::vector<std::string> facts(std::string_view text, std::size_t limit) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  // Needed up front, because the limit is compared only after a sentence has been added.
  if (limit == 0) return out;
  for (const std::string& sentence : sentences(text)) {
    const std::size_t length = characterCount(sentence);
    if (length < 20 || length > 300) continue;
    bool qualifies = hasNumber(sentence);
    if (!qualifies) {
      const auto words = split(sentence, ' ');
      // The first word is left out, since it is capitalised in any case. "The Eiffel Tower is
      // tall" qualifies through "Eiffel" and "Tower".
      qualifies = std::count_if(words.begin() + std::min<std::ptrdiff_t>(1, std::ptrdiff_t(words.size())), words.end(),
                                [](const std::string& w) { return isName(w); }) >= 2;
    }
    // Repeats are found regardless of case, and the first spelling is kept.
    if (!qualifies || !seen.insert(lowercased(sentence)).second) continue;
    out.push_back(sentence);
    if (out.size() == limit) break;
  }
  return out;
}

std::vector<std::string> unsourcedNumbers(std::string_view text, const std::vector<std::string>& sources) {
  thread_local const Pattern number(R"(\d[\d,.]*%?)");
  std::string pool;
  // The space keeps the end of one source and the start of the next from running together into a
  // new number.
  for (std::size_t i = 0; i < sources.size(); ++i) pool += (i == 0 ? "" : " ") + sources[i];
  // Commas go from both sides, so "1,200" in the text is found as "1200" in a source.
  std::erase(pool, ',');
  std::vector<std::string> out;
  const UnicodeString given = toUnicode(text);
  auto m = number.matcher(given);
  UErrorCode status = U_ZERO_ERROR;
  while (m->find(status) && U_SUCCESS(status)) {
    std::string found = toUtf8(m->group(status));
    std::erase(found, ',');
    // The pattern also takes in the stop that ends a sentence: "2024." becomes "2024".
    if (!found.empty() && found.back() == '.') found.pop_back();
    // Numbers with a single numeral, such as "5%", are not reported. A percent sign is part of the
    // number, so "12%" is not matched by "12 percent".
    if (numeralCount(found) < 2 || pool.find(found) != std::string::npos) continue;
    if (std::find(out.begin(), out.end(), found) == out.end()) out.push_back(std::move(found));
  }
  return out;
}

}  // namespace brevanto::SourceReader
