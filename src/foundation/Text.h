#pragma once
// Thread: any. Small Unicode helpers over UTF-8 text, backed by ICU. Ill-formed
// UTF-8 never throws: ICU turns it into U+FFFD on conversion, and the trims stop
// at the first sequence they cannot read.

#include <cstddef>
#include <string>
#include <string_view>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

namespace brevanto {

// This thread's character (grapheme cluster) break iterator: making one costs far
// more than using it. Callers set their text, walk it and are done before anything
// else on the thread may use it. Throws brevanto::Error when ICU cannot make one.
icu::BreakIterator& characterBreakIterator();

// UTF-8 to ICU's UTF-16 string and back.
icu::UnicodeString toUnicode(std::string_view utf8);
std::string toUtf8(const icu::UnicodeString& text);

// The text without Unicode white space (line breaks included) at either end.
std::string_view trimWhitespace(std::string_view utf8);

// The text without horizontal white space (tabs and space separators) at either
// end; line breaks stay.
std::string_view trimHorizontalWhitespace(std::string_view utf8);

// The text without Unicode punctuation (the P categories) at either end.
std::string_view trimPunctuation(std::string_view utf8);

// The text without Unicode punctuation or symbols (the P and S categories) at
// either end.
std::string_view trimPunctuationAndSymbols(std::string_view utf8);

// Whether some scalar of the text is a number (the Nd, Nl and No categories).
bool hasNumber(std::string_view utf8);

// Full Unicode lower-casing, the same in every locale.
std::string lowercased(std::string_view utf8);

// Every word with its first letter in upper case and the rest in lower case, the
// same in every locale ("top down" gives "Top Down").
std::string capitalizedWords(std::string_view utf8);

// Ordered as a file manager orders names: by the locale, with runs of digits
// compared as numbers ("app 9" before "app 10").
bool standardLess(const std::string& a, const std::string& b);

// Whether two texts are equal ignoring case under the person's locale (full case
// folding, so "STRASSE" equals "straße"; Turkish and Azeri fold the dotted and
// dotless i their own way).
bool sameIgnoringCase(std::string_view a, std::string_view b);

// The form in which two words are compared: lower-cased, keeping only the
// characters (grapheme clusters) whose first scalar is a letter or a number, so
// "Hello," gives "hello", "it's" gives "its", "3D" gives "3d" and a dash "".
std::string normalizedWord(std::string_view utf8);

// The form in which searches compare text, ignoring case and diacritics: decomposed
// (NFD), without its combining marks, case-folded. "Wán" gives "wan".
std::string foldedForSearch(std::string_view utf8);
// Whether `haystack` holds `needle`, ignoring case and diacritics.
bool containsIgnoringCaseAndDiacritics(std::string_view haystack, std::string_view needle);

// The first `count` characters as the person sees them (grapheme clusters), cut
// from the text itself: never inside a cluster or a UTF-8 sequence, and bytes
// that are not UTF-8 are kept as they are rather than replaced.
std::string_view firstCharacters(std::string_view utf8, std::size_t count);

// A name or file name inside a quoted form-data parameter, with quotes, line breaks
// and NUL escaped as browsers escape them ("%22", "%0D", "%0A", "%00"), so that it
// can't end the header or add lines of its own; everything else as it is.
std::string formDataQuoted(std::string_view name);

// Whether the bytes are well-formed UTF-8 (a Linux path, for one, need not be).
bool wellFormedUtf8(std::string_view bytes);

// The number of characters as the person sees them (grapheme clusters); ill-formed
// UTF-8 counts as the U+FFFD characters it would become.
std::size_t characterCount(std::string_view utf8);

// The longest text printable() shows before cutting it short.
inline constexpr std::size_t printableLimit = 300;

// Text that came from a file or a peer, made safe for a terminal, a log line or a
// sentence for the person: control and format characters and ill-formed UTF-8
// become U+FFFD, tabs and line breaks spaces, and a text of more than maxCharacters
// characters is cut there and ends with "…".
std::string printable(std::string_view text, std::size_t maxCharacters = printableLimit);

// Text kept to one line for a model's instructions: line breaks, tabs, control and
// format characters become spaces (ill-formed UTF-8 becomes U+FFFD), runs of white
// space one space, none at either end, and a text of more than maxCharacters
// characters is cut there and ends with "…".
std::string singleLine(std::string_view text, std::size_t maxCharacters);

// The text in Unicode's canonical composition (NFC), so that canonically equivalent
// spellings compare equal byte for byte; ill-formed UTF-8 becomes U+FFFD.
std::string nfcNormalized(std::string_view utf8);

// A text from outside (a service's id) as part of a file name: only letters, marks
// and digits of any script, "_", "-" and the characters of `alsoKept`, at most
// `maxCharacters` of them; others are dropped, as is ill-formed UTF-8.
std::string fileSafe(std::string_view text, std::size_t maxCharacters, std::string_view alsoKept = {});

// Whether a character may act on a terminal or forge a line: control and format
// characters, line and paragraph separators. What printable() replaces.
bool isUnprintable(char32_t c);

}  // namespace brevanto
