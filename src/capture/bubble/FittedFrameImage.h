#pragma once
// Thread: one thread at a time per converter. A camera picture made ready to paint
// into a view of a given pixel size: the part that fills the view with the
// picture's aspect kept (centred) is converted once, straight to the view's size,
// into an image kept from frame to frame, so painting a frame neither scales again
// nor allocates while the size stays.

#include <QImage>
#include <QSize>

#include "capture/devices/PixelBuffer.h"

struct SwsContext;

namespace brevanto {

class FittedFrameImage {
 public:
  FittedFrameImage() = default;
  ~FittedFrameImage();
  FittedFrameImage(const FittedFrameImage&) = delete;
  FittedFrameImage& operator=(const FittedFrameImage&) = delete;

  // The picture filling `size` (32-bit RGB); a null image when it cannot be made.
  // The image stays this converter's: a caller keeping a copy makes the next frame
  // allocate.
  const QImage& image(const PixelBuffer& picture, QSize size);
  // The image made last (null before the first).
  const QImage& last() const { return image_; }
  // How many times the kept image was made.
  int imagesMade() const { return made_; }

 private:
  SwsContext* context_ = nullptr;
  QImage image_;
  QImage none_;
  int made_ = 0;
};

}  // namespace brevanto
