/*
 * Rewrites numbers, symbols and abbreviations as the English words a speaker would say, keeping
 * track of the characters they replace. The text is walked from left to right; at each position a
 * fixed order of attempts either consumes some characters and yields words, or leaves the
 * character to pass through unchanged. Arguments and powers go back through the same walk, so
 * forms can nest. Regular expressions work on UTF-16 offsets while results count user-perceived
 * characters, and one structure per text converts between them. The speech locale is shared behind
 * a mutex and is not consulted by the walk, so callers ask about the language first.
 */
#include "model/analysis/SpokenForms.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <memory>
#include <mutex>

#include <unicode/locid.h>
#include <unicode/rbnf.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>

#include "foundation/Text.h"

namespace brevanto::SpokenForms {

namespace {

// --- Tables.

constexpr std::array<std::string_view, 10> kDigitWords = {"zero", "one", "two",   "three", "four",
                                                          "five", "six", "seven", "eight", "nine"};

// Values are plain characters, so a run of superscripts can be joined into one power text and read
// like the text after "^".
const std::map<std::string, std::string, std::less<>>& superscripts() {
  static const std::map<std::string, std::string, std::less<>> table = {
      {"\u2070", "0"}, {"\u00B9", "1"}, {"\u00B2", "2"}, {"\u00B3", "3"}, {"\u2074", "4"},
      {"\u2075", "5"}, {"\u2076", "6"}, {"\u2077", "7"}, {"\u2078", "8"}, {"\u2079", "9"},
      {"\u207F", "n"}, {"\u1D4F", "k"}, {"\u207A", "+"}, {"\u207B", "-"}};
  return table;
}

// Subscripts are read one at a time, without joining neighbours: "H₂O" gives H, "two", O.
const std::map<std::string, int, std::less<>>& subscripts() {
  static const std::map<std::string, int, std::less<>> table = {
      {"\u2080", 0}, {"\u2081", 1}, {"\u2082", 2}, {"\u2083", 3}, {"\u2084", 4},
      {"\u2085", 5}, {"\u2086", 6}, {"\u2087", 7}, {"\u2088", 8}, {"\u2089", 9}};
  return table;
}

const std::map<std::string, std::string, std::less<>>& currencies() {
  static const std::map<std::string, std::string, std::less<>> table = {
      {"$", "dollars"}, {"\u20AC", "euros"}, {"\u00A3", "pounds"}, {"\u20B9", "rupees"}, {"\u00A5", "yen"}};
  return table;
}

// Keys are lower case because the lookup lowercases the matched text first; "$2M" finds "m".
const std::map<std::string, std::string, std::less<>>& magnitudes() {
  static const std::map<std::string, std::string, std::less<>> table = {
      {"k", "thousand"},        {"m", "million"},       {"b", "billion"},
      {"thousand", "thousand"}, {"million", "million"}, {"billion", "billion"}};
  return table;
}

// Looked up exactly as written, case included. The number pattern decides which units get here, so
// a new unit belongs in both places; one that is only in the pattern is spoken as written.
const std::map<std::string, std::string, std::less<>>& units() {
  static const std::map<std::string, std::string, std::less<>> table = {
      {"ms", "milliseconds"}, {"ns", "nanoseconds"}, {"\u00B5s", "microseconds"},
      {"sec", "seconds"},     {"secs", "seconds"},   {"min", "minutes"},
      {"mins", "minutes"},    {"hr", "hours"},       {"hrs", "hours"},
      {"km", "kilometers"},   {"cm", "centimeters"}, {"mm", "millimeters"},
      {"kg", "kilograms"},    {"mg", "milligrams"},  {"lb", "pounds"},
      {"lbs", "pounds"},      {"GB", "gigabytes"},   {"MB", "megabytes"},
      {"KB", "kilobytes"},    {"kB", "kilobytes"},   {"TB", "terabytes"},
      {"GHz", "gigahertz"},   {"MHz", "megahertz"},  {"kHz", "kilohertz"},
      {"Hz", "hertz"},        {"px", "pixels"},      {"fps", "frames per second"},
      {"k", "thousand"}};
  return table;
}

// Keys are lower case, as the match is lowercased before the lookup. A new entry also needs its
// alternative in the abbreviation pattern and its first letter in the test in symbolExpansion.
const std::map<std::string, std::string, std::less<>>& abbreviations() {
  static const std::map<std::string, std::string, std::less<>> table = {
      {"e.g.", "for example"}, {"i.e.", "that is"},          {"etc.", "etcetera"}, {"vs.", "versus"},
      {"vs", "versus"},        {"approx.", "approximately"}, {"w/o", "without"},   {"w/", "with"}};
  return table;
}

// In the order they are tried: the first the text starts with wins.
constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kSequences = {{
    {"<=>", "if and only if"},
    {"!==", "not equal to"},
    {"===", "equals"},
    {"<=", "less than or equal to"},
    {">=", "greater than or equal to"},
    {"!=", "not equal to"},
    {"==", "equals"},
    {"->", "to"},
    {"=>", "to"},
    {"+=", "plus equals"},
    {"-=", "minus equals"},
    {"*=", "times equals"},
    {"/=", "divided by equals"},
    {"++", "plus plus"},
    {"&&", "and"},
    {"||", "or"},
    {"\u00B0C", "degrees celsius"},
    {"\u00B0F", "degrees fahrenheit"},
}};

// Consulted after kSequences, so "<=" is read as a whole before "<" can match alone. Letters in
// this table are replaced only where no letter stands before them, because expansion turns those
// positions away.
const std::map<std::string, std::string, std::less<>>& symbols() {
  static const std::map<std::string, std::string, std::less<>> table = {
      {"+", "plus"},
      {"\u2212", "minus"},
      {"\u00D7", "times"},
      {"\u00B7", "times"},
      {"\u00F7", "divided by"},
      {"=", "equals"},
      {"\u2260", "not equal to"},
      {"<", "less than"},
      {">", "greater than"},
      {"\u2264", "less than or equal to"},
      {"\u2265", "greater than or equal to"},
      {"\u2248", "approximately"},
      {"\u00B1", "plus or minus"},
      {"\u2192", "to"},
      {"\u21D2", "implies"},
      {"\u2194", "if and only if"},
      {"\u03C0", "pi"},
      {"~", "about"},
      {"\u03BD", "nu"},
      {"\u221E", "infinity"},
      {"\u221A", "square root of"},
      {"\u2211", "sum of"},
      {"\u220F", "product of"},
      {"\u222B", "integral of"},
      {"\u2202", "partial"},
      {"\u2208", "in"},
      {"\u2209", "not in"},
      {"\u2200", "for all"},
      {"\u2203", "there exists"},
      {"\u2205", "empty set"},
      {"\u2229", "intersect"},
      {"\u222A", "union"},
      {"%", "percent"},
      {"\u00B0", "degrees"},
      {"&", "and"},
      {"@", "at"},
      {"\u03BE", "xi"},
      {"\u0394", "delta"},
      {"\u2206", "delta"},
      {"\u03B4", "delta"},
      {"\u03B1", "alpha"},
      {"\u03B2", "beta"},
      {"\u03B3", "gamma"},
      {"\u0393", "gamma"},
      {"\u03B5", "epsilon"},
      {"\u03BB", "lambda"},
      {"\u03BC", "mu"},
      {"\u03C3", "sigma"},
      {"\u03A3", "sigma"},
      {"\u03C6", "phi"},
      {"\u03A6", "phi"},
      {"\u03C8", "psi"},
      {"\u03C1", "rho"},
      {"\u03C4", "tau"},
      {"\u03B7", "eta"},
      {"\u03B6", "zeta"},
      {"\u03BA", "kappa"},
      {"\u03C7", "chi"},
  };
  return table;
}

// Keyed by the last word of a spelled number, so "twenty one" becomes "twenty first" through
// "one".
const std::map<std::string, std::string, std::less<>>& irregularOrdinals() {
  static const std::map<std::string, std::string, std::less<>> table = {
      {"one", "first"},    {"two", "second"}, {"three", "third"},   {"five", "fifth"},
      {"eight", "eighth"}, {"nine", "ninth"}, {"twelve", "twelfth"}};
  return table;
}

// --- Patterns, compiled once; each use makes its own matcher.

enum class Rule { letterArgument, function, power, currency, clock, fraction, ordinal, number, abbreviation, ending };

// The compiled patterns live until the program ends, which lets matchers keep referring to them.
// Compilation happens once, on first use, inside a static initialiser.
const icu::RegexPattern& pattern(Rule rule) {
  static const auto patterns = [] {
    // The position in this list is the value of the Rule, so both orders must change together,
    // along with the array sizes here and in Characters. The leading character of the currency
    // pattern is a plain dot because expansion has already checked the symbol. Arguments may not
    // contain parentheses: in "f(g(x))" the outer f stays as written and the inner part becomes "g
    // of x".
    constexpr std::array<const char*, 10> sources = {
        R"(^[OoΘΩθωfgT]\(([^()]{1,40})\))",
        R"(^(log|ln|sin|cos|tan|exp|sqrt|max|min|abs|floor|ceil|len)\(([^()]{1,40})\))",
        R"(^\^\(?([A-Za-z0-9+\-]{1,8})\)?)",
        R"(^.\s?(\d[\d,]*)(?:\.(\d{1,2}))?\s?([kKmMbB]\b|million\b|billion\b|thousand\b)?)",
        R"(^(\d{1,2}):(\d{2})(?!\d))",
        R"(^(\d{1,3})\/(\d{1,3})(?![\d\/]))",
        R"(^(\d+)(?:st|nd|rd|th)\b)",
        R"(^(\d[\d,]*\d|\d)(?:\.(\d+))?(\s?%|\s?(?:ms|ns|µs|sec|secs|min|mins|hrs?|km|cm|mm|kg|mg|lbs?|GB|MB|KB|TB|kB|GHz|MHz|kHz|Hz|px|fps|k)\b)?)",
        R"(^(?i)(e\.g\.|i\.e\.|etc\.|vs\.?(?=\s)|approx\.|w\/o\b|w\/(?=\s)))",
        R"(^\.(com|org|net|io|dev|ai|app|co|edu|gov|swift|md|py|js|ts)\b)",
    };
    std::array<std::unique_ptr<icu::RegexPattern>, 10> compiled;
    for (std::size_t k = 0; k < sources.size(); ++k) {
      UErrorCode status = U_ZERO_ERROR;
      UParseError parse;
      compiled[k].reset(icu::RegexPattern::compile(toUnicode(sources[k]), 0, parse, status));
    }
    return compiled;
  }();
  return *patterns[static_cast<std::size_t>(rule)];
}

// --- The text as characters.

struct Characters {
  // The matchers refer to this string instead of copying it, so it must not change or move while
  // they exist.
  icu::UnicodeString units;       // UTF-16
  std::vector<std::int32_t> at;   // each character's first UTF-16 unit, then the end
  std::vector<std::string> text;  // each character in UTF-8
  std::vector<UChar32> scalar;    // each character's first scalar
  // One matcher a pattern over this text, made when first asked for.
  mutable std::array<std::unique_ptr<icu::RegexMatcher>, 10> matchers;
  std::size_t size() const { return text.size(); }

