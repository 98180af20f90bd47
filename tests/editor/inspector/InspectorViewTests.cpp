// The inspector view: which sections each selection and project show, in their
// fixed order, and removing the selected item.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "editor/inspector/BoundControls.h"
#include "editor/inspector/InspectorFixture.h"
#include "editor/inspector/InspectorSection.h"
#include "editor/inspector/ItemSection.h"
#include "editor/inspector/OutputFrameRows.h"

namespace brevanto {
namespace {

using P = InspectorSectionID;
using testing::InspectorFixture;

// Checks which sections the inspector offers, first through the function that works out the list
// from an edit, a manifest and a selection, then through a live view. Lists are turned into one
// string of titles, so a single comparison covers both membership and order. The view tests change
// the window state or the model and read the view back at once, without running the event loop.
// Tests that edit also count undo steps, since one user action must leave exactly one.
std::string names(const std::vector<InspectorSectionID>& sectionIDs) {
  std::string out;
  for (P sectionID : sectionIDs) out += std::string(out.empty() ? "" : " ") + inspectorTitle(sectionID);
  return out;
}

TEST(InspectorContentTest, SectionsFollowTheSelectionAndTheProjectInTheirOrder) {
  Manifest plain = testing::takeManifest(1920, 1080, {ProjectBundle::Track::screen}, 12);
  Manifest camera = plain;
  camera.tracks.push_back(ProjectBundle::Track::camera);
  const EditDocument edit = testing::inspectorEdit(plain);
  EditDocument withBubble = edit;
  // The look is set on a copy, so the other cases keep an edit without one.
  withBubble.bubble = defaultBubbleLook();
  const std::string project = "Canvas Captions Effect Media Graphics Cursor";
  // Documents and manifests are held by pointer, which lets a null stand for a take without a
  // manifest. They point at the locals above, which outlive the table.
  struct Case {
    const char* what;
    const EditDocument* document;
    const Manifest* manifest;
    std::set<std::string> items;
    std::optional<std::string> segment, zoom;
    std::string expected;
  } cases[] = {
      {"nothing selected", &edit, &plain, {}, {}, {}, project},
      {"a segment", &edit, &plain, {}, "s2", {}, "Segment " + project},
      {"a zoom", &edit, &plain, {}, {}, "z1", "Zoom " + project},
      {"a picture with drone information", &edit, &plain, {"pic"}, {}, {}, "Item " + project},
      {"a video with drone information", &edit, &plain, {"clip"}, {}, {}, "Item Drone " + project},
      {"two items", &edit, &plain, {"pic", "clip"}, {}, {}, "Item " + project},
      {"an item that is gone", &edit, &plain, {"gone"}, {}, {}, project},
      {"a segment and a zoom that are gone", &edit, &plain, {}, "s9", "z9", project},
      {"everything at once", &edit, &plain, {"clip"}, "s1", "z1", "Item Drone Segment Zoom " + project},
      {"a camera track", &edit, &camera, {}, {}, {}, "Canvas Camera Speaker Captions Effect Media Graphics Cursor"},
      {"a bubble look without a camera track",
       &withBubble,
       &plain,
       {},
       {},
       {},
       "Canvas Camera Captions Effect Media Graphics Cursor"},
      {"no manifest", &edit, nullptr, {}, {}, {}, project},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto manifest = c.manifest ? std::optional(*c.manifest) : std::nullopt;
    EXPECT_EQ(names(inspectorContent(*c.document, manifest, c.items, c.segment, c.zoom).sectionIDs), c.expected);
  }
  // Without a document the list is empty even though all three kinds of selection are set.
  EXPECT_TRUE(inspectorContent(std::nullopt, plain, {"pic"}, "s1", "z1").sectionIDs.empty()) << "while loading";
  // Several items: each that exists, in the timeline's order, and no drone section.
  const auto several = inspectorContent(edit, plain, {"clip", "gone", "pic"}, {}, {});
  // The set holds the ids in alphabetical order, clip before pic, but the track has pic first and
  // the result follows the track. The id that matches no item is dropped without leaving a gap.
  ASSERT_EQ(several.items.size(), 2u);
  EXPECT_EQ(several.items[0].id, "pic");
  EXPECT_EQ(several.items[1].id, "clip");
  // The single item is left empty when two are found, which is why the earlier two-item case lists
  // no Drone although clip has drone information.
  EXPECT_FALSE(several.item);

  const auto content = inspectorContent(edit, camera, {}, {}, {});
  ASSERT_TRUE(content.cameraLook);
  EXPECT_EQ(*content.cameraLook, defaultBubbleLook()) << "the default look when the edit has none";
}

TEST(InspectorViewTest, TheViewShowsTheSectionsOfTheWindowsSelection) {
  // The take has a camera track, so Camera and Speaker are part of every list below.
  InspectorFixture f(true);
  const std::string project = "Canvas Camera Speaker Captions Effect Media Graphics Cursor";
  EXPECT_EQ(names(f.inspector->shownSections()), project);
  f.state.setSelectedSegment("s2");
  EXPECT_EQ(names(f.inspector->shownSections()), "Segment " + project);
  // Selections of different kinds can stand side by side in the list, so the old one is cleared
  // first to see the next alone.
  f.state.setSelectedSegment(std::nullopt);
  f.state.setSelectedZoom("z1");
  EXPECT_EQ(names(f.inspector->shownSections()), "Zoom " + project);
  f.state.setSelectedZoom(std::nullopt);
  f.state.setSelectedItems({"clip"});
  EXPECT_EQ(names(f.inspector->shownSections()), "Item Drone " + project);

  // The sections sit on the page in the same order.
  int lastY = -1;
  for (P sectionID : f.inspector->shownSections()) {
    // Positions are compared as strictly growing, so two sections laid out on the same spot fail
    // too. Starting from -1 lets the first section sit at 0.
    const int y = f.inspector->section(sectionID)->y();
    EXPECT_GT(y, lastY) << inspectorTitle(sectionID);
    lastY = y;
  }

  // A change of the edit that removes the selected zoom drops its section.
  f.state.setSelectedZoom("z1");
  // The edit removes the zoom itself and the test leaves the selection as it is. Its section must
  // go because the id no longer matches anything, while the selected clip keeps Item and Drone.
  f.model->edit("Remove Zoom", &f.undo, [](EditDocument& d) { d.timeline.zooms.clear(); });
  EXPECT_EQ(names(f.inspector->shownSections()), "Item Drone " + project);

  f.model->setDocument(std::nullopt);
  EXPECT_TRUE(f.inspector->shownSections().empty()) << "no edit, no sections";
}

TEST(InspectorViewTest, SeveralSelectedItemsShowOneSectionEachInTheTimelinesOrder) {
  InspectorFixture f;
  // Returns the headers of the shown item sections and, on the way, checks that each sits below
  // the one before.
  const auto titles = [&] {
    std::string shown;
    int lastY = -1;
    for (ItemSection* section : f.inspector->items()) {
      EXPECT_GT(section->y(), lastY);
      lastY = section->y();
      shown += (shown.empty() ? "" : ", ") + section->header()->text().toStdString();
    }
    return shown;
  };
  // The ids are given as clip then pic, yet the picture comes first because it is first on the
  // track.
  f.state.setSelectedItems({"clip", "pic"});
  EXPECT_EQ(titles(), "Image, Clip");
  // Each section edits its own item, as one step.
  ItemSection* second = f.inspector->items().at(1);
  // The slider is set without being held down, as a key press would do, so the change is committed
  // at once as one step. Only the second item, the clip, may lose opacity.
  second->opacity()->slider()->setValue(0);
  EXPECT_EQ(f.undo.count(), 1);
  EXPECT_LT(f.document().timeline.tracks[0].items[1].opacity, 1);
  EXPECT_EQ(f.document().timeline.tracks[0].items[0].opacity, 1);
  // Fewer selected: the section left over is hidden; more again: it comes back.
  f.state.setSelectedItems({"clip"});
  EXPECT_EQ(titles(), "Clip");
  f.state.setSelectedItems({"clip", "pic"});
  EXPECT_EQ(titles(), "Image, Clip");
  f.state.setSelectedItems({});
  EXPECT_EQ(titles(), "");
}

TEST(InspectorViewTest, RemovingTheSelectedItemClearsTheSelectionInOneStep) {
  InspectorFixture f;
  f.state.setSelectedItems({"pic"});
  // Visibility is asked relative to the inspector, so the answer does not depend on whether the
  // window itself is on screen.
  ASSERT_TRUE(f.inspector->removeItemButton()->isVisibleTo(f.inspector.get()));
  f.inspector->removeItemButton()->click();
  EXPECT_TRUE(f.state.selectedItems().empty());
  EXPECT_FALSE(f.document().timeline.locateItem("pic"));
  // Clearing the selection adds no step of its own, so a single undo brings the item back.
  ASSERT_EQ(f.undo.count(), 1);
  EXPECT_EQ(f.undo.text(0), QStringLiteral("Remove"));
  f.undo.undo();
  EXPECT_TRUE(f.document().timeline.locateItem("pic"));
}

TEST(InspectorViewTest, ClosingTheInspectorMidDragLeavesOneStep) {
  InspectorFixture f;
  QSlider* slider = f.inspector->canvas()->padding()->slider();
  // Holding the slider down starts a drag. Moves during it reach no undo step yet, which the count
  // of 0 below confirms.
  slider->setSliderDown(true);
  slider->setSliderPosition(SliderRow::kSteps / 2);
  ASSERT_EQ(f.undo.count(), 0);
  // The drag ends as the view goes: the model's change must not reach the view.
  f.inspector.reset();
  // Destroying the view must finish the open drag, or the change would have no undo step. Half of
  // the slider's steps is the middle of its range, a padding of 0.08.
  ASSERT_EQ(f.undo.count(), 1);
  EXPECT_EQ(f.undo.text(0), QStringLiteral("Padding"));
  EXPECT_DOUBLE_EQ(f.document().canvas.padding, 0.08);
}

}  // namespace
}  // namespace brevanto
