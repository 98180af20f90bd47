/*
 * Handles UTF-8 text by Unicode's rules with ICU: trimming, folding for comparison and search,
 * counting and cutting by the characters a person sees, and cleaning text for file names, headers
 * and messages. Simple scans walk the bytes directly; case changes and normalisation go through
 * UTF-16 and back. Character boundaries come from one break iterator per thread, which several
 * functions here reset, so they cannot be interleaved with a caller's own use of it. Several
 * functions have a shorter way for ASCII, and fall back to plainer results when ICU fails.
 */
#include "foundation/Text.h"

#include "foundation/Error.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace brevanto {

namespace {

// Tab is a control character and so is named apart. The category includes the no-break space but
// not line breaks.
bool isHorizontalSpace(UChar32 c) { return c == U'\t' || u_charType(c) == U_SPACE_SEPARATOR; }

// The result is a view into the caller's bytes, so it lives only as long as they do. For "  hi "
// start stops at 2 and end at 4. Text that is trimmed away wholly leaves start at the end, and the
// second loop does not run.
template <typename Trimmed>
std::string_view trim(std::string_view text, Trimmed trimmed) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t start = 0;
  while (start < length) {
    int32_t next = start;
    UChar32 c;
    U8_NEXT(s, next, length, c);
    // A malformed sequence decodes as a negative value and stops the trimming, so broken bytes are
    // kept.
    if (c < 0 || !trimmed(c)) break;
    start = next;
  }
  int32_t end = length;
  while (end > start) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(s, start, previous, c);
    if (c < 0 || !trimmed(c)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

}  // namespace

// Malformed bytes become U+FFFD, so going to UTF-16 and back does not restore them.
icu::UnicodeString toUnicode(std::string_view utf8) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  const std::string_view language = icu::Locale::getDefault().getLanguage();
  // In Turkish and Azerbaijani "I" pairs with "ı" and "İ" with "i"; the default folding would make
  // "I" equal "i".
  const uint32_t options = (language == "tr" || language == "az") ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT;
  return toUnicode(a).caseCompare(toUnicode(b), options) == 0;
}

std::string_view trimWhitespace(std::string_view utf8) {
  return trim(utf8, [](UChar32 c) { return u_isUWhiteSpace(c) != 0; });
}

std::string_view trimHorizontalWhitespace(std::string_view utf8) { return trim(utf8, isHorizontalSpace); }

std::string_view trimPunctuation(std::string_view utf8) {
  return trim(utf8, [](UChar32 c) { return u_ispunct(c) != 0; });
}

// ICU does not count symbols such as "$" and "+" as punctuation, so trimPunctuation would stop at
// them; the two category masks cover both.
std::string_view trimPunctuationAndSymbols(std::string_view utf8) {
  return trim(utf8, [](UChar32 c) { return (U_GET_GC_MASK(c) & (U_GC_P_MASK | U_GC_S_MASK)) != 0; });
}

// Counts every number category, so "½" and "Ⅳ" are found as well as digits.
bool hasNumber(std::string_view utf8) {
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto length = static_cast<int32_t>(utf8.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c >= 0 && (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0) return true;
  }
  return false;
}

std::string lowercased(std::string_view utf8) {
  icu::UnicodeString u = toUnicode(utf8);
  // The root locale gives the same result whatever language the person uses: "I" becomes "i" even
  // in Turkish.
  u.toLower(icu::Locale::getRoot());
  return toUtf8(u);
}

std::string capitalizedWords(std::string_view utf8) {
  icu::UnicodeString u = toUnicode(utf8);
  // The rest of each word is lower-cased: "hello NASA" becomes "Hello Nasa".
  u.toTitle(nullptr, icu::Locale::getRoot());  // word boundaries
  return toUtf8(u);
}

namespace {

bool isLetterOrNumber(UChar32 c) { return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0; }

// A break iterator carries its text and position, so threads cannot share one. It is created on a
// thread's first call, and a failure is remembered as null for that thread.
std::unique_ptr<icu::BreakIterator>& threadCharacterBreaks() {
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) it.reset();
    return it;
  }();
  return iterator;
}

// Nothing when ICU cannot make one; callers here then go scalar by scalar.
icu::BreakIterator* characterBreaks() { return threadCharacterBreaks().get(); }

}  // namespace

// This is the same iterator normalizedWord, firstCharacters and characterCount use: calling one of
// them in the middle of an iteration replaces the caller's text and position.
icu::BreakIterator& characterBreakIterator() {
  icu::BreakIterator* breaks = characterBreaks();
  if (breaks == nullptr) throw Error("The text services could not be started.");
  return *breaks;
}

// Decomposing must come first: "É" is one code point, and only as "E" plus U+0301 can its accent
// be dropped before folding gives "e". Folding also turns "ß" into "ss". If normalisation fails,
// precomposed accents stay.
std::string foldedForSearch(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  const icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(text, status) : text;
  if (U_FAILURE(status)) decomposed = text;
  icu::UnicodeString kept;
  for (int32_t i = 0; i < decomposed.length();) {
    const UChar32 c = decomposed.char32At(i);
    if (u_charType(c) != U_NON_SPACING_MARK) kept.append(c);
    // Code points above U+FFFF take two UTF-16 units, the others one.
    i += U16_LENGTH(c);
  }
  kept.foldCase();
  std::string out;
  kept.toUTF8String(out);
  return out;
}