  // Fills the parallel arrays: `text` and `scalar` have one entry per character, and `at` has one
  // more for the end, so at[i] is valid even for i == size().
  explicit Characters(std::string_view utf8) : units(toUnicode(utf8)) {
    icu::BreakIterator& breaks = characterBreakIterator();
    breaks.setText(units);
    std::int32_t start = breaks.first();
    for (std::int32_t end = breaks.next(); end != icu::BreakIterator::DONE; start = end, end = breaks.next()) {
      at.push_back(start);
      std::string piece;
      units.tempSubStringBetween(start, end).toUTF8String(piece);
      text.push_back(std::move(piece));
      scalar.push_back(units.char32At(start));
    }
    at.push_back(units.length());
    // The boundaries now live in `at`, so the iterator is no longer needed. An expansion that
    // calls spokenText can use it again without disturbing this text.
    breaks.setText(icu::UnicodeString());
  }

  // The character that begins at or after a UTF-16 offset.
  std::int64_t characterAt(std::int32_t unit) const {
    // An offset inside a character rounds up to the next one, so a match that ends before a
    // combining mark takes in the whole character. With starts 0, 1 and end 3, offset 2 gives
    // index 2.
    return std::lower_bound(at.begin(), at.end(), unit) - at.begin();
  }
  // An index past the end answers false, here and in the two tests below, so callers can look
  // ahead by two without checking the length.
  bool isLetter(std::size_t i) const { return i < size() && u_isalpha(scalar[i]); }
  bool isNumber(std::size_t i) const {
    // Wider than \d: characters such as "½" have a numeric type too, so a true answer does not
    // promise that a number pattern will match.
    return i < size() && u_getIntPropertyValue(scalar[i], UCHAR_NUMERIC_TYPE) != U_NT_NONE;
  }
  bool is(std::size_t i, std::string_view c) const { return i < size() && text[i] == c; }
  // The UTF-8 text of characters [from, to).
  std::string join(std::size_t from, std::size_t to) const {
    std::string out;
    for (std::size_t k = from; k < to && k < size(); ++k) out += text[k];
    return out;
  }
};

struct Match {
  std::int64_t count = 0;  // characters
  std::vector<std::optional<std::string>> groups;
  // Counts from 1 like the regular expression's own groups. An empty optional means the group took
  // no part in the match, so optional groups must be tested before use.
  const std::optional<std::string>& group(std::size_t k) const { return groups[k - 1]; }
};

// The pattern matched once at the start of the characters from i.
std::optional<Match> matchAt(Rule rule, const Characters& chars, std::size_t i) {
  UErrorCode status = U_ZERO_ERROR;
  // The matcher is kept for later positions in the same text, so each rule builds at most one per
  // text once creation succeeds.
  auto& made = chars.matchers[static_cast<std::size_t>(rule)];
  if (!made) {
    made.reset(pattern(rule).matcher(chars.units, status));
    if (U_FAILURE(status)) {
      made.reset();
      return std::nullopt;
    }
  }
  icu::RegexMatcher* m = made.get();
  // Starting the region at i makes "^" match there instead of at the start of the text.
  // Transparent bounds let look-around and \b still see characters outside the region.
  m->region(chars.at[i], chars.units.length(), status);
  m->useTransparentBounds(true);
  if (U_FAILURE(status) || !m->lookingAt(status) || U_FAILURE(status)) return std::nullopt;
  Match out;
  out.count = chars.characterAt(m->end(status)) - static_cast<std::int64_t>(i);
  // A match must consume something, or the loop in segments would stay on the same character.
  if (out.count < 1) return std::nullopt;
  for (std::int32_t g = 1; g <= m->groupCount(); ++g) {
    if (m->start(g, status) < 0) {
      out.groups.emplace_back();
      continue;
    }
    std::string piece;
    m->group(g, status).toUTF8String(piece);
    out.groups.emplace_back(std::move(piece));
  }
  return out;
}

// What one position turns into: `count` characters of the source, at least one, are replaced by
// `words`.
struct Expansion {
  std::int64_t count = 0;
  std::string words;
};

// Accepts a value only if the whole text was read. Empty input, stray characters and overflow give
// nothing, and callers choose their own fallback.
std::optional<std::int64_t> integer(std::string_view digits) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return value;
}

std::string withoutCommas(std::string text) {
  std::erase(text, ',');
  return text;
}

// The en_US spell-out with its hyphens made spaces.
std::string spelled(std::int64_t value) {
  // Each thread has its own formatter, so no lock is needed. If ICU cannot create one, the digits
  // themselves are returned below.
  thread_local std::unique_ptr<icu::RuleBasedNumberFormat> format = [] {
    UErrorCode status = U_ZERO_ERROR;
    auto made = std::make_unique<icu::RuleBasedNumberFormat>(icu::URBNF_SPELLOUT, icu::Locale("en_US"), status);
    if (U_FAILURE(status)) made.reset();
    return made;
  }();
  std::string out;
  if (format) {
    icu::UnicodeString words;
    format->format(static_cast<int64_t>(value), words);
    words.toUTF8String(out);
  }
  if (out.empty()) out = std::to_string(value);
  // ordinalWords splits at spaces, so "twenty-one" must become "twenty one" for its last word to
  // be found.
  std::ranges::replace(out, '-', ' ');
  return out;
}

// Each char is used as an index into kDigitWords, so the input must be ASCII digits. "05" gives
// "zero five".
std::string digitByDigit(std::string_view digits) {
  std::string out;
  for (const char d : digits) {
    if (!out.empty()) out += ' ';
    out += kDigitWords[static_cast<std::size_t>(d - '0')];
  }
  return out;
}

std::optional<Expansion> symbolExpansion(const Characters& chars, std::size_t i) {
  const std::size_t n = chars.size();
  // Compares whole characters, so a sequence matches only if it ends on a character boundary. This
  // comes before the single symbols, and longer sequences stand before their own beginnings: "<=>"
  // must be tried before "<=".
  for (const auto& [sequence, words] : kSequences) {
    std::string_view rest = sequence;
    std::size_t k = i;
    while (!rest.empty() && k < n && rest.starts_with(chars.text[k])) rest.remove_prefix(chars.text[k++].size());
    if (rest.empty()) return Expansion{static_cast<std::int64_t>(k - i), std::string(words)};
  }
  if (const auto found = symbols().find(chars.text[i]); found != symbols().end()) return Expansion{1, found->second};
  // Read as "over" before a number, as in "x/2", or between two single letters, as in "a/b".
  // "and/or" fails because more letters follow, and its slash stays.
  if (chars.is(i, "/") && i >= 1 && i + 1 < n) {
    if (chars.isNumber(i + 1)) return Expansion{1, "over"};
    if (chars.isLetter(i + 1) && chars.isLetter(i - 1) && !chars.isLetter(i + 2) && (i < 2 || !chars.isLetter(i - 2)))
      return Expansion{1, "over"};
  }
  // A hyphen is a minus only where the surroundings show it. The first test wants numbers on both
  // sides and a space next to the hyphen: "5 - 3" qualifies, "5-3" does not. The second wants a
  // number directly after it, and a lone letter or closing bracket before it: "x-1" qualifies,
  // "covid-19" does not.
  if (chars.is(i, "-") && i >= 1 && i + 1 < n) {
    std::optional<std::size_t> q, r;
    for (std::size_t k = i; k-- > 0;)
      if (!chars.is(k, " ")) {
        q = k;
        break;
      }
    for (std::size_t k = i + 1; k < n; ++k)
      if (!chars.is(k, " ")) {
        r = k;
        break;
      }
    if (q && r && chars.isNumber(*q) && chars.isNumber(*r) && (chars.is(i - 1, " ") || chars.is(i + 1, " ")))
      return Expansion{1, "minus"};
    if (chars.isNumber(i + 1) &&
        ((chars.isLetter(i - 1) && (i < 2 || !chars.isLetter(i - 2))) || chars.is(i - 1, ")") || chars.is(i - 1, "]")))
      return Expansion{1, "minus"};
  }
  // The first-letter test spares most letters a regular expression. Comparing one byte is enough,
  // since the first byte of a non-ASCII character equals none of these letters.
  if (chars.isLetter(i) && std::string_view("eEiIvVaAwW").find(chars.text[i][0]) != std::string_view::npos)
    if (const auto m = matchAt(Rule::abbreviation, chars, i))
      if (const auto found = abbreviations().find(lowercased(*m->group(1))); found != abbreviations().end())
        return Expansion{m->count, found->second};
  // The letter before the dot separates "site.com", read "dot com", from a number's decimals.
  if (chars.is(i, ".") && i >= 1 && chars.isLetter(i - 1))
    if (const auto m = matchAt(Rule::ending, chars, i)) return Expansion{m->count, "dot " + *m->group(1)};
  return std::nullopt;
}

// "squared", "cubed" or "to the …" for a power's text.
std::string powerWords(const std::string& power) {
  // Other powers go back through spokenText, so "n+1" is read with "plus" and "one". The recursion
  // ends because a power's text holds neither "^" nor superscript characters.
  if (power == "2") return "squared";
  if (power == "3") return "cubed";
  return "to the " + spokenText(power);
}

std::optional<Expansion> numberExpansion(const Characters& chars, std::size_t i) {
  // The number rule comes last because it would also match the leading digits of a clock time,
  // fraction or ordinal. An hour above 24 falls through, so "45:30" is read as two separate
  // numbers.
  if (const auto m = matchAt(Rule::clock, chars, i)) {
    const auto hour = integer(*m->group(1)).value_or(99);
    if (hour <= 24) {
      const auto minutes = integer(*m->group(2)).value_or(0);
      // Going through the integer drops a leading zero, which numberWords would otherwise read
      // out: "09:05" gives "nine oh five". Zero minutes add nothing, so "9:00" is just "nine".
      std::string words = numberWords(std::to_string(hour));
      if (minutes >= 1 && minutes <= 9)
        words += " oh " + numberWords(std::to_string(minutes));
      else if (minutes >= 10)
        words += " " + numberWords(std::to_string(minutes));
      return Expansion{m->count, words};
    }
  }
  if (const auto m = matchAt(Rule::fraction, chars, i))
    return Expansion{m->count, fractionWords(integer(*m->group(1)).value_or(0), integer(*m->group(2)).value_or(0))};
  if (const auto m = matchAt(Rule::ordinal, chars, i))
    return Expansion{m->count, ordinalWords(integer(*m->group(1)).value_or(0))};
  if (const auto m = matchAt(Rule::number, chars, i)) {
    const std::string& whole = *m->group(1);
    const std::string digits = withoutCommas(whole);
    std::string words;
    // Four bare digits are read as a year: "1984" gives "nineteen eighty four". A comma, decimals
    // or a unit mark a quantity instead, so "1,984" and "1984 px" start with "one thousand".
    if (m->group(2) || m->group(3))
      words = numberWords(digits);
    else if (characterCount(digits) == 4 && whole.find(',') == std::string::npos)
      words = yearWords(digits);
    else
      words = numberWords(digits);
    // Decimals are read digit by digit: "3.14" gives "three point one four".
    if (m->group(2)) words += " point " + digitByDigit(*m->group(2));
    if (m->group(3)) {
      // The group may begin with the space between number and unit, which would defeat the lookup.
      const std::string unit(trimWhitespace(*m->group(3)));
      const auto found = units().find(unit);
      words += " " + (unit == "%" ? std::string("percent") : found != units().end() ? found->second : unit);
    }
    return Expansion{m->count, words};
  }
  return std::nullopt;
}

// Tries the forms at one character and returns the first that fits. Superscripts and subscripts
// are handled before the number test because they have a numeric type too, but the number patterns
// do not match them.
std::optional<Expansion> expansion(const Characters& chars, std::size_t i) {
  const std::string& c = chars.text[i];
  const bool letter = chars.isLetter(i);
  // A form that begins with a letter may not start inside a word, so "blog(x)" is not read as a
  // logarithm.
  if (i > 0 && letter && chars.isLetter(i - 1)) return std::nullopt;
  static constexpr std::array<std::string_view, 9> kArgumentLetters = {"O",      "o", "\u0398", "\u03A9", "\u03B8",
                                                                       "\u03C9", "f", "g",      "T"};
  // These letters must agree with the class in the letterArgument pattern. "O(n²)" gives "O of n
  // squared", the argument being expanded by spokenText.
  if (std::ranges::find(kArgumentLetters, c) != kArgumentLetters.end())
    if (const auto m = matchAt(Rule::letterArgument, chars, i)) {
      const std::string name = c == "\u0398" || c == "\u03B8" ? "theta" : c == "\u03A9" || c == "\u03C9" ? "omega" : c;
      return Expansion{m->count, name + " of " + spokenText(*m->group(1))};
    }
  // The first letters of the names in the function pattern; a new name with another initial has to
  // add it here.
  if (letter && std::string_view("lsctemaf").find(c[0]) != std::string_view::npos)
    if (const auto m = matchAt(Rule::function, chars, i)) {
      const std::string& name = *m->group(1);
      const std::string said = name == "sqrt" ? "square root" : name == "len" ? "length" : name;
      return Expansion{m->count, said + " of " + spokenText(*m->group(2))};
    }
  if (c == "^")
    if (const auto m = matchAt(Rule::power, chars, i)) return Expansion{m->count, powerWords(*m->group(1))};
  if (superscripts().contains(c)) {
    std::string power;
    std::size_t k = i;
    // Takes the whole run as one power, so "x¹⁰" reads "to the ten" and not as two separate
    // powers.
    for (; k < chars.size(); ++k) {
      const auto found = superscripts().find(chars.text[k]);
      if (found == superscripts().end()) break;
      power += found->second;
    }
    return Expansion{static_cast<std::int64_t>(k - i), powerWords(power)};
  }
  if (const auto found = subscripts().find(c); found != subscripts().end())
    return Expansion{1, numberWords(std::to_string(found->second))};
  if (const auto currency = currencies().find(c); currency != currencies().end())
    if (const auto m = matchAt(Rule::currency, chars, i)) {
      std::string words = numberWords(withoutCommas(*m->group(1)));
      const auto cents = m->group(2) ? integer(*m->group(2)) : std::nullopt;
      if (m->group(3)) {
        // "$1.5k": the decimals belong to the amount before its magnitude.
        if (m->group(2)) words += " point " + digitByDigit(*m->group(2));
        const auto magnitude = magnitudes().find(lowercased(*m->group(3)));
        words += " " + (magnitude != magnitudes().end() ? magnitude->second : *m->group(3));
      }
      words += " " + currency->second;
      // Without a magnitude the decimals follow the currency: "$3.50" gives "three dollars fifty",
      // and "$3.00" leaves them out. The text of the group is passed on, so "$3.05" keeps its zero
      // and ends in "zero five".
      if (!m->group(3) && cents && *cents > 0) words += " " + numberWords(*m->group(2));
      return Expansion{m->count, words};
    }
  if (chars.isNumber(i)) {
    // Digits after a number, dot or comma are the rest of something already passed. In "1.2.3" the
    // number rule takes "1.2", and the last "3" stays a digit in the text.
    const bool afterNumber = i > 0 && (chars.isNumber(i - 1) || chars.is(i - 1, ".") || chars.is(i - 1, ","));
    if (!afterNumber) return numberExpansion(chars, i);
  }
  return symbolExpansion(chars, i);
}

std::mutex& localeMutex() {
  static std::mutex mutex;
  return mutex;
}
// Read and write this only while holding localeMutex().
std::optional<std::string>& localeSetting() {
  static std::optional<std::string> setting;
  return setting;
}

}  // namespace

