/*
 * Wraps ICU regular expressions so that callers handle spans and UTF-8 strings instead of status
 * codes. The searches get their matcher from one place, which sets the step limit, and the text
 * helpers build on findAll. Spans are offsets in ICU's UTF-16 text, so they must be cut from the
 * same UnicodeString that was searched, not from the UTF-8 source.
 */
#include "model/composition/TextPatterns.h"

#include <string>
#include <utility>

#include "foundation/Error.h"

namespace brevanto::TextPatterns {

using icu::UnicodeString;

namespace {
// ICU's time limit counts in steps of its match loop (some milliseconds each).
constexpr std::int32_t kSearchSteps = 2000;
}  // namespace

std::unique_ptr<icu::RegexPattern> compile(const char* source, std::uint32_t flags) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError where;
  std::unique_ptr<icu::RegexPattern> pattern(
      icu::RegexPattern::compile(UnicodeString::fromUTF8(source), flags, where, status));
  // The unique_ptr owns the pattern before this check, so nothing leaks when it throws.
  if (U_FAILURE(status) || !pattern) throw Error(std::string("A text pattern did not compile: ") + source);
  return pattern;
}

// An ICU matcher refers to the pattern and the text without copying them, so both must outlive it
// and the text must not change meanwhile.
std::unique_ptr<icu::RegexMatcher> matcher(const icu::RegexPattern& pattern, const UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(pattern.matcher(text, status));
  if (U_FAILURE(status) || !m) throw Error("A text pattern could not be matched.");
  // Page text comes from outside: a pattern that backtracks without end on it
  // stops (as a failed search) instead of holding the caller.
  m->setTimeLimit(kSearchSteps, status);
  return m;
}

std::vector<Match> findAll(const icu::RegexPattern& pattern, const UnicodeString& text) {
  std::vector<Match> out;
  auto m = matcher(pattern, text);
  UErrorCode status = U_ZERO_ERROR;
  // Reaching the step limit makes find return false with a failed status; the loop ends and the
  // matches already gathered are still returned.
  while (m->find(status) && U_SUCCESS(status)) {
    Match match{{m->start(status), m->end(status)}, {}};
    // ICU numbers groups from 1, so group g lands at groups[g - 1]. A group that took no part
    // reports -1 for both ends and keeps its place in the list.
    for (std::int32_t g = 1; g <= m->groupCount(); ++g)
      match.groups.push_back({m->start(g, status), m->end(g, status)});
    out.push_back(std::move(match));
  }
  return out;
}

std::optional<Match> findFirst(const icu::RegexPattern& pattern, const UnicodeString& text) {
  auto m = matcher(pattern, text);
  UErrorCode status = U_ZERO_ERROR;
  if (!m->find(status) || U_FAILURE(status)) return std::nullopt;
  // The groups stay empty here even when the pattern has some; use findAll when they are needed.
  return Match{{m->start(status), m->end(status)}, {}};
}

bool found(const icu::RegexPattern& pattern, const UnicodeString& text) { return findFirst(pattern, text).has_value(); }

std::string utf8Slice(const UnicodeString& text, Span span) {
  // Catches the -1 span of a group that took no part before it reaches ICU as an offset.
  if (span.start < 0 || span.end < span.start) return {};
  std::string out;
  return UnicodeString(text, span.start, span.end - span.start).toUTF8String(out);
}

std::vector<std::string> captures(const icu::RegexPattern& pattern, const UnicodeString& text) {
  std::vector<std::string> out;
  // A group 1 that matched empty text has a start of 0 or more, so it adds an empty string; a
  // pattern without groups adds nothing.
  for (const auto& m : findAll(pattern, text))
    if (!m.groups.empty() && m.groups[0].start >= 0) out.push_back(utf8Slice(text, m.groups[0]));
  return out;
}

std::vector<std::string> wholeMatches(const icu::RegexPattern& pattern, const UnicodeString& text) {
  std::vector<std::string> out;
  for (const auto& m : findAll(pattern, text)) out.push_back(utf8Slice(text, m.whole));
  return out;
}

UnicodeString unicode(std::string_view utf8) {
  return UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
}

// Copies the stretches between matches. Taking b+ out of "abbc" appends "a", moves from to 3, then
// appends "c", giving "ac".
std::string removeAll(const icu::RegexPattern& pattern, std::string_view text, int* removed) {
  const UnicodeString given = UnicodeString::fromUTF8(icu::StringPiece(text.data(), std::int32_t(text.size())));
  UnicodeString kept;
  std::int32_t from = 0;
  for (const auto& m : findAll(pattern, given)) {
    kept.append(given, from, m.whole.start - from);
    from = m.whole.end;
    // Adds to the caller's number without resetting it, so one counter can run over several calls.
    if (removed) ++*removed;
  }
  // The rest after the last match; with no match this is the whole text.
  kept.append(given, from, given.length() - from);
  std::string out;
  return kept.toUTF8String(out);
}

}  // namespace brevanto::TextPatterns
