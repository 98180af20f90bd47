// Matching a camera angle's colour to the main camera's by the face: angles made
// from a drawn face, tinted by known gains and turned by a display matrix, give
// those gains back; an angle without a face gives none.
#include <gtest/gtest.h>

#include <QImage>

#include <fmt/format.h>

#include "capture/checks/ChecksTestSupport.h"
#include "recorded/FaceColorMatch.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// Nine seconds of a still picture at 2 pictures a second, stored losslessly; the
// filter runs on the sRGB pixels before they are stored.
fs::path stillMovie(const fs::path& picture, const fs::path& file, const std::string& filter,
                    const std::string& rotate = "") {
  const fs::path plain = rotate.empty() ? file : file.parent_path() / ("plain-" + file.filename().string());
  testing::ffmpeg({"-loop", "1", "-framerate", "2", "-i", picture.string(), "-t", "9", "-vf", filter + ",format=rgb24",
                   "-c:v", "png", plain.string()});
  if (!rotate.empty())
    testing::ffmpeg({"-i", plain.string(), "-c", "copy", "-metadata:s:v:0", "rotate=" + rotate, file.string()});
  return file;
}

std::string tint(double r, double g, double b) { return fmt::format("colorchannelmixer=rr={}:gg={}:bb={}", r, g, b); }

TEST(FaceColorMatch, SamplesLeaveOutTheFirstAndLastNinth) {
  EXPECT_EQ(FaceColorMatch::sampleTimes(90), (std::vector<double>{10, 20, 30, 40, 50, 60, 70, 80}));
  EXPECT_TRUE(FaceColorMatch::sampleTimes(0).empty());
  EXPECT_TRUE(FaceColorMatch::sampleTimes(std::numeric_limits<double>::quiet_NaN()).empty());
  const auto mean = FaceColorMatch::meanColor({{0.6, 0.5, 0.4}, {0.4, 0.5, 0.2}});
  EXPECT_NEAR(mean[0], 0.5, 1e-12);
  EXPECT_NEAR(mean[2], 0.3, 1e-12);
}

TEST(FaceColorMatch, TheWiderFacesCentreIsMeasured) {
  QImage picture(200, 100, QImage::Format_RGBA8888);
  picture.fill(QColor(0, 0, 255));
  // The wide face's centre half (x 40...80, y 25...75 from the top) is red.
  for (int y = 25; y < 75; ++y)
    for (int x = 40; x < 80; ++x) picture.setPixelColor(x, y, QColor(255, 0, 0));
  DetectedFace narrow, wide;
  narrow.box = QRectF(0.7, 0.1, 0.1, 0.2);
  wide.box = QRectF(0.1, 0.0, 0.4, 1.0);  // bottom-left origin
  testing::PlacedFaces faces({narrow, wide});
  const auto sample = FaceColorMatch::faceColor(picture, faces);
  ASSERT_TRUE(sample);
  EXPECT_NEAR((*sample)[0], 1, 1e-9);
  EXPECT_NEAR((*sample)[2], 0, 1e-9);
  testing::PlacedFaces none({});
  EXPECT_FALSE(FaceColorMatch::faceColor(picture, none));
}

TEST(FaceColorMatch, GainsOfATintedTurnedAngleComeBackWithinTwoHundredths) {
  testing::ScratchFolder dir;
  const fs::path face = dir.path() / "face.png";
  ASSERT_TRUE(testing::drawnFace(640, 480, QRectF(220, 110, 200, 260)).save(QString::fromStdString(face.string())));
  const auto detector = HaarFaceDetector::shared();
  ASSERT_TRUE(detector) << "opencv-data's cascades are installed";
  const fs::path main = stillMovie(face, dir.path() / "camera.mov", "null");

  struct Case {
    const char* name;
    double r, g, b;  // the gains that undo the angle's tint
    double wr, wg, wb;
  };
  const std::vector<Case> cases{
      {"gains inside the bounds", 1.1, 1.0, 1.15, 1.1, 1.0, 1.15},
      {"gains held at 1.6", 2.0, 1.9, 1.0, 1.6, 1.6, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stored a quarter turn back, shown upright through the display matrix.
    const fs::path angle = stillMovie(face, dir.path() / fmt::format("camera-{}.mov", c.r),
                                      tint(1 / c.r, 1 / c.g, 1 / c.b) + ",transpose=clock", "90");
    const auto fix = FaceColorMatch::colorFix(main, angle, 9, *detector);
    ASSERT_TRUE(fix);
    EXPECT_NEAR(fix->red, c.wr, 0.02);
    EXPECT_NEAR(fix->green, c.wg, 0.02);
    EXPECT_NEAR(fix->blue, c.wb, 0.02);
  }

  // An angle that never shows the face gives no fix; nor does a file that is no movie.
  const fs::path empty = dir.path() / "empty.png";
  QImage wall(640, 480, QImage::Format_RGB32);
  wall.fill(QColor(90, 100, 110));
  ASSERT_TRUE(wall.save(QString::fromStdString(empty.string())));
  const fs::path faceless = stillMovie(empty, dir.path() / "camera-3.mov", "null");
  EXPECT_FALSE(FaceColorMatch::colorFix(main, faceless, 9, *detector));
  EXPECT_FALSE(FaceColorMatch::colorFix(main, dir.path() / "missing.mov", 9, *detector));
  EXPECT_TRUE(FaceColorMatch::faceColors(main, FaceColorMatch::sampleTimes(9), *detector).size() == 8u);
}

}  // namespace
}  // namespace brevanto
