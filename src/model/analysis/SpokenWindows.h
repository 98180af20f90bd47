#pragma once
// Thread: any (pure). The stretches of recording time in which a take's hook and key
// phrases are spoken, as the spotlight around the person and the focus pulls of the
// atmosphere store them.

#include <span>
#include <vector>

#include "model/analysis/TakeMoments.h"
#include "model/looks/PersonLook.h"
#include "model/transcript/Transcript.h"

namespace brevanto {

// The hook's words, then for each key phrase the sentence it starts in (sentences
// split at pauses of 1.2 s, or 500 ms in unpunctuated text, at most 12 s long), each
// from its first word's start to its last word's end. A window overlapping one taken
// before it is dropped; the rest come sorted by start, at most eight.
std::vector<PersonLook::Window> spokenWindows(std::span<const Word> words, const TakeMoments& within);

}  // namespace brevanto
