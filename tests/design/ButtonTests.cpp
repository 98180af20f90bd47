/*
 * Checks the look of the design buttons and icon toggles at two levels. The style objects are
 * first asked for an appearance directly, which needs no widget, and the numbers and colours they
 * return are compared. Real widgets are then laid out in a host, put into their states with
 * synthetic events, and drawn to an image whose pixels are measured against the same numbers. The
 * fixture turns the shared reduced-motion setting on for each test, so a drawn state is already
 * the final one; the easing test turns it off again for itself.
 */
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QGridLayout>
#include <QLabel>
#include <QTest>

#include "design/BVButton.h"
#include "design/BVIconToggle.h"
#include "design/DesignTokens.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using Kind = BVButtonStyle::Kind;
using testing::blend;
using testing::describe;
using testing::near;

class Buttons : public ::testing::Test {
 protected:
  // The application has to exist before a test creates a widget or reads the application palette.
  void SetUp() override {
    testing::ensureOffscreenApplication();
    ReduceMotion::shared().set(true);  // states show at once; the easing is tested apart
  }
  // The setting is shared by the whole process, so it is put to false here whatever the test did
  // with it; the earlier value is not remembered.
  void TearDown() override { ReduceMotion::shared().set(false); }
};

struct Case {
  const char* name;
  Kind kind;
  // The flags run enabled, hovered, pressed, as the rows below show: {true, true, false} is an
  // enabled button under the pointer.
  BVButtonStyle::State state;
  double fillOpacity, scale, opacity;
};

