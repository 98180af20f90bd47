#pragma once
// Thread: the compositor's serial queue (pure otherwise). The screen picture as the
// viewer sees it at a moment: magnified into the part the zooms ask for (eased in
// and out), smeared by a zoom blur while the magnification changes when the edit
// wants it, and with the recorded pointer and its clicks drawn on top, sharp at
// any magnification.

#include "compositor/CompositionPlan.h"
#include "compositor/LayoutGeometry.h"
#include "picture/Picture.h"

namespace brevanto {

// The screen picture (extent from the origin) at a source time; the result has
// the same extent.
picture::Picture zoomScreen(const picture::Picture& screen, const CompositionPlan& plan, double atSourceMs);

// Click rings and the pointer over the (zoomed) screen picture, for the visible
// region of the unzoomed screen (top-left) at magnification z.
picture::Picture drawCursor(const picture::Picture& screen, const CompositionPlan& plan, double atSourceMs,
                            const LayoutRect& visible, double z);

}  // namespace brevanto
