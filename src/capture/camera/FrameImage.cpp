#include "capture/camera/FrameImage.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace brevanto {

FrameImageConverter::~FrameImageConverter() { sws_freeContext(context_); }

QImage FrameImageConverter::image(const PixelBuffer& picture) {
  const int w = picture.width();
  const int h = picture.height();
  // The same size: only the form of the pixels changes, and the fast filter takes
  // the quickest path there.
  context_ = sws_getCachedContext(context_, w, h, AV_PIX_FMT_NV12, w, h, AV_PIX_FMT_BGRA, SWS_FAST_BILINEAR, nullptr,
                                  nullptr, nullptr);
  if (context_ == nullptr) return {};
  QImage out(w, h, QImage::Format_RGB32);  // 0xffRRGGBB words: B, G, R, A bytes here
  if (out.isNull()) return {};
  const std::uint8_t* const src[4] = {picture.luma(), picture.chroma(), nullptr, nullptr};
  const int srcStrides[4] = {picture.lumaStride(), picture.chromaStride(), 0, 0};
  std::uint8_t* dst[4] = {out.bits(), nullptr, nullptr, nullptr};
  const int dstStrides[4] = {static_cast<int>(out.bytesPerLine()), 0, 0, 0};
  sws_scale(context_, src, srcStrides, 0, h, dst, dstStrides);
  return out;
}

}  // namespace brevanto
