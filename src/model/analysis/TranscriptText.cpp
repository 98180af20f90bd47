#include "model/analysis/TranscriptText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "foundation/Text.h"
#include "model/analysis/Sentences.h"

namespace brevanto {

namespace {

// A pause this long always starts a paragraph; after a sentence end a shorter one
// does; a paragraph this many words long breaks at the next sentence end or at a
// modest pause.
constexpr double kParagraphPauseMs = 2000;
constexpr double kSentencePauseMs = 900;
constexpr double kLongParagraphPauseMs = 600;
constexpr std::size_t kLongParagraphWords = 60;

// Caps absurd times from hand-edited files so the conversion to an integer stays
// defined; about 31 million years.
constexpr double kLargestStampSeconds = 1e15;

// "m:ss" below an hour, "h:mm:ss" from an hour on; times before the recording's
// start show 0:00.
std::string stamp(double startMs) {
  const double whole = std::trunc(startMs / 1000);
  const auto s = whole > 0 ? static_cast<std::int64_t>(std::min(whole, kLargestStampSeconds)) : std::int64_t{0};
  if (s >= 3600) return fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
  return fmt::format("{}:{:02}", s / 60, s % 60);
}

bool breaksBefore(std::span<const Word> words, std::size_t i, std::size_t paragraphStart, bool hasSpeakers) {
  const Word& word = words[i];
  const Word& previous = words[i - 1];
  if (hasSpeakers) {
    if (!word.speaker && previous.speaker) return true;
    if (word.speaker && (!previous.speaker || *previous.speaker != *word.speaker)) return true;
  }
  const std::size_t n = i - paragraphStart;
  const double gap = word.startMs - previous.endMs;
  if (gap >= kParagraphPauseMs) return true;
  if (endsSentence(previous.text)) return gap >= kSentencePauseMs || n >= kLongParagraphWords;
  return n >= kLongParagraphWords && gap >= kLongParagraphPauseMs;
}

}  // namespace

TranscriptText::TranscriptText(std::span<const Word> words, const std::optional<std::vector<std::string>>& speakers) {
  // Built in UTF-16 so every range is measured in the units the views use.
  icu::UnicodeString text;
  const auto append = [&text](const icu::UnicodeString& piece) {
    const Range range{text.length(), piece.length()};
    text.append(piece);
    return range;
  };
  const icu::UnicodeString lineFeed = toUnicode(paragraphBreak);
  const icu::UnicodeString lineSeparator = toUnicode(nameSeparator);
  const icu::UnicodeString tab = toUnicode(stampSeparator);
  const icu::UnicodeString space = toUnicode(wordSeparator);

  wordRanges.reserve(words.size());
  std::size_t paragraphStart = 0;
  int namedSpeaker = 0;
  bool noNameYet = true;

  for (std::size_t i = 0; i < words.size(); ++i) {
    const Word& word = words[i];
    const bool starts = i == 0 || breaksBefore(words, i, paragraphStart, speakers.has_value());
    if (starts) {
      if (i > 0) append(lineFeed);
      paragraphStart = i;

      Paragraph paragraph;
      paragraph.firstWord = i;
      // A negative index from a hand-edited file names nobody.
      if (speakers && word.speaker && *word.speaker >= 0 &&
          static_cast<std::size_t>(*word.speaker) < speakers->size() && (noNameYet || *word.speaker != namedSpeaker)) {
        const int k = *word.speaker;
        paragraph.nameRange = append(toUnicode((*speakers)[static_cast<std::size_t>(k)]));
        append(lineSeparator);
        namedSpeaker = k;
        noNameYet = false;
      }
      paragraph.stampRange = append(toUnicode(stamp(word.startMs)));
      append(tab);
      paragraphs.push_back(std::move(paragraph));
    } else {
      append(space);
    }
    wordRanges.push_back(append(toUnicode(word.text)));
  }
  string = toUtf8(text);
}

std::optional<std::size_t> TranscriptText::wordIndex(std::ptrdiff_t at) const {
  for (const auto& paragraph : paragraphs) {
    if (paragraph.stampRange.contains(at) || (paragraph.nameRange && paragraph.nameRange->contains(at)))
      return paragraph.firstWord;
  }
  // Ranges lie in text order, so their ends never decrease.
  const auto it =
      std::partition_point(wordRanges.begin(), wordRanges.end(), [at](const Range& r) { return r.end() <= at; });
  if (it == wordRanges.end() || at < it->location) return std::nullopt;
  return static_cast<std::size_t>(it - wordRanges.begin());
}

std::optional<TranscriptText::WordSpan> TranscriptText::wordRange(Range in) const {
  if (in.length <= 0) return std::nullopt;
  const std::ptrdiff_t limit = in.location > std::numeric_limits<std::ptrdiff_t>::max() - in.length
                                   ? std::numeric_limits<std::ptrdiff_t>::max()
                                   : in.end();
  const auto lo = std::partition_point(wordRanges.begin(), wordRanges.end(),
                                       [&in](const Range& r) { return r.end() <= in.location; });
  auto hi = lo;
  while (hi != wordRanges.end() && hi->location < limit) ++hi;
  if (hi == lo) return std::nullopt;
  return WordSpan{static_cast<std::size_t>(lo - wordRanges.begin()),
                  static_cast<std::size_t>(hi - wordRanges.begin()) - 1};
}

}  // namespace brevanto