// Nothing or an empty identifier hands the choice back to ICU's default locale in isEnglish.
void setSpeechLocale(std::optional<std::string> identifier) {
  const std::lock_guard lock(localeMutex());
  localeSetting() = std::move(identifier);
}

bool isEnglish() {
  {
    // The lock covers just the shared setting and is released before ICU is asked. A set
    // identifier decides alone: "en-GB" is English, "de" is not, whatever the default locale says.
    const std::lock_guard lock(localeMutex());
    if (const auto& setting = localeSetting(); setting && !setting->empty()) return setting->starts_with("en");
  }
  const std::string_view language = icu::Locale::getDefault().getLanguage();
  // A default locale that names no language counts as English.
  return language.empty() || language == "en";
}

// The segments are in order, adjoin and cover the whole text. "5 > 3" gives "five" for [0, 1), a
// space, "greater than" for [2, 3), a space, and "three" for [4, 5).
std::vector<Segment> segments(std::string_view text) {
  std::vector<Segment> out;
  if (text.empty()) return out;
  const Characters chars(text);
  const std::size_t n = chars.size();
  // `flushed` is where the text not yet put out begins, so unchanged characters gather into one
  // segment until a form or the end is reached.
  std::size_t flushed = 0, i = 0;
  while (i < n) {
    const auto found = expansion(chars, i);
    if (!found) {
      ++i;
      continue;
    }
    if (flushed < i)
      out.push_back(
          Segment{chars.join(flushed, i), static_cast<std::int64_t>(flushed), static_cast<std::int64_t>(i), false});
    const std::size_t end = std::min(n, i + static_cast<std::size_t>(found->count));
    // The spaces around the words keep them apart from their neighbours once segments are joined:
    // "2x" becomes "two x", not "twox".
    out.push_back(
        Segment{" " + found->words + " ", static_cast<std::int64_t>(i), static_cast<std::int64_t>(end), true});
    flushed = i = end;
  }
  if (flushed < n)
    out.push_back(
        Segment{chars.join(flushed, n), static_cast<std::int64_t>(flushed), static_cast<std::int64_t>(n), false});
  return out;
}

