#pragma once
// Thread: any; pure functions building lazy picture recipes. The person look drawn
// over one frame with the person matte of that frame, its building blocks (the
// band just outside the person, the darkened background), and the spotlight
// windows made from the hook and key phrases of a take.

#include <span>
#include <vector>

#include "model/analysis/TakeMoments.h"
#include "model/looks/PersonLook.h"
#include "model/transcript/Transcript.h"
#include "picture/Picture.h"

namespace brevanto {

// A band `radius` pixels wide just outside the white of the matte, cropped to the
// canvas; the radius is capped at the canvas's longer side.
picture::Picture outlineRing(const picture::Picture& matte, double radius, const picture::Rect& canvas);

// Exposure down by `stops`, then the saturation (skipped at exactly 1).
picture::Picture darkenBackground(const picture::Picture& image, double stops, double saturation);

// Black and white with a little extra contrast.
picture::Picture noir(const picture::Picture& image);

// The look over a frame: the treated background outside the matte, the halo, and
// the outline last. Strengths outside 0...1 are clamped, since an edit's values are
// drawn as stored. Sizes are for 1080 lines and scale with the height.
picture::Picture renderPersonLook(const picture::Picture& frame, const PersonLook& look, const picture::Picture& matte,
                                  double width, double height, double atMs);

// The radii and blur the look uses on a canvas of that height and longer side.
struct PersonLookSizes {
  double outlineRadius = 0;
  double glowRadius = 0;
  double glowSigma = 0;
};
PersonLookSizes personLookSizes(const PersonLook& look, double height, double longerSide);

// Spotlight windows for the hook and key phrases of a take: at most eight, sorted by
// start, the first taken winning over any that overlaps it.
std::vector<PersonLook::Window> spotlightWindows(std::span<const Word> words, const TakeMoments& moments);

}  // namespace brevanto
