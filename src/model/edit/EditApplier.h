#pragma once
// Thread: any (pure functions of values; the only shared state is the read-only
// filler tables of the clean-up). The one place where edit operations change a
// timeline: the editor, the assistant's tools, outside agents and stored plans all
// come through here. Nothing is changed in place and nothing is kept between calls.
// Its other half, DocumentApplier.h, changes the rest of an edit by named changes.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/edit/EditOp.h"
#include "model/timeline/Timeline.h"
#include "model/transcript/Transcript.h"
#include "model/transcript/WordLookup.h"

namespace brevanto {

// What applying a list of operations gave.
struct ApplyResult {
  // One refused operation.
  struct Skipped {
    std::size_t index = 0;  // position in the list, from 0
    std::string op;         // its "op" name ("set_item" for one read from "set_volume")
    std::string reason;     // the refusal phrase
    bool operator==(const Skipped&) const = default;
  };

  Timeline timeline;             // after every applied operation and the closing steps
  std::size_t applied = 0;       // applied + skipped.size() == the length of the list
  std::vector<Skipped> skipped;  // in list order

  bool operator==(const ApplyResult&) const = default;
};

namespace EditApplier {

// Why one operation was refused: a short lower-case phrase without a final full
// stop, shown unchanged to people and agents.
struct Reason {
  std::string message;
  bool operator==(const Reason&) const = default;
};

// Either the changed timeline or the refusal (then nothing changed).
using Outcome = std::variant<Timeline, Reason>;

// The refusal phrases. Agents match them character for character.
namespace refusal {
// Segments, time and zooms.
inline constexpr std::string_view emptyRange = "empty range";
inline constexpr std::string_view rangePastEnd = "range is past the end";
inline constexpr std::string_view wouldDeleteEverything = "would delete everything";
inline constexpr std::string_view noSuchSegments = "no such segments";
inline constexpr std::string_view noSuchSegment = "no such segment";
inline constexpr std::string_view splitAtEdge = "split point is at an edge";
inline constexpr std::string_view wouldTrimSegmentAway = "would trim the segment away";
inline constexpr std::string_view freezeHasNoSpeed = "a freeze frame has no speed; trim it instead";
inline constexpr std::string_view speedOutOfRange = "speed must be 0.25\u00D7 to 4\u00D7";
inline constexpr std::string_view zoomTooShort = "zoom shorter than 0.3 s";
inline constexpr std::string_view zoomOutOfRange = "zoom must be 105 % to 400 %";
inline constexpr std::string_view emptyTimeline = "empty timeline";
inline constexpr std::string_view noSuchZoom = "no such zoom";
inline constexpr std::string_view needsTranscript = "needs the transcript";
inline constexpr std::string_view nothingToRemove = "nothing to remove";
inline constexpr std::string_view nothingCutThere = "nothing cut there";
inline constexpr std::string_view freezeLength = "a freeze is 0.1 to 30 seconds";
inline constexpr std::string_view noSegmentAtTime = "no segment at that time";
inline constexpr std::string_view alreadyFreeze = "already a freeze frame";
inline constexpr std::string_view freezeCannotReverse = "a freeze frame can't play backwards";
inline constexpr std::string_view reverseTooLong = "segments up to 30 s can be reversed; split it first";
inline constexpr std::string_view firstSegmentTransition = "the first segment has nothing to transition from";
// Track items and markers.
inline constexpr std::string_view noSuchItem = "no such item";
inline constexpr std::string_view trackLocked = "the track is locked";
inline constexpr std::string_view noSuchTrack = "no such track";
inline constexpr std::string_view trackCannotHold = "that track can't hold this item";
inline constexpr std::string_view tooShort = "too short";
inline constexpr std::string_view itemNotInEdit = "the item isn't in the edit";
inline constexpr std::string_view wouldTrimItemAway = "would trim the item away";
inline constexpr std::string_view noMediaBeforeStart = "there's no more media before the start";
inline constexpr std::string_view noSuchItems = "no such items";
inline constexpr std::string_view noSuchMarker = "no such marker";
inline constexpr std::string_view itemIdTaken = "that item id is taken";
inline constexpr std::string_view trackIdTaken = "that track id is taken";
}  // namespace refusal

// Applies the operations in order, each to the result of the ones before it. A
// refused operation changes nothing and the list goes on. After each applied
// operation the split edits that no longer fit are cleared; after the list, when
// at least one applied and there are words, word-pinned items move to their words.
// Never fails.
ApplyResult apply(const std::vector<EditOp>& ops, const Timeline& timeline, std::span<const Word> words = {},
                  std::optional<std::string_view> locale = std::nullopt);
// The same with a transcript's words and locale (an empty locale counts as absent);
// no words without one. What every holder of an edit and its transcript applies with.
ApplyResult apply(const std::vector<EditOp>& ops, const Timeline& timeline,
                  const std::optional<Transcript>& transcript);
// The same with the transcript's words in a lookup its holder keeps (the editor, a
// session of the agent server): the re-pinning after each list then costs the
// pinned items' phrases, not a pass over every word.
ApplyResult apply(const std::vector<EditOp>& ops, const Timeline& timeline, const WordLookup& words,
                  std::optional<std::string_view> locale = std::nullopt);

// One operation, without the closing steps of a list. `words` are the
// transcript's words (source ms, in order; empty without a transcript) and
// `locale` its locale, for the filler look-ups (absent counts as English).
Outcome applyOne(const EditOp& op, const Timeline& timeline, std::span<const Word> words = {},
                 std::optional<std::string_view> locale = std::nullopt);

// The timeline's segments with the edit-time range fromMs ..< toMs (from < to)
// taken out: a head before the range keeps the segment's identifier, a tail after
// it takes a fresh one when the range began inside that segment; pieces under
// 1 ms of source are dropped.
std::vector<Timeline::Segment> segmentsRemovingEditRange(const Timeline& timeline, double fromMs, double toMs);

// Cuts the source ranges from every segment. With words, the word-free slivers
// under 250 ms left between cuts go too. Refuses a result without segments and
// one that changes nothing.
Outcome cutSourceRanges(const std::vector<Timeline::SourceRange>& ranges, const Timeline& from,
                        std::span<const Word> words);

// Trims a track item to the edit-time span startMs ..< endMs (an absent edge
// stays); both edges may move outward as well as inward.
Outcome trimItem(std::string_view id, std::optional<double> startMs, std::optional<double> endMs, const Timeline& in);

}  // namespace EditApplier

}  // namespace brevanto
