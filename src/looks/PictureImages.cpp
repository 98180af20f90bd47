#include "looks/PictureImages.h"

#include <algorithm>

namespace brevanto {

using namespace picture;

Picture aspectFill(const Picture& image, const Rect& rect) {
  const Rect e = image.extent();
  if (e.isEmpty() || e.isInfinite() || rect.isEmpty()) return {};
  const double s = std::max(rect.width / e.width, rect.height / e.height);
  const Affine t = Affine::translation(-e.x, -e.y)
                       .followedBy(Affine::scale(s, s))
                       .followedBy(Affine::translation(rect.midX() - e.width * s / 2, rect.midY() - e.height * s / 2));
  // Its edge pixels carried outward, so that a picture drawn larger than it is
  // stays opaque to the rectangle's border rather than fading into nothing there.
  return image.clampedToExtent().transformed(t).cropped(rect);
}

}  // namespace brevanto
