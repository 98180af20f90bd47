// The painted mask: strokes begun, extended, undone and cleared; the grey picture
// they render to, at which size and how wide; the PNG file it is written as; and
// the frame a mask is painted on.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>

#include "foundation/Error.h"
#include "generate/inputs/MaskCanvas.h"
#include "generate/inputs/MaskFrame.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using P = MaskCanvas::Point;
// Checks a mask kept as strokes, whose points and radii are fractions of the frame and turn into
// pixels only when rendered. Tests build a canvas of a given size, begin and extend strokes on it,
// and then look at the stored strokes or at grey values in the rendered picture. Writing goes
// through the same rendering and adds a safe, fresh file name. The last test covers the other end,
// loading the picture that is painted on. The two constants here stand for sizes, points and radii
// that are no usable numbers.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Sets the size directly, without any check, so tests can also make canvases with sizes that
// cannot be rendered.
MaskCanvas canvasOf(double w, double h) {
  MaskCanvas c;
  c.width = w;
  c.height = h;
  return c;
}

// The run of white (over half grey) pixels across the row `y`.
int whiteRun(const QImage& mask, int y) {
  int run = 0;
  for (int x = 0; x < mask.width(); ++x) run += qGray(mask.pixel(x, y)) > 127 ? 1 : 0;
  return run;
}

