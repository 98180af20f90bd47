/*
 * Checks the look and movement of the design layer: superellipse outlines, cropped cover pictures,
 * motion curves, mascots, transitions, symbols and the ambient glow. Geometry and curves are
 * tested as plain numbers, while widgets are rendered offscreen and judged by the colour or
 * transparency of chosen pixels. Tests that draw or show something first call
 * ensureOffscreenApplication, since Qt needs an application object before widgets and pixmaps.
 * Reduce Motion is one shared switch for the whole process, so a test that turns it on sets it
 * back to false for those that follow. Animations either run in real time under qWaitFor or are
 * put at a chosen moment by hand.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "design/AmbientBackground.h"
#include "design/DesignTokens.h"
#include "design/Mascot.h"
#include "design/Shapes.h"
#include "design/Symbols.h"
#include "design/Transitions.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

TEST(Superellipse, PointsLieOnTheCurveInsideTheRectangle) {
  // The rectangle is off the origin and twice as wide as high, so a result that ignores the origin
  // or swaps the two sides fails. Its centre is (110, 70) and its half sides are 100 and 50.
  const picture::Rect rect{10, 20, 200, 100};
  EXPECT_TRUE(superellipsePoints(0, rect, 5).empty());
  // Counts of 1, 3 and 7 do not divide by four, so the curve must hold without help from the
  // symmetry of its quarters.
  for (const int count : {1, 3, 7, 192, 256}) {
    for (const double n : {2.0, 4.0, 5.0, 10.0}) {
      SCOPED_TRACE(::testing::Message() << count << " points, exponent " << n);
      const auto points = superellipsePoints(count, rect, n);
      ASSERT_EQ(points.size(), static_cast<std::size_t>(count));
      for (const auto& p : points) {
        EXPECT_GE(p.x, rect.x - 1e-9);
        EXPECT_LE(p.x, rect.maxX() + 1e-9);
        EXPECT_GE(p.y, rect.y - 1e-9);
        EXPECT_LE(p.y, rect.maxY() + 1e-9);
        // Offsets are scaled by the half sides so that one equation, u^n + v^n = 1, serves for any
        // rectangle. The absolute value matters for the odd exponent 5, where a negative offset
        // would give a negative term and the sum could not reach 1.
        const double u = std::abs(p.x - rect.midX()) / (rect.width / 2);
        const double v = std::abs(p.y - rect.midY()) / (rect.height / 2);
        EXPECT_NEAR(std::pow(u, n) + std::pow(v, n), 1, 1e-9) << "on the curve";
      }
    }
  }
}

TEST(Superellipse, CountsDivisibleByFourMeetTheEdgeMidpoints) {
  const picture::Rect rect{0, 0, 80, 40};
  for (const int count : {4, 192, 256}) {
    SCOPED_TRACE(count);
    const auto points = superellipsePoints(count, rect, 5);
    // The order is right, bottom, left, top: sampling starts at the right edge and runs clockwise
    // on screen, where y grows downward. For 192 points these are the indexes 0, 48, 96 and 144.
    const std::vector<picture::Point> midpoints{{80, 20}, {40, 40}, {0, 20}, {40, 0}};
    for (std::size_t quarter = 0; quarter < 4; ++quarter) {
      const auto& p = points[quarter * static_cast<std::size_t>(count) / 4];
      EXPECT_EQ(p.x, midpoints[quarter].x) << quarter;  // exact: no stray rounding off the edge
      EXPECT_EQ(p.y, midpoints[quarter].y) << quarter;
    }
  }
}

TEST(Superellipse, PathsAreClosedPolygonsOfTheirSamples) {
  testing::ensureOffscreenApplication();
  const Squircle none{{5, 0}};
  EXPECT_TRUE(none.path({0, 0, 100, 100}).isEmpty()) << "0 segments draw nothing";
  const QPainterPath squircle = Squircle{}.path({0, 0, 100, 100});
  EXPECT_EQ(squircle.elementCount(), 192 + 1) << "192 points and the closing line";
  // From the centre (50, 50) this point is 0.84 of the half side along both axes. An ellipse gives
  // 2 * 0.84^2 = 1.41 and leaves it outside, while an exponent of 5 gives 2 * 0.84^5 = 0.84 and
  // takes it in.
  EXPECT_TRUE(squircle.contains(QPointF(92, 92))) << "a squircle fills far into its corners";
  MorphingSuperellipse morph(2);
  // Here both offsets are 0.8 of the half side. Exponent 2 gives a sum of 1.28, which is outside,
  // and exponent 8 gives about 0.34, which is inside, so the same point shows whether setExponent
  // took effect.
  EXPECT_FALSE(morph.path({0, 0, 100, 100}).contains(QPointF(90, 90))) << "exponent 2 is an ellipse";
  morph.setExponent(8);
  EXPECT_TRUE(morph.path({0, 0, 100, 100}).contains(QPointF(90, 90)));
}

// A picture of three bands across its long side, red, green and blue: covering a
// frame of another shape, only the green middle may show, to every edge.
QImage threeBands(QSize size) {
  // The format has no alpha, so transparency found in a finished cover comes from the rounding and
  // not from the source. A new QImage starts with undefined pixels, so the bands have to paint all
  // of it.
  QImage picture(size, QImage::Format_RGB32);
  const bool across = size.width() >= size.height();
  // Whole division covers the picture fully when the long side is a multiple of three, as with the
  // 900 used here, which gives bands of 300. Another length would leave a strip unpainted at the
  // end.
  const int band = (across ? size.width() : size.height()) / 3;
  for (int i = 0; i < 3; ++i) {
    const QRect part = across ? QRect(i * band, 0, band, size.height()) : QRect(0, i * band, size.width(), band);
    // The painter is a temporary that ends with this statement. That matters because an image
    // accepts one active painter at a time, and the picture must not be in use by one when it is
    // returned.
    QPainter(&picture).fillRect(part, QColor::fromRgb(i == 0 ? 255 : 0, i == 1 ? 255 : 0, i == 2 ? 255 : 0));
  }
  return picture;
}

TEST(RoundedCover, FillsTheFrameWithThePictureCentreAndClearCorners) {
  testing::ensureOffscreenApplication();
  struct Cover {
    QSize picture;
    QSize frame;
    qreal radius;
    qreal ratio;
  };
  // The cases pair wide and tall pictures with frames of other shapes and screen ratios. For
  // 900x100 into 40x40 the picture scales by 0.4 to 360x40, its green band runs from 120 to 240,
  // and the centred frame shows 160 to 200. Squeezing the picture instead of cropping it would
  // bring red and blue to the sides.
  for (const Cover& c : {Cover{{900, 100}, {40, 40}, 8, 1}, Cover{{900, 100}, {48, 32}, 4, 2},
                         Cover{{100, 900}, {60, 20}, 4, 1}, Cover{{100, 900}, {30, 20}, 4, 1.5}}) {
    SCOPED_TRACE(::testing::Message() << c.picture.width() << "x" << c.picture.height() << " into " << c.frame.width()
                                      << "x" << c.frame.height() << " at " << c.ratio);
    const QPixmap cover = roundedCover(threeBands(c.picture), c.frame, c.radius, c.ratio);
    EXPECT_EQ(cover.devicePixelRatio(), c.ratio);
    const QImage pixels = cover.toImage();
    // The pixmap holds device pixels: a 30x20 frame at ratio 1.5 must give 45x30.
    ASSERT_EQ(pixels.size(), c.frame * c.ratio) << "drawn at the screen's pixels";
    const int w = pixels.width() - 1;
    const int h = pixels.height() - 1;
    for (const QPoint corner : {QPoint(0, 0), QPoint(w, 0), QPoint(0, h), QPoint(w, h)})
      EXPECT_EQ(pixels.pixelColor(corner).alpha(), 0) << "corner " << corner.x() << "," << corner.y();
    for (const QPoint edge :
         {QPoint(w / 2, h / 2), QPoint(0, h / 2), QPoint(w, h / 2), QPoint(w / 2, 0), QPoint(w / 2, h)}) {
      const QColor seen = pixels.pixelColor(edge);
      // Bounds are used instead of exact colours, which leaves room for smoothing along the edges
      // while still telling green from the neighbouring bands.
      EXPECT_GT(seen.alpha(), 200) << edge.x() << "," << edge.y();
      EXPECT_GT(seen.green(), 200) << edge.x() << "," << edge.y();
      EXPECT_LT(std::max(seen.red(), seen.blue()), 60) << edge.x() << "," << edge.y();
    }
  }
}

TEST(MotionCurves, StartAtZeroAndEndAtOne) {
  const std::pair<const char*, MotionCurve> curves[] = {{"press", Motion::press},   {"hover", Motion::hover},
                                                        {"appear", Motion::appear}, {"dismiss", Motion::dismiss},
                                                        {"settle", Motion::settle}, {"snappy", Motion::snappy}};
  for (const auto& [name, curve] : curves) {
    SCOPED_TRACE(name);
    EXPECT_DOUBLE_EQ(curve.progress(0), 0);
    // The end has a tolerance because a spring approaches 1 and need not land on it exactly.
    EXPECT_NEAR(curve.progress(curve.totalDuration()), 1, 1e-3);
    EXPECT_GT(curve.progress(curve.totalDuration() / 2), 0.5) << "each token moves fast first";
  }
  EXPECT_DOUBLE_EQ(Motion::press.totalDuration(), 0.12);
  EXPECT_DOUBLE_EQ(Motion::dismiss.totalDuration(), 0.18);
  EXPECT_NEAR(Motion::snappy.progress(0.1), 0.95, 0.05) << "snappy is nearly there halfway";
  double peak = 0;
  // Samples the first second in steps of a millisecond. The two checks below then hold the highest
  // value above 1 but under 1.01, an overshoot of less than one percent.
  for (double t = 0; t < 1; t += 0.001) peak = std::max(peak, Motion::appear.progress(t));
  EXPECT_GT(peak, 1) << "an under-damped spring overshoots a little";
  EXPECT_LT(peak, 1.01);
}

TEST(Mascot, NamesAndPictures) {
  testing::ensureOffscreenApplication();
  // The text form uses dashes. The spelling of the enumerator itself is not accepted, as the next
  // line shows.
  EXPECT_EQ(fromText<Mascot>("reading-script"), Mascot::readingScript);
  EXPECT_EQ(fromText<Mascot>("readingScript"), std::nullopt);
  EXPECT_EQ(mascotAsset(Mascot::readingScript), "mascot-reading-script");
  for (const auto& [mascot, name] : EnumTable<Mascot>::entries) {
    SCOPED_TRACE(name);
    MascotView view(mascot, 96);
    // The switch is turned on after the view is built and before it is shown, so the view has to
    // consult it when it appears and not just in its constructor.
    ReduceMotion::shared().set(true);
    view.show();
    EXPECT_DOUBLE_EQ(view.scale(), 1) << "full size from the start under Reduce Motion";
    EXPECT_LT(view.opacity(), 1) << "it fades in";
    // Waits for exactly 1: a fade that stopped at 0.999 would time out here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.opacity() == 1; }, 1000));
    ReduceMotion::shared().set(false);
    const QImage shot = testing::render(view);
    testing::saveScreenshot(shot, "design-mascot-" + std::string(name));
    EXPECT_GT(shot.pixelColor(48, 60).alpha(), 200) << "the picture is drawn";
  }
  EXPECT_FALSE(CelebratingMascot::hasMovie()) << "the still picture stands in";
}

TEST(Transitions, APanelRisesIntoPlaceOrOnlyFadesUnderReduceMotion) {
  testing::ensureOffscreenApplication();
  for (const bool reduced : {false, true}) {
    SCOPED_TRACE(reduced ? "Reduce Motion" : "motion");
    ReduceMotion::shared().set(reduced);
    QWidget host;
    host.resize(240, 140);
    host.setAutoFillBackground(true);
    host.setPalette(QPalette(Qt::white));
    auto* panel = new QWidget(&host);
    // At rest the panel covers x 20 to 219 and y 20 to 119. The pixels probed below sit at its
    // centre, on its edges and just outside it.
    panel->setGeometry(20, 20, 200, 100);
    panel->setAutoFillBackground(true);
    panel->setPalette(QPalette(Qt::red));
    host.show();
    riseIn(panel, Motion::appear, 0.98, 8);
    if (reduced) {
      EXPECT_NE(qobject_cast<QGraphicsOpacityEffect*>(panel->graphicsEffect()), nullptr) << "a plain fade";
    } else {
      auto* rise = qobject_cast<RiseEffect*>(panel->graphicsEffect());
      ASSERT_NE(rise, nullptr);
      // Setting the progress by hand gives a known moment to render, whatever time has passed
      // since riseIn started.
      rise->setProgress(0);
      EXPECT_EQ(testing::render(host).pixelColor(120, 70), QColor(Qt::white)) << "transparent at the start";
      rise->setProgress(0.5);
      const QImage half = testing::render(host);
      testing::saveScreenshot(half, "design-rise-half");
      // Half-way it is a touch narrower, its bottom edge still lower than at rest.
      EXPECT_EQ(half.pixelColor(20, 70), QColor(Qt::white));
      // Row 122 lies below the panel's own last row, 119, so colour there shows that the effect
      // draws outside the widget's geometry. The white in column 20 likewise shows that the left
      // edge has moved inward.
      EXPECT_NE(half.pixelColor(120, 122), QColor(Qt::white));
    }
    // Both kinds of effect must take themselves off the panel when finished, otherwise it would go
    // on being drawn through one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->graphicsEffect() == nullptr; }, 2000));
    const QImage rest = testing::render(host);
    EXPECT_EQ(rest.pixelColor(20, 20), QColor(Qt::red)) << "at rest it lies where it stands";
    EXPECT_EQ(rest.pixelColor(219, 119), QColor(Qt::red));
  }
  ReduceMotion::shared().set(false);
}

TEST(Transitions, AFrameOpensDownwardAlongItsSpringOrAtOnceUnderReduceMotion) {
  testing::ensureOffscreenApplication();
  for (const bool reduced : {false, true}) {
    SCOPED_TRACE(reduced ? "Reduce Motion" : "motion");
    ReduceMotion::shared().set(reduced);
    QWidget host;
    host.resize(160, 200);
    host.setAutoFillBackground(true);
    host.setPalette(QPalette(Qt::white));
    auto* column = new QVBoxLayout(&host);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* content = new QLabel(QStringLiteral("A line of words that wraps onto a second row and a third"));
    content->setWordWrap(true);
    content->setAutoFillBackground(true);
    content->setPalette(QPalette(Qt::red));
    auto* frame = new OpeningFrame(content);
    auto* below = new QWidget;
    below->setAutoFillBackground(true);
    below->setPalette(QPalette(Qt::blue));
    column->addWidget(frame);
    // The stretch factor gives this widget all remaining height. With margins and spacing at 0,
    // its y must then equal the height of the frame above it.
    column->addWidget(below, 1);
    host.show();
    // Delivers pending layout requests without running the event loop, so no animation time
    // passes. It repeats because handling one request can post another for a parent widget.
    const auto layOut = [] {
      for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    };
    layOut();
    // 160 is the full width of the host, since the margins are 0. The height follows from the
    // wrapped text and so depends on the font, which is why it is measured and not written as a
    // number.
    const int natural = content->heightForWidth(160);
    ASSERT_GT(natural, 20);
    EXPECT_EQ(frame->height(), natural) << "a frame starts open";

    frame->open(Motion::appear);
    // The animation is found by its object name. A null result means that none is running, which
    // serves here for Reduce Motion and further down as the sign that the opening has ended.
    auto* motion = frame->findChild<QVariantAnimation*>(kOpenMotionName);
    if (reduced) {
      EXPECT_EQ(motion, nullptr);
    } else {
      ASSERT_NE(motion, nullptr);
      // Paused, the animation stays where setCurrentTime puts it, so the heights can be compared
      // with the curve at exact times.
      motion->pause();
      // Starts below zero so that the first height, which is 0 at 0 ms, still passes the
      // strictly-greater check.
      int previous = -1;
      for (const int ms : {0, 30, 60, 120}) {
        SCOPED_TRACE(::testing::Message() << ms << " ms");
        motion->setCurrentTime(ms);
        layOut();
        // The animation counts in milliseconds and the curve in seconds. The height check allows
        // 1.5 pixels because widget heights are whole numbers.
        const double progress = Motion::appear.progress(ms / 1000.0);
        EXPECT_NEAR(frame->height(), natural * progress, 1.5) << "the opening follows the spring";
        EXPECT_EQ(below->y(), frame->height()) << "what lies below makes way";
        // The content is uncovered by the growing frame, not squeezed into it. If it were resized
        // on the way, its words would wrap anew during the opening.
        EXPECT_EQ(content->geometry(), QRect(0, 0, 160, natural)) << "the content keeps its size";
        auto* fade = qobject_cast<QGraphicsOpacityEffect*>(frame->graphicsEffect());
        ASSERT_NE(fade, nullptr);
        EXPECT_NEAR(fade->opacity(), progress, 0.01);
        EXPECT_GT(frame->height(), previous);
        previous = frame->height();
        if (ms == 60) testing::saveScreenshot(testing::render(host), "design-opening-frame-half");
      }
      motion->resume();
      ASSERT_TRUE(
          QTest::qWaitFor([&] { return frame->findChild<QVariantAnimation*>(kOpenMotionName) == nullptr; }, 2000));
    }
    layOut();
    EXPECT_EQ(frame->height(), natural) << "at rest at its content's height";
    EXPECT_EQ(frame->graphicsEffect(), nullptr) << "drawn without the fade's offscreen pass";
    // A pixel close to the bottom of the content is red only if the frame has opened all the way.
    EXPECT_EQ(testing::render(host).pixelColor(80, natural - 2), QColor(Qt::red));
  }
  ReduceMotion::shared().set(false);
}

TEST(Mascot, EntersFromAlmostFullSize) {
  testing::ensureOffscreenApplication();
  MascotView view(Mascot::welcome, 64);
  EXPECT_DOUBLE_EQ(view.scale(), 0.95);
  EXPECT_DOUBLE_EQ(view.opacity(), 0);
  view.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.opacity() == 1; }, 2000));
  EXPECT_DOUBLE_EQ(view.scale(), 1);
  // Hiding and showing again must not replay the entrance, so the opacity is read at once, without
  // waiting.
  view.hide();
  view.show();
  EXPECT_DOUBLE_EQ(view.opacity(), 1) << "it never hides itself again";
}

TEST(Symbols, DrawInTheirColour) {
  testing::ensureOffscreenApplication();
  EXPECT_FALSE(Symbols::exists("no.such.symbol"));
  EXPECT_TRUE(Symbols::pixmap("no.such.symbol", 16, Qt::red).isNull());
  // The two strokes cross at the middle of the 20x20 picture, so (10, 10) is painted, while (10,
  // 1) lies in the gap between the upper arms.
  const QImage xmark = Symbols::pixmap("xmark", 20, Qt::red).toImage();
  ASSERT_EQ(xmark.size(), QSize(20, 20));
  const QColor centre = xmark.pixelColor(10, 10);
  EXPECT_GT(centre.alpha(), 200);
  EXPECT_EQ(centre.red(), 255);
  EXPECT_EQ(centre.green(), 0);
  EXPECT_EQ(xmark.pixelColor(10, 1).alpha(), 0) << "clear between the strokes";
}

TEST(AmbientBackground, GlowsFollowTheSchemeAndTheTake) {
  testing::ensureOffscreenApplication();
  const auto light = AmbientBackground::glows(Qt::blue, false);
  const auto dark = AmbientBackground::glows(Qt::blue, true);
  EXPECT_NEAR(light[0].color.alphaF(), 0.10, 0.005);
  EXPECT_NEAR(dark[0].color.alphaF(), 0.16, 0.005);
  for (const auto& glows : {light, dark}) {
    // That is 0.05 beside 0.10 in the light scheme and 0.08 beside 0.16 in the dark one.
    EXPECT_NEAR(glows[1].color.alphaF(), glows[0].color.alphaF() / 2, 0.005) << "the top-left glow is half as strong";
    EXPECT_EQ(glows[0].unitCentre, QPointF(0.5, 1.05));
    EXPECT_EQ(glows[0].radius, 520);
    EXPECT_EQ(glows[1].unitCentre, QPointF(0.15, -0.1));
    EXPECT_EQ(glows[1].radius, 420);
  }

  AmbientBackground background;
  background.resize(600, 400);
  background.show();
  EXPECT_EQ(background.tint(), DesignColor::accent(background.palette()));
  background.setLive(true);
  // Read straight after setLive, before the event loop has run, so an eased change cannot have
  // arrived yet.
  EXPECT_NE(background.tint(), DesignColor::live()) << "the tint eases toward the live colour";
  ASSERT_TRUE(QTest::qWaitFor([&] { return background.tint() == DesignColor::live(); }, 2000));
  const QImage live = testing::render(background);
  testing::saveScreenshot(live, "design-ambient-live");
  const QColor bottom = live.pixelColor(300, 399), middle = live.pixelColor(300, 200);
  // The difference between red and blue is compared instead of red alone, because a grey backdrop
  // adds nothing to it however bright it is.
  EXPECT_GT(bottom.red() - bottom.blue(), middle.red() - middle.blue()) << "the glow is strongest at the bottom";

  ReduceMotion::shared().set(true);
  // The switch is already on, so the tint has to reach the accent within this call; nothing is
  // waited for before it is read.
  background.setLive(false);
  EXPECT_EQ(background.tint(), DesignColor::accent(background.palette())) << "no animation under Reduce Motion";
  ReduceMotion::shared().set(false);
}

}  // namespace
}  // namespace brevanto