// The padding of rewritten segments stays in the result, so it can begin or end with a space and
// hold several in a row.
std::string spokenText(std::string_view text) {
  std::string out;
  for (const Segment& segment : segments(text)) out += segment.spoken;
  return out;
}

std::string numberWords(std::string_view digits) {
  const auto value = integer(digits);
  // Text that is not a plain number comes back unchanged. Testing the value first also keeps
  // front() from being called on empty input.
  if (!value || digits.front() == '-' || digits.front() == '+') return std::string(digits);
  // A leading zero suggests a code rather than an amount, so "007" gives "zero zero seven"; a lone
  // "0" is still spelled. From a million million upwards the digits are read singly.
  if ((digits.size() > 1 && digits.front() == '0') || *value >= 1'000'000'000'000) return digitByDigit(digits);
  return spelled(*value);
}

// Only the last word changes: 21 gives "twenty first", 20 "twentieth" and 100 "one hundredth".
std::string ordinalWords(std::int64_t value) {
  const std::string text = spelled(value);
  std::vector<std::string> pieces;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t space = std::min(text.find(' ', start), text.size());
    if (space > start) pieces.push_back(text.substr(start, space - start));
    start = space + 1;
  }
  if (pieces.empty()) return text;
  std::string& last = pieces.back();
  if (const auto irregular = irregularOrdinals().find(last); irregular != irregularOrdinals().end())
    last = irregular->second;
  else if (last.ends_with('y'))
    last = last.substr(0, last.size() - 1) + "ieth";
  else
    last += "th";
  std::string out;
  for (const auto& piece : pieces) out += (out.empty() ? "" : " ") + piece;
  return out;
}

