#pragma once
// Thread: any (pure functions of values). Keeping items on the words they are
// pinned to when an edit changes the timeline. A namespace, so that the rest of
// the draft re-timing family can join it.

#include <span>

#include "model/timeline/Timeline.h"
#include "model/transcript/Transcript.h"
#include "model/transcript/WordLookup.h"

namespace brevanto::DraftRetime {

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
