#pragma once
// Thread: any (pure). A transition drawn: the outgoing and the incoming picture,
// both composed on the canvas, blended at a progress from 0 (all outgoing) to 1
// (all incoming) as the kind says, cropped to the canvas.

#include "model/looks/Transition.h"
#include "picture/Picture.h"

namespace brevanto {

picture::Picture renderTransition(Transition::Kind kind, const picture::Picture& from, const picture::Picture& to,
                                  double progress, double width, double height);

// The picture at an opacity (premultiplied pixels times the factor).
picture::Picture fadeImage(const picture::Picture& picture, double factor);

// The opacities of the outgoing and the incoming picture of a dip at a progress.
struct DipOpacities {
  double from = 0, to = 0;
};
DipOpacities dipOpacities(double progress);

}  // namespace brevanto
