/*
 * Checks where timeline items play and how edits and JSON treat them. The placement and ripple
 * cases fill the tracks of a small edit through the helpers below, call an operation and compare
 * the result by value. What ties them together is the anchor: one in source time is mapped through
 * the kept segments and may fall in a cut, while one in output time is already a place in the
 * edit. overlayTrack and rippleDeleteItems change the timeline they are called on, so the order of
 * calls within a test matters.
 */
#include <gtest/gtest.h>

#include "foundation/Json.h"
#include "model/timeline/Timeline.h"
#include "support/Timelines.h"

namespace brevanto {
namespace {

using testing::seg;
using testing::timelineOf;

// Fields not set here, such as fillsEdit, speed, ramp and drone, keep the defaults of TrackItem; a
// test that needs one sets it on the result.
TrackItem item(std::string id, Anchor anchor, double durationMs) {
  TrackItem i;
  i.id = std::move(id);
  i.kind = TrackItem::Kind::image;
  i.file = "a.png";
  i.title = "A";
  i.anchor = anchor;
  i.durationMs = durationMs;
  return i;
}

Track track(std::string id, Track::Kind kind, std::string name, std::vector<TrackItem> items = {}) {
  Track t;
  t.id = std::move(id);
  t.kind = kind;
  t.name = std::move(name);
  t.items = std::move(items);
  return t;
}

// Two kept stretches: source 0..10000 and 20000..30000, 20 s of edit.
Timeline twoSegments() { return timelineOf({seg("s1", 0, 10000), seg("s2", 20000, 30000)}, 30000); }

TEST(TrackItems, OutputRanges) {
  auto t = twoSegments();
  EXPECT_EQ(item("i1", Anchor::output(1000), 500).outputRange(t), (OutputRange{1000, 1500}));
  // Source 21000 lies 1000 ms into the second stretch, which begins at output 10000, so the item
  // starts at 11000.
  EXPECT_EQ(item("i1", Anchor::source(21000), 500).outputRange(t), (OutputRange{11000, 11500}));
  // Cut out: no range.
  EXPECT_EQ(item("i1", Anchor::source(15000), 500).outputRange(t), std::nullopt);
  // Starting exactly at the end: no range; running past the end: cut at the end.
  EXPECT_EQ(item("i1", Anchor::output(20000), 500).outputRange(t), std::nullopt);
  // 19800 + 500 would be 20300; the edit ends at 20000, so the last 300 ms go.
  EXPECT_EQ(item("i1", Anchor::output(19800), 500).outputRange(t), (OutputRange{19800, 20000}));
  // Fills the edit however short it says it is; a negative start is kept.
  auto fills = item("i1", Anchor::output(3000), 1);
  fills.fillsEdit = true;
  EXPECT_EQ(fills.outputRange(t), (OutputRange{3000, 20000}));
  EXPECT_EQ(item("i1", Anchor::output(-300), 500).outputRange(t), (OutputRange{-300, 200}));
  // An item without length has no range, even though its start lies inside the edit.
  EXPECT_EQ(item("i1", Anchor::output(100), 0).outputRange(t), std::nullopt);
}

TEST(TrackItems, OverlayTrackRoomUsesHalfMillisecondTolerance) {
  auto t = twoSegments();
  t.tracks = {track("t1", Track::Kind::overlay, "Overlay", {item("i1", Anchor::output(4000), 1000)})};
  // The item takes 4000..5000, so a start at 5000 only touches it. A start at 4999.6 overlaps by
  // 0.4 ms, which is tolerated; one at 4999 overlaps by a whole millisecond and needs another
  // track.
  EXPECT_EQ(t.overlayTrack(5000, 1000), 0u);
  EXPECT_EQ(t.overlayTrack(4999.6, 1000), 0u);
  // overlayTrack appends a track when it finds no room, so the count is checked before the call
  // that must add one.
  EXPECT_EQ(t.tracks.size(), 1u);
  EXPECT_EQ(t.overlayTrack(4999, 1000), 1u);
  ASSERT_EQ(t.tracks.size(), 2u);
  EXPECT_EQ(t.tracks[1].name, "Overlay 2");
  EXPECT_EQ(t.tracks[1].id, "t2");
  // A cut-out item does not block its track.
  auto cut = twoSegments();
  cut.tracks = {track("t1", Track::Kind::overlay, "Overlay", {item("i1", Anchor::source(15000), 5000)})};
  // Source 15000 is in the cut and gives no output range, which leaves the whole 0..20000 free.
  EXPECT_EQ(cut.overlayTrack(0, 20000), 0u);
}

TEST(TrackItems, OverlayTrackSkipsLockedAndOtherKinds) {
  auto t = twoSegments();
  t.tracks = {track("t1", Track::Kind::music, "Music"), track("t4", Track::Kind::overlay, "Overlay")};
  t.tracks[1].isLocked = true;
  // The locked overlay has room but is passed over, and the music track is of the wrong kind, so a
  // third track is appended. Its name counts overlay tracks (one so far, hence 2), while its id
  // follows the highest number in use, 4, and not the number of tracks.
  EXPECT_EQ(t.overlayTrack(0, 100), 2u);
  EXPECT_EQ(t.tracks[2].name, "Overlay 2");
  EXPECT_EQ(t.tracks[2].id, "t5");

  Timeline empty;
  // With no track at all the first overlay is made on demand, and its name carries no number.
  EXPECT_EQ(empty.overlayTrack(0, 100), 0u);
  EXPECT_EQ(empty.tracks[0].id, "t1");
  EXPECT_EQ(empty.tracks[0].name, "Overlay");
  EXPECT_EQ(empty.tracks[0].kind, Track::Kind::overlay);
}

TEST(TrackItems, IdentifiersAndLookUp) {
  Timeline t;
  t.tracks = {
      track("t1", Track::Kind::overlay, "A", {item("i3", Anchor::output(0), 1)}),
      track("t2", Track::Kind::overlay, "B", {item("i12", Anchor::output(0), 1), item("i3", Anchor::output(5), 1)})};
  // The highest number across both tracks plus one: 12 + 1. Comparing the ids as text would put i3
  // last and give i4, and counting the items would give i4 too.
  EXPECT_EQ(t.nextItemID(), "i13");
  EXPECT_EQ(t.nextTrackID(), "t3");
  EXPECT_EQ(t.nextMarkerID(), "m1");  // numbered apart from items
  // The id i3 is on both tracks; the earlier track wins.
  EXPECT_EQ(t.locateItem("i3"), (ItemLocation{0, 0}));
  EXPECT_EQ(t.locateItem("i12"), (ItemLocation{1, 0}));
  EXPECT_EQ(t.locateItem("i99"), std::nullopt);
  t.tracks[0].items[0].id = "i-5";
  t.tracks[1].items.clear();
  // The sign belongs to the number: -5 is now the highest, and -5 + 1 is -4. The search for the
  // highest must not start from zero, or this would be i1.
  EXPECT_EQ(t.nextItemID(), "i-4");
}

TEST(TrackItems, RippleDeleteClosesGapsOnItsOwnTrack) {
  auto t = twoSegments();
  t.tracks = {track("t1", Track::Kind::overlay, "Overlay",
                    {item("i1", Anchor::output(0), 1000), item("i2", Anchor::output(1000), 1000),
                     item("i3", Anchor::source(2000), 1000), item("i9", Anchor::source(15000), 1000)}),
              track("t2", Track::Kind::overlay, "Other", {item("i4", Anchor::output(3000), 500)})};
  // Removing i1 frees output 0..1000, so later items on t1 move back by 1000: i2 from 1000 to 0,
  // and i3 from 2000 to 1000, where source and output times are the same because the first stretch
  // starts at 0.
  t.rippleDeleteItems({"i1"});
  ASSERT_EQ(t.tracks[0].items.size(), 3u);
  EXPECT_EQ(t.tracks[0].items[0].anchor, Anchor::output(0));
  EXPECT_EQ(t.tracks[0].items[1].anchor, Anchor::source(1000));   // keeps its case
  EXPECT_EQ(t.tracks[0].items[2].anchor, Anchor::source(15000));  // cut out: not moved
  EXPECT_EQ(t.tracks[1].items[0].anchor, Anchor::output(3000));
}

TEST(TrackItems, RippleDeleteOfItemsThatNeverPlayRemovesThemOnly) {
  auto t = twoSegments();
  t.tracks = {track("t1", Track::Kind::overlay, "Overlay",
                    {item("i1", Anchor::source(15000), 1000), item("i2", Anchor::output(5000), 1000)})};
  // i1 sits in the cut and takes no output time, so there is no gap to close and i2 stays at 5000.
  t.rippleDeleteItems({"i1"});
  ASSERT_EQ(t.tracks[0].items.size(), 1u);
  EXPECT_EQ(t.tracks[0].items[0].anchor, Anchor::output(5000));
}

TEST(TrackItems, KindsLayoutsAndAcceptance) {
  EXPECT_TRUE(hasAudio(TrackItem::Kind::video));
  EXPECT_FALSE(hasAudio(TrackItem::Kind::composition));
  EXPECT_TRUE(accepts(Track::Kind::overlay, TrackItem::Kind::mask));
  EXPECT_FALSE(accepts(Track::Kind::overlay, TrackItem::Kind::audio));
  EXPECT_TRUE(accepts(Track::Kind::sfx, TrackItem::Kind::audio));
  EXPECT_FALSE(accepts(Track::Kind::music, TrackItem::Kind::video));
  EXPECT_EQ(title(SegmentLayout::split), "Side by side");
  EXPECT_EQ(shortTitle(SegmentLayout::split), "Side");
  EXPECT_EQ(shortTitle(SegmentLayout::screen), "Screen");
  EXPECT_EQ(title(SegmentLayout::pip), "Bubble");
  // Unknown text yields an empty optional, neither an exception nor a default layout.
  EXPECT_FALSE(fromText<SegmentLayout>("grid").has_value());
}

TEST(TrackJson, AnchorsReadEitherKey) {
  EXPECT_EQ(Anchor::fromJson(parseJson(R"({"outputMs": 1200})")), Anchor::output(1200));
  // When both keys are there the source time wins; a null counts as absent, so the next case falls
  // back to the output time.
  EXPECT_EQ(Anchor::fromJson(parseJson(R"({"sourceMs": 800, "outputMs": 1200})")), Anchor::source(800));
  EXPECT_EQ(Anchor::fromJson(parseJson(R"({"sourceMs": null, "outputMs": 5})")), Anchor::output(5));
  try {
    Anchor::fromJson(parseJson("{}"));
    // Reached only if nothing was thrown. The try block is there because the message is compared
    // as well as the type.
    FAIL();
  } catch (const DecodingError& e) {
    EXPECT_EQ(std::string(e.what()), "Key \"outputMs\" is missing.");
  }
  EXPECT_EQ(Anchor::source(3).toJson().dump(), R"({"sourceMs":3})");
}

TEST(TrackJson, ItemRequiredAndOptionalKeys) {
  // One valid object serves as the base; each bad form below is a copy with a single change, so
  // the exception can come from nothing else.
  Json j = item("i1", Anchor::output(0), 1000).toJson();
  EXPECT_FALSE(j.contains("speed"));
  EXPECT_EQ(TrackItem::fromJson(j).speed, std::nullopt);

  Json noFade = j;
  noFade.erase("fadeInMs");
  EXPECT_THROW(TrackItem::fromJson(noFade), DecodingError);
  Json sticker = j;
  sticker["kind"] = "sticker";
  EXPECT_THROW(TrackItem::fromJson(sticker), DecodingError);
  Json badRamp = j;
  badRamp["ramp"] = {{"atMs", 1}, {"speed", 2}, {"holdMs", 0}};
  try {
    TrackItem::fromJson(badRamp);
    FAIL();
  } catch (const DecodingError& e) {
    // The error gives the path from the item down to the nested key, not just the key.
    EXPECT_EQ(std::string(e.what()), "Key \"ramp.easeMs\" is missing.");
  }
}

TEST(ClipRecords, JsonFormsAndEquality) {
  auto identity = Timemap::fromJson(parseJson(R"({"points": []})"));
  EXPECT_TRUE(identity.points.empty());
  EXPECT_EQ(identity.toJson().dump(), R"({"points":[]})");

  EXPECT_THROW(DeviceFrame::fromJson(parseJson("{}")), DecodingError);
  EXPECT_THROW(DeviceFrame::fromJson(parseJson(R"({"kind": "tablet"})")), DecodingError);
  auto phone = DeviceFrame::fromJson(parseJson(R"({"kind": "phone"})"));
  EXPECT_EQ(phone.toJson().dump(), R"({"kind":"phone"})");

  EXPECT_THROW(AerialFrame::fromJson(parseJson(R"({"follow": "drone", "level": true, "points": []})")), DecodingError);
  auto aerial = AerialFrame::fromJson(parseJson(R"({"follow": "scene", "level": false, "points": []})"));
  EXPECT_EQ(aerial.toJson().dump(), R"({"follow":"scene","level":false,"points":[]})");

  // The ramps differ in one value alone, 100 against 120, so the comparisons below fail if
  // equality leaves that field out.
  ClipRamp a{500, 0.5, 100, 200}, b{500, 0.5, 120, 200};
  EXPECT_NE(a, b);
  auto x = item("i1", Anchor::output(0), 1), y = x;
  x.ramp = a;
  y.ramp = b;
  EXPECT_NE(x, y);
  y.ramp = a;
  EXPECT_EQ(x, y);
  y.drone = DroneInfo::fromJson(Json{{"maker", "Acme"}});
  EXPECT_NE(x, y);
}

}  // namespace
}  // namespace brevanto
