#pragma once
// Thread: any. Pictures fitted over rectangles.

#include "picture/Picture.h"

namespace brevanto {

// Scaled uniformly to cover the rectangle, centred on it, and cropped to it.
picture::Picture aspectFill(const picture::Picture& image, const picture::Rect& rect);

}  // namespace brevanto
