#pragma once
// Thread: any (pure). A direction written from the measurements of a video the
// person likes: its shape, pace, framing, captions and cutting, so that scripts,
// plans and reviews can follow it.

#include "model/directions/Direction.h"
#include "model/recipes/StyleTeacher.h"

namespace brevanto::ReferenceAnalyzer {

// Never fails; equal measurements give equal directions. Lengths and paces are held
// to what a stored direction may carry (a second to a day, 1 to 1000 words a
// minute), so the direction always reads back from directions.json.
Direction direction(const Stats& stats);

}  // namespace brevanto::ReferenceAnalyzer