// Special cases come before the general rule, since ordinalWords(2) would turn a half into a
// "second". Proper fractions with a denominator from 3 to 10 use ordinals, with a plural from two
// upwards: 2/3 gives "two thirds". The rest use "over", as in "five over four".
std::string fractionWords(std::int64_t a, std::int64_t b) {
  if (a == 3 && b == 4) return "three quarters";
  if (b == 0) return spelled(a) + " over zero";
  if (a == 1 && b == 2) return "one half";
  if (a == 1 && b == 4) return "one quarter";
  if (b >= 3 && b <= 10 && a < b)
    return spelled(a) + " " + (b == 4 ? "quarter" : ordinalWords(b)) + (a >= 2 ? "s" : "");
  return spelled(a) + " over " + spelled(b);
}

std::string yearWords(std::string_view digits) {
  const auto value = integer(digits);
  if (!value) return numberWords(digits);
  const std::int64_t y = *value;
  // Years are read as two pairs: 1905 gives "nineteen oh five", 1900 "nineteen hundred" and 2010
  // "twenty ten". 2000 to 2009 and values outside the range are read as ordinary numbers, so 2005
  // is "two thousand five".
  if (y >= 1100 && y <= 2099 && !(y >= 2000 && y <= 2009)) {
    const std::int64_t rest = y % 100;
    std::string out = spelled(y / 100) + " ";
    if (rest == 0)
      out += "hundred";
    else if (rest <= 9)
      out += "oh " + spelled(rest);
    else
      out += spelled(rest);
    return out;
  }
  return numberWords(digits);
}

}  // namespace brevanto::SpokenForms
