// The style previews and design sketches read at known points: the card and its
// corners, the camera bubble's shape, size and corner, the caption's pill, tall
// sketches, the monochrome finish and the grain, and the backdrops that cannot be
// drawn, on wide, tall and square frames.
#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>

#include "editor/gallery/StylePreview.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using namespace StylePicture;

EditStyle plainStyle() {
  EditStyle style = EditStyle::builtIns().front();
  style.backdrop.value = CanvasStyle::Backdrop::Solid{0, 0, 1};  // blue, unlike any sketch colour
  style.grade.reset();
  style.tallDesign.reset();
  return style;
}

QColor at(const QImage& image, double x, double y) { return image.pixelColor(int(x), int(y)); }

bool near(const QColor& a, const QColor& b, int tolerance = 6) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

const QColor kCard = QColor::fromRgbF(0.92f, 0.92f, 0.92f);
const QColor kBlue(0, 0, 255);

// Skin tones of the person's gradient: red well above blue.
bool isPerson(const QColor& c) { return c.red() > 120 && c.red() - c.blue() > 40 && c.green() > 80; }

class StylePreviewTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureOffscreenApplication(); }
};

TEST_F(StylePreviewTest, WideCardKeepsTwoPointCornersAndTheBackdropAround) {
  EditStyle style = plainStyle();
  style.padding = 0;
  style.cornerRadius = 0;
  const QImage full = stylePreview(style, {160, 90}, false, false);
  EXPECT_TRUE(near(at(full, 80, 30), kCard));
  EXPECT_FALSE(near(at(full, 0, 0), kCard)) << "the radius never drops below 2";
  style.padding = 0.1;
  style.cornerRadius = 0.02;
  const QImage padded = stylePreview(style, {160, 90}, false, false);
  EXPECT_TRUE(near(at(padded, 4, 45), kBlue, 30)) << "the backdrop shows in the padding";
  EXPECT_TRUE(near(at(padded, 80, 30), kCard));
  testing::saveScreenshot(padded.scaled(480, 270), "gallery-style-preview-wide");
}

TEST_F(StylePreviewTest, TheBubbleFollowsShapeSizeAndCorner) {
  const double w = 200, h = 100, m = 0.05 * w;
  const struct {
    BubbleSize size;
    double factor;
  } sizes[] = {{BubbleSize::small, 0.24}, {BubbleSize::medium, 0.32}, {BubbleSize::large, 0.42}};
  for (const auto& s : sizes)
    for (BubbleCorner corner :
         {BubbleCorner::topLeft, BubbleCorner::topRight, BubbleCorner::bottomLeft, BubbleCorner::bottomRight}) {
      SCOPED_TRACE(std::string(toText(corner)) + " " + std::string(toText(s.size)));
      EditStyle style = plainStyle();
      style.bubbleSize = s.size;
      style.bubbleCorner = corner;
      style.bubbleShape = BubbleShape::rectangle;
      const double d = std::min(w, h) * s.factor;
      const bool right = corner == BubbleCorner::topRight || corner == BubbleCorner::bottomRight;
      const bool bottom = corner == BubbleCorner::bottomLeft || corner == BubbleCorner::bottomRight;
      const double x = right ? w - d - m : m, y = bottom ? h - d - m : m;
      const QImage image = stylePreview(style, {w, h}, false, true);
      EXPECT_TRUE(isPerson(at(image, x + d / 2, y + d / 2)));
      EXPECT_FALSE(isPerson(at(image, x - 3, y + d / 2))) << "nothing of it left of its edge";
      EXPECT_FALSE(isPerson(at(image, x + d + 3, y + d / 2)));
    }
  // Near the square's corner: a rectangle fills it, rounder shapes leave it.
  const struct {
    BubbleShape shape;
    bool cornerFilled;
  } shapes[] = {{BubbleShape::rectangle, true},
                {BubbleShape::roundedRectangle, false},
                {BubbleShape::squircle, false},
                {BubbleShape::circle, false}};
  for (const auto& s : shapes) {
    SCOPED_TRACE(std::string(toText(s.shape)));
    EditStyle style = plainStyle();
    style.bubbleShape = s.shape;
    style.bubbleSize = BubbleSize::large;
    style.bubbleCorner = BubbleCorner::topLeft;
    const double d = 42;
    const QImage image = stylePreview(style, {w, h}, false, true);
    EXPECT_EQ(isPerson(at(image, m + 0.05 * d, m + 0.05 * d)), s.cornerFilled);
    EXPECT_TRUE(isPerson(at(image, m + d / 2, m + d / 2)));
  }
}

