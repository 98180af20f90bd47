#pragma once
// Thread: any (a plain value's operation). The track an added item of a kind goes
// on when only one of that kind is used: the first of the kind.

#include "model/timeline/Timeline.h"

namespace brevanto {

// The timeline's first track of the kind, or a new one of that name (its flags off)
// after the others.
Track& firstTrackOfKind(Timeline& timeline, Track::Kind kind, const char* name);

}  // namespace brevanto
