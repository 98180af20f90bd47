#pragma once
// Thread: any (pure recipes). The camera enhancement drawn on a camera picture: the
// key light on the face, highlights and shadows, contrast, vibrance and noise
// reduction, each scaled by the enhancement's amount.

#include <optional>

#include "model/looks/CameraEnhance.h"
#include "picture/Picture.h"

namespace brevanto {

struct FaceCentre {
  double x = 0.5, y = 0.5;  // 0...1 from the top left
};

// The picture enhanced, over the same extent; the picture itself at amount 0. The
// key light sits on the given face, or on the measured one when none is given.
// Fields out of their ranges are held to them first.
picture::Picture applyCameraEnhance(const picture::Picture& image, const CameraEnhance& enhance,
                                    std::optional<FaceCentre> face = std::nullopt);

// The mean luma (Rec. 709 weights on sRGB-encoded components) of a rectangle of a
// picture; nothing for an empty rectangle.
std::optional<double> areaLuma(const picture::Picture& image, const picture::Rect& rect);

}  // namespace brevanto
