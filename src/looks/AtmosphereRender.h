#pragma once
// Thread: any; pure functions building lazy picture recipes. The atmosphere drawn
// over a composed canvas: fog and focus pulls only where nothing is near, and the
// light glowing up from behind the person in the tint.

#include "model/looks/Atmosphere.h"
#include "picture/Picture.h"

namespace brevanto {

// The blurs and the glow's lift on a canvas of that height (set for 1080 lines), each
// capped at the canvas's longer side.
struct AtmosphereSizes {
  double fogSigma = 0;
  double pullSigma = 0;
  double glowSigma = 0;
  double glowLift = 0;
};
AtmosphereSizes atmosphereSizes(const Atmosphere& a, double pull, double height, double longerSide);

// `near` is white on whatever is near the camera (the person matte when depth is not
// known), `person` white on the person. Strengths outside 0...1 are clamped.
picture::Picture renderAtmosphere(const picture::Picture& canvas, const Atmosphere& a, const picture::Picture& near,
                                  const picture::Picture& person, double width, double height, double atMs);
// The same drawing made of the engine's own filters: what is far as the inverted near
// picture, each layer drawn back up on its own and mixed by a masked blend, the glow
// added. Far slower; what the one-pass mix must match.
picture::Picture renderAtmosphereUnfused(const picture::Picture& canvas, const Atmosphere& a,
                                         const picture::Picture& near, const picture::Picture& person, double width,
                                         double height, double atMs);

}  // namespace brevanto
