// The face refine step's files: the identity sheet from a still picture, and the
// paste-back pass over a source and its refined crops.
#include <gtest/gtest.h>

#include <filesystem>

#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include "foundation/Files.h"
#include "generate/remix/FaceRefineVideo.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using FaceRefineMath::Rect;

// A detector that always reports one face at a fixed share of the picture.
class FixedFace : public FaceDetector {
 public:
  explicit FixedFace(QRectF box) : box_(box) {}
  std::vector<DetectedFace> faces(const QImage&) override { return {{box_, {}, {}, {}}}; }

 private:
  QRectF box_;
};

QRgb at(const fs::path& png, int x, int y) { return QImage(QString::fromStdString(png.string())).pixel(x, y); }

TEST(IdentitySheet, FaceModeFitModeOrientationAndUnreadablePictures) {
  testing::ScratchFolder dir;
  const Rect faceBox{284, 200, 200, 250};  // grown: (244, 150, 280, 350)
  // A 1000 × 500 red picture without a face is fitted into the grown box.
  QImage wide(1000, 500, QImage::Format_RGB32);
  wide.fill(Qt::red);
  ASSERT_TRUE(wide.save(QString::fromStdString((dir / "wide.png").string())));
  const fs::path fitted = FaceRefineVideo::makeIdentitySheet(dir / "wide.png", 768, faceBox, dir / "fit.png", nullptr);
  EXPECT_EQ(QImage(QString::fromStdString(fitted.string())).size(), QSize(768, 768));
  EXPECT_EQ(qRed(at(fitted, 384, 325)), 255);   // inside (244, 255, 280, 140)
  EXPECT_EQ(qGray(at(fitted, 384, 240)), 128);  // above it: grey
  EXPECT_EQ(qGray(at(fitted, 10, 10)), 128);
  // Face mode: only the grown box shows the picture.
  QImage square(1000, 1000, QImage::Format_RGB32);
  square.fill(Qt::blue);
  ASSERT_TRUE(square.save(QString::fromStdString((dir / "square.png").string())));
  FixedFace face(QRectF(0.4, 1 - (0.3 + 0.125), 0.1, 0.125));  // (400, 300, 100, 125) in pixels
  const fs::path drawn = FaceRefineVideo::makeIdentitySheet(dir / "square.png", 768, faceBox, dir / "face.png", &face);
  EXPECT_EQ(qBlue(at(drawn, 300, 200)), 255);
  EXPECT_EQ(qGray(at(drawn, 200, 200)), 128);  // left of the grown box
  EXPECT_EQ(qGray(at(drawn, 384, 520)), 128);  // below it
  // A portrait JPEG stored sideways is turned by its orientation before it is fitted.
  QImage sideways(400, 300, QImage::Format_RGB32);
  sideways.fill(Qt::green);
  QImageWriter writer(QString::fromStdString((dir / "turned.jpg").string()), "jpeg");
  writer.setTransformation(QImageIOHandler::TransformationRotate90);
  ASSERT_TRUE(writer.write(sideways));
  const fs::path turned =
      FaceRefineVideo::makeIdentitySheet(dir / "turned.jpg", 768, faceBox, dir / "turned.png", nullptr);
  // 300 × 400 upright fits the 280 × 350 box by its height: 262.5 wide, centred.
  EXPECT_GT(qGreen(at(turned, 384, 325)), 200);
  EXPECT_EQ(qGray(at(turned, 250, 325)), 128);
  writeFileAtomically(dir / "notes.txt", "not a picture");
  try {
    FaceRefineVideo::makeIdentitySheet(dir / "notes.txt", 768, faceBox, dir / "x.png", nullptr);
    FAIL();
  } catch (const FaceRefineVideo::VideoError& e) {
    EXPECT_STREQ(e.what(), "Couldn't write the face video: can't read notes.txt");
  }
}

FaceRefineMath::Plan planOf(int frames, int width, int height) {
  FaceRefineMath::Plan p;
  for (int i = 0; i < frames; ++i) {
    p.boxes.push_back({10, 10, 40, 40});
    p.faceRects.push_back({192, 192, 384, 384});
    p.faceHeights.push_back(16);
    p.weights.push_back(1);
    p.denoise.push_back(0.5);
  }
  p.frameSize = {double(width), double(height)};
  return p;
}

TEST(PasteBack, ShortPlansAndShortCropsLeaveTheRestAndTheInputIsNeverTheOutput) {
  testing::ScratchFolder dir;
  testing::ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=64x64:r=10", "-frames:v", "10", "-c:v", "libx264", "-pix_fmt",
                   "yuv420p", (dir / "source.mp4").string()});
  testing::ffmpeg({"-f", "lavfi", "-i", "color=c=white:s=96x96:r=10", "-frames:v", "3", "-c:v", "libx264", "-pix_fmt",
                   "yuv420p", (dir / "refined.mp4").string()});
  FaceRefineMath::Tuning tuning;
  tuning.colorMatch = 0;  // the white crops go in as they are
  // A plan of 6 frames and 3 refined crops: frames 0–2 pasted, the rest as they were.
  FaceRefineVideo::pasteBack(dir / "refined.mp4", dir / "source.mp4", planOf(6, 64, 64), 0, tuning, dir / "out.mp4");
  BgraVideoReader reader(dir / "out.mp4");
  int n = 0;
  while (auto f = reader.next()) {
    const int centre = f->frame.bytes[(30 * 64 + 30) * 4 + 1];
    if (n < 3)
      EXPECT_GT(centre, 150) << n;
    else
      EXPECT_LT(centre, 30) << n;
    ++n;
  }
  EXPECT_EQ(n, 10);
  EXPECT_THROW(FaceRefineVideo::pasteBack(dir / "refined.mp4", dir / "source.mp4", planOf(1, 64, 64), 0, tuning,
                                          dir / "source.mp4"),
               Error);
  // A turned source is refused before any file is made.
  testing::ffmpeg({"-i", (dir / "source.mp4").string(), "-c", "copy", "-metadata:s:v:0", "rotate=90",
                   (dir / "turned.mp4").string()});
  try {
    FaceRefineVideo::pasteBack(dir / "refined.mp4", dir / "turned.mp4", planOf(1, 64, 64), 0, tuning,
                               dir / "turned-sharp.mp4");
    FAIL();
  } catch (const VideoFileError& e) {
    EXPECT_EQ(e.which(), VideoFileError::Case::rotated);
  }
  EXPECT_FALSE(fs::exists(dir / "turned-sharp.mp4"));
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
}

}  // namespace
}  // namespace brevanto
