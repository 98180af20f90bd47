/*
 * Turns text into comparable spoken words, each with the character range it came from. When the
 * speech language is English, SpokenForms first splits the text into segments and each segment is
 * cut on its own; otherwise the text is cut as it stands. Cutting gathers runs of word characters
 * and passes each run through one folding step. A run that folds to nothing gives no token, so
 * punctuation leaves no trace in the result.
 */
#include "model/analysis/SpeechWords.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "foundation/Text.h"
#include "model/analysis/SpokenForms.h"

namespace brevanto {

namespace {

// The index is the value, so the order must stay as it is and the last entry must agree with the
// limit of 20 in normalised.
constexpr std::array<std::string_view, 21> kNumberWords = {
    "zero",     "one",     "two",     "three",     "four",     "five",     "six",
    "seven",    "eight",   "nine",    "ten",       "eleven",   "twelve",   "thirteen",
    "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen", "twenty"};

// The compared form of one word: folded without regard to case, accents or width,
// only letters, marks and numbers kept, 0 to 20 written out. Empty: no word.
std::string normalised(std::string_view word) {
  std::string out;
  // ASCII text needs no decomposition and skips ICU. Apostrophes drop out on both paths, so
  // "don't" becomes "dont" with a straight or a curly one.
  const bool ascii = std::ranges::all_of(word, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    for (const char c : word)
      if (std::isalnum(static_cast<unsigned char>(c)))
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  } else {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString text = toUnicode(word);
    // Full-width forms to their ordinary ones.
    for (int32_t k = 0; k < text.length(); ++k)
      if (const UChar u = text.charAt(k); u >= 0xFF01 && u <= 0xFF5E) text.setCharAt(k, static_cast<UChar>(u - 0xFEE0));
    // Decomposing parts an accent from its letter, so the loop below can drop it: "é" becomes "e"
    // and a combining mark. If ICU fails, the text goes on undecomposed.
    icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(text, status) : text;
    if (U_FAILURE(status)) decomposed = text;
    decomposed.foldCase();
    icu::UnicodeString kept;
    for (int32_t k = 0; k < decomposed.length();) {
      const UChar32 c = decomposed.char32At(k);
      k += U16_LENGTH(c);
      const auto category = u_charType(c);
      if (category == U_NON_SPACING_MARK) continue;  // accents go
      const auto mask = U_GET_GC_MASK(c);
      if (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) kept.append(c);
    }
    // Rejoins what decomposition split and the loop kept, such as the parts of a Hangul syllable.
    UErrorCode again = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(again);
    if (U_SUCCESS(again)) kept = nfc->normalize(kept, again);
    kept.toUTF8String(out);
  }
  // Twelve digits fit a long long, so std::stoll cannot overflow here. Leading zeros vanish for
  // small values: "07" gives "seven", while "21" stays "21".
  if (!out.empty() && out.size() <= 12 && std::ranges::all_of(out, [](char c) { return c >= '0' && c <= '9'; })) {
    const auto value = std::stoll(out);
    if (value <= 20) return std::string(kNumberWords[static_cast<std::size_t>(value)]);
  }
  return out;
}

// Apostrophes count as part of a word so that they do not split it; normalised removes them
// afterwards.
bool wordCharacter(UChar32 c) {
  return u_isalpha(c) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE || c == 0x27 || c == 0x2019;
}

// Cuts a text into words, their ranges moved by `offset`; with `whole`, every word
// takes that range instead (the words spoken for one written form).
void cut(std::string_view text, std::int64_t offset, const std::pair<std::int64_t, std::int64_t>* whole,
         std::vector<SpeechToken>& out) {
  const icu::UnicodeString units = toUnicode(text);
  std::string current;
  std::int64_t start = 0, index = 0;
  UChar32 previous = -1;
  // Closes the current word, with `at` as its exclusive end. It does nothing between words, so
  // every separator may call it.
  const auto end = [&](std::int64_t at) {
    if (current.empty()) return;
    if (std::string word = normalised(current); !word.empty()) {
      if (whole)
        out.push_back(SpeechToken{std::move(word), whole->first, whole->second});
      else
        out.push_back(SpeechToken{std::move(word), start + offset, at + offset});
    }
    current.clear();
  };
  const bool ascii = std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const auto visit = [&](UChar32 c, std::string_view piece) {
    if (!wordCharacter(c)) {
      end(index);
    } else {
      // A capital after a small letter starts a new word: "camelCase" gives "camel" and "case",
      // but "HTTP" stays whole.
      if (u_isUUppercase(c) && previous >= 0 && u_isULowercase(previous)) end(index);
      if (current.empty()) start = index;
      current += piece;
    }
    previous = c;
    ++index;
  };
  if (ascii) {
    for (std::size_t k = 0; k < text.size(); ++k) visit(static_cast<unsigned char>(text[k]), text.substr(k, 1));
  } else {
    icu::BreakIterator& breaks = characterBreakIterator();
    breaks.setText(units);
    // The ranges are collected first, so the iterator is finished with before any word is built.
    // The first scalar of a character decides its kind, and its combining marks travel along in
    // the piece.
    std::vector<std::pair<std::int32_t, std::int32_t>> pieces;
    for (std::int32_t from = breaks.first(), to = breaks.next(); to != icu::BreakIterator::DONE;
         from = to, to = breaks.next())
      pieces.emplace_back(from, to);
    breaks.setText(icu::UnicodeString());
    for (const auto& [from, to] : pieces) {
      std::string piece;
      units.tempSubStringBetween(from, to).toUTF8String(piece);
      visit(units.char32At(from), piece);
    }
  }
  end(index);
}

}  // namespace

std::vector<SpeechToken> speechTokens(std::string_view text) {
  std::vector<SpeechToken> out;
  if (!SpokenForms::isEnglish()) {
    cut(text, 0, nullptr, out);
    return out;
  }
  for (const SpokenForms::Segment& segment : SpokenForms::segments(text)) {
    if (segment.rewritten) {
      // In "It's 20% off" the form "20%" covers characters 5 to 8, so "twenty" and "percent" both
      // get [5, 8).
      const std::pair range(segment.start, segment.end);
      cut(segment.spoken, 0, &range, out);
    } else {
      // Unchanged text has the same characters as the source, so adding the segment's start is
      // enough: "off" at 1 to 4 in its segment becomes [9, 12).
      cut(segment.spoken, segment.start, nullptr, out);
    }
  }
  return out;
}

std::vector<std::string> speechWords(std::string_view text) {
  std::vector<std::string> out;
  for (SpeechToken& token : speechTokens(text)) out.push_back(std::move(token.word));
  return out;
}

}  // namespace brevanto