bool containsIgnoringCaseAndDiacritics(std::string_view haystack, std::string_view needle) {
  // A needle that folds to nothing, such as an empty one or a lone accent, is found in every text.
  return foldedForSearch(haystack).find(foldedForSearch(needle)) != std::string::npos;
}

// Leaves only letters and numbers in lower case, so "Don't" and "dont" compare equal. Punctuation
// alone gives an empty string.
std::string normalizedWord(std::string_view utf8) {
  // Transcript words are mostly ASCII; there lower-casing and the letter classes
  // need no conversion.
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out;
    out.reserve(utf8.size());
    for (char c : utf8) {
      if (c >= 'A' && c <= 'Z')
        out.push_back(static_cast<char>(c - 'A' + 'a'));
      else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        out.push_back(c);
    }
    return out;
  }
  icu::UnicodeString lower = toUnicode(utf8);
  lower.toLower(icu::Locale::getRoot());
  icu::UnicodeString kept;
  // A whole visible character is judged by its first code point, so a letter keeps the combining
  // marks after it. The fallback judges code points singly and drops such marks.
  if (icu::BreakIterator* breaks = characterBreaks()) {
    breaks->setText(lower);
    int32_t start = breaks->first();
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next())
      if (isLetterOrNumber(lower.char32At(start))) kept.append(lower, start, end - start);
  } else {
    for (int32_t at = 0; at < lower.length(); at = lower.moveIndex32(at, 1))
      if (isLetterOrNumber(lower.char32At(at))) kept.append(lower.char32At(at));
  }
  return toUtf8(kept);
}

// The result is a view into the caller's text and never cuts a visible character. With a count of
// 2, "e" plus U+0301 and then "ab" has boundaries at bytes 3 and 4, so the first 4 bytes are
// returned.
std::string_view firstCharacters(std::string_view utf8, std::size_t count) {
  if (utf8.size() <= count) return utf8;  // a character is at least one byte
  // ASCII without carriage returns (CR LF is one character) is one character a byte.
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\r'; }))
    return utf8.substr(0, count);

  const auto length = static_cast<int64_t>(utf8.size());
  int64_t end = 0;
  UErrorCode status = U_ZERO_ERROR;
  UText* text = utext_openUTF8(nullptr, utf8.data(), length, &status);
  icu::BreakIterator* breaks = U_SUCCESS(status) ? characterBreaks() : nullptr;
  if (breaks) breaks->setText(text, status);
  if (breaks && U_SUCCESS(status)) {
    // Boundaries over UTF-8 text are byte offsets into it.
    breaks->first();
    for (std::size_t i = 0; i < count; ++i) {
      const int32_t at = breaks->next();
      if (at == icu::BreakIterator::DONE) break;
      // Holds the last boundary reached, so text with fewer characters than asked for comes back
      // whole.
      end = at;
    }
    // Leave the shared iterator on text of its own, not on this soon-gone view.
    breaks->setText(icu::UnicodeString());
  } else {
    // Scalar by scalar; a byte that is not UTF-8 counts as one character.
    const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
    auto at = static_cast<int32_t>(0);
    const auto size = static_cast<int32_t>(std::min<int64_t>(length, INT32_MAX));
    for (std::size_t i = 0; i < count && at < size; ++i) {
      UChar32 c;
      U8_NEXT(s, at, size, c);
      (void)c;
    }
    end = at;
  }
  if (text) utext_close(text);
  return utf8.substr(0, static_cast<std::size_t>(end));
}

// Characters outside the kept set are dropped, not replaced: "a/b: 1" becomes "ab1" when alsoKept
// is empty. The limit counts code points, so a combining mark uses one up. The result can be
// empty.
std::string fileSafe(std::string_view text, std::size_t maxCharacters, std::string_view alsoKept) {
  std::string out;
  std::size_t kept = 0;
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  for (std::int32_t i = 0; i < length && kept < maxCharacters;) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(text.data(), i, length, c);
    if (c < 0) continue;
    const bool alphanumeric = (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
    const bool listed =
        c < 0x80 && (c == '_' || c == '-' || alsoKept.find(static_cast<char>(c)) != std::string_view::npos);
    // The ASCII test above must precede the cast to char: U+2020 would otherwise shrink to 0x20
    // and pass for a space.
    if (!alphanumeric && !listed) continue;
    out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    ++kept;
  }
  return out;
}

// Format characters have no shape of their own but can change what is shown around them, as the
// right-to-left override U+202E does.
bool isUnprintable(char32_t c) {
  const auto code = static_cast<UChar32>(c);
  return u_iscntrl(code) || u_charType(code) == U_FORMAT_CHAR;  // u_iscntrl covers the separators
}

