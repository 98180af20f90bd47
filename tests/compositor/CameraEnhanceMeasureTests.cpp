// Measuring a camera file for its enhancement, and the frame grabber it reads with,
// on movies made with the ffmpeg command line (PNG pictures, exact pixels).
#include <gtest/gtest.h>

#include <cmath>

#include "compositor/CameraEnhanceMeasure.h"
#include "compositor/ProjectFixtures.h"
#include "picture/Color.h"
#include "platform/faces/FaceDetector.h"
#include "platform/video/FrameGrabber.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

using testing::ScratchFolder;

// Finds the same face in every picture, wherever it is; counts the pictures.
class FixedFace final : public FaceDetector {
 public:
  explicit FixedFace(std::vector<DetectedFace> faces) : faces_(std::move(faces)) {}
  std::vector<DetectedFace> faces(const QImage& image) override {
    ++calls;
    sizes.push_back(image.size());
    return faces_;
  }
  int calls = 0;
  std::vector<QSize> sizes;

 private:
  std::vector<DetectedFace> faces_;
};

// Dark grey with a lighter box over the middle quarter (the face).
std::string faceSource(int w, int h) {
  return fmt::format("color=c=0x404040:s={}x{}:r=30,drawbox=x={}:y={}:w={}:h={}:color=0xA0A0A0:t=fill", w, h, w / 4,
                     h / 4, w / 2, h / 2);
}

TEST(FrameGrabber, GivesUprightFramesNoLargerThanAskedAndNothingPastTheEnd) {
  ScratchFolder dir;
  const auto wide = testing::makeMovie(dir / "wide.mov", testing::solidSource("808080", 1920, 1080), 10);
  FrameGrabber grabber(wide);
  EXPECT_NEAR(grabber.durationSeconds(), 10 / 30.0, 1e-6);
  const auto f = grabber.frame(0.1);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->width, 960);
  EXPECT_EQ(f->height, 540);
  EXPECT_EQ(f->pixels[0], 0x80);
  EXPECT_FALSE(grabber.frame(2.0));

  testing::makeMovie(dir / "flat.mov", testing::quartersSource(64, 32), 3);
  const auto turned = dir / "turned.mov";
  testing::ffmpeg({"-i", (dir / "flat.mov").string(), "-c", "copy", "-metadata:s:v:0", "rotate=90", turned.string()});
  FrameGrabber upright(turned);
  const auto u = upright.frame(0);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->width, 32);
  EXPECT_EQ(u->height, 64);
  // Turned as ffmpeg itself shows the file: the white bottom-right quarter at the
  // top right, the red top-left one at the bottom left.
  const std::uint8_t* topRight = u->pixels + 28 * 4 + 2 * u->bytesPerRow;
  const std::uint8_t* bottomLeft = u->pixels + 2 * 4 + 60 * u->bytesPerRow;
  EXPECT_EQ(topRight[0], 255);
  EXPECT_EQ(topRight[1], 255);
  EXPECT_EQ(topRight[2], 255);
  EXPECT_EQ(bottomLeft[0], 255);
  EXPECT_EQ(bottomLeft[1], 0);
  EXPECT_EQ(bottomLeft[2], 0);
}

TEST(CameraEnhanceMeasure, TakesTheWidestFaceAndTheSettingsOfItsLight) {
  ScratchFolder dir;
  const auto movie = testing::makeMovie(dir / "camera.mov", faceSource(320, 240), 30);
  DetectedFace small{QRectF(0.02, 0.02, 0.05, 0.05), {}, {}, {}};
  DetectedFace face{QRectF(0.25, 0.25, 0.5, 0.5), {}, {}, {}};
  FixedFace detector({small, face});
  const auto e = measureCameraEnhance(movie, 1.0, detector);
  EXPECT_EQ(detector.calls, 8);
  ASSERT_TRUE(e);
  const double F = 0xA0 / 255.0;
  const double L = picture::linearToSrgb(
      static_cast<float>(0.25 * picture::srgbToLinear(0xA0 / 255.0f) + 0.75 * picture::srgbToLinear(0x40 / 255.0f)));
  const auto expected = CameraEnhance::settings({CameraEnhance::Sample{F, L, 0.5, 0.5, 0.5}});
  ASSERT_TRUE(expected);
  EXPECT_NEAR(e->keyLight, expected->keyLight, 1e-3);
  EXPECT_NEAR(e->shadows, expected->shadows, 1e-3);
  EXPECT_NEAR(e->faceWidth, 0.5, 1e-9);
  EXPECT_EQ(e->amount, 1);
}

TEST(CameraEnhanceMeasure, MeasuresTheFaceWhereTheDetectorFoundIt) {
  // A dark face in the upper part of a bright room; the detector's boxes count from
  // the bottom, as pictures do.
  ScratchFolder dir;
  const auto movie = testing::makeMovie(
      dir / "camera.mov", "color=c=0xC0C0C0:s=320x240:r=30,drawbox=x=80:y=12:w=160:h=96:color=0x404040:t=fill", 10);
  FixedFace detector({DetectedFace{QRectF(0.25, 0.55, 0.5, 0.4), {}, {}, {}}});
  const auto e = measureCameraEnhance(movie, 10 / 30.0, detector);
  ASSERT_TRUE(e);
  EXPECT_NEAR(e->faceY, 0.25, 1e-9) << "from the top";
  EXPECT_GT(e->keyLight, 0.3) << "the face is darker than the room";
}

TEST(CameraEnhanceMeasure, NoFaceWideEnoughGivesNothing) {
  ScratchFolder dir;
  const auto movie = testing::makeMovie(dir / "camera.mov", faceSource(160, 120), 10);
  FixedFace tiny({DetectedFace{QRectF(0.4, 0.4, 0.05, 0.05), {}, {}, {}}});
  EXPECT_FALSE(measureCameraEnhance(movie, 10 / 30.0, tiny));
  FixedFace none({});
  EXPECT_FALSE(measureCameraEnhance(movie, 10 / 30.0, none));
  EXPECT_FALSE(measureCameraEnhance(dir / "missing.mov", 1, none));
}

}  // namespace
}  // namespace brevanto
