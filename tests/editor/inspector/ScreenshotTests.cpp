// Pictures of the inspector for a person to look at: a segment, an item, a zoom and
// nothing selected, on a take with a camera and captions on; and the editor window
// with the inspector beside the player.
#include <gtest/gtest.h>

#include <QApplication>

#include "editor/EditorView.h"
#include "editor/inspector/InspectorFixture.h"

namespace brevanto {
namespace {

TEST(InspectorScreenshotTest, EachSelectionIsPictured) {
  testing::InspectorFixture f(true);
  f.model->edit("Captions", &f.undo, [](EditDocument& d) {
    CaptionStyle captions;
    captions.preset = "bold";
    captions.size = 1.2;
    d.captions = captions;
  });
  const auto picture = [&](const std::string& name) {
    QApplication::processEvents();
    f.inspector->resize(360, f.inspector->widget()->sizeHint().height());
    QApplication::processEvents();
    EXPECT_FALSE(testing::saveScreenshot(*f.inspector, name).empty());
  };
  picture("inspector-nothing-selected");
  f.state.setSelectedSegment("s2");
  picture("inspector-segment");
  f.state.setSelectedSegment(std::nullopt);
  f.state.setSelectedItems({"pic"});
  picture("inspector-item");
  f.state.setSelectedItems({});
  f.state.setSelectedZoom("z1");
  picture("inspector-zoom");
}

TEST(InspectorScreenshotTest, TheInspectorSitsBesideThePlayer) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder folder;
  const testing::CountingTake take = testing::makeCountingTake(folder.path());
  EditorModel::Environment model;
  model.player = Player::Environment{std::make_shared<ManualTimeSource>(), false};
  EditorView window(std::make_unique<EditorModel>(take.bundle, model), {});
  window.resize(1180, 760);
  window.show();
  ASSERT_TRUE(testing::waitUntil([&] { return window.model().player().frame() != nullptr; }));
  window.state().setSelectedZoom("none");  // any zoom selection opens the Style tab
  ASSERT_EQ(window.state().sidebar(), EditorSidebar::style);
  auto* inspector = window.findChild<InspectorView*>(QStringLiteral("inspector"));
  ASSERT_NE(inspector, nullptr);
  EXPECT_TRUE(inspector->isVisibleTo(&window));
  QApplication::processEvents();
  testing::saveScreenshot(window, "editor-window-inspector");
}

}  // namespace
}  // namespace brevanto
