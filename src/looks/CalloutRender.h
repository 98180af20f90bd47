#pragma once
// Thread: any; pure functions building lazy picture recipes. The freeze-frame
// callout over a held frame: the person cut out with its matte, placed at the
// callout's size about the bottom centre, over a new background with a soft drop
// shadow and a white stroke; and the matte of the person as the callout shows
// them, for the items that go behind the person on those frames.

#include "model/looks/Callout.h"
#include "picture/Picture.h"

namespace brevanto {

// How the person is moved: scaled by the callout's drawn scale about the bottom
// centre of a canvas of that width, so the feet stay on the bottom edge.
picture::Affine calloutPlacement(const Callout& callout, double width);

// The shadow's blur and offset (right and down) on a canvas of that height.
struct CalloutShadow {
  double sigma = 0;
  double right = 0;
  double down = 0;
};
CalloutShadow calloutShadow(double height);

// The radius the callout matte is widened by; 0 when there is no stroke.
double calloutMatteRadius(const Callout& callout, double width, double height);

// The callout over (0, 0, width, height), from the held frame as composed so far
// and its person matte.
picture::Picture renderCallout(const picture::Picture& frame, const Callout& callout, const picture::Picture& matte,
                               double width, double height);

// The person matte moved, resized and widened by the stroke as the callout draws it.
picture::Picture calloutMatte(const picture::Picture& matte, const Callout& callout, double width, double height);

}  // namespace brevanto
