#pragma once
// Thread: any. ICU regular expressions over page text, for the page rewrites of this
// area. ICU keeps its backtracking on the heap and stops it at a limit, so a long
// run in a downloaded page gives an error, never an overflowed stack.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace brevanto::TextPatterns {

struct Span {
  std::int32_t start = -1, end = -1;
};

struct Match {
  Span whole;
  std::vector<Span> groups;  // groups[0] is group 1
};

// Throws brevanto::Error when the pattern does not compile.
std::unique_ptr<icu::RegexPattern> compile(const char* source, std::uint32_t flags = 0);
// Throws brevanto::Error when no matcher can be made.
std::unique_ptr<icu::RegexMatcher> matcher(const icu::RegexPattern& pattern, const icu::UnicodeString& text);
// Every match, in order; a search that fails part way (the backtracking limit) ends there.
std::vector<Match> findAll(const icu::RegexPattern& pattern, const icu::UnicodeString& text);
std::optional<Match> findFirst(const icu::RegexPattern& pattern, const icu::UnicodeString& text);
bool found(const icu::RegexPattern& pattern, const icu::UnicodeString& text);
// The UTF-8 text of a span; empty for a span that took no part.
std::string utf8Slice(const icu::UnicodeString& text, Span span);
// Capture group 1 of every match in order, a match whose group 1 took no part left out.
std::vector<std::string> captures(const icu::RegexPattern& pattern, const icu::UnicodeString& text);
// Every whole match, in order.
std::vector<std::string> wholeMatches(const icu::RegexPattern& pattern, const icu::UnicodeString& text);
icu::UnicodeString unicode(std::string_view utf8);
// UTF-8 text with every match taken out (up to where a failing search stopped);
// `removed`, when given, counts them.
std::string removeAll(const icu::RegexPattern& pattern, std::string_view text, int* removed = nullptr);

}  // namespace brevanto::TextPatterns
