#pragma once
// Thread: any (pure functions of values). Moving an edit made against one reading
// of a script (a draft) onto another reading of it (the take), keeping items on the
// words they are pinned to when an edit changes the timeline, and the time warp
// that makes a screen clip's clicks land on the words that describe them.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/edit/EditDocument.h"
#include "model/timeline/Timeline.h"
#include "model/timeline/Timemap.h"
#include "model/transcript/Transcript.h"
#include "model/transcript/WordLookup.h"

namespace brevanto::DraftRetime {

// Below this share of the draft's words found in the take, the person is warned.
inline constexpr double wellMatchedFraction = 0.7;
// A gap between two take words at least this long is a pause.
inline constexpr double pauseGapMs = 1500;
// A pause is taken this far in from the words on both sides.
inline constexpr double pauseMarginMs = 200;
// Zooms re-timed shorter than this are dropped.
inline constexpr double shortestZoomMs = 50;

struct Result {
  EditDocument document;                    // the draft's edit, now timed on the take
  std::vector<std::string> warnings;        // sentences for the person
  std::vector<std::string> unmatchedWords;  // pinned phrases the take never says, in item order
  bool operator==(const Result&) const = default;
};

// Matches the draft's words against the take's and carries segments, zooms, markers
// and items across, clamping every time into the take; the rest of the document
// stays as it was. Throws Error with one sentence when the take's length is not a
// finite number above 0.
Result retime(const EditDocument& draft, const std::vector<Word>& draftWords, const std::vector<Word>& takeWords,
              double takeMs);

// One track's items through the draft-to-take map: anchors mapped (or moved onto
// their pinned word), lengths and composition warps following the map. Phrases the
// take never says are appended to notSaid.
std::vector<TrackItem> retimeItems(std::vector<TrackItem> items, std::span<const Timeline::Segment> draftSegments,
                                   const Timemap& map, const std::vector<Word>& takeWords,
                                   std::vector<std::string>& notSaid, double takeMs);

// The warp of a screen clip whose clicks should be seen at the given times after the
// item's start: points from item time to clip time, each stretch played between half
// speed and 2.2 times speed as near its target as that allows, the rest at normal
// speed; with the miss of each click placed. Nothing when no click lies inside the
// clip with a target after the start.
struct ClickWarp {
  std::vector<Timemap::Point> points;
  std::vector<double> missesMs;
  bool operator==(const ClickWarp&) const = default;
};
std::optional<ClickWarp> clickWarp(const std::vector<double>& clicksMs, const std::vector<double>& targetsMs,
                                   double clipMs);

// Items anchored at a source time and pinned to a phrase (`TrackItem::word`) move
// onto the start of the first place that phrase is said among the words still in
// the edit, when they are more than 30 ms off it. Items anchored in edit time and
// items whose phrase is not found keep their anchor. Never fails.
Timeline repinWords(Timeline timeline, std::span<const Word> words);

// The same in place, with the words looked up in a lookup made once for the
// transcript: each pinned item then costs the occurrences of its phrase, not a
// pass over every word.
void repinWords(Timeline& timeline, const WordLookup& words);

}  // namespace brevanto::DraftRetime
