#pragma once
// Thread: any (pure). Giving a whole edit one style in a single step: the style's
// captions (keeping the pinned words and words per page), palette, canvas look,
// bubble shape, corner and size, layout designs, grade and zoom blur. Cuts, media,
// tracks, graphics and per-segment layouts stay as they are.

#include <vector>

#include "model/edit/EditDocument.h"
#include "model/looks/EditStyle.h"

namespace brevanto {

// `designs` are the layout designs the layout store knows, searched in order;
// `hasCamera` says whether the recording has a camera track (no tall design
// without one).
void applyStyle(const EditStyle& style, EditDocument& document, const std::vector<LayoutDesign>& designs,
                bool hasCamera);

}  // namespace brevanto
