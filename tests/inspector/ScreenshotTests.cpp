// Pictures of the inspector for a person to look at: a segment, an item, a zoom and
// nothing selected, on a take with a camera and captions on.
#include <gtest/gtest.h>

#include <QApplication>

#include "inspector/InspectorFixture.h"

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
  f.inspector->resize(360, 2000);
  const auto picture = [&](const std::string& name) {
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

}  // namespace
}  // namespace brevanto