// A bare quote would end the quoted value and a line break would end the header line, so these are
// percent-encoded: a"b becomes a%22b. A percent sign already in the name passes unchanged.
std::string formDataQuoted(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    if (c == '"')
      out += "%22";
    else if (c == '\r')
      out += "%0D";
    else if (c == '\n')
      out += "%0A";
    else if (c == '\0')
      out += "%00";
    else
      out += c;
  }
  return out;
}

bool wellFormedUtf8(std::string_view bytes) {
  // ICU's offsets are 32-bit, so longer input could not be walked and is refused. Empty input is
  // well formed.
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return false;
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto length = static_cast<int32_t>(bytes.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::size_t characterCount(std::string_view utf8) {
  // ASCII is one character a byte, except CR LF, which is one.
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::size_t count = utf8.size();
    // For "a\r\nb" the count starts at 4 and the one pair takes it to 3.
    for (std::size_t i = 1; i < utf8.size(); ++i)
      if (utf8[i] == '\n' && utf8[i - 1] == '\r') --count;
    return count;
  }
  icu::BreakIterator* breaks = characterBreaks();
  const icu::UnicodeString u = toUnicode(utf8);
  std::size_t count = 0;
  if (breaks) {
    breaks->setText(u);
    breaks->first();
    while (breaks->next() != icu::BreakIterator::DONE) ++count;
    // The iterator outlives u, so it is moved to other text before u goes away.
    breaks->setText(icu::UnicodeString());
  } else {
    // Code points stand in for characters here: "e" with a separate accent counts as 2, not 1.
    count = static_cast<std::size_t>(u.countChar32());
  }
  return count;
}

std::string printable(std::string_view text, std::size_t maxCharacters) {
  // Printable ASCII is one character a byte with nothing to replace: kept as it is.
  if (text.size() <= maxCharacters &&
      std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; }))
    return std::string(text);
  // Decided on the original text, before anything is replaced. The ellipsis comes on top of the
  // limit: "hello" at 3 gives "hel…", four characters.
  const bool cut = characterCount(text) > maxCharacters;
  if (cut) text = firstCharacters(text, maxCharacters);
  std::string out;
  out.reserve(text.size() + (cut ? 3 : 0));
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  int32_t at = 0;
  while (at < length) {
    const int32_t start = at;
    UChar32 c;
    U8_NEXT(s, at, length, c);
    if (c < 0)
      out += "\uFFFD";
    else if (c == '\t' || c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029)
      out += ' ';
    else if (isUnprintable(static_cast<char32_t>(c)))
      out += "\uFFFD";
    else
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
  }
  if (cut) out += "\u2026";
  return out;
}

// Runs of whitespace and unprintable characters become one space, written only when a kept
// character follows. So " a \n b " gives "a b", with nothing at either end.
std::string singleLine(std::string_view text, std::size_t maxCharacters) {
  std::string flat;
  flat.reserve(text.size());
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  int32_t at = 0;
  bool space = false;  // a space is owed before the next kept character
  while (at < length) {
    const int32_t start = at;
    UChar32 c;
    U8_NEXT(s, at, length, c);
    if (c >= 0 && (u_isUWhiteSpace(c) || isUnprintable(static_cast<char32_t>(c)))) {
      // Nothing is owed while flat is empty, which drops leading space.
      space = !flat.empty();
      continue;
    }
    if (space) flat += ' ';
    space = false;
    if (c < 0)
      flat += "\uFFFD";
    else
      flat.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
  }
  if (characterCount(flat) <= maxCharacters) return flat;
  // Trimmed so that no space stands before the ellipsis: "ab cd" cut at 3 is "ab ", which gives
  // "ab…".
  std::string out(trimWhitespace(firstCharacters(flat, maxCharacters)));
  return out + "\u2026";
}

// Joins a letter and its separate accent into one code point where Unicode has one, so that both
// spellings of "é" become the same bytes. If ICU fails, the text is returned unchanged.
std::string nfcNormalized(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || nfc == nullptr) return std::string(utf8);
  const icu::UnicodeString composed = nfc->normalize(toUnicode(utf8), status);
  if (U_FAILURE(status)) return std::string(utf8);
  return toUtf8(composed);
}

bool standardLess(const std::string& a, const std::string& b) {
  // Built once, on the first call, so a later change of the default locale has no effect.
  static const std::unique_ptr<icu::Collator> collator = [] {
    UErrorCode error = U_ZERO_ERROR;
    // The POSIX locale orders by code point (capitals first); a person's names
    // follow the root order there.
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale::getRoot();
    std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(locale, error));
    if (U_FAILURE(error)) return std::unique_ptr<icu::Collator>();
    // Digits compare by value: "Take 2" comes before "Take 10".
    c->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, error);
    // Secondary strength sees accents but not case, so "demo" and "Demo" are neither less than the
    // other; an ordered set using this would keep just one of them.
    c->setStrength(icu::Collator::SECONDARY);
    return c;
  }();
  // Without a collator the order is by bytes, which is still a consistent order for sorting.
  if (!collator) return a < b;
  UErrorCode error = U_ZERO_ERROR;
  return collator->compareUTF8(a, b, error) == UCOL_LESS;
}

}  // namespace brevanto
