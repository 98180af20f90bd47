#pragma once
// Thread: any (a plain value). A transcript laid out as the panel's readable text:
// paragraphs headed by the speaker's name when it changes and a time stamp, words
// separated by single spaces. Remembers where every word, stamp and name lies so
// that a click or a selection can be turned back into word indices.
//
// Every position is counted in UTF-16 code units of `string` (the units Qt's text
// views use), not in bytes or characters.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/transcript/Transcript.h"

namespace brevanto {

struct TranscriptText {
  // Between paragraphs, between a name and its stamp, after the stamp, and between
  // the words of a paragraph.
  static constexpr std::string_view paragraphBreak = "\n";
  static constexpr std::string_view nameSeparator = "\u2028";  // LINE SEPARATOR
  static constexpr std::string_view stampSeparator = "\t";
  static constexpr std::string_view wordSeparator = " ";

  // A stretch of `string` in UTF-16 code units.
  struct Range {
    std::ptrdiff_t location = 0;
    std::ptrdiff_t length = 0;

    std::ptrdiff_t end() const { return location + length; }
    bool contains(std::ptrdiff_t offset) const { return location <= offset && offset < end(); }
    bool operator==(const Range&) const = default;
  };

  struct Paragraph {
    std::size_t firstWord = 0;
    Range stampRange;
    std::optional<Range> nameRange;  // only where the paragraph shows a name
    bool operator==(const Paragraph&) const = default;
  };

  // Word indices first...last, inclusive.
  struct WordSpan {
    std::size_t first = 0;
    std::size_t last = 0;
    bool operator==(const WordSpan&) const = default;
  };

  std::string string;             // UTF-8
  std::vector<Range> wordRanges;  // one per word, in word order
  std::vector<Paragraph> paragraphs;

  TranscriptText() = default;
  // Lays out the words in one pass. With a speaker list a change of speaker starts
  // a paragraph; otherwise long pauses, sentence ends after a pause, and very long
  // paragraphs do. Text that is not valid UTF-8 is laid out with U+FFFD in place of
  // what cannot be read, so positions and `string` always agree.
  TranscriptText(std::span<const Word> words, const std::optional<std::vector<std::string>>& speakers);

  // The word at a UTF-16 offset; a paragraph's stamp or name gives its first word.
  // Nothing in a separator or past the end.
  std::optional<std::size_t> wordIndex(std::ptrdiff_t at) const;

  // The first and last word that a UTF-16 range touches; nothing for an empty range
  // or one that touches no word.
  std::optional<WordSpan> wordRange(Range in) const;

  bool operator==(const TranscriptText&) const = default;
};

}  // namespace brevanto
