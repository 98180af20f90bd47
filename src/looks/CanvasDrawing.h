#pragma once
// Thread: any; the functions only build recipes. The canvas of a canvas style: its
// backdrop picture, the rounded mask of the screen, and the screen placed in its
// frame with rounded corners and a soft shadow. Engine coordinates: origin at the
// bottom left, y up.

#include <array>
#include <memory>
#include <optional>

#include "model/looks/CanvasStyle.h"
#include "model/looks/CubeLUT.h"
#include "picture/Filters.h"
#include "picture/Picture.h"

namespace brevanto {

// A preset's two colours (first at the top left, second at the bottom right), as
// plain encoded components.
struct GradientColors {
  std::array<double, 3> first, second;
};
GradientColors gradientColors(GradientPreset preset);

// The backdrop over exactly (0, 0, width, height). A picture backdrop draws `image`
// (read from the project by whoever holds it); without one, the graphite gradient.
picture::Picture backdropImage(const CanvasStyle::Backdrop& backdrop, double width, double height,
                               const std::optional<picture::Picture>& image = std::nullopt);

// Opaque white over the rounded rectangle, transparent elsewhere.
picture::Picture roundedMask(const picture::Rect& rect, double radius);

// The screen (its extent starting at the origin) in its frame on the backdrop, with
// rounded corners and, when the style has one, its shadow; cropped to the canvas.
picture::Picture place(const CanvasStyle& style, const picture::Picture& screen, const picture::Picture& backdrop,
                       CanvasStyle::Size canvas);

// A table resampled into an engine cube over encoded colours 0...1 (its domain
// mapped as the table says).
std::shared_ptr<const picture::ColorCube> renderCube(const CubeLUT& lut, int size = 48);

}  // namespace brevanto
