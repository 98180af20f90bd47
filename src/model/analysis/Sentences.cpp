#include "model/analysis/Sentences.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>

#include "foundation/Error.h"
#include "foundation/Text.h"

namespace brevanto {

namespace {

bool isClosing(const icu::UnicodeString& character) {
  if (character.length() != 1) return false;
  switch (character.charAt(0)) {
    case u'"':
    case u'\'':
    case u')':
    case u']':
    case u'\u00BB':
    case u'\u201D':
    case u'\u2019':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<std::string> lastMark(std::string_view text) {
  const std::string_view trimmed = trimHorizontalWhitespace(text);
  if (trimmed.empty()) return std::nullopt;
  const icu::UnicodeString u = toUnicode(trimmed);
  icu::BreakIterator& breaks = characterBreakIterator();
  breaks.setText(u);
  int32_t end = breaks.last();
  for (int32_t start = breaks.previous(); start != icu::BreakIterator::DONE; end = start, start = breaks.previous()) {
    icu::UnicodeString character(u, start, end - start);
    if (!isClosing(character)) return toUtf8(character);
  }
  return std::nullopt;
}

const std::set<std::string, std::less<>>& sentenceEndMarks() {
  static const std::set<std::string, std::less<>> marks{
      ".", "?", "!", "\u3002", "\uFF1F", "\uFF01", "\u0964", "\u0965", "\u06D4", "\u061F",
  };
  return marks;
}

const std::set<std::string, std::less<>>& clauseMarks() {
  static const std::set<std::string, std::less<>> marks{",", ";", "\uFF0C", "\u3001", "\u060C", "\u061B"};
  return marks;
}

bool endsSentence(std::string_view text) {
  const auto mark = lastMark(text);
  return mark && sentenceEndMarks().contains(*mark);
}

}  // namespace brevanto
