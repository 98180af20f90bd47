#pragma once
// Thread: any (pure). Caption words on the edit's time line and their pages: the
// recording's words mapped through the segments, then grouped into the screens of
// text a caption shows one after another.

#include <string>
#include <vector>

#include "model/looks/CaptionStyle.h"
#include "model/timeline/Timeline.h"
#include "model/transcript/Transcript.h"

namespace brevanto {

struct CaptionWord {
  std::string text;
  double startMs = 0, endMs = 0;  // edit time
  bool operator==(const CaptionWord&) const = default;
};

struct CaptionPage {
  double startMs = 0, endMs = 0;  // edit time
  std::vector<CaptionWord> words;
  bool operator==(const CaptionPage&) const = default;
  // The words joined with single spaces.
  std::string text() const;
};

// A caption look resolved from the edit's caption style: the fields the
// composition needs (paging limits and placement). Presets other than the classic
// one resolve as the classic one until the caption looks are built.
struct CaptionLook {
  std::string id = "classic";
  double size = 0.045;              // share of the canvas's shorter side
  double verticalPosition = 0.84;   // centre, share of the canvas height from the top
  int maxWords = 8;
  int maxCharacters = 38;
  bool operator==(const CaptionLook&) const = default;

  static CaptionLook of(const CaptionStyle& style);
};

struct CaptionPaging {
  int maxWords = 8;
  int maxCharacters = 38;
  double longestMs = 3200;  // longest page
  double gapMs = 600;       // a longer silence always starts a page
  double pauseMs = 280;     // in unpunctuated text, a pause that starts a page of 3 words
};

// Each word goes to the first segment whose source span holds its midpoint (ends
// included) and takes that segment's edit time; with skipHidden, a word whose
// segment hides captions is dropped (later segments are not tried). Words in no
// segment are dropped. Reversed segments map like forward ones.
std::vector<CaptionWord> mapToTimeline(const std::vector<Word>& words, const Timeline& timeline, bool skipHidden);

// Pages in order; each ends 400 ms after its last word but not after the next
// page's start.
std::vector<CaptionPage> paginate(const std::vector<CaptionWord>& words, const CaptionPaging& limits);

}  // namespace brevanto
