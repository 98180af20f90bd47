/*
 * Converts a drawn face to NV12 bytes in the constructor, so that each frame the synthetic camera
 * asks for costs only row copies into its buffer.
 */
#pragma once
// A synthetic camera's picture of the tests' drawn face.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <QImage>

#include "capture/camera/SyntheticCamera.h"
#include "capture/checks/ChecksTestSupport.h"
#include "capture/devices/PixelBuffer.h"

namespace brevanto {

// The drawn face as the camera's NV12 picture (video range), made once.
struct FacePicture {
  int width;
  int height;
  // Declared before chroma, whose initializer reads luma.size(); members are built in declaration
  // order.
  std::vector<std::uint8_t> luma;
  std::vector<std::uint8_t> chroma;

  FacePicture(int w, int h) : width(w), height(h), luma(static_cast<std::size_t>(w * h)), chroma(luma.size() / 2) {
    const QImage face = testing::drawnFace(w, h, QRectF(w * 0.38, h * 0.2, w * 0.24, h * 0.5));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const QRgb c = face.pixel(x, y);
        // The weights add up to 219, so black gives 16 and white 16 + 219 = 235.
        luma[static_cast<std::size_t>(y * w + x)] =
            static_cast<std::uint8_t>(16 + (65.481 * qRed(c) + 128.553 * qGreen(c) + 24.966 * qBlue(c)) / 255);
      }
    for (int y = 0; y < h / 2; ++y)
      for (int x = 0; x < w / 2; ++x) {
        // One colour sample stands for each 2×2 block, taken from its top-left pixel without
        // averaging.
        const QRgb c = face.pixel(2 * x, 2 * y);
        const double r = qRed(c), g = qGreen(c), b = qBlue(c);
        // Cb comes first, then Cr: pure red gives 90 and 240, grey 128 for both.
        chroma[static_cast<std::size_t>(y * w + 2 * x)] =
            static_cast<std::uint8_t>(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255);
        chroma[static_cast<std::size_t>(y * w + 2 * x + 1)] =
            static_cast<std::uint8_t>(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255);
      }
  }
  // Copies row by row because the buffer's strides may exceed the width. The buffer must hold at
  // least width × height, as its size isn't checked.
  void draw(PixelBuffer& picture) const {
    for (int y = 0; y < height; ++y)
      std::memcpy(picture.luma() + static_cast<std::ptrdiff_t>(y) * picture.lumaStride(), &luma[y * width], width);
    // A chroma row is also width bytes: width / 2 pairs of two.
    for (int y = 0; y < height / 2; ++y)
      std::memcpy(picture.chroma() + static_cast<std::ptrdiff_t>(y) * picture.chromaStride(), &chroma[y * width],
                  width);
  }
};

// A camera system of one 1280×720 camera, "Face Camera" ("cam-face"), that films
// the drawn face.
inline std::unique_ptr<SyntheticCameraSystem> faceCameraSystem() {
  auto system = std::make_unique<SyntheticCameraSystem>();
  auto picture = std::make_shared<FacePicture>(1280, 720);
  SyntheticCamera face{"cam-face", "Face Camera", {syntheticFormat(1280, 720)}};
  // The lambda shares ownership, so the picture outlives this function and copies of the lambda
  // use the same one.
  face.draw = [picture](PixelBuffer& buffer, long) { picture->draw(buffer); };
  system->add(face);
  return system;
}

}  // namespace brevanto
