/*
 * Feeds older media (an optional music bed, a list of sound cues and a list of image overlays) to
 * migrateLegacyMedia and checks the tracks and items it adds to the timeline passed in. The
 * migration tests start from one ten-second timeline, since the expected lengths and made-up
 * identifiers depend on what the timeline already holds. The last two tests stand apart from
 * migration: one reads LayoutDesign from JSON and looks up the built-in designs, the other joins
 * time ranges with mergeRanges.
 */
#include <gtest/gtest.h>

#include "foundation/Json.h"
#include "model/edit/LegacyMedia.h"
#include "model/looks/LayoutDesign.h"
#include "model/timeline/Ranges.h"
#include "model/timeline/Timeline.h"
#include "support/Timelines.h"

namespace brevanto {
namespace {

Timeline tenSeconds() { return testing::timelineOf({testing::seg("s1", 0, 10000)}, 20000); }

// The file, the title and the 250 ms fade are fixed here, so a test passes just what decides the
// box and the length. The times are source milliseconds.
ImageOverlay overlay(std::string id, ImageOverlay::Placement placement, double size, double from, double to) {
  ImageOverlay o;
  o.id = std::move(id);
  o.file = "img.png";
  o.title = "Img";
  o.placement = placement;
  o.size = size;
  o.sourceStartMs = from;
  o.sourceEndMs = to;
  o.fadeMs = 250;
  return o;
}

TEST(LegacyMedia, MusicBedBecomesALoopingItemFillingTheEdit) {
  auto t = tenSeconds();
  auto bed = MusicBed::fromJson(parseJson(R"({"assetID": "m1", "file": "music/a.m4a", "title": "Tune",
      "volume": 0.5, "duckedVolume": 0.1, "ducks": true, "fadeInMs": 300, "fadeOutMs": 900})"));
  migrateLegacyMedia(t, bed, {}, {}, legacyMigrationAspect);
  ASSERT_EQ(t.tracks.size(), 1u);
  const Track& track = t.tracks[0];
  EXPECT_EQ(track.name, "Music");
  EXPECT_EQ(track.kind, Track::Kind::music);
  EXPECT_EQ(track.id, "t1");
  const TrackItem& item = track.items.at(0);
  EXPECT_EQ(item.id, "i1");
  EXPECT_EQ(item.kind, TrackItem::Kind::audio);
  EXPECT_EQ(item.anchor, Anchor::output(0));
  // The bed's JSON carries no length; 10000 is the length of the edit, which an item with
  // fillsEdit has to cover.
  EXPECT_EQ(item.durationMs, 10000);
  EXPECT_TRUE(item.fillsEdit && item.loops && item.ducks);
  EXPECT_EQ(item.volume, 0.5);
  EXPECT_EQ(item.fadeOutMs, 900);
  EXPECT_EQ(item.assetID, std::optional<std::string>("m1"));
}

TEST(LegacyMedia, SoundsGoOnAnExistingSfxTrack) {
  auto t = tenSeconds();
  Track sfx;
  sfx.id = "t7";
  // The track is found by its kind: its name is not the "Sounds" that a newly added track gets,
  // yet no second track may appear.
  sfx.kind = Track::Kind::sfx;
  sfx.name = "Whooshes";
  t.tracks = {sfx};
  auto sounds = decodeJson<std::vector<SoundCue>>(parseJson(R"([
      {"id": "c1", "assetID": "a", "file": "s/1.wav", "title": "One", "sourceMs": 1200, "volume": 0.8},
      {"id": "c2", "assetID": "b", "file": "s/2.wav", "title": "Two", "sourceMs": 4000, "volume": 1, "credit": "X"}])"));
  migrateLegacyMedia(t, std::nullopt, sounds, {}, legacyMigrationAspect);
  ASSERT_EQ(t.tracks.size(), 1u);
  ASSERT_EQ(t.tracks[0].items.size(), 2u);
  EXPECT_EQ(t.tracks[0].items[0].id, "c1");
  EXPECT_EQ(t.tracks[0].items[0].anchor, Anchor::source(1200));
  // A cue's JSON has neither a length nor a ducked volume, so migration supplies them: 1000 ms,
  // and 0.08 for this cue at volume 1. The cue keeps its own identifier and its source time as
  // anchor.
  EXPECT_EQ(t.tracks[0].items[1].durationMs, 1000);
  EXPECT_EQ(t.tracks[0].items[1].duckedVolume, 0.08);
  EXPECT_EQ(t.tracks[0].items[1].credit, std::optional<std::string>("X"));
}

TEST(LegacyMedia, OverlayBoxesAndLengths) {
  using P = ImageOverlay::Placement;
  auto t = tenSeconds();
  migrateLegacyMedia(t, std::nullopt, {},
                     {overlay("o1", P::topRight, 0.01, 5000, 5100), overlay("o2", P::bottomLeft, 2, 5000, 9000),
                      overlay("o3", P::full, 0.3, 0, 1000), overlay("o4", P::center, 0.5, 0, 1000)},
                     legacyMigrationAspect);
  ASSERT_EQ(t.tracks.size(), 1u);
  EXPECT_EQ(t.tracks[0].name, "Overlay");
  const auto& items = t.tracks[0].items;
  // The overlay lasts 5100 - 5000 = 100 ms in the source, which is raised to the shortest length
  // of 200 ms.
  EXPECT_EQ(items[0].durationMs, 200);
  EXPECT_EQ(items[1].durationMs, 4000);
  // Sizes are held between 0.05 and 1: 0.01 becomes 0.05 here, and 2 becomes 1 for the next item.
  EXPECT_DOUBLE_EQ(items[0].box.w, 0.05);
  EXPECT_DOUBLE_EQ(items[0].box.h, 0.05);
  // A box's x and y are its centre. With a side margin of 0.04, top right gives 1 - 0.04 - 0.05 /
  // 2 = 0.935.
  EXPECT_DOUBLE_EQ(items[0].box.x, 0.935);
  // The vertical margin is the side margin times 16/9, about 0.0711, so that both look equally
  // wide on the frame: 0.0711 + 0.025 = 0.0961. At the bottom, 1 - 0.0711 - 0.5 = 0.4289.
  EXPECT_NEAR(items[0].box.y, 0.0961111111, 1e-9);
  EXPECT_DOUBLE_EQ(items[1].box.w, 1);
  EXPECT_DOUBLE_EQ(items[1].box.x, 0.54);
  EXPECT_NEAR(items[1].box.y, 0.4288888889, 1e-9);
  // A full placement ignores the size, here 0.3.
  EXPECT_EQ(items[2].box, Box::full());
  EXPECT_EQ(items[3].box, (Box{0.5, 0.5, 0.5, 0.5}));
  EXPECT_EQ(items[3].fadeInMs, 250);
  EXPECT_EQ(items[3].kind, TrackItem::Kind::image);
}

TEST(LegacyMedia, EachPartFindsItsOwnTrackOrAddsOnlyThatOne) {
  auto bed = MusicBed::fromJson(parseJson(R"({"assetID": "m1", "file": "a.m4a", "title": "Tune", "volume": 1,
      "duckedVolume": 0.2, "ducks": false, "fadeInMs": 0, "fadeOutMs": 0})"));
  SoundCue cue;
  cue.id = "c1";
  cue.sourceMs = 300;
  {
    SCOPED_TRACE("only sounds: one Sounds track");
    auto t = tenSeconds();
    migrateLegacyMedia(t, std::nullopt, {cue}, {}, legacyMigrationAspect);
    ASSERT_EQ(t.tracks.size(), 1u);
    EXPECT_EQ(t.tracks[0].name, "Sounds");
    EXPECT_EQ(t.tracks[0].kind, Track::Kind::sfx);
    EXPECT_EQ(t.tracks[0].items[0].id, "c1");
  }
  {
    SCOPED_TRACE("an existing music track takes the bed after its items, with the next free ids");
    auto t = tenSeconds();
    TrackItem earlier;
    earlier.id = "i4";
    earlier.kind = TrackItem::Kind::audio;
    t.tracks = {testing::track("t2", Track::Kind::overlay), testing::track("t5", Track::Kind::music, {earlier})};
    migrateLegacyMedia(t, bed, {cue}, {}, legacyMigrationAspect);
    ASSERT_EQ(t.tracks.size(), 3u);
    EXPECT_EQ(t.tracks[1].items.size(), 2u);
    // New identifiers follow the highest number in use: i4 gives i5, and t2 with t5 gives t6, not
    // the unused t1.
    EXPECT_EQ(t.tracks[1].items[1].id, "i5");
    EXPECT_EQ(t.tracks[2].id, "t6");
    EXPECT_EQ(t.tracks[2].name, "Sounds");
  }
}

TEST(LegacyMedia, NothingToMigrateAddsNoTrack) {
  auto t = tenSeconds();
  migrateLegacyMedia(t, std::nullopt, {}, {}, legacyMigrationAspect);
  EXPECT_TRUE(t.tracks.empty());
  // An unknown placement is an error on reading and does not fall back to some default corner.
  EXPECT_THROW(ImageOverlay::fromJson(parseJson(R"({"id": "o", "file": "f", "title": "t", "sourceStartMs": 0,
      "sourceEndMs": 1, "placement": "middle", "size": 1, "fadeMs": 0})")),
               DecodingError);
}

TEST(LayoutDesignTest, DefaultsOnReadingAndBuiltins) {
  auto d = LayoutDesign::fromJson(parseJson(R"({"id": "x", "name": "X", "summary": "", "stage": "light",
      "tall": {"camera": {"x": 0, "y": 0, "w": 1, "h": 1}}})"));
  // The JSON leaves out cameraOnTop, radius and fit. Reading fills them in, and writing then
  // spells them out, while the absent screen slot and wide layout stay out of the output.
  EXPECT_TRUE(d.tall.cameraOnTop);
  EXPECT_EQ(d.tall.camera->radius, 0.08);
  EXPECT_EQ(d.tall.camera->fit, LayoutDesign::Slot::Fit::fill);
  EXPECT_EQ(
      d.toJson().dump(),
      R"({"id":"x","name":"X","stage":"light","summary":"","tall":{"camera":{"fit":"fill","h":1,"radius":0.08,"w":1,"x":0,"y":0},"cameraOnTop":true}})");
  EXPECT_EQ(LayoutDesign::fromJson(parseJson(R"({"id": "x", "name": "X", "stage": "dark", "tall": {}})")).summary, "")
      << "a summary left out is empty";
  EXPECT_THROW(LayoutDesign::fromJson(parseJson(R"({"name": "X", "stage": "dark", "tall": {}})")), DecodingError);

  ASSERT_EQ(LayoutDesign::builtins().size(), 9u);
  const LayoutDesign* stageCard = LayoutDesign::builtin("stage-card");
  ASSERT_NE(stageCard, nullptr);
  EXPECT_EQ(stageCard->name, "Stage + card");
  EXPECT_FALSE(stageCard->tall.screen.has_value());
  EXPECT_EQ(stageCard->wide->camera->x, 0.67);
  EXPECT_EQ(LayoutDesign::builtin("spotlight")->tall.camera->square, std::optional<bool>(true));
}

TEST(RangesTest, MergeSortsAndJoinsTouchingRanges) {
  EXPECT_TRUE(mergeRanges({}).empty());
  // The input is out of order on purpose. {0, 100} and {100, 200} only touch and still join, and
  // {850, 870} lies inside {500, 900}, so joining must keep the larger end, 900, instead of the
  // last one seen.
  EXPECT_EQ(mergeRanges({{500, 900}, {0, 100}, {100, 200}, {850, 870}, {1000, 1100}}),
            (std::vector<MsRange>{{0, 200}, {500, 900}, {1000, 1100}}));
}

}  // namespace
}  // namespace brevanto
