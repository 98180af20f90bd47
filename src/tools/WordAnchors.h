#pragma once
// Thread: main. The word anchors of the tools that place items: an item pinned to
// the moment a word is said (kept in the item's `word`, so that re-timing a draft
// lands it on the same word of a take), and the words said while a graphic shows,
// handed to its page under "__bvWords".

#include <optional>
#include <string_view>

#include "foundation/JsonFwd.h"
#include "model/timeline/Track.h"
#include "model/transcript/Transcript.h"

namespace brevanto {

struct ProjectContext;

namespace WordAnchors {

inline constexpr std::string_view kWordsVariable = "__bvWords";
inline constexpr std::string_view kNoTranscript = "No transcript yet, so `at_word` can't be found; use source_ms.";

// The source-time anchor at the start of the word or phrase the `at_word` argument
// names ("save#2": its second time); none when the argument is absent or empty.
// Throws ToolError when the project has no words yet or the phrase isn't said that
// often.
std::optional<Anchor> sourceMsAtWord(const Json& arguments, const ProjectContext& context);

// Stores under "__bvWords" of the item's variables the words that start within its
// span ([anchor, anchor + duration)), each {"text", "t"} with t the seconds from the
// item's start to the word's, to the millisecond. An item anchored in edit time, no
// transcript or no words in the span leave the item as it is.
void attachWords(TrackItem& item, const std::optional<Transcript>& transcript);

}  // namespace WordAnchors

}  // namespace brevanto
