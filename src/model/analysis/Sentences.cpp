#include "model/analysis/Sentences.h"

#include <algorithm>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>

#include "foundation/Error.h"
#include "foundation/Text.h"

namespace brevanto {

namespace {

bool isClosingUnit(char16_t unit) {
  switch (unit) {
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

bool isClosing(const icu::UnicodeString& character) {
  return character.length() == 1 && isClosingUnit(character.charAt(0));
}

bool isASCII(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

std::optional<std::string> lastMark(std::string_view text) {
  const std::string_view trimmed = trimHorizontalWhitespace(text);
  if (trimmed.empty()) return std::nullopt;
  // Most words are ASCII, where every character is one byte but CR LF: no break
  // iterator needed.
  if (isASCII(trimmed)) {
    std::size_t end = trimmed.size();
    while (end > 0 && isClosingUnit(static_cast<char16_t>(trimmed[end - 1]))) --end;
    if (end == 0) return std::nullopt;
    if (end >= 2 && trimmed[end - 1] == '\n' && trimmed[end - 2] == '\r') return std::string("\r\n");
    return std::string(1, trimmed[end - 1]);
  }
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

std::vector<WordRange> sentenceRanges(std::span<const Word> words, double pauseMs, double minPauseMs, double maxMs) {
  std::vector<WordRange> ranges;
  const bool punctuated = std::ranges::any_of(words, [](const Word& w) { return endsSentence(w.text); });
  const double splitPause = punctuated ? pauseMs : minPauseMs;
  std::size_t start = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const bool last = i + 1 == words.size();
    const bool ends = last || (punctuated && endsSentence(words[i].text)) ||
                      words[i + 1].startMs - words[i].endMs > splitPause ||
                      words[i + 1].endMs - words[start].startMs > maxMs;
    if (!ends) continue;
    ranges.push_back({static_cast<int>(start), static_cast<int>(i)});
    start = i + 1;
  }
  return ranges;
}

}  // namespace brevanto