// Clamping sends NaN to 0 and the infinities to the nearer edge, so a stored point is always a
// real place on the frame.
TEST(MaskCanvas, PointsAreClampedOntoTheFrameAndThinned) {
  struct Case {
    P in, out;
  } cases[] = {
      {{0.5, 0.5}, {0.5, 0.5}},
      {{-0.2, 1.4}, {0, 1}},
      {{kNaN, 0.3}, {0, 0.3}},
      {{kInf, -kInf}, {1, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskCanvas::clamped(c.in), c.out) << c.in.x << "," << c.in.y;

  MaskCanvas canvas = canvasOf(100, 100);
  canvas.extend({0.5, 0.5});
  EXPECT_TRUE(canvas.strokes.empty()) << "no stroke to extend";
  canvas.begin({0.5, 0.5}, 0.04, false);
  canvas.extend({0.5005, 0.5});  // closer than 0.001
  canvas.extend({0.502, 0.5});
  canvas.extend({1.7, 0.5});  // past the right edge: onto it
  canvas.extend({1.9, 0.5});  // the same edge point again
  ASSERT_EQ(canvas.strokes.size(), 1u);
  // Clamping comes before thinning. The step to 0.5005 is only 0.0005 and is dropped, 0.502 is
  // kept, 1.7 becomes 1, and 1.9 becomes 1 too, at no distance from the last point, so it adds
  // nothing.
  EXPECT_EQ(canvas.strokes[0].points, (std::vector<P>{{0.5, 0.5}, {0.502, 0.5}, {1, 0.5}}));
}

// A step is taken when a stroke begins and when a canvas with strokes is cleared, never when a
// stroke is extended. Calls that change nothing leave no step, so an undo always has a visible
// effect.
TEST(MaskCanvas, UndoAndClearStepThroughWholeStrokes) {
  MaskCanvas canvas = canvasOf(100, 100);
  canvas.undo();
  EXPECT_TRUE(canvas.undoStack.empty()) << "undo with no history changes nothing";
  canvas.clear();
  EXPECT_TRUE(canvas.undoStack.empty()) << "clearing an empty canvas is no step";
  canvas.begin({0.1, 0.1}, 0.04, false);
  // Nineteen steps of 0.01, each above the thinning distance, make 20 points with the first one.
  for (int i = 1; i < 20; ++i) canvas.extend({0.1 + i * 0.01, 0.1});
  canvas.begin({0.5, 0.5}, 0.04, true);
  EXPECT_TRUE(canvas.hasPaint());
  canvas.undo();
  ASSERT_EQ(canvas.strokes.size(), 1u);
  EXPECT_EQ(canvas.strokes[0].points.size(), 20u);
  canvas.undo();
  EXPECT_TRUE(canvas.strokes.empty()) << "the whole stroke goes, however many points it has";
  canvas.begin({0.1, 0.1}, 0.04, false);
  canvas.begin({0.2, 0.2}, 0.04, false);
  canvas.clear();
  EXPECT_TRUE(canvas.strokes.empty());
  canvas.undo();
  EXPECT_EQ(canvas.strokes.size(), 2u) << "undo after clear brings the strokes back";

  MaskCanvas erasing = canvasOf(100, 100);
  erasing.begin({0.1, 0.1}, 0.04, true);
  EXPECT_FALSE(erasing.hasPaint()) << "eraser strokes alone paint nothing";
}

// A size is rounded to whole pixels and raised to at least 1, so 0 and -3 both give 1. NaN,
// infinity and anything over 16384 give an empty size instead, and render then returns a null
// image.
TEST(MaskCanvas, RenderSizesAndBrushWidths) {
  struct Size {
    double w, h;
    QSize pixels;
  } sizes[] = {
      {1279.5, 720, {1280, 720}},
      {0, 10, {1, 10}},
      {1000, 500, {1000, 500}},
      {kNaN, 10, {}},
      {kInf, 10, {}},
      {16385, 10, {}},
      {16384, 1, {16384, 1}},
      {-3, 4, {1, 4}},
  };
  for (const Size& s : sizes) {
    EXPECT_EQ(canvasOf(s.w, s.h).pixelSize(), s.pixels) << s.w << " x " << s.h;
    // Ties the two together: render gives no picture exactly where pixelSize is empty.
    EXPECT_EQ(canvasOf(s.w, s.h).render().isNull(), s.pixels.isEmpty()) << s.w << " x " << s.h;
  }

  // The width alone scales the brush: radius 0.04 is 80 px on 1000 wide, 40 px on 500 wide.
  struct Line {
    double w, h;
    int width;
  } lines[] = {{1000, 500, 80}, {500, 1000, 40}};
  for (const Line& l : lines) {
    MaskCanvas canvas = canvasOf(l.w, l.h);
    canvas.begin({0.5, 0.1}, 0.04, false);
    canvas.extend({0.5, 0.9});
    const QImage mask = canvas.render();
    EXPECT_EQ(mask.format(), QImage::Format_Grayscale8);
    // The middle row is far from the stroke's round ends, so the run measured is the full brush
    // width. Two pixels are allowed for the edges.
    EXPECT_NEAR(whiteRun(mask, mask.height() / 2), l.width, 2) << l.w;
  }

  // A click is a disc of diameter 2 × radius × W; an eraser paints black over it,
  // and a later brush stroke paints white again.
  MaskCanvas canvas = canvasOf(400, 200);
  EXPECT_EQ(whiteRun(canvas.render(), 100), 0) << "no strokes: all black";
  // A radius of 0.05 on 400 wide is 20 pixels, so the disc is 40 across.
  canvas.begin({0.5, 0.5}, 0.05, false);
  QImage mask = canvas.render();
  EXPECT_NEAR(whiteRun(mask, 100), 40, 2);
  EXPECT_EQ(qGray(mask.pixel(200, 100)), 255);
  EXPECT_EQ(qGray(mask.pixel(200, 125)), 0) << "a disc, not a square";
  canvas.begin({0.5, 0.5}, 0.01, true);
  mask = canvas.render();
  EXPECT_EQ(qGray(mask.pixel(200, 100)), 0);
  // The eraser's radius is 0.01 × 400 = 4 pixels, so a point 15 from the centre is still white.
  // Strokes are drawn in order, and each one covers what lies beneath it.
  EXPECT_GT(qGray(mask.pixel(185, 100)), 200);
  canvas.begin({0.5, 0.5}, 0.005, false);
  EXPECT_EQ(qGray(canvas.render().pixel(200, 100)), 255);
  // A radius that is no number draws nothing, never fails.
  canvas.strokes.push_back({{{0.1, 0.1}}, kNaN, false});
  EXPECT_FALSE(canvas.render().isNull());
}

// The name is made safe first, then gets a dash, eight upper-case hex digits and ".png". The
// changing digits keep a second write from replacing the first file.
TEST(MaskCanvas, WritesAGreyPngNamedSafelyInTheFolder) {
  testing::ScratchFolder dir;
  MaskCanvas canvas = canvasOf(640, 360);
  canvas.begin({0.3, 0.3}, 0.05, false);
  const fs::path file = canvas.write("../evil flow-mask", dir.path());
  EXPECT_EQ(file.parent_path(), dir.path());
  const std::string name = file.filename().string();
  // Must hold before the digits are cut out below: the prefix is 18 characters long, so they start
  // at index 18.
  ASSERT_EQ(name.size(), std::string("-.-evil-flow-mask-").size() + 8 + 4) << name;
  EXPECT_TRUE(name.starts_with("-.-evil-flow-mask-")) << name;
  for (char c : name.substr(18, 8)) EXPECT_TRUE(std::isdigit(c) || (c >= 'A' && c <= 'F')) << name;
  QImageReader reader(QString::fromStdString(file.string()));
  EXPECT_EQ(reader.format(), "png");
  const QImage read = reader.read();
  EXPECT_EQ(read.size(), QSize(640, 360));
  EXPECT_TRUE(read.isGrayscale());
  EXPECT_NE(canvas.write("../evil flow-mask", dir.path()), file) << "each use writes a new file";
  // A NaN width has no pixel size, so there is no picture to save and write throws.
  EXPECT_THROW(canvasOf(kNaN, 4).write("m", dir.path()), Error);
}

// The size reported is the source's, 3000 × 1500, while the image is scaled to 1280 on its long
// side: 1500 × 1280 / 3000 = 640. For a file that can't be read, maskFrame throws but
// maskThumbnail returns a null image.
TEST(MaskCanvas, FramesToPaintOnAreUprightAndSmallWithTheSourceSize) {
  testing::ScratchFolder dir;
  QImage big(3000, 1500, QImage::Format_RGB32);
  big.fill(Qt::gray);
  big.save(QString::fromStdString((dir / "wide.png").string()));
  const MaskPicture wide = maskFrame(dir / "wide.png");
  EXPECT_EQ(wide.width, 3000);
  EXPECT_EQ(wide.height, 1500);
  EXPECT_EQ(wide.image.size(), QSize(1280, 640));
  EXPECT_FALSE(maskThumbnail(dir / "wide.png").isNull());
  EXPECT_EQ(maskThumbnail(dir / "wide.png").size(), QSize(392, 196));
  EXPECT_TRUE(maskThumbnail(dir / "missing.png").isNull());
  EXPECT_THROW(maskFrame(dir / "missing.png"), Error);

  // A picture wider than 16384 pixels is refused by its header, before decoding.
  QImage tooWide(16385, 2, QImage::Format_Grayscale8);
  tooWide.fill(0);
  ASSERT_TRUE(tooWide.save(QString::fromStdString((dir / "wide-strip.png").string())));
  // Caught by hand because the message is checked as well: it has to tell the user the limit of
  // 16384.
  try {
    maskFrame(dir / "wide-strip.png");
    ADD_FAILURE() << "a 16385-pixel picture was read";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("16384"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(maskThumbnail(dir / "wide-strip.png").isNull());
}

}  // namespace
}  // namespace brevanto