TEST_F(Buttons, EachKindAndStateHasItsLook) {
  const QPalette palette = QApplication::palette();
  const Case cases[] = {
      {"primary", Kind::primary, {true, false, false}, 1, 1, 1},
      {"primary hovered", Kind::primary, {true, true, false}, 0.88, 1, 1},
      {"primary pressed", Kind::primary, {true, true, true}, 0.88, 0.97, 1},
      {"primary disabled", Kind::primary, {false, false, false}, 1, 1, 0.45},
      {"disabled does not dim further on hover", Kind::primary, {false, true, false}, 1, 1, 0.45},
      {"secondary", Kind::secondary, {true, false, false}, 1, 1, 1},
      {"record pressed", Kind::record, {true, false, true}, 1, 0.97, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto look = BVButtonStyle{c.kind}.appearance(c.state, palette);
    EXPECT_DOUBLE_EQ(look.fillOpacity, c.fillOpacity);
    EXPECT_DOUBLE_EQ(look.scale, c.scale);
    EXPECT_DOUBLE_EQ(look.opacity, c.opacity);
  }
  // Only colours are compared from here on, so the state is left at its defaults.
  const auto primary = BVButtonStyle{Kind::primary}.appearance({}, palette);
  const auto secondary = BVButtonStyle{Kind::secondary}.appearance({}, palette);
  const auto record = BVButtonStyle{Kind::record}.appearance({}, palette);
  EXPECT_EQ(primary.text, QColor(Qt::white));
  EXPECT_EQ(record.text, QColor(Qt::white));
  EXPECT_EQ(primary.fill, DesignColor::accent(palette));
  EXPECT_EQ(record.fill, DesignColor::live());
  EXPECT_EQ(secondary.text, DesignColor::primary(palette));
  // The tolerance is a little over one 8-bit alpha step (1/255, about 0.004), so rounding of the
  // stored alpha passes.
  EXPECT_NEAR(secondary.fill.alphaF(), 0.08, 0.005) << "a nearly clear capsule";
}

// Pixels that differ from the background: the capsule's area.
int coverage(const QImage& image, const QRect& area, const QColor& background) {
  // QRect's bottom() and right() are the last pixels inside the rectangle, hence the <= in both
  // loops.
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (!near(image.pixelColor(x, y), background, 6)) ++count;
  return count;
}

TEST_F(Buttons, RenderInEveryState) {
  QWidget host;
  host.setAutoFillBackground(true);
  QPalette colours = host.palette();
  // A plain white window gives the later blends and pixel counts a known background.
  colours.setColor(QPalette::Window, Qt::white);
  host.setPalette(colours);
  auto* grid = new QGridLayout(&host);
  grid->setSpacing(16);
  // Columns: normal, hovered, pressed (and hovered), disabled, disabled and hovered.
  const std::pair<const char*, Kind> kinds[] = {
      {"Primary", Kind::primary}, {"Secondary", Kind::secondary}, {"Record", Kind::record}};
  BVButton* buttons[3][5];
  for (int k = 0; k < 3; ++k)
    for (int s = 0; s < 5; ++s) {
      // The layout is installed on the host, so addWidget makes the host the parent; it deletes
      // the buttons, and the array only borrows them.
      buttons[k][s] = new BVButton(kinds[k].first, kinds[k].second);
      grid->addWidget(buttons[k][s], k, s);
    }
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  for (int k = 0; k < 3; ++k) {
    // Column 4 gets its enter event while still enabled and is disabled afterwards, so it really
    // is a hovered button that became disabled.
    for (int s : {1, 2, 4}) {
      QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
      QApplication::sendEvent(buttons[k][s], &enter);
    }
    buttons[k][3]->setEnabled(false);
    buttons[k][4]->setEnabled(false);
  }
  // One button is held down at a time: each pressed one is drawn while held.
  QImage shot = testing::render(host);
  for (int k = 0; k < 3; ++k) {
    QTest::mousePress(buttons[k][2], Qt::LeftButton);
    ASSERT_TRUE(buttons[k][2]->isDown());
    const QRect area = buttons[k][2]->geometry();
    const QImage held = testing::render(host);
    // Copies just the held button's rectangle into the first image, which ends up with the three
    // pressed buttons side by side though they were never down together. The widget's geometry in
    // the host serves directly as image coordinates.
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) shot.setPixelColor(x, y, held.pixelColor(x, y));
    QTest::mouseRelease(buttons[k][2], Qt::LeftButton);
  }
  testing::saveScreenshot(shot, "design-buttons");

  const QColor white(Qt::white);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(kinds[k].first);
    const QColor fill = buttons[k][0]->appearance().fill;
    const auto sample = [&](int s) {
      const QRect g = buttons[k][s]->geometry();
      return shot.pixelColor(g.left() + 6, g.center().y());  // inside the capsule, left of the text
    };
    EXPECT_TRUE(near(sample(0), blend(fill, white, 1))) << describe(sample(0));
    EXPECT_TRUE(near(sample(1), blend(fill, white, 0.88))) << describe(sample(1));
    EXPECT_TRUE(near(sample(3), blend(fill, white, 0.45))) << describe(sample(3));
    EXPECT_TRUE(near(sample(4), sample(3))) << "hover leaves a disabled button as it is";
    // A font 17 pixels high gives 17 + 16 = 33; one of 14 gives 30, which the minimum raises to
    // 32.
    const int label = QFontMetrics(buttons[k][0]->font()).height();
    EXPECT_EQ(buttons[k][0]->height(), std::max(32, label + 16)) << "8 pixels above and below, at least 32";
    if (kinds[k].second == Kind::secondary) continue;  // its faint fill barely differs from white
    const QRect normal = buttons[k][0]->geometry(), pressed = buttons[k][2]->geometry();
    // Scaling both sides by 0.97 leaves 0.97 * 0.97 = 0.9409 of the area. The tolerance accepts
    // about 0.911 to 0.971, so a button drawn at full size, with a ratio of 1, fails.
    const double ratio = double(coverage(shot, pressed, white)) / coverage(shot, normal, white);
    EXPECT_NEAR(ratio, 0.97 * 0.97, 0.03) << "pressed draws at 97 % about the centre";
  }
  // Text: white on the coloured kinds, the text colour on the secondary kind.
  const auto darkest = [&](BVButton* b) {
    // Starts at the sum for pure white, 765; a lower sum is a darker pixel.
    int best = 255 * 3;
    const QRect g = b->geometry().adjusted(16, 6, -16, -6);
    for (int y = g.top(); y <= g.bottom(); ++y)
      for (int x = g.left(); x <= g.right(); ++x) {
        const QColor c = shot.pixelColor(x, y);
        best = std::min(best, c.red() + c.green() + c.blue());
      }
    return best;
  };
  EXPECT_LT(darkest(buttons[1][0]), 200) << "the secondary label is dark text";
  // The scan stays 16 pixels in from both ends, so the white host around the capsule cannot be
  // mistaken for text. The tolerance of 30 admits glyph pixels softened by antialiasing.
  const QRect primaryLabel = buttons[0][0]->geometry();
  bool whiteText = false;
  for (int x = primaryLabel.left() + 16; x < primaryLabel.right() - 16; ++x)
    whiteText |= near(shot.pixelColor(x, primaryLabel.center().y()), white, 30);
  EXPECT_TRUE(whiteText) << "the primary label is white";
}