TEST_F(StylePreviewTest, TallFramesFillTheCardOrSketchTheStylesDesign) {
  EditStyle style = plainStyle();
  // Tall without a camera: the card fills the frame, no bubble, never a design.
  style.tallDesign = "card";
  const QImage noCamera = stylePreview(style, {90, 160}, true, false);
  for (QPointF p : {QPointF(2, 158), QPointF(70, 130), QPointF(45, 60)})
    EXPECT_TRUE(near(at(noCamera, p.x(), p.y()), kCard));
  // A style naming no built-in design falls back to the card with the bubble.
  style.tallDesign = "mine";
  const QImage fallback = stylePreview(style, {90, 160}, true, true);
  EXPECT_TRUE(near(at(fallback, 2, 2), kCard));
  const double d = 90 * 0.32, m = 4.5;
  EXPECT_TRUE(isPerson(at(fallback, 90 - m - d / 2, 160 - m - d / 2)));
  // With a built-in design the sketch replaces the card: its camera slot shows the
  // person, its dark stage turned to the style's backdrop.
  style.tallDesign = "explainer-split";
  const LayoutDesign design = *style.tallLayoutDesign(LayoutDesign::builtins());
  const QImage sketched = stylePreview(style, {90, 160}, true, true);
  ASSERT_TRUE(design.tall.camera);
  const QRectF camera = slotRect(*design.tall.camera, 90, 160);
  EXPECT_TRUE(isPerson(at(sketched, camera.center().x(), camera.center().y() - camera.height() / 4)));
  testing::saveScreenshot(sketched.scaled(180, 320), "gallery-style-preview-tall-design");
  // A square frame takes the tall arrangement too.
  const QImage square = stylePreview(style, {100, 100}, true, true);
  const QRectF squareCamera = slotRect(*design.tall.camera, 100, 100);
  EXPECT_TRUE(isPerson(at(square, squareCamera.center().x(), squareCamera.center().y() - squareCamera.height() / 4)));
}

TEST_F(StylePreviewTest, PillCaptionsAndTheFinish) {
  EditStyle style = plainStyle();
  style.captions.preset = "pill";
  style.palette.accent = "not a colour";
  const QImage pill = stylePreview(style, {160, 90}, false, false);
  int yellow = 0;
  for (int y = int(0.68 * 90); y < int(0.68 * 90) + 12; ++y)
    for (int x = 40; x < 120; ++x) {
      const QColor c = pill.pixelColor(x, y);
      if (c.red() > 230 && c.green() > 180 && c.blue() < 60) ++yellow;
    }
  EXPECT_GT(yellow, 30) << "the second word sits on a yellow capsule";

  // Noir with grain: grey all over, and the grain differs from draw to draw.
  EditStyle noir = plainStyle();
  noir.grade = Grade{};
  noir.grade->look = Grade::Look::noir;
  noir.grade->grain = 0.3;
  const QImage first = stylePreview(noir, {160, 90}, false, true);
  for (int y = 0; y < 90; y += 7)
    for (int x = 0; x < 160; x += 7) {
      const QColor c = first.pixelColor(x, y);
      ASSERT_TRUE(std::abs(c.red() - c.green()) <= 2 && std::abs(c.green() - c.blue()) <= 2) << x << "," << y;
    }
  EXPECT_NE(first, stylePreview(noir, {160, 90}, false, true));
  testing::saveScreenshot(first.scaled(480, 270), "gallery-style-preview-noir-grain");
  noir.grade->grain = 0;
  EXPECT_EQ(stylePreview(noir, {160, 90}, false, true), stylePreview(noir, {160, 90}, false, true));

  QImage thin(10, 1, QImage::Format_ARGB32_Premultiplied);
  thin.fill(Qt::transparent);
  QPainter painter(&thin);
  paintGrain(painter, {10, 1});
  painter.end();
  for (int x = 0; x < 10; ++x) EXPECT_EQ(thin.pixelColor(x, 0).alpha(), 0);
}

