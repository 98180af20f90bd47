// Pictures of the inspector for a person to look at: a segment, an item, a zoom and
// nothing selected, on a take with a camera and captions on; and the editor window
// with the inspector beside the player.
#include <gtest/gtest.h>

#include <QApplication>
#include <QToolButton>

#include "editor/EditorView.h"
#include "editor/inspector/InspectorFixture.h"
#include "editor/inspector/ItemPresets.h"
#include "editor/inspector/ItemSection.h"
#include "editor/inspector/KeyframeLanes.h"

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
  f.state.setSelectedItems({"pic", "clip"});
  picture("inspector-items-several");
  f.state.setSelectedItems({});
  f.state.setSelectedZoom("z1");
  picture("inspector-zoom");
}

// The segment and item sections in their states: the first segment and a later one
// with a callout and a transition; a clip, an image in a phone, a graphic, a sound,
// a blur mask and an item with its key editor open.
TEST(InspectorScreenshotTest, SegmentAndItemSectionsArePictured) {
  testing::InspectorFixture f(true);
  f.model->edit("Setup", nullptr, [](EditDocument& d) {
    auto& s2 = d.timeline.segments[1];
    s2.callout = Callout{};
    s2.transitionIn = Transition{Transition::Kind::wipeLeft, 800};
    s2.design = LayoutDesign::builtins().front();
    auto& items = d.timeline.tracks[0].items;
    items[0].device = DeviceFrame{DeviceFrame::Kind::phone, true};
    items[0].behindPerson = true;
    TrackItem graphic = items[0];
    graphic.id = "graphic";
    graphic.kind = TrackItem::Kind::composition;
    graphic.title = "Lower third";
    graphic.device.reset();
    graphic.behindPerson.reset();
    TrackItem blur = graphic;
    blur.id = "blur";
    blur.kind = TrackItem::Kind::mask;
    blur.title = "Blur";
    blur.maskStyle = MaskStyle::blur;
    TrackItem sound = graphic;
    sound.id = "sound";
    sound.kind = TrackItem::Kind::audio;
    sound.title = "Whoosh";
    sound.credit = "Sound by a friend";
    d.timeline.tracks.push_back(testing::track("more", Track::Kind::overlay, {graphic, blur}));
    d.timeline.tracks.push_back(testing::track("sfx", Track::Kind::sfx, {sound}));
  });
  const auto picture = [&](const std::string& name) {
    QApplication::processEvents();
    f.inspector->resize(360, f.inspector->widget()->sizeHint().height());
    QApplication::processEvents();
    EXPECT_FALSE(testing::saveScreenshot(*f.inspector, name).empty());
  };
  f.state.setSelectedSegment("s1");
  picture("inspector-segment-first");
  f.state.setSelectedSegment("s2");
  picture("inspector-segment-callout-transition");
  f.state.setSelectedSegment(std::nullopt);
  for (const char* id : {"clip", "pic", "graphic", "sound", "blur"}) {
    f.state.setSelectedItems({id});
    picture(std::string("inspector-item-") + id);
  }
  f.state.setSelectedItems({"pic"});
  f.model->seek(1500);
  f.inspector->item()->keyframesToggle()->click();
  f.inspector->item()->animate(EntrancePreset::slideIn);
  f.inspector->item()->keyframes()->select(KeyProperty::x, 1);
  picture("inspector-item-key-editor");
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