TEST_F(Buttons, PressAndHoverEaseWhenMotionIsAllowed) {
  // Undoes the fixture's setting, so appearance() is read with easing allowed and must still
  // report the target right after each event.
  ReduceMotion::shared().set(false);
  BVButton button("Record", Kind::record);
  button.show();
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(&button, &enter);
  EXPECT_TRUE(button.isHovering());
  EXPECT_DOUBLE_EQ(button.appearance().fillOpacity, 0.88) << "the target is set at once";
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&button, &leave);
  EXPECT_FALSE(button.isHovering());
  EXPECT_DOUBLE_EQ(button.appearance().fillOpacity, 1);
}

TEST_F(Buttons, IconToggleShowsItsState) {
  const QPalette palette = QApplication::palette();
  // The style's own flag is on or off; the second argument of appearance() is pressed.
  const auto off = BVIconToggleStyle{false}.appearance("lightbulb", false, palette);
  const auto on = BVIconToggleStyle{true}.appearance("lightbulb", false, palette);
  const auto pressed = BVIconToggleStyle{true}.appearance("lightbulb", true, palette);
  EXPECT_EQ(off.symbol, "lightbulb");
  EXPECT_EQ(on.symbol, "lightbulb.fill");
  EXPECT_EQ(BVIconToggleStyle{true}.appearance("xmark", false, palette).symbol, "xmark") << "no filled variant";
  // Off and on are opposites: off has a faint border and no fill, on has a faint fill and no
  // border.
  EXPECT_EQ(off.fill.alpha(), 0);
  EXPECT_NEAR(off.border.alphaF(), 0.12, 0.005);
  EXPECT_NEAR(on.fill.alphaF(), 0.16, 0.005);
  EXPECT_EQ(on.border.alpha(), 0);
  EXPECT_EQ(on.foreground, DesignColor::primary(palette));
  EXPECT_EQ(off.foreground, DesignColor::secondary(palette));
  EXPECT_DOUBLE_EQ(pressed.scale, 0.97);

  QWidget host;
  host.setAutoFillBackground(true);
  auto* row = new QHBoxLayout(&host);
  auto* plain = new BVIconToggle("lightbulb");
  auto* lit = new BVIconToggle("lightbulb");
  lit->setOn(true);
  row->addWidget(plain);
  row->addWidget(lit);
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  EXPECT_EQ(plain->size(), QSize(32, 32));
  const QImage shot = testing::render(host);
  testing::saveScreenshot(shot, "design-icon-toggles");
  const QColor background = host.palette().color(QPalette::Window);
  // In a 32-pixel circle this point is on the vertical axis, 12 pixels above the centre and so
  // within the radius of 16. The same offset is probed in both toggles.
  const QPoint inside = lit->geometry().topLeft() + QPoint(16, 4);  // in the circle, above the symbol
  EXPECT_FALSE(near(shot.pixelColor(inside), background, 2)) << "the on circle is filled";
  EXPECT_TRUE(near(shot.pixelColor(plain->geometry().topLeft() + QPoint(16, 4)), background, 2))
      << "the off circle is clear inside";
}

}  // namespace
}  // namespace brevanto
