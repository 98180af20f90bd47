#pragma once
// Thread: any; pure functions building lazy picture recipes. The person cut-out of
// a camera picture: the segmentation mask refined to the picture's own edges, and
// the background behind the person replaced by the camera bubble's background
// setting (a colour, a named gradient, a picture, or a blur of the real background).
// A matte is a grey picture: white on the person, black elsewhere, soft at the edge.

#include <filesystem>
#include <optional>
#include <string>

#include "foundation/Json.h"
#include "looks/CanvasDrawing.h"
#include "model/looks/CameraBackground.h"
#include "model/looks/CanvasStyle.h"
#include "picture/Picture.h"
#include "platform/segmentation/PersonSegmenter.h"

namespace brevanto {

// The frame with everything outside the matte replaced by the background; `none`
// gives the very frame passed in.
picture::Picture applyCameraBackground(const CameraBackground& background, const picture::Picture& frame,
                                       const picture::Picture& matte);
// What shows behind the person for a background over the frame's extent (the blur
// of the frame's own background reads the frame and the matte); empty for `none`.
picture::Picture cameraBackdrop(const CameraBackground& background, const picture::Picture& frame,
                                const picture::Picture& matte);
// Whether the backdrop is made from the frame itself (the blur), rather than being
// the same for every frame of one size.
bool backdropFollowsFrame(const CameraBackground& background);

// The segmentation mask of a picture made as a copy scaled by `scale` (the
// guide's pixels, top row first), refined along the guide's edges, hardened, shrunk
// and softened by radii that follow the full picture's height, and returned over
// the full picture's extent.
picture::Picture refinePersonMask(const GreyMask& mask, const RgbaView& guide, double scale,
                                  const picture::Rect& extent);
// The same refined mask at the guide's own size, top row first, for a full picture
// `height` rows tall.
GreyMask refinedPersonMask(const GreyMask& mask, const RgbaView& guide, double scale, double height);
// The same into `out`, its values reused from frame to frame.
void refinedPersonMask(const GreyMask& mask, const RgbaView& guide, double scale, double height, GreyMask& out);
// The radius the matte is shrunk by for a picture height (the softening sigma is
// 0.8 times it).
double matteShrinkRadius(double height);

// A grey mask as a picture over (x, y, width, height), bottom-left origin.
picture::Picture maskPicture(const GreyMask& mask, double x = 0, double y = 0);

// Building blocks of the blurred background.
picture::Picture blurBehindPerson(const picture::Picture& frame, const picture::Picture& matte, double radius);
picture::Picture maskedBlur(const picture::Picture& frame, const picture::Picture& matte, double sigma);
// Colours divided by their own opacity (held at a small least value), made opaque:
// weighted sums made averages again.
picture::Picture divideByOpacity(const picture::Picture& weighted);
// The radius of the blurred background for a frame height.
double backgroundBlurRadius(double height);

// A picture file behind the person; nothing when it cannot be read. One that could
// not be read is not read again until the file changes (or appears).
std::optional<picture::Picture> loadBackgroundPicture(const std::filesystem::path& path);

}  // namespace brevanto
