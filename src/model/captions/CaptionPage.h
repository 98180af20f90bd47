#pragma once
// Thread: any (pure functions). Captions a page at a time: the transcript's words
// placed on the edit timeline, grouped into pages by a caption look's limits and the
// speaker's punctuation and pauses, and written as SubRip and WebVTT subtitles.
// Every caller runs the same three steps: map the words, page them, then draw or
// write the pages. Pages are never stored.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/looks/CaptionLook.h"
#include "model/looks/CaptionStyle.h"
#include "model/timeline/Timeline.h"
#include "model/transcript/Transcript.h"

namespace brevanto {

// A transcript word placed in edit time.
struct CaptionWord {
  std::string text;  // as transcribed
  double startMs = 0;
  double endMs = 0;

  bool operator==(const CaptionWord&) const = default;

  // The words in edit time, in input order. Each goes through the first segment
  // whose source range holds its midpoint (ends included), clamped to that range;
  // a word no segment holds was cut and is dropped, as are, with skipHidden, the
  // words of segments that hide captions. A reversed segment maps like a forward one.
  static std::vector<CaptionWord> mapToTimeline(std::span<const Word> words, std::span<const Timeline::Segment> clips,
                                                bool skipHidden);
};

struct CaptionPage {
  // The time limits every caller pages with.
  static constexpr double longestPageMs = 3200;
  static constexpr double longestGapMs = 600;         // a longer gap always ends a page
  static constexpr double unpunctuatedPauseMs = 280;  // ends a page of 3 words in unpunctuated speech
  static constexpr double lingerMs = 400;             // a page stays this long after its last word
  // At least one sentence end per this many words counts as punctuated speech.
  static constexpr std::size_t wordsPerSentenceMark = 60;
  // Longer subtitle text is written on two lines.
  static constexpr std::size_t longestSubtitleLine = 42;

  double startMs = 0;
  double endMs = 0;
  std::vector<CaptionWord> words;  // at least one

  bool operator==(const CaptionPage&) const = default;

  // The pages of the words, in time order, within the look's maxWords and
  // maxCharacters. Words out of time order (an edit whose segments were reordered)
  // are paged in time order.
  static std::vector<CaptionPage> paginate(std::span<const CaptionWord> words, const CaptionLook& look);

  // The word texts joined by single spaces.
  std::string text() const;

  // SubRip and WebVTT files of the pages. Cue text carries no control characters
  // and no markup a player would act on; a page with no text left is not written.
  static std::string srtText(std::span<const CaptionPage> pages);
  static std::string vttText(std::span<const CaptionPage> pages);
};

// The pages of an edit's subtitle files: the words mapped onto the edit (words under
// hidden captions included) and paged by the look of the edit's caption style, or
// by Classic's limits when it has none.
std::vector<CaptionPage> subtitlePages(std::span<const Word> words, std::span<const Timeline::Segment> segments,
                                       const std::optional<CaptionStyle>& style);

// A page's text as subtitle lines: one line, or two (split where the longer line is
// shortest) when it is longer than 42 characters and holds more than one word.
std::string subtitleLines(std::string_view text);

// hh:mm:ss followed by the separator and milliseconds; rounded to the nearest
// millisecond, negative times as 0, hours not wrapped at 24.
std::string subtitleTimestamp(double ms, char separator);

}  // namespace brevanto
