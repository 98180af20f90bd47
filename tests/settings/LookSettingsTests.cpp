/*
 * Drives the canvas look tab through its named controls and compares the view's own style, the
 * JSON under AppModel::kCanvasStyleKey and the geometry CanvasPreview computes. View and settings
 * can differ for a while: a shape or backdrop is stored at once, whereas a slider's value waits
 * until it rests, flush() is called or the view goes.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QSlider>
#include <QTest>

#include "config/Settings.h"
#include "editor/inspector/LookPickers.h"
#include "foundation/Json.h"
#include "settings/LookSettingsView.h"
#include "settings/SettingsTabTest.h"

namespace brevanto {
namespace {

using Aspect = CanvasStyle::Aspect;

class LookSettings : public testing::SettingsTabTest<LookSettingsView> {
 protected:
  // The style as the settings hold it, none before it is written.
  std::optional<CanvasStyle> stored() {
    // Keeps "never written" apart from "written with the default values".
    if (!settings->contains(AppModel::kCanvasStyleKey)) return std::nullopt;
    return CanvasStyle::fromJson(Json::parse(settings->value(AppModel::kCanvasStyleKey).toByteArray().toStdString()));
  }
  void choose(Aspect aspect) {
    auto* shape = part<QComboBox>("shape");
    const int index = shape->findData(static_cast<int>(aspect));
    shape->setCurrentIndex(index);
    // Qt sends activated only for a choice made by the user, not for setCurrentIndex, so the
    // helper has to send it itself.
    emit shape->activated(index);
  }
};

TEST_F(LookSettings, AFreshInstallationShowsTheDefaultsAndWritesNothing) {
  settings->remove(AppModel::kCanvasStyleKey);
  open();
  const CanvasStyle& s = view->style();
  EXPECT_EQ(s.backdrop, CanvasStyle::Backdrop{});
  EXPECT_EQ(part<QComboBox>("shape")->currentText(), QStringLiteral("Same as recording"));
  // Both values fit a scale of 1600 steps: 0.06 / 0.16 * 1600 = 600, and 0.02 / 0.06 * 1600 =
  // 533.3, cut to 533.
  EXPECT_EQ(part<QSlider>("padding")->value(), 600) << "0.06 of 0.16";
  EXPECT_EQ(part<QSlider>("corners")->value(), 533) << "0.02 of 0.06";
  EXPECT_TRUE(part<QCheckBox>("shadow")->isChecked());
  const auto g = CanvasPreview::geometry(s, QSizeF(600, 170));
  EXPECT_NEAR(g.canvas.width() / g.canvas.height(), 1.6, 1e-9) << "16 by 10";
  QStringList shapes;
  for (int i = 0; i < part<QComboBox>("shape")->count(); ++i) shapes << part<QComboBox>("shape")->itemText(i);
  EXPECT_EQ(shapes, (QStringList{"Same as recording", "16:9", "9:16", "1:1", "4:5"}));
  EXPECT_FALSE(stored()) << "showing writes nothing";
}

TEST_F(LookSettings, AShapeIsStoredAtOnceAndThePreviewTurnsTall) {
  open();
  choose(Aspect::vertical);
  ASSERT_TRUE(stored());
  EXPECT_EQ(stored()->aspect, Aspect::vertical);
  EXPECT_EQ(app().canvasStyle().aspect, Aspect::vertical);
  const auto g = CanvasPreview::geometry(view->style(), QSizeF(600, 170));
  const CanvasStyle::Size tall = view->style().renderSize({16, 10});
  EXPECT_LT(g.canvas.width(), g.canvas.height());
  EXPECT_NEAR(g.canvas.width() / g.canvas.height(), tall.width / tall.height, 1e-9);
  // Padding is taken off at both sides: 1 - 2 * 0.06 leaves 0.88 of the canvas width, give or take
  // a pixel.
  EXPECT_NEAR(g.screen.width(), g.canvas.width() * (1 - 2 * 0.06), 1.0) << "across the width, inside the padding";
  for (int round = 0; round < 10; ++round) QCoreApplication::processEvents();
  testing::saveScreenshot(*view, "settings-look-vertical");
}

TEST_F(LookSettings, NoBackdropGreysTheInsetRowsAndKeepsTheirValues) {
  open();
  view->findChild<BackdropCarousel*>()->pick(CanvasStyle::Backdrop{CanvasStyle::Backdrop::None{}});
  EXPECT_TRUE(stored()->backdrop.isNone());
  for (const char* row : {"padding", "corners", "shadow"}) EXPECT_FALSE(part(row)->isEnabled()) << row;
  const auto g = CanvasPreview::geometry(view->style(), QSizeF(160, 100));
  EXPECT_EQ(g.screen, g.canvas) << "edge to edge";
  EXPECT_EQ(g.cornerRadius, 0);
  EXPECT_EQ(g.shadowOpacity, 0);
  // The preview ignores padding and shadow without a backdrop, but the style keeps them, so
  // picking a backdrop again brings them back.
  EXPECT_EQ(stored()->padding, 0.06);
  EXPECT_TRUE(stored()->shadow);
  view->findChild<BackdropCarousel*>()->pick(CanvasStyle::Backdrop{});
  for (const char* row : {"padding", "corners", "shadow"}) EXPECT_TRUE(part(row)->isEnabled()) << row;
  EXPECT_GT(CanvasPreview::geometry(view->style(), QSizeF(160, 100)).shadowOpacity, 0);
}

TEST_F(LookSettings, ASliderRunIsStoredOnceItRestsAndNeverPastItsEnd) {
  open();
  auto* padding = part<QSlider>("padding");
  // No events are handled inside this loop, so a delayed save gets no chance to run between the
  // steps.
  for (int step = 0; step < 40; ++step) padding->setValue(600 + step * 40);
  EXPECT_NE(stored().value_or(CanvasStyle{}).padding, view->style().padding) << "not on every step";
  EXPECT_TRUE(QTest::qWaitFor([&] { return stored() && stored()->padding == view->style().padding; }, 2000));
  // The slider clamps a value beyond its maximum, so the stored padding ends at exactly 0.16.
  padding->setValue(padding->maximum() + 500);
  view->flush();
  EXPECT_EQ(stored()->padding, 0.16);
  // A step still resting when the tab goes is kept.
  part<QSlider>("corners")->setValue(0);
  // Destroys the view with the change still pending; the model lives on, so the settings can be
  // read afterwards.
  view.reset();
  EXPECT_EQ(stored()->cornerRadius, 0);
}

}  // namespace
}  // namespace brevanto
