/*
 * Cuts and scales a 640 × 360 frame into square images, then reads back their pixels, data pointer
 * and count to show where the cut falls and when a new image is made.
 */
#include <gtest/gtest.h>

#include <memory>

#include <QColor>

#include "capture/bubble/FittedFrameImage.h"

namespace brevanto {
namespace {

// Bright only over the centred square (columns 140 to 499 of 640), and reddish
// from the middle column on, so a wrong cut or a chroma plane out of step shows.
std::unique_ptr<PixelBuffer> centredSquareFrame() {
  auto frame = std::make_unique<PixelBuffer>(640, 360);
  PixelBuffer& b = *frame;
  for (int y = 0; y < 360; ++y)
    for (int x = 0; x < 640; ++x) b.luma()[y * b.lumaStride() + x] = x >= 140 && x < 500 ? 200 : 16;
  for (int y = 0; y < 180; ++y)
    for (int x = 0; x < 640; x += 2) {
      // Each chroma pair spans two columns, so byte offset x is also the luma column it colours.
      // Raising only the second byte, Cr, reddens the half from column 320 on.
      b.chroma()[y * b.chromaStride() + x] = 128;
      b.chroma()[y * b.chromaStride() + x + 1] = x >= 320 ? 200 : 128;
    }
  return frame;
}

TEST(FittedFrameImage, ThePictureFillsTheViewFromItsCentre) {
  const auto frame = centredSquareFrame();
  FittedFrameImage fitted;
  const QImage& image = fitted.image(*frame, {100, 100});
  ASSERT_EQ(image.size(), QSize(100, 100));
  // The centred 360-pixel square shrinks by 3.6, so columns 1 and 98 come from about 145 and 495
  // of the frame, just inside the bright part.
  for (int x : {1, 98}) {
    SCOPED_TRACE(x);
    EXPECT_GT(qGray(image.pixel(x, 50)), 150) << "the dark sides are cut off";
  }
  const QColor left = image.pixelColor(25, 50), right = image.pixelColor(75, 50);
  EXPECT_NEAR(left.red(), left.green(), 8);
  EXPECT_GT(right.red(), right.green() + 60);
}

TEST(FittedFrameImage, TheImageIsKeptWhileTheSizeStays) {
  const auto frame = centredSquareFrame();
  FittedFrameImage fitted;
  const uchar* first = fitted.image(*frame, {120, 120}).constBits();
  // constBits() does not detach, so an equal pointer means the same storage.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(fitted.image(*frame, {120, 120}).constBits(), first);
  EXPECT_EQ(fitted.imagesMade(), 1);
  EXPECT_EQ(fitted.image(*frame, {80, 80}).size(), QSize(80, 80));
  EXPECT_EQ(fitted.imagesMade(), 2);
  EXPECT_TRUE(fitted.image(*frame, {}).isNull());
}

}  // namespace
}  // namespace brevanto
