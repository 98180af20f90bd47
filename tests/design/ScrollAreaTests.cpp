#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "design/ScrollAreas.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

// Sends one notch of the wheel (away from the person) to the middle of `widget`;
// answers whether something took it.
bool turnWheel(QWidget* widget) {
  const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
  QWheelEvent turn(at, widget->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(widget, &turn);
  return turn.isAccepted();
}

TEST(ScrollAreas, TheWheelScrollsPastControlsUntilOneHasTheFocus) {
  testing::ensureOffscreenApplication();
  ClearScrollArea area(Qt::Vertical);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  auto* slider = new QSlider(Qt::Horizontal);
  slider->setRange(0, 100);
  slider->setValue(50);
  auto* spin = new QSpinBox;
  spin->setValue(5);
  auto* menu = new QComboBox;
  menu->addItems({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
  menu->setCurrentIndex(1);
  column->addWidget(slider);
  column->addWidget(spin);
  column->addWidget(menu);
  column->addSpacing(2000);
  area.setWidget(content);
  area.resize(300, 200);
  area.show();
  area.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&area));
  if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();

  for (QWidget* control : std::initializer_list<QWidget*>{slider, spin, menu}) {
    SCOPED_TRACE(control->metaObject()->className());
    EXPECT_NE(control->focusPolicy(), Qt::WheelFocus);
    EXPECT_FALSE(turnWheel(control)) << "left for the area to scroll";
  }
  EXPECT_EQ(slider->value(), 50);
  EXPECT_EQ(spin->value(), 5);
  EXPECT_EQ(menu->currentIndex(), 1);

  // Once the person picks a control, the wheel adjusts it.
  slider->setFocus();
  spin->clearFocus();
  EXPECT_TRUE(turnWheel(slider));
  EXPECT_NE(slider->value(), 50);
  spin->setFocus();
  EXPECT_TRUE(turnWheel(spin));
  EXPECT_GT(spin->value(), 5);

  // A control outside any such area keeps the ordinary behaviour.
  QSpinBox loose;
  loose.show();
  EXPECT_TRUE(turnWheel(&loose));
  EXPECT_GT(loose.value(), 0);
}

}  // namespace
}  // namespace brevanto
