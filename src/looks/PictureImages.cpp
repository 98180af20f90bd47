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
  return image.transformed(t).cropped(rect);
}

}  // namespace brevanto
