// What the player offers to move at the playhead: the selected item within its span,
// otherwise the layout's slots and the seam of stacked halves, by layout and shape.
#include <gtest/gtest.h>

#include "editor/inspector/InspectorFixture.h"
#include "editor/inspector/PlayerOverlayEditor.h"

namespace brevanto {
namespace {

using Overlay = PlayerOverlayEditor;

// Asks PlayerOverlayEditor what can be dragged and where the seam lies, given a selection, a
// playhead and a canvas size, and compares the answers with expected lists. The helpers edit the
// first segment through the model, so the playhead has to be in that segment for their changes to
// count. designOf fills the tall half of a design, which the cases then use for portrait and
// landscape alike. The overlay is asked anew after an edit, seek or selection, and its answer must
// follow the current state.
LayoutDesign designOf(std::optional<LayoutDesign::Slot> screen, std::optional<LayoutDesign::Slot> camera) {
  LayoutDesign d;
  d.id = "test";
  d.name = "Test";
  d.tall.screen = screen;
  d.tall.camera = camera;
  return d;
}

// The segment's layout is left as it was, and the design wins over it: after the loop below the
// layout is still stack, yet "screen alone" yields one slot.
void showDesign(testing::InspectorFixture& f, const LayoutDesign& design) {
  f.model->edit("Design", &f.undo, [&](EditDocument& d) { d.timeline.segments[0].design = design; });
}

// The design has to go first, since it would otherwise decide the slots in place of the layout.
void showLayout(testing::InspectorFixture& f, SegmentLayout layout) {
  f.model->edit("Layout", &f.undo, [&](EditDocument& d) {
    d.timeline.segments[0].design.reset();
    d.timeline.segments[0].layout = layout;
  });
}

// Drops the boxes, so that cases compare just which targets are offered and in what order.
std::vector<Overlay::Target> targetsOf(const Overlay& overlay, QSizeF canvas) {
  std::vector<Overlay::Target> out;
  for (const auto& e : overlay.targets(canvas)) out.push_back(e.target);
  return out;
}

const QSizeF kPortrait{1080, 1920}, kLandscape{1920, 1080};

TEST(OverlayTargets, TheSelectedItemIsOfferedWithinItsSpanOnly) {
  testing::InspectorFixture f(true);
  Overlay overlay(*f.model, &f.undo);
  overlay.setSelectedItems({"pic"});
  struct Case {
    // Times in milliseconds; both ends of the span count as inside, so 1000 and 3000 offer the
    // item while 999 and 3001 do not.
    double at;
    bool offered;
  } cases[] = {{999, false}, {1000, true}, {3000, true}, {3001, false}};
  for (const auto& c : cases) {
    f.model->seek(c.at);
    EXPECT_EQ(overlay.targets(kLandscape).size(), c.offered ? 1u : 0u) << c.at;
  }
  f.model->seek(2000);
  EXPECT_EQ(overlay.targets(kLandscape), (std::vector<Overlay::Entry>{{Overlay::Item{"pic"}, Box{}}}));
  EXPECT_FALSE(overlay.seam(kPortrait)) << "a selection hides the seam";

  overlay.setSelectedItems({"pic", "clip"});
  EXPECT_TRUE(overlay.targets(kLandscape).empty()) << "two items";
  overlay.setSelectedItems({"gone"});
  EXPECT_TRUE(overlay.targets(kLandscape).empty());

  // Sounds and items on a locked track are not moved on the player.
  f.model->edit("Sound", &f.undo, [](EditDocument& d) {
    // Item 0 is "pic". It becomes a sound before the track is copied, and the copy's items get new
    // ids so that a selected id finds one item.
    d.timeline.tracks[0].items[0].kind = TrackItem::Kind::audio;
    d.timeline.tracks.push_back(d.timeline.tracks[0]);
    d.timeline.tracks.back().items[1].id = "locked";
    d.timeline.tracks.back().items[0].id = "other";
    d.timeline.tracks.back().isLocked = true;
  });
  overlay.setSelectedItems({"pic"});
  EXPECT_TRUE(overlay.targets(kLandscape).empty()) << "a sound";
  // "locked" is a copy of "clip", which is no sound, so the lock alone can rule it out. The
  // original on the unlocked track is still offered below.
  overlay.setSelectedItems({"locked"});
  EXPECT_TRUE(overlay.targets(kLandscape).empty()) << "a locked track";
  overlay.setSelectedItems({"clip"});
  EXPECT_EQ(overlay.targets(kLandscape).size(), 1u);

  // Only graphics have text to edit.
  EXPECT_FALSE(overlay.compositionItem("clip"));
  f.model->edit("Graphic", &f.undo,
                [](EditDocument& d) { d.timeline.tracks[0].items[1].kind = TrackItem::Kind::composition; });
  EXPECT_EQ(overlay.compositionItem("clip")->id, "clip");
  EXPECT_FALSE(overlay.compositionItem("nothing"));

  // Setting the box of an item nobody has changes nothing.
  const EditDocument before = f.document();
  f.model->setItemBoxLive("nothing", Box{0.1, 0.1, 0.2, 0.2});
  // The whole document is compared, so a change anywhere would show.
  EXPECT_EQ(f.document(), before);
}

TEST(OverlayTargets, SlotsComeFromTheLayoutScreenFirstAndOnlyWithACamera) {
  testing::InspectorFixture f(true);
  Overlay overlay(*f.model, &f.undo);
  // 500 lies in the first segment, the one the helpers edit.
  f.model->seek(500);
  using S = Overlay::Slot;

  // Of the classic layouts only split and stack have slots.
  for (const auto layout : {SegmentLayout::pip, SegmentLayout::camera, SegmentLayout::screen, SegmentLayout::facecam}) {
    showLayout(f, layout);
    EXPECT_TRUE(overlay.targets(kLandscape).empty()) << static_cast<int>(layout);
    EXPECT_FALSE(overlay.seam(kPortrait)) << static_cast<int>(layout);
  }
  for (const auto layout : {SegmentLayout::split, SegmentLayout::stack}) {
    showLayout(f, layout);
    // In a slot target the flag tells camera from screen and the number is the segment's index;
    // the screen comes first.
    EXPECT_EQ(targetsOf(overlay, kPortrait), (std::vector<Overlay::Target>{S{false, 0}, S{true, 0}}));
    EXPECT_TRUE(overlay.seam(kPortrait)) << static_cast<int>(layout);
  }

  // A seam needs a portrait canvas and a full-width screen slot from one end of the frame. With
  // the camera above, the screen starts at 0.4 and the seam is there; with the screen on top, it
  // is at the screen's height. A screen of 0.9 still counts, but at 0.91 it is neither offered nor
  // gives a seam, though the camera slot remains.
  struct Case {
    const char* name;
    std::optional<LayoutDesign::Slot> screen, camera;
    QSizeF canvas;
    std::vector<Overlay::Target> targets;
    std::optional<double> seam;
  } cases[] = {
      {"halves",
       LayoutDesign::Slot::at(0, 0, 1, 0.5),
       LayoutDesign::Slot::at(0, 0.5, 1, 0.5),
       kPortrait,
       {S{false, 0}, S{true, 0}},
       0.5},
      {"camera above",
       LayoutDesign::Slot::at(0, 0.4, 1, 0.6),
       LayoutDesign::Slot::at(0, 0, 1, 0.4),
       kPortrait,
       {S{false, 0}, S{true, 0}},
       0.4},
      {"screen alone", LayoutDesign::Slot::at(0, 0, 1, 0.6), std::nullopt, kPortrait, {S{false, 0}}, 0.6},
      {"0.9 of the frame", LayoutDesign::Slot::at(0, 0, 1, 0.9), std::nullopt, kPortrait, {S{false, 0}}, 0.9},
      {"0.91 of the frame",
       LayoutDesign::Slot::at(0, 0, 1, 0.91),
       LayoutDesign::Slot::at(0.7, 0.7, 0.2, 0.2),
       kPortrait,
       {S{true, 0}},
       std::nullopt},
      {"landscape uses tall",
       LayoutDesign::Slot::at(0, 0, 1, 0.5),
       LayoutDesign::Slot::at(0, 0.5, 1, 0.5),
       kLandscape,
       {S{false, 0}, S{true, 0}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case replaces the design of the one before, so the order of the cases does not matter.
    showDesign(f, designOf(c.screen, c.camera));
    EXPECT_EQ(targetsOf(overlay, c.canvas), c.targets);
    const auto seam = overlay.seam(c.canvas);
    ASSERT_EQ(seam.has_value(), c.seam.has_value());
    if (seam) {
      EXPECT_NEAR(seam->position, *c.seam, 1e-12);
      EXPECT_EQ(seam->segment, 0);
    }
  }
  // The boxes are the slots' centres and sizes; the camera, last, lies on top.
  showDesign(f, designOf(LayoutDesign::Slot::at(0, 0, 1, 0.5), LayoutDesign::Slot::at(0.1, 0.6, 0.3, 0.2)));
  const auto entries = overlay.targets(kPortrait);
  ASSERT_EQ(entries.size(), 2u);
  // Slot::at takes the top left corner, a box holds the centre: 0.1 + 0.3 / 2 = 0.25 and 0.6 + 0.2
  // / 2 = 0.7.
  EXPECT_EQ(entries[1].box, (Box{0.25, 0.7, 0.3, 0.2}));
  // The segment under the playhead decides.
  f.model->edit("Second", &f.undo,
                [](EditDocument& d) { d.timeline.segments[1].design = d.timeline.segments[0].design; });
  f.model->seek(5000);
  EXPECT_EQ(targetsOf(overlay, kPortrait), (std::vector<Overlay::Target>{S{false, 1}, S{true, 1}}));
}

TEST(OverlayTargets, ATakeWithoutACameraOffersNoSlots) {
  testing::InspectorFixture f(false);
  Overlay overlay(*f.model, &f.undo);
  // The same halves that give two slots and a seam when there is a camera, so the missing camera
  // is what empties the answer.
  showDesign(f, designOf(LayoutDesign::Slot::at(0, 0, 1, 0.5), LayoutDesign::Slot::at(0, 0.5, 1, 0.5)));
  EXPECT_TRUE(overlay.targets(kPortrait).empty());
  EXPECT_FALSE(overlay.seam(kPortrait));
}

}  // namespace
}  // namespace brevanto
