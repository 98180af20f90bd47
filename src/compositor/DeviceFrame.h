#pragma once
// Thread: any (pure recipes). A phone or a laptop drawn around a picture from
// shapes alone: shadow, rim, bezel, the picture on the screen, the laptop's deck
// and the phone's camera island, growing in and fading with its entrance.

#include "model/timeline/DeviceFrame.h"
#include "picture/Picture.h"

namespace brevanto {

// The device around the picture in the top-left rectangle (canvas pixels) on a
// canvas of the height, at an entrance progress and an opacity (both 0...1); the
// empty picture for a rectangle side of 4 or less, an empty picture or no opacity.
picture::Picture drawDeviceFrame(const picture::Picture& image, DeviceFrame::Kind kind, const picture::Rect& rect,
                                 double canvasHeight, double progress, double opacity);

// The picture scaled to cover the rectangle (picture coordinates) and masked to it
// with rounded corners.
picture::Picture coverRounded(const picture::Picture& image, const picture::Rect& rect, double radius);

}  // namespace brevanto