TEST_F(StylePreviewTest, BackdropsThatCannotBeReadPaintGreyAndNoneBlack) {
  QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
  CanvasStyle::Backdrop none;
  none.value = CanvasStyle::Backdrop::None{};
  {
    QPainter painter(&image);
    paintBackdrop(painter, QRectF(0, 0, 40, 20), none);
  }
  EXPECT_EQ(image.pixelColor(20, 10), QColor(Qt::black));
  // A missing file and a FIFO: grey at once, read on a worker, grey when done.
  const auto folder = std::filesystem::temp_directory_path() / ("bv-gallery-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto fifo = folder / "pipe.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const auto& path : {folder / "missing.png", fifo}) {
    SCOPED_TRACE(path.string());
    CanvasStyle::Backdrop picture;
    picture.value = CanvasStyle::Backdrop::Image{path.string()};
    QPainter painter(&image);
    paintBackdrop(painter, QRectF(0, 0, 40, 20), picture);
    painter.end();
    EXPECT_TRUE(near(image.pixelColor(20, 10), QColor(128, 128, 128), 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return BackdropThumbnails::shared().image(path, nullptr).has_value(); }, 5000));
    EXPECT_TRUE(BackdropThumbnails::shared().image(path, nullptr)->isNull());
  }
  std::filesystem::remove_all(folder);
}

TEST_F(StylePreviewTest, DesignSketchesChooseTheArrangementAndCentreSquareSlots) {
  LayoutDesign design;
  design.stage = LayoutDesign::Stage::dark;
  design.tall.screen = LayoutDesign::Slot::at(0, 0, 1, 0.5, 0);
  design.tall.camera = LayoutDesign::Slot::at(0.25, 0.6, 0.5, 0.3, 0);
  design.tall.camera->square = true;
  LayoutDesign::Arrangement wide;
  wide.screen = LayoutDesign::Slot::at(0, 0, 1, 1, 0);
  design.wide = wide;
  const auto draw = [&](QSizeF canvas, const LayoutDesign& d) {
    QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintDesignSketch(painter, QRectF(0, 0, 200, 100), d, canvas);
    return image;
  };
  // Wide canvas: the wide arrangement, screen over everything.
  EXPECT_TRUE(near(draw({177.78, 100}, design).pixelColor(100, 80), QColor::fromRgbF(0.82f, 0.82f, 0.82f)));
  // Square canvas: the tall arrangement; the 100 × 30 camera rectangle is drawn as a
  // 30 × 30 square centred on it.
  const QImage tall = draw({100, 100}, design);
  testing::saveScreenshot(tall.scaled(400, 200), "gallery-design-sketch-square-slot");
  EXPECT_TRUE(isPerson(tall.pixelColor(100, 75)));
  EXPECT_FALSE(isPerson(tall.pixelColor(80, 75))) << "outside the centred square";
  EXPECT_TRUE(near(tall.pixelColor(100, 95), QColor::fromRgbF(0.1f, 0.1f, 0.1f))) << "the dark stage";
  // Without a camera slot: the stage and the screen only.
  LayoutDesign screenOnly = design;
  screenOnly.tall.camera.reset();
  EXPECT_TRUE(near(draw({100, 100}, screenOnly).pixelColor(100, 75), QColor::fromRgbF(0.1f, 0.1f, 0.1f)));
}

}  // namespace
}  // namespace brevanto
