/*
 * The first choice that is set wins and is copied into the result, whereas arrangement() returns a
 * reference into the design passed in, which must outlive its use.
 */
#include "model/composition/SegmentShown.h"

namespace brevanto {

SegmentShown SegmentShown::of(const CanvasStyle& canvas, const Timeline::Segment& segment) {
  using A = CanvasStyle::Aspect;
  if (segment.design) return {*segment.design};
  if (segment.layout) return {*segment.layout};
  const bool tall = canvas.aspect == A::vertical || canvas.aspect == A::square || canvas.aspect == A::portrait;
  if (canvas.tallDesign && tall) return {*canvas.tallDesign};
  if (canvas.defaultDesign) return {*canvas.defaultDesign};
  return {canvas.defaultLayout.value_or(SegmentLayout::pip)};
}

const LayoutDesign::Arrangement& SegmentShown::arrangement(const LayoutDesign& design, double width, double height) {
  // The comparison is strict, so a square canvas takes the tall arrangement.
  if (width > height && design.wide) return *design.wide;
  return design.tall;
}

}  // namespace brevanto
