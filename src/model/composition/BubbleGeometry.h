#pragma once
// Thread: any (pure). What the compositor reads of a camera bubble look: its shape,
// size, corner, mirroring and face-cam framing, and where the bubble sits over the
// screen.

#include <optional>
#include <string>

#include "model/looks/BubbleLook.h"
#include "model/looks/CanvasStyle.h"

namespace brevanto {

struct BubbleGeometry {
  using Shape = BubbleShape;
  using Size = BubbleSize;
  using Corner = BubbleCorner;

  // The default bubble look: a medium squircle in the bottom-right corner, mirrored.
  Shape shape = Shape::squircle;
  Size size = Size::medium;
  Corner corner = Corner::bottomRight;
  bool mirrored = true;
  std::optional<double> facecamScale;
  std::optional<double> facecamX;
  std::optional<std::string> facecamEdge;

  bool operator==(const BubbleGeometry&) const = default;

  static BubbleGeometry of(const BubbleLook& look);

  // The bubble's square (top-left coordinates) inside the rectangle where the screen
  // is drawn; `scale` is the height in points that the rectangle's height stands
  // for, so the bubble keeps the size it had on the recorded screen.
  CanvasStyle::Rect frame(const CanvasStyle::Rect& in, double scale) const;

  // The superellipse exponent of the shape's mask.
  double exponent() const;
};

}  // namespace brevanto
