#pragma once
// Thread: one thread at a time per converter. Turns an NV12 camera picture into a
// Qt image (32-bit RGB) for still pictures and for the preview's painting.

#include <QImage>

#include "capture/devices/PixelBuffer.h"

struct SwsContext;

namespace brevanto {

class FrameImageConverter {
 public:
  FrameImageConverter() = default;
  ~FrameImageConverter();
  FrameImageConverter(const FrameImageConverter&) = delete;
  FrameImageConverter& operator=(const FrameImageConverter&) = delete;

  // The picture's whole extent; a null image when it cannot be converted.
  QImage image(const PixelBuffer& picture);

 private:
  SwsContext* context_ = nullptr;
};

}  // namespace brevanto
