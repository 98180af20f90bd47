/*
 * Checks Timeline::fitOverlayItems, which resizes overlay pictures when the output frame changes
 * shape or when a box strays from its picture's aspect. Boxes hold a centre and a size as
 * fractions of the frame, so an item keeps its pixel size only if its fractions are recomputed
 * from the old and new frame. The call takes a table of true aspects by item id, then the old
 * width and height, then the new ones, and edits the timeline in place.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "model/timeline/Timeline.h"
#include "support/Timelines.h"

namespace brevanto {
namespace {

TrackItem picture(std::string id, Box box, TrackItem::Kind kind = TrackItem::Kind::image) {
  TrackItem i;
  i.id = std::move(id);
  i.kind = kind;
  i.title = i.id;
  i.box = box;
  return i;
}

Timeline withOverlays(std::vector<TrackItem> items) {
  auto t = testing::timelineOf({testing::seg("s1", 0, 10000)});
  t.tracks = {testing::track("t1", Track::Kind::overlay, std::move(items))};
  return t;
}

// Fitted boxes come from divisions and square roots, so they are compared within 1e-9; boxes that
// must stay untouched are compared exactly instead.
void expectBox(const Box& b, double x, double y, double w, double h) {
  EXPECT_NEAR(b.x, x, 1e-9);
  EXPECT_NEAR(b.y, y, 1e-9);
  EXPECT_NEAR(b.w, w, 1e-9);
  EXPECT_NEAR(b.h, h, 1e-9);
}

TEST(OverlayFitting, AWideFrameTurnedTallKeepsPixelsAndClampsCentres) {
  auto t = withOverlays({picture("left", Box{0.1, 0.05, 0.5, 0.5}), picture("right", Box{0.9, 0.95, 0.5, 0.5}),
                         picture("middle", Box{0.5, 0.5, 0.5, 0.5})});
  t.fitOverlayItems({{"left", 16.0 / 9}, {"right", 16.0 / 9}, {"middle", 16.0 / 9}}, 1920, 1080, 1080, 1920);
  const auto& items = t.tracks[0].items;
  // 960 × 540 pixels stay 960 × 540 in the tall frame.
  expectBox(items[0].box, 0.04 + 0.4444444444, 0.0225 + 0.140625, 960.0 / 1080, 0.28125);
  // Half the width is 960 / 1080 / 2 = 0.4444, so a centre at 0.9 would push the box past the
  // right edge; it moves in until that edge sits at 0.96. The margins, 0.04 of 1080 and 0.0225 of
  // 1920, are both 43.2 pixels.
  expectBox(items[1].box, 0.96 - 0.4444444444, 0.9775 - 0.140625, 960.0 / 1080, 0.28125);
  // Spans 0.056 to 0.944 across, inside those margins, so its centre stays.
  expectBox(items[2].box, 0.5, 0.5, 960.0 / 1080, 0.28125);
}

TEST(OverlayFitting, RepairingAspectsOnly) {
  struct Case {
    const char* name;
    Box box;
    Timeline::AspectTable aspects;
    bool refitted;
  };
  // 1000 × 1000 frame: a box of aspect 1.05 and one of 1.5, each of 0.3 × 0.2 area.
  const Box near{0.5, 0.5, 0.3 * std::sqrt(1.05 / 1.5), 0.2 * std::sqrt(1.5 / 1.05)};
  // In a square frame the aspect is simply 0.3 / 0.2 = 1.5.
  const Box far{0.5, 0.5, 0.3, 0.2};
  const std::vector<Case> cases = {
      {"within a tenth of the true aspect", near, {{"p", 1.0}}, false},
      {"half again as wide as its picture", far, {{"p", 1.0}}, true},
      {"no entry for the item", far, {{"other", 1.0}}, false},
      {"an empty table", far, {}, false},
      {"an aspect of zero", far, {{"p", 0.0}}, false},
      {"an aspect that is not a number", far, {{"p", std::nan("")}}, false},
      {"an infinite aspect", far, {{"p", std::numeric_limits<double>::infinity()}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = withOverlays({picture("p", c.box)});
    // Old and new frames are equal, which leaves the aspect table as the only reason to change a
    // box.
    t.fitOverlayItems(c.aspects, 1000, 1000, 1000, 1000);
    // A refit keeps the area: 0.3 × 0.2 = 0.06 at aspect 1 gives two sides of √0.06, about 0.245.
    if (c.refitted)
      expectBox(t.tracks[0].items[0].box, 0.5, 0.5, std::sqrt(0.06), std::sqrt(0.06));
    else
      EXPECT_EQ(t.tracks[0].items[0].box, c.box);
  }
}

TEST(OverlayFitting, OnlyPicturesOnOverlayTracksTakePart) {
  const Box box{0.5, 0.5, 0.4, 0.4};
  auto device = picture("device", box);
  device.device = DeviceFrame{};
  auto t = withOverlays({device, picture("audio", box, TrackItem::Kind::audio),
                         picture("composition", box, TrackItem::Kind::composition),
                         picture("mask", box, TrackItem::Kind::mask), picture("full", Box{0.5, 0.5, 0.995, 0.995}),
                         picture("nearly", Box{0.5, 0.5, 0.995, 0.98}), picture("video", box, TrackItem::Kind::video)});
  // These tracks hold ordinary images, so it is the track kind that keeps them out.
  t.tracks.push_back(testing::track("t2", Track::Kind::music, {picture("m", box)}));
  t.tracks.push_back(testing::track("t3", Track::Kind::sfx, {picture("s", box)}));
  const auto before = t;
  t.fitOverlayItems({}, 1920, 1080, 1080, 1920);
  // Indexes 0 to 4 are the device, audio, composition, mask and full-frame items. Index 5, only
  // 0.98 high, falls just short of filling the frame and is refitted like the video at 6, even
  // though the aspect table is empty.
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(t.tracks[0].items[i], before.tracks[0].items[i]) << i;
  EXPECT_NE(t.tracks[0].items[5].box, before.tracks[0].items[5].box);
  EXPECT_NE(t.tracks[0].items[6].box, before.tracks[0].items[6].box);
  EXPECT_EQ(t.tracks[1], before.tracks[1]);
  EXPECT_EQ(t.tracks[2], before.tracks[2]);
}

TEST(OverlayFitting, AHugeItemShrinksToNinetyPercentKeepingItsAspect) {
  // 0.9 × 0.9 of a wide frame at aspect 16:9 into a tall frame: the width binds.
  auto t = withOverlays({picture("p", Box{0.5, 0.5, 0.9, 0.9})});
  // At its old pixels the item would be 1728 wide in a frame of 1080, so it shrinks to 0.9 × 1080
  // = 972 pixels.
  t.fitOverlayItems({{"p", 16.0 / 9}}, 1920, 1080, 1080, 1920);
  const Box& b = t.tracks[0].items[0].box;
  EXPECT_NEAR(b.w, 0.9, 1e-12);
  // The fractions are turned back into pixels first, because width and height are measured against
  // different sides of the frame.
  EXPECT_NEAR(b.w * 1080 / (b.h * 1920), 16.0 / 9, 1e-9);
  // A tall picture in the same place: the height binds.
  auto tall = withOverlays({picture("p", Box{0.5, 0.5, 0.9, 0.9})});
  // The frame stays wide here; aspect 0.2 at the same area would need a box about 2900 pixels
  // high, against 1080 available.
  tall.fitOverlayItems({{"p", 0.2}}, 1920, 1080, 1920, 1080);
  EXPECT_NEAR(tall.tracks[0].items[0].box.h, 0.9, 1e-12);
}

TEST(OverlayFitting, FramesWithoutASizeChangeNothing) {
  for (auto sizes : std::vector<std::array<double, 4>>{
           {0, 1080, 1080, 1920}, {1920, -1, 1080, 1920}, {1920, 1080, 0, 1920}, {1920, 1080, 1080, std::nan("")}}) {
    auto t = withOverlays({picture("p", Box{0.2, 0.2, 0.3, 0.3})});
    const auto before = t;
    // Each row spoils one of the four sizes with zero, a negative or NaN. The timeline must come
    // back unchanged, since dividing by such a size would put unusable numbers into the boxes.
    t.fitOverlayItems({{"p", 2}}, sizes[0], sizes[1], sizes[2], sizes[3]);
    EXPECT_EQ(t, before);
  }
}

}  // namespace
}  // namespace brevanto
