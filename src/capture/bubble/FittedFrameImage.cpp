/*
 * Cuts out the centred part of a camera picture that has the view's aspect, then scales and
 * converts it to 32-bit RGB in one libswscale pass. The scaler context and the target image are
 * kept between calls and made again only when what they depend on changes.
 */
#include "capture/bubble/FittedFrameImage.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libswscale/swscale.h>
}

namespace brevanto {

FittedFrameImage::~FittedFrameImage() { sws_freeContext(context_); }

const QImage& FittedFrameImage::image(const PixelBuffer& picture, QSize size) {
  const int pw = picture.width(), ph = picture.height();
  if (pw <= 0 || ph <= 0 || size.isEmpty()) return none_;
  const bool nv12 = picture.format() == PixelBuffer::Format::nv12;
  // The centred part of the picture with the view's aspect; even offsets keep the
  // chroma plane's samples aligned with the luma's.
  const double scale = std::max(double(size.width()) / pw, double(size.height()) / ph);
  // A 1920x1080 picture in a 200x200 view has scale 200/1080, so the part is 1080x1080 and starts
  // at x = 420. The clamp keeps rounding from giving an empty part or one larger than the picture.
  const int cw = std::clamp(int(std::lround(size.width() / scale)), 1, pw);
  const int ch = std::clamp(int(std::lround(size.height() / scale)), 1, ph);
  const int x = ((pw - cw) / 2) & ~1;
  const int y = ((ph - ch) / 2) & ~1;
  context_ = sws_getCachedContext(context_, cw, ch, nv12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_BGRA, size.width(),
                                  size.height(), AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (context_ == nullptr) return none_;
  if (image_.size() != size || image_.isNull()) {
    image_ = QImage(size, QImage::Format_RGB32);  // 0xffRRGGBB words: B, G, R, A bytes here
    ++made_;
    if (image_.isNull()) return none_;
  }
  // NV12 chroma has half the rows, hence y / 2, but its two-byte pairs each span two columns, so
  // an even x is also the byte offset there.
  const std::uint8_t* const src[4] = {
      picture.luma() + std::ptrdiff_t(y) * picture.lumaStride() + std::ptrdiff_t(x) * (nv12 ? 1 : 4),
      nv12 ? picture.chroma() + std::ptrdiff_t(y / 2) * picture.chromaStride() + x : nullptr, nullptr, nullptr};
  const int srcStrides[4] = {picture.lumaStride(), nv12 ? picture.chromaStride() : 0, 0, 0};
  std::uint8_t* dst[4] = {image_.bits(), nullptr, nullptr, nullptr};
  const int dstStrides[4] = {int(image_.bytesPerLine()), 0, 0, 0};
  sws_scale(context_, src, srcStrides, 0, ch, dst, dstStrides);
  return image_;
}

}  // namespace brevanto
