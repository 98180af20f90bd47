#pragma once
// Thread: any (pure). What a segment shows: a classic arrangement of screen and
// camera or a designed one, chosen from the segment and the canvas.

#include <variant>

#include "model/looks/CanvasStyle.h"
#include "model/looks/LayoutDesign.h"
#include "model/looks/SegmentLayout.h"
#include "model/timeline/Timeline.h"

namespace brevanto {

struct SegmentShown {
  std::variant<SegmentLayout, LayoutDesign> value = SegmentLayout::pip;

  bool operator==(const SegmentShown&) const = default;
  const LayoutDesign* design() const { return std::get_if<LayoutDesign>(&value); }
  const SegmentLayout* layout() const { return std::get_if<SegmentLayout>(&value); }

  // The segment's own design, else its own classic layout, else the canvas's tall
  // design on a tall, square or portrait canvas, else the canvas's default design,
  // else its default classic layout (picture in picture when it has none).
  static SegmentShown of(const CanvasStyle& canvas, const Timeline::Segment& segment);

  // The arrangement a design uses on a canvas: the wide one on a landscape canvas
  // when the design has it, otherwise the tall one.
  static const LayoutDesign::Arrangement& arrangement(const LayoutDesign& design, double width, double height);
};

}  // namespace brevanto
