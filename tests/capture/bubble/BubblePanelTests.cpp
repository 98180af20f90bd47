/*
 * Checks where the camera bubble rests and lands, then drives a real BubblePanel through its
 * looks, menus and fading controls. The placement tests are plain arithmetic on one screen
 * rectangle. The panel tests share a fixture that supplies the application and a renderer, and
 * each makes its own panel at 220 by 220 where size matters. Animated changes are checked by
 * waiting in real time: a short wait catches the value on its way, a wait of the motion's full
 * duration plus a margin finds it at its end.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "capture/bubble/BubblePanel.h"
#include "capture/bubble/BubblePlacement.h"
#include "capture/bubble/CameraPreviewRenderer.h"
#include "design/Motion.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

// The third and fourth numbers are width and height, so the bottom edge is at 30 + 870 = 900 and
// the centre at (720, 465).
const QRectF kScreen(0, 30, 1440, 870);  // below a 30-point bar

TEST(BubblePlacementTest, TheBubbleRestsInItsCorner24PointsIn) {
  EXPECT_EQ(restingFrame(BubbleSize::medium, BubbleCorner::bottomRight, kScreen),
            QRectF(1440 - 24 - 220, 900 - 24 - 220, 220, 220));
  // The top corners count from the screen's own top: 30 + 24 = 54.
  EXPECT_EQ(restingFrame(BubbleSize::small, BubbleCorner::topLeft, kScreen), QRectF(24, 54, 160, 160));
  EXPECT_EQ(restingFrame(BubbleSize::large, BubbleCorner::topRight, kScreen), QRectF(1440 - 24 - 320, 54, 320, 320));
  EXPECT_EQ(restingFrame(BubbleSize::large, BubbleCorner::bottomLeft, kScreen), QRectF(24, 900 - 24 - 320, 320, 320));
}

TEST(BubblePlacementTest, AThrowGoesToTheCornerItsMomentumPointsAt) {
  struct Case {
    const char* name;
    std::vector<DragSample> samples;
    QPointF centre;
    BubbleCorner expected;
  };
  // The fast throw covers 400 points in 0.1 s, 4000 a second each way. From (300, 700) it needs
  // 420 points right and 235 up to cross both centre lines, so kThrowProjection must exceed 0.105
  // s. The drift makes 100 points a second and would cross upward at 2.35 s, so the factor must
  // also stay below that.
  const Case cases[] = {
      {"no movement: the quarter holding the centre", {}, {300, 700}, BubbleCorner::bottomLeft},
      {"samples 8 ms apart or less count as none",
       {{1.000, {0, 0}}, {1.005, {500, -500}}},
       {300, 700},
       BubbleCorner::bottomLeft},
      {"a fast throw up and right crosses both centre lines",
       {{1.0, {300, 700}}, {1.05, {500, 500}}, {1.1, {700, 300}}},
       {300, 700},
       BubbleCorner::topRight},
      {"a slow drift stays in its quarter",
       {{1.0, {300, 700}}, {1.1, {310, 690}}},
       {300, 700},
       BubbleCorner::bottomLeft},
      {"exactly on the centre lines: top and right", {}, kScreen.center(), BubbleCorner::topRight},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With no usable samples the velocity must be zero, leaving the centre itself to pick the
    // corner.
    const QPointF p = c.centre + kThrowProjection * releaseVelocity(c.samples);
    EXPECT_EQ(cornerAt(p, kScreen), c.expected);
  }
  std::vector<DragSample> samples;
  // At 1.2 the samples from 1.0 and 1.05 are more than 0.1 s old and go; 1.12 and 1.2 stay, oldest
  // first.
  for (double t : {1.0, 1.05, 1.12, 1.2}) addDragSample(samples, {t, {t, t}});
  ASSERT_EQ(samples.size(), 2u) << "only the last 0.1 s is kept";
  EXPECT_EQ(samples.front().time, 1.12);
}

struct PanelFixture : ::testing::Test {
  // Widgets need an application before they are constructed, so panels are made in the test
  // bodies, which run after this, and not as fixture members.
  void SetUp() override { testing::ensureOffscreenApplication(); }
  // Without a segmenter no effect can be drawn, so the panel gets camera frames as they are.
  std::shared_ptr<CameraPreviewRenderer> renderer = std::make_shared<CameraPreviewRenderer>(nullptr);

  // A camera frame with a bright left half, so that mirroring shows.
  void feed() {
    auto b = std::make_shared<PixelBuffer>(640, 360);
    // Rows are stepped by the stride, which may be wider than the 640 pixels of the picture.
    for (int y = 0; y < 360; ++y)
      for (int x = 0; x < 640; ++x) b->luma()[y * b->lumaStride() + x] = x < 320 ? 220 : 40;
    // Chroma of 128 is neutral, so the picture is pure grey. Its rows are half the luma's, 360 / 2
    // = 180.
    std::fill(b->chroma(), b->chroma() + std::size_t(b->chromaStride()) * 180, std::uint8_t(128));
    renderer->consume({b, 1}, 0);
  }
};

TEST_F(PanelFixture, TheBubbleShowsTheCameraInsideItsOutline) {
  feed();
  BubblePanel panel(renderer);
  panel.resize(220, 220);
  panel.setLook(BubbleLook{.shape = BubbleShape::circle, .mirrored = false}, false);
  const QImage plain = testing::render(panel);
  testing::saveScreenshot(plain, "bubble-circle");
  EXPECT_GT(qGray(plain.pixel(40, 110)), 180) << "the bright half on the left";
  EXPECT_LT(qGray(plain.pixel(180, 110)), 80);
  // The circle's radius is 110, and this point is about 153 from the centre.
  EXPECT_FALSE(panel.mask().contains(QPoint(2, 2))) << "the corner is outside the window's shape";
  EXPECT_TRUE(panel.mask().contains(QPoint(110, 110)));
  EXPECT_FALSE(panel.controlsShown());

  BubbleLook mirrored{.shape = BubbleShape::squircle, .mirrored = true};
  panel.setLook(mirrored, false);
  panel.setControlsShown(true);
  // Durations are in seconds and qWait takes milliseconds; the extra 80 lets the last animation
  // step arrive.
  QTest::qWait(int(1000 * Motion::hover.totalDuration()) + 80);
  const QImage flipped = testing::render(panel);
  testing::saveScreenshot(flipped, "bubble-squircle-mirrored-controls");
  EXPECT_LT(qGray(flipped.pixel(40, 60)), 80) << "mirrored: the bright half on the right";
  EXPECT_GT(qGray(flipped.pixel(180, 60)), 180);
  EXPECT_TRUE(panel.mask().contains(QPoint(4, 4)) == false);
  EXPECT_TRUE(panel.controlsShown());
}

TEST_F(PanelFixture, TheMenusSetTheLookAndMorphTheOutline) {
  BubblePanel panel(renderer);
  panel.resize(220, 220);
  BubbleLook told;
  panel.onLookChange = [&](const BubbleLook& l) { told = l; };
  // Passing false puts the outline at its new shape at once, so the exponent can be read without a
  // wait.
  panel.setLook(BubbleLook{.shape = BubbleShape::circle}, false);
  EXPECT_EQ(panel.exponent(), 2);

  const auto rows = [](QMenu* m) {
    QStringList out;
    for (QAction* a : m->actions())
      if (!a->isSeparator() && !a->text().isEmpty()) out << a->text();
    return out;
  };
  EXPECT_EQ(rows(panel.shapeMenu()), (QStringList{"Circle", "Squircle", "Rounded", "Square"}));
  EXPECT_EQ(rows(panel.sizeMenu()), (QStringList{"Small", "Medium", "Large"}));
  const QStringList backgrounds = rows(panel.backgroundMenu());
  ASSERT_EQ(backgrounds.size(), 22) << "four, sixteen gradients, the picture and the mirror";
  EXPECT_EQ(backgrounds.mid(0, 5), (QStringList{"None", "Blur", "Dark", "Light", "Dusk"}));
  EXPECT_TRUE(backgrounds.contains("Picture Behind You\u2026"));
  EXPECT_EQ(backgrounds.last(), "Mirror");

  // Triggers the first action whose text starts with the given words, so "Picture" is enough for
  // the longer row. A text that matches nothing triggers nothing.
  const auto choose = [](QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
      if (a->text().startsWith(text)) {
        a->trigger();
        break;
      }
    QCoreApplication::processEvents();
  };
  choose(panel.shapeMenu(), "Square");
  EXPECT_EQ(told.shape, BubbleShape::rectangle);
  // The menu reports the wanted look through onLookChange, and the test hands it back as the
  // panel's owner would. Without the second argument the change is animated.
  panel.setLook(told);
  // Part way through the spring the outline is between a circle and a square.
  QTest::qWait(60);
  EXPECT_GT(panel.exponent(), 2);
  EXPECT_LT(panel.exponent(), 40);
  testing::saveScreenshot(panel, "bubble-morph-circle-to-square-mid");
  QTest::qWait(int(1000 * Motion::settle.totalDuration()) + 100);
  // Exact equality holds only if the spring ends by landing on its target, not merely near it.
  EXPECT_EQ(panel.exponent(), 40);

  // Under Reduce Motion the outline eases there briefly instead.
  ReduceMotion::shared().set(true);
  BubbleLook round = panel.look();
  round.shape = BubbleShape::circle;
  panel.setLook(round);
  QTest::qWait(int(1000 * Motion::hover.totalDuration()) + 80);
  EXPECT_EQ(panel.exponent(), 2);
  // The setting is shared by the whole process, so it must be put back or later tests would run
  // with reduced motion. The checks before it are EXPECTs, which do not leave the test early.
  ReduceMotion::shared().set(false);

  choose(panel.sizeMenu(), "Large");
  EXPECT_EQ(told.size, BubbleSize::large);
  choose(panel.backgroundMenu(), "Mirror");
  // The look was set without naming mirrored, so choosing the row turns off a default that is on.
  EXPECT_FALSE(told.mirrored);

  // A picture behind the person adds its own row; cancelling the chooser changes nothing.
  told = panel.look();
  panel.choosePicture = [] { return std::optional<CameraBackground>(); };
  choose(panel.backgroundMenu(), "Picture");
  EXPECT_EQ(told, panel.look());
  const auto rowsBefore = rows(panel.backgroundMenu()).size();
  BubbleLook pictured = panel.look();
  pictured.background = {CameraBackground::Image{"/tmp/beach.final.jpg"}};
  panel.setLook(pictured);
  EXPECT_EQ(rows(panel.backgroundMenu()).size(), rowsBefore + 1);
  // Only the folder and the last extension are dropped; cutting at the first dot would give
  // "beach".
  EXPECT_TRUE(rows(panel.backgroundMenu()).contains("beach.final"));
}

TEST_F(PanelFixture, TheBarFadesInAndOutWithThePointer) {
  feed();
  BubblePanel panel(renderer);
  panel.resize(220, 220);
  panel.setLook(BubbleLook{.shape = BubbleShape::squircle, .mirrored = false}, false);
  const int fade = int(1000 * Motion::hover.totalDuration());
  EXPECT_EQ(panel.controlsOpacity(), 0);

  panel.setControlsShown(true);
  QTest::qWait(fade / 3);
  const double partly = panel.controlsOpacity();
  EXPECT_GT(partly, 0);
  EXPECT_LT(partly, 1);
  testing::saveScreenshot(panel, "bubble-controls-fading-in");
  QTest::qWait(fade + 80);
  EXPECT_EQ(panel.controlsOpacity(), 1);

  panel.setControlsShown(false);
  // controlsShown() gives the state asked for and changes at once, while the opacity follows over
  // the fade.
  EXPECT_FALSE(panel.controlsShown());
  QTest::qWait(fade / 3);
  EXPECT_GT(panel.controlsOpacity(), 0) << "still fading out";
  // The pointer comes back before the fade ends: the bar stays.
  panel.setControlsShown(true);
  // This outlasts the interrupted fade-out too, so an ending left over from it that hid the bar
  // would show here.
  QTest::qWait(fade + 80);
  EXPECT_EQ(panel.controlsOpacity(), 1);

  panel.setControlsShown(false);
  QTest::qWait(fade + 80);
  EXPECT_EQ(panel.controlsOpacity(), 0);
  // A fully faded bar is hidden as a widget, not just transparent. isVisible() would prove nothing
  // here, being false for any child of a panel that was never shown.
  EXPECT_TRUE(panel.shapeButton()->parentWidget()->isHidden());
}

TEST_F(PanelFixture, AHeldButtonDrawsItsLabelALittleSmaller) {
  BubblePanel panel(renderer);
  panel.resize(220, 220);
  panel.show();  // painted as it changes, as on a screen
  panel.setControlsShown(true);
  QTest::qWait(int(1000 * Motion::hover.totalDuration()) + 80);
  QToolButton* button = panel.sizeButton();
  // How much white the label puts down over the plate behind it: it falls with the
  // label's area.
  const auto ink = [&] {
    QImage image(button->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    button->render(&image, {}, {}, QWidget::DrawChildren);
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) sum += std::max(0, qGray(image.pixel(x, y)) - 64);
    return sum;
  };
  // Measured with the button down, so the plate matches the one behind the held label.
  button->setDown(true);
  const double before = ink();
  button->setDown(false);
  // A press opens the button's menu and holds the button down until it closes.
  double held = 0;
  // The timer must be set before the press: the menu runs its own event loop, and mousePress
  // returns only once the menu is closed from inside it. If no menu opened, held would still be 0
  // and the lower bound below would fail.
  QTimer::singleShot(int(1000 * Motion::press.totalDuration()) + 80, button, [&] {
    held = ink();
    button->menu()->hide();
  });
  QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
  // Ink goes with area, so these bounds allow a label drawn at about 92 to 99.5 percent of its
  // side length.
  EXPECT_LT(held, before * 0.99);
  EXPECT_GT(held, before * 0.85);
  QTest::qWait(int(1000 * Motion::press.totalDuration()) + 80);
  button->setDown(true);  // the same plate as before, without a new press
  EXPECT_NEAR(ink(), before, before * 0.002) << "back to its size once let go";
  button->setDown(false);
}

TEST_F(PanelFixture, WithoutEffectsOnlyNoneCanBeChosen) {
  BubblePanel panel(renderer);
  panel.setEffectsAvailable(false);
  for (QAction* a : panel.backgroundMenu()->actions()) {
    // None needs no person found in the picture, so it stays open; Blur and Dusk, a gradient,
    // stand for the backgrounds that do.
    if (a->text() == "None") {
      EXPECT_TRUE(a->isEnabled());
    }
    if (a->text() == "Blur" || a->text() == "Dusk") {
      EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    }
  }
}

}  // namespace
}  // namespace brevanto
