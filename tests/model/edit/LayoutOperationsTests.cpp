/*
 * Checks how an edit document decides which layout a segment shows, and how it stores, swaps and
 * resizes that layout. A segment's own design comes first, then its own layout, then the canvas;
 * an operation writes its result back to the place the segment takes its look from, so changing a
 * segment that follows the canvas changes the canvas. The operations alter the document in place,
 * which is why the cases build a fresh one and, for refusals, often compare it with a copy taken
 * before the call. Moving a split also carries along the graphics that fill the open area, and
 * that step is tested by itself at the end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/edit/EditDocument.h"
#include "support/Timelines.h"

namespace brevanto {
namespace {

using testing::seg;
using Slot = LayoutDesign::Slot;
using Area = LayoutDesign::Area;
using Aspect = CanvasStyle::Aspect;

// The lookup result is dereferenced without a check, so the id has to name a built-in design.
const LayoutDesign& builtin(std::string_view id) { return *LayoutDesign::builtin(id); }

// Three segments of 10 s each; the second has its own layout, the third its own design.
EditDocument document() {
  // The segments are contiguous from source 0, so edit time and source time are the same number
  // here. The first segment has neither layout nor design and follows the canvas.
  EditDocument d(testing::timelineOf({seg("s1", 0, 10000), seg("s2", 10000, 20000), seg("s3", 20000, 30000)}),
                 CanvasStyle{}, std::nullopt);
  d.timeline.segments[1].layout = SegmentLayout::split;
  d.timeline.segments[2].design = builtin("float");
  return d;
}

// An image whose id doubles as its title. The same helper fills the music and sfx tracks below, so
// an item left alone there is skipped because of its track, not its own kind.
TrackItem overlayAt(std::string id, Box box, Anchor anchor, double durationMs = 2000) {
  TrackItem i;
  i.id = std::move(id);
  i.kind = TrackItem::Kind::image;
  i.title = i.id;
  i.box = box;
  i.anchor = anchor;
  i.durationMs = durationMs;
  return i;
}

// Copies the four numbers one to one, so a graphic that fills an open area has a box equal to that
// area.
Box boxOf(const Area& a) { return Box{a.x, a.y, a.w, a.h}; }

TEST(LayoutShown, SegmentFirstThenTheCanvas) {
  struct Case {
    const char* name;
    std::function<void(EditDocument&)> setUp;
    std::size_t segment;
    SegmentShown expected;
  };
  // Segment 2 has its own design, segment 1 its own layout, and segment 0 falls through to the
  // canvas. The canvas cases use segment 0, because the other two would never get that far.
  const std::vector<Case> cases = {
      {"a design wins over a layout", [](EditDocument& d) { d.timeline.segments[2].layout = SegmentLayout::stack; }, 2,
       SegmentShown::designed(builtin("float"))},
      {"the segment's layout", [](EditDocument&) {}, 1, SegmentShown::classic(SegmentLayout::split)},
      {"pip when the canvas names nothing", [](EditDocument&) {}, 0, SegmentShown::classic(SegmentLayout::pip)},
      {"the canvas's default layout", [](EditDocument& d) { d.canvas.defaultLayout = SegmentLayout::camera; }, 0,
       SegmentShown::classic(SegmentLayout::camera)},
      {"the tall design on a square canvas",
       [](EditDocument& d) {
         // A square canvas counts as tall: the tall design is taken although a default design is
         // set as well.
         d.canvas.aspect = Aspect::square;
         d.canvas.tallDesign = builtin("cinema");
         d.canvas.defaultDesign = builtin("card");
       },
       0, SegmentShown::designed(builtin("cinema"))},
      {"the default design on a wide canvas",
       [](EditDocument& d) {
         // The same two designs on a wide canvas give the opposite answer, so the tall design is
         // passed over there.
         d.canvas.aspect = Aspect::wide;
         d.canvas.tallDesign = builtin("cinema");
         d.canvas.defaultDesign = builtin("card");
       },
       0, SegmentShown::designed(builtin("card"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh document for each case, since setUp changes it in place.
    auto d = document();
    c.setUp(d);
    EXPECT_EQ(d.shown(d.timeline.segments[c.segment]), c.expected);
  }
}

TEST(LayoutSetDesign, StoredWhereTheSegmentTakesItFrom) {
  const auto& mine = builtin("anchor");
  {
    SCOPED_TRACE("a segment with only a layout gets the design and loses the layout");
    auto d = document();
    // Segment 1 doesn't follow the canvas, so the design is stored on the segment. Its old layout
    // is cleared and the canvas is left alone.
    d.setDesign(mine, 1);
    EXPECT_EQ(d.timeline.segments[1].design, mine);
    EXPECT_FALSE(d.timeline.segments[1].layout);
    EXPECT_FALSE(d.canvas.defaultDesign);
  }
  {
    SCOPED_TRACE("following a wide canvas without a default design: the default design, the rest removed");
    auto d = document();
    d.canvas.aspect = Aspect::wide;
    d.canvas.tallDesign = builtin("cinema");
    d.canvas.defaultLayout = SegmentLayout::stack;
    // Segment 0 follows the canvas, so the canvas takes the design. With no default design before,
    // the canvas's tall design and default layout are both cleared.
    d.setDesign(mine, 0);
    EXPECT_EQ(d.canvas.defaultDesign, mine);
    EXPECT_FALSE(d.canvas.tallDesign);
    EXPECT_FALSE(d.canvas.defaultLayout);
    EXPECT_FALSE(d.timeline.segments[0].design);
  }
  {
    SCOPED_TRACE("following a tall canvas with a tall design: the tall design");
    auto d = document();
    d.canvas.aspect = Aspect::portrait;
    d.canvas.tallDesign = builtin("cinema");
    d.canvas.defaultDesign = builtin("card");
    d.setDesign(mine, 0);
    // The tall design is what this canvas was showing, so that one is replaced. The default
    // design, which a wide canvas would show, is kept.
    EXPECT_EQ(d.canvas.tallDesign, mine);
    EXPECT_EQ(d.canvas.defaultDesign, builtin("card"));
  }
  {
    SCOPED_TRACE("following a canvas with a default design: replaced");
    auto d = document();
    d.canvas.defaultDesign = builtin("card");
    d.canvas.defaultLayout = SegmentLayout::stack;
    d.setDesign(mine, 0);
    EXPECT_EQ(d.canvas.defaultDesign, mine);
    // Replacing an existing default design leaves the default layout in place, unlike the case
    // above where there was no design to replace.
    EXPECT_EQ(d.canvas.defaultLayout, SegmentLayout::stack);
  }
  {
    SCOPED_TRACE("an index outside the segments changes nothing");
    auto d = document();
    const auto before = d;
    // 3 is one past the last segment and -1 is below the first; the index is signed, so both ends
    // are checked.
    d.setDesign(mine, 3);
    d.setDesign(mine, -1);
    EXPECT_EQ(d, before);
  }
}

TEST(LayoutSetCanvas, EveryDesignGoesOnTheBackdropStage) {
  auto d = document();
  d.canvas.tallDesign = builtin("cinema");
  d.canvas.defaultDesign = builtin("explainer-split");
  d.setCanvas(CanvasStyle::Backdrop{CanvasStyle::Backdrop::None{}});
  EXPECT_TRUE(d.canvas.backdrop.isNone());
  // Choosing a backdrop moves the designs to the backdrop stage even when the chosen backdrop is
  // none, both on the segment and on the canvas.
  EXPECT_EQ(d.timeline.segments[2].design->stage, LayoutDesign::Stage::backdrop);
  EXPECT_EQ(d.canvas.tallDesign->stage, LayoutDesign::Stage::backdrop);
  EXPECT_EQ(d.canvas.defaultDesign->stage, LayoutDesign::Stage::backdrop);
  EXPECT_EQ(d.timeline.segments[1].layout, SegmentLayout::split);
  // A segment with a classic layout has no stage to change and must not be given a design along
  // the way.
  EXPECT_FALSE(d.timeline.segments[1].design);
}

TEST(LayoutSwap, ScreenAndCameraTradePlaces) {
  {
    SCOPED_TRACE("card at 1080 x 1920, both arrangements");
    auto d = document();
    d.timeline.segments[2].design = builtin("card");
    // The size picks the tall arrangement, yet the wide one is swapped too, as the checks on it
    // below show. Otherwise the two would disagree when the canvas changes shape.
    ASSERT_TRUE(d.swapScreenAndCamera(2, 1080, 1920, 0.5));
    const auto& swapped = *d.timeline.segments[2].design;
    const auto& card = builtin("card");
    EXPECT_EQ(swapped.tall.screen->y, 0.56);
    EXPECT_EQ(swapped.tall.screen->h, 0.42);
    EXPECT_EQ(swapped.tall.screen->radius, 0.08);
    EXPECT_EQ(swapped.tall.camera->y, 0.05);
    EXPECT_EQ(swapped.tall.camera->radius, 0.05);
    EXPECT_FALSE(swapped.tall.cameraOnTop);
    EXPECT_EQ(swapped.wide->screen->x, card.wide->camera->x);
    EXPECT_EQ(swapped.wide->camera->w, card.wide->screen->w);
    EXPECT_FALSE(swapped.wide->cameraOnTop);
    EXPECT_EQ(swapped.id, "card");
    EXPECT_EQ(swapped.stage, card.stage);
  }
  {
    SCOPED_TRACE("classic pip at 1920 x 1080 becomes a design on the canvas");
    auto d = document();
    // A classic layout has no slots of its own to store, so the swap first needs a design. Segment
    // 0 follows the canvas, so that design becomes the canvas's default.
    ASSERT_TRUE(d.swapScreenAndCamera(0, 1920, 1080, 0.5));
    ASSERT_TRUE(d.canvas.defaultDesign);
    const auto& design = *d.canvas.defaultDesign;
    EXPECT_EQ(design.id, "classic-pip");
    const Slot& screen = *design.tall.screen;
    // The screen takes the small place in the corner, which runs from 0.7 to 0.96 both ways. The
    // camera covers the whole frame.
    EXPECT_EQ((std::vector<double>{screen.x, screen.y, screen.w, screen.h, screen.radius}),
              (std::vector<double>{0.7, 0.7, 0.26, 0.26, 0.5}));
    EXPECT_EQ(screen.square, std::optional<bool>(true));
    EXPECT_EQ(screen.fit, Slot::Fit::fit);
    const Slot& camera = *design.tall.camera;
    EXPECT_EQ((std::vector<double>{camera.x, camera.y, camera.w, camera.h, camera.radius}),
              (std::vector<double>{0, 0, 1, 1, 0}));
    EXPECT_FALSE(camera.square);
    EXPECT_EQ(camera.fit, Slot::Fit::fill);
    // The camera fills the frame now, so it has to lie underneath; on top it would hide the
    // screen.
    EXPECT_FALSE(design.tall.cameraOnTop);
  }
  {
    SCOPED_TRACE("an arrangement of the other shape with only a camera keeps it");
    auto d = document();
    auto mixed = builtin("card");
    // Leaves the wide arrangement with a camera but no screen, so there is no pair to swap in it.
    mixed.wide->screen.reset();
    d.timeline.segments[2].design = mixed;
    ASSERT_TRUE(d.swapScreenAndCamera(2, 1080, 1920, 0.5));
    EXPECT_EQ(d.timeline.segments[2].design->wide, mixed.wide);
    // At a wide size that incomplete arrangement is the one in use, and the swap is refused.
    EXPECT_FALSE(d.swapScreenAndCamera(2, 1920, 1080, 0.5));
  }
  for (const char* id : {"stage-card", "framed", "cinema", "spotlight", "explainer-split"}) {
    SCOPED_TRACE(id);
    auto d = document();
    d.timeline.segments[2].design = builtin(id);
    // Taken after the design is set, so the comparison shows what the refused swap itself changed:
    // nothing.
    const auto before = d;
    EXPECT_FALSE(d.swapScreenAndCamera(2, 1080, 1920, 0.5));
    EXPECT_EQ(d, before);
  }
  for (auto layout : {SegmentLayout::camera, SegmentLayout::screen, SegmentLayout::facecam}) {
    SCOPED_TRACE(std::string(toText(layout)));
    auto d = document();
    d.timeline.segments[1].layout = layout;
    EXPECT_FALSE(d.swapScreenAndCamera(1, 1920, 1080, 0.5));
  }
  auto d = document();
  EXPECT_FALSE(d.swapScreenAndCamera(7, 1920, 1080, 0.5));
}

TEST(LayoutSplit, MovesStackedBandsWithinLimits) {
  {
    SCOPED_TRACE("classic stack at 1080 x 1920, split 0.9 held to 0.8");
    auto d = document();
    d.timeline.segments[1].layout = SegmentLayout::stack;
    // The split is the height of the upper band, held to 0.8 at most. The screen gets 0 … 0.8 and
    // the camera the remaining 0.2. The classic layout is turned into a design, because a layout
    // name can't hold a split.
    ASSERT_TRUE(d.setSplit(1, 0.9, 1080, 1920, 0.5));
    const auto& design = *d.timeline.segments[1].design;
    EXPECT_FALSE(d.timeline.segments[1].layout);
    EXPECT_EQ(design.id, "classic-stack");
    EXPECT_DOUBLE_EQ(design.tall.screen->h, 0.8);
    EXPECT_DOUBLE_EQ(design.tall.camera->y, 0.8);
    // 1 - 0.8 isn't exactly 0.2 in binary floating point, so this is compared with a tolerance of
    // a few units in the last place.
    EXPECT_DOUBLE_EQ(design.tall.camera->h, 0.2);
    EXPECT_EQ(design.tall.screen->y, 0);
  }
  struct Refused {
    const char* name;
    std::ptrdiff_t segment;
    // The order differs from the call: setSplit takes the split before the width and height.
    double width, height, split;
    std::function<void(EditDocument&)> setUp;
  };
  const std::vector<Refused> refused = {
      {"a wide frame", 1, 1920, 1080, 0.5, [](EditDocument&) {}},
      {"classic pip", 0, 1080, 1920, 0.5, [](EditDocument&) {}},
      {"corner card", 2, 1080, 1920, 0.5,
       [](EditDocument& d) { d.timeline.segments[2].design = builtin("corner-card"); }},
      {"classic camera", 1, 1080, 1920, 0.5,
       [](EditDocument& d) { d.timeline.segments[1].layout = SegmentLayout::camera; }},
      {"a split that is not a number", 1, 1080, 1920, std::nan(""), [](EditDocument&) {}},
      {"no such segment", 5, 1080, 1920, 0.5, [](EditDocument&) {}},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    auto d = document();
    c.setUp(d);
    // Copied after setUp, so the case's own preparation isn't taken for a change made by the
    // refused call.
    const auto before = d;
    EXPECT_FALSE(d.setSplit(c.segment, c.split, c.width, c.height, 0.5));
    EXPECT_EQ(d, before);
  }
}

TEST(LayoutSplit, GraphicsInTheOpenAreaMoveWithIt) {
  // "explainer-split" at 1080 × 1920: the open area is the band above the camera.
  auto d = document();
  d.timeline.segments[2].design = builtin("explainer-split");
  const Area before = *builtin("explainer-split").stageBox(1080, 1920);
  const Box moved = boxOf(before);
  Box nearly = moved;
  // An offset of 0.0019 still counts as filling the area, while 0.002 below doesn't. The tolerance
  // absorbs small differences without catching graphics placed elsewhere.
  nearly.x += 0.0019;
  Box apart = moved;
  apart.x += 0.002;
  // Segment 2 plays from 20 000 to 30 000. The item named before runs from 1000 to 3000, and the
  // one named cut is pinned at source 45 000, which no segment plays.
  d.timeline.tracks = {
      testing::track(
          "t1", Track::Kind::overlay,
          {overlayAt("in", moved, Anchor::output(21000)), overlayAt("nearly", nearly, Anchor::source(25000)),
           overlayAt("apart", apart, Anchor::output(21000)), overlayAt("before", moved, Anchor::output(1000)),
           overlayAt("cut", moved, Anchor::source(45000))}),
      testing::track("t2", Track::Kind::music, {overlayAt("music", moved, Anchor::output(21000))}),
  };
  ASSERT_TRUE(d.setSplit(2, 0.6, 1080, 1920, 0.5));
  const Area after = *d.timeline.segments[2].design->stageBox(1080, 1920);
  EXPECT_NEAR(after.h, 0.6 - 0.06, 1e-12);
  const auto& items = d.timeline.tracks[0].items;
  EXPECT_EQ(items[0].box, boxOf(after));
  // The item gets the new area exactly; its offset of 0.0019 isn't carried over.
  EXPECT_EQ(items[1].box, boxOf(after));
  EXPECT_EQ(items[2].box, apart);
  EXPECT_EQ(items[3].box, moved);  // plays before the segment
  EXPECT_EQ(items[4].box, moved);  // its moment was cut
  // Same box and same time as the first overlay, but on a music track, so it stays as it was.
  EXPECT_EQ(d.timeline.tracks[1].items[0].box, moved);
}

TEST(LayoutMoveOverlays, TimeRulesAndTheCanvas) {
  const Area from{0.5, 0.25, 1, 0.5};
  const Area to{0.5, 0.3, 1, 0.6};
  auto make = [&] {
    // Segment 1 plays from 10 000 to 20 000. The first item ends exactly at its start and the
    // second begins exactly at its end; the third begins 1 ms too late. Items are appended in this
    // order, and the checks below go by index.
    auto d = document();
    d.timeline.tracks = {testing::track("t1", Track::Kind::overlay,
                                        {overlayAt("ends-at-start", boxOf(from), Anchor::output(8000), 2000),
                                         overlayAt("starts-at-end", boxOf(from), Anchor::output(20000)),
                                         overlayAt("after", boxOf(from), Anchor::output(20001)),
                                         overlayAt("past-the-edit", boxOf(from), Anchor::output(30000)),
                                         overlayAt("fills", boxOf(from), Anchor::output(0), 0)})};
    // Its start and duration are both 0, so by those numbers it would never reach segment 1. The
    // flag makes it count as playing throughout the edit.
    d.timeline.tracks[0].items[4].fillsEdit = true;
    d.timeline.tracks.push_back(
        testing::track("t2", Track::Kind::sfx, {overlayAt("sound", boxOf(from), Anchor::output(0))}));
    return d;
  };
  {
    SCOPED_TRACE("a segment with its own layout: items playing during it, touching included");
    auto d = make();
    d.moveOverlays(from, to, 1);
    const auto& items = d.timeline.tracks[0].items;
    EXPECT_EQ(items[0].box, boxOf(to));
    EXPECT_EQ(items[1].box, boxOf(to));
    EXPECT_EQ(items[2].box, boxOf(from));
    EXPECT_EQ(items[3].box, boxOf(from));
    EXPECT_EQ(items[4].box, boxOf(to));
    EXPECT_EQ(d.timeline.tracks[1].items[0].box, boxOf(from));
  }
  {
    SCOPED_TRACE("a segment following the canvas: every overlay item in the area, whenever it plays");
    auto d = make();
    // Segment 0 takes its area from the canvas, which other segments may share, so the time of an
    // item doesn't matter. Even the one starting at 30 000, where the edit ends, is moved.
    d.moveOverlays(from, to, 0);
    for (const auto& item : d.timeline.tracks[0].items) EXPECT_EQ(item.box, boxOf(to)) << item.id;
    EXPECT_EQ(d.timeline.tracks[1].items[0].box, boxOf(from));
  }
  {
    SCOPED_TRACE("no area, the same area or no such segment: nothing");
    auto d = make();
    const auto before = d;
    // The four calls run one after another on the same document, so the single comparison at the
    // end covers them together.
    d.moveOverlays(std::nullopt, to, 0);
    d.moveOverlays(from, std::nullopt, 0);
    d.moveOverlays(from, from, 0);
    d.moveOverlays(from, to, 3);
    EXPECT_EQ(d, before);
  }
}

}  // namespace
}  // namespace brevanto
