#include "model/composition/TextPatterns.h"

#include <string>
#include <utility>

#include "foundation/Error.h"

namespace brevanto::TextPatterns {

using icu::UnicodeString;

std::unique_ptr<icu::RegexPattern> compile(const char* source, std::uint32_t flags) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError where;
  std::unique_ptr<icu::RegexPattern> pattern(
      icu::RegexPattern::compile(UnicodeString::fromUTF8(source), flags, where, status));
  if (U_FAILURE(status) || !pattern) throw Error(std::string("A text pattern did not compile: ") + source);
  return pattern;
}

std::unique_ptr<icu::RegexMatcher> matcher(const icu::RegexPattern& pattern, const UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(pattern.matcher(text, status));
  if (U_FAILURE(status) || !m) throw Error("A text pattern could not be matched.");
  return m;
}

std::vector<Match> findAll(const icu::RegexPattern& pattern, const UnicodeString& text) {
  std::vector<Match> out;
  auto m = matcher(pattern, text);
  UErrorCode status = U_ZERO_ERROR;
  while (m->find(status) && U_SUCCESS(status)) {
    Match match{{m->start(status), m->end(status)}, {}};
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
  return Match{{m->start(status), m->end(status)}, {}};
}

bool found(const icu::RegexPattern& pattern, const UnicodeString& text) { return findFirst(pattern, text).has_value(); }

std::string removeAll(const icu::RegexPattern& pattern, std::string_view text, int* removed) {
  const UnicodeString given = UnicodeString::fromUTF8(icu::StringPiece(text.data(), std::int32_t(text.size())));
  UnicodeString kept;
  std::int32_t from = 0;
  for (const auto& m : findAll(pattern, given)) {
    kept.append(given, from, m.whole.start - from);
    from = m.whole.end;
    if (removed) ++*removed;
  }
  kept.append(given, from, given.length() - from);
  std::string out;
  return kept.toUTF8String(out);
}

}  // namespace brevanto::TextPatterns
