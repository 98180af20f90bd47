/*
 * Checks the recorder bar's shape menu against a real application model: rows are triggered
 * through the menu tree, and the outcome is read from the settings, from the model and from the
 * bar's tooltip.
 */
#include <gtest/gtest.h>

#include "app/AppModel.h"
#include "config/Settings.h"
#include "recorderbar/RecorderBar.h"
#include "support/qt/AppFixture.h"

namespace brevanto {
namespace {

using testing::AppFixture;

// The bar bound to the application model: a shape choice is in the settings at once.
TEST_F(AppFixture, TheBarsShapeChoicesAreStoredUnderCanvasStyle) {
  auto model = makeModel();
  auto bound = RecorderBarModel::fromApp(*model, {});
  RecorderBar bar(bound);
  const struct {
    const char* list;
    const char* row;
  } choices[] = {{"Shape", "9:16 \u00B7 TikTok, Reels, Shorts"},
                 {"You and your screen", "Facecam"},
                 {"Screen", "Fill, follow the cursor"}};
  for (const auto& c : choices) {
    SCOPED_TRACE(c.row);
    // Removed before each choice, so finding the key afterwards proves that this very row stored
    // it.
    settings->remove(AppModel::kCanvasStyleKey);
    const auto menu = RecorderMenus::shapeMenu(bound.canvasStyle(), bound.setCanvasStyle);
    menu.find(c.list)->find(c.row)->act(true);
    EXPECT_TRUE(settings->contains(AppModel::kCanvasStyleKey));
  }
  // The three choices add up: each menu is built from the style the previous one left.
  EXPECT_EQ(model->canvasStyle().aspect, CanvasStyle::Aspect::vertical);
  EXPECT_EQ(model->canvasStyle().defaultLayout, SegmentLayout::facecam);
  EXPECT_EQ(model->canvasStyle().screenFit, CanvasStyle::ScreenFit::fill);
  // The bar follows a change made elsewhere.
  CanvasStyle square;
  square.aspect = CanvasStyle::Aspect::square;
  // Set on the model directly, without going through the bar's own callback.
  model->setCanvasStyle(square);
  EXPECT_EQ(bar.findChild<QWidget*>("shape")->toolTip(), "Shape: 1:1");
}

}  // namespace
}  // namespace brevanto
