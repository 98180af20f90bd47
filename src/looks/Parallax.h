#pragma once
// Thread: any; pure functions building lazy picture recipes. The slow push-in with
// depth on a still picture: over its time on screen the near parts grow more than
// the far ones, about the picture's centre, as if the camera moved into the scene.

#include "picture/Picture.h"

namespace brevanto {

// The depth's red channel mapped from its lowest and highest value onto 0...1
// (read from a 96 x 72 sample, not the whole depth) and copied into red, green and
// blue. A flat depth maps without dividing by zero.
picture::Picture normalizedDepth(const picture::Picture& depth);

// How much the farthest and the nearest parts have grown at a progress of 0...1
// (outside clamped), eased in and out.
struct ParallaxGrows {
  float far = 0;
  float near = 0;
};
ParallaxGrows parallaxGrows(double progress);

// How far beyond a requested region the push-in reads the picture.
double parallaxPad(const picture::Rect& extent);

// The picture pushed in at the progress, over its own extent; the picture as it is
// at progress 0, or when it or the depth is empty.
picture::Picture applyParallax(const picture::Picture& image, const picture::Picture& depth, double progress);

}  // namespace brevanto
