/*
 * Covers the camera preview in three steps: the arithmetic that crops a picture to its view, the
 * session that finds and starts a camera, and the widget that paints its frames. The session works
 * asynchronously after start() and stop(), so the tests wait for settled() before they look at its
 * state. The last test compares grabbed pixels of the view with and without mirroring.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <QImage>

#include "CameraTestSupport.h"
#include "capture/bubble/CameraPreviewView.h"
#include "capture/camera/CameraPreviewSession.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;
using testing::waitFor;
using testing::waitUntil;

TEST(CameraPreviewLayer, FillsTheViewWithTheCentreOfThePicture) {
  struct Case {
    const char* name;
    QSizeF picture;
    QSizeF view;
    QRectF expected;
  };
  // The expected rectangle is the part of the picture that is shown, in picture pixels. For the
  // 90x160 view the full height of 720 is kept, the width is 720 * 90 / 160 = 405, and x is (1280
  // - 405) / 2 = 437.5. An empty view has no shape to fit, so the whole picture comes back.
  for (const auto& c : {Case{"same shape", {1280, 720}, {640, 360}, {0, 0, 1280, 720}},
                        Case{"square view on a wide picture", {1280, 720}, {200, 200}, {280, 0, 720, 720}},
                        Case{"tall view", {1280, 720}, {90, 160}, {437.5, 0, 405, 720}},
                        Case{"wide view on a square picture", {400, 400}, {400, 100}, {0, 150, 400, 100}},
                        Case{"empty view", {1280, 720}, {0, 0}, {0, 0, 1280, 720}}}) {
    SCOPED_TRACE(c.name);
    const QRectF got = CameraPreviewLayer::aspectFillSource(c.picture, c.view);
    EXPECT_NEAR(got.x(), c.expected.x(), 1e-9);
    EXPECT_NEAR(got.y(), c.expected.y(), 1e-9);
    EXPECT_NEAR(got.width(), c.expected.width(), 1e-9);
    EXPECT_NEAR(got.height(), c.expected.height(), 1e-9);
  }
}

class CameraPreviewTest : public testing::SyntheticCameras {};

TEST_F(CameraPreviewTest, ConfiguresOnceAndTriesAgainWithoutACamera) {
  SyntheticCameraSystem none;
  CameraPreviewSession empty(none);
  {
    testing::LogCapture log("com.morvalen.Brevanto.capture");
    empty.start();
    ASSERT_TRUE(waitFor(empty.settled()));
    EXPECT_EQ(log.count("No camera available for preview"), 1);
    EXPECT_FALSE(empty.session().hasInput());
    EXPECT_FALSE(empty.session().isRunning());
  }
  none.add({"late", "Late Camera", {syntheticFormat(640, 360)}});
  // The same session must look for a camera again: a start that found none may not count as
  // configured.
  empty.start();
  ASSERT_TRUE(waitFor(empty.settled()));
  EXPECT_TRUE(empty.session().isRunning());

  CameraPreviewSession preview(cameras);
  // Two starts in a row must lead to one read and one input.
  preview.start();
  preview.start();
  ASSERT_TRUE(waitFor(preview.settled()));
  EXPECT_EQ(cameras.readsStarted("cam-a"), 1);
  EXPECT_EQ(preview.session().inputCount(), 1u);
  preview.stop();
  preview.start();
  ASSERT_TRUE(waitFor(preview.settled()));
  EXPECT_EQ(cameras.readsStarted("cam-a"), 2);
  EXPECT_EQ(preview.session().inputCount(), 1u);
}

// Mirroring flips the picture in place: each pixel lands at the same height on
// the other side.
TEST_F(CameraPreviewTest, ShowsTheCameraAndMirrorsItInPlace) {
  CameraPreviewSession preview(cameras);
  CameraPreviewView view(preview.session(), false);
  view.resize(320, 240);
  view.show();
  preview.start();
  ASSERT_TRUE(waitUntil([&] { return view.previewLayer().framesReceived() > 2; }));
  // Both grabs below must show the same frame. The pause and processEvents() let the last frames
  // reach the view before the first grab.
  cameras.freeze("cam-a", true);
  QThread::msleep(100);
  QCoreApplication::processEvents();

  CameraPreviewLayer* layer = &view.previewLayer();
  const QImage plain = view.grab().toImage();
  view.setMirrored(true);
  const QImage mirrored = view.grab().toImage();
  // Mirroring must act on the existing layer and not replace it.
  EXPECT_EQ(&view.previewLayer(), layer);

  const auto shots = std::filesystem::path(BV_BINARY_DIR) / "screenshots";
  std::filesystem::create_directories(shots);
  // Saved ahead of the comparisons, so the images can be looked at even when a check below fails.
  plain.save(QString::fromStdString((shots / "camera-preview.png").string()));
  mirrored.save(QString::fromStdString((shots / "camera-preview-mirrored.png").string()));

  ASSERT_EQ(plain.size(), QSize(320, 240));
  ASSERT_EQ(mirrored.size(), plain.size());
  int compared = 0;
  int differing = 0;
  // Samples 7 rows by 11 columns, 77 points. Column x is matched with 319 - x, so 3 pairs with
  // 316. At least 20 points must differ from their counterpart in the plain picture, or an
  // unmirrored view could pass as well.
  for (int y = 8; y < 240; y += 37)
    for (int x = 3; x < 320; x += 29) {
      ++compared;
      EXPECT_EQ(mirrored.pixel(319 - x, y), plain.pixel(x, y)) << x << "," << y;
      if (plain.pixel(x, y) != plain.pixel(319 - x, y)) ++differing;
    }
  EXPECT_GT(differing, compared / 4) << "the picture is not symmetric, so mirroring shows";
  preview.stop();
  ASSERT_TRUE(waitFor(preview.settled()));
}

}  // namespace
}  // namespace brevanto
