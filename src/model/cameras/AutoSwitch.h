#pragma once
// Thread: any (pure). The cuts between the cameras of a one-speaker take: hold the
// main camera, cut away to another angle now and then at sentence ends and pauses,
// to the Desk View when the words about to be spoken point at something, never into
// a camera that stalls, and change camera wherever the edit jumps, so the cut hides
// the jump.

#include <span>
#include <vector>

#include "model/project/Multicam.h"
#include "model/timeline/Ranges.h"
#include "model/transcript/Transcript.h"

namespace brevanto {

// The cuts for these words (source ms, in order), the take's angles (main camera
// first) and the edit's kept stretches (one per segment, in timeline order; empty
// for an edit without segments), in ascending time: each a camera alone, to be put
// in place of the edit's cuts. Empty without words or without an angle to cut to.
std::vector<Multicam::Switch> autoSwitch(std::span<const Word> words, std::span<const Multicam::Angle> angles,
                                         std::span<const MsRange> kept, const Multicam::AutoCutPreset& preset);

}  // namespace brevanto
