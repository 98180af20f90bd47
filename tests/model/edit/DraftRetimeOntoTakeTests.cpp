// A drafted edit carried onto a take of the same script, and clicks warped onto words.
#include <gtest/gtest.h>

#include <cmath>

#include "ApplierTestSupport.h"
#include "model/edit/DraftRetime.h"

namespace brevanto {
namespace {

using namespace applier_testing;

const char* const kScript[] = {"welcome", "to", "the", "tour", "of", "our", "editor", "today", "friends", "bye"};

// The script's words from `startMs`, one every stepMs, each lasting 60 % of a step.
std::vector<Word> spoken(std::vector<std::string> texts, double startMs, double stepMs) {
  std::vector<Word> out;
  for (std::size_t i = 0; i < texts.size(); ++i)
    out.push_back(word(texts[i], startMs + stepMs * i, startMs + stepMs * i + 0.6 * stepMs));
  return out;
}
std::vector<std::string> script() { return {std::begin(kScript), std::end(kScript)}; }

// The draft reads a word every 500 ms from 0; the take one every 800 ms from 1000,
// so a draft time t inside the words lands at 1000 + 1.6 t.
const std::vector<Word> kDraftWords = spoken(script(), 0, 500);
const std::vector<Word> kTakeWords = spoken(script(), 1000, 800);
constexpr double kTakeMs = 10000;

EditDocument draftOf(Timeline t) {
  EditDocument d;
  d.timeline = std::move(t);
  return d;
}

TEST(RetimeDraft, SegmentsZoomsMarkersAndItemsLandOnTheTakesWords) {
  // s2 ends within 1 ms of the draft's end, so it ends with the take.
  Timeline t = timelineOf({seg("s1", 1000, 3000), seg("s2", 3500, 4500)}, 4500.5);
  Timeline::Zoom z;
  z.id = "z1", z.sourceStartMs = 1500, z.sourceEndMs = 2500;
  Timeline::Zoom tiny = z;
  tiny.id = "z2", tiny.sourceEndMs = 1525;  // 40 ms once mapped
  t.zooms = {z, tiny};
  t.markers = {Marker{"m1", 2000, "a", Marker::Color::red}, Marker{"m2", 9000, "b", Marker::Color::red}};
  TrackItem image = item("i1", TrackItem::Kind::image, Anchor::source(2000), 1000);
  TrackItem title = item("i2", TrackItem::Kind::composition, Anchor::output(500), 1000);
  TrackItem pinned = item("i3", TrackItem::Kind::image, Anchor::source(100), 500);
  pinned.word = "our editor";
  TrackItem clip = item("i4", TrackItem::Kind::video, Anchor::source(1000), 1000);
  clip.mediaDurationMs = 1500, clip.inMs = 300;  // 1200 ms of media left
  TrackItem bed = item("i5", TrackItem::Kind::audio, Anchor::output(0), 60000);
  bed.fillsEdit = true;
  t.tracks = {track("t1", Track::Kind::overlay, {image, title, pinned, clip}), track("t2", Track::Kind::music, {bed})};

  const auto out = DraftRetime::retime(draftOf(t), kDraftWords, kTakeWords, kTakeMs);
  const Timeline& r = out.document.timeline;
  EXPECT_EQ(r.sourceDurationMs, kTakeMs);
  ASSERT_EQ(r.segments.size(), 2u);
  EXPECT_EQ(r.segments[0], seg("s1", 2600, 5800));
  EXPECT_DOUBLE_EQ(r.segments[1].sourceStartMs, 6600);
  EXPECT_EQ(r.segments[1].sourceEndMs, kTakeMs);
  ASSERT_EQ(r.zooms.size(), 1u);
  EXPECT_DOUBLE_EQ(r.zooms[0].sourceStartMs, 3400);
  EXPECT_DOUBLE_EQ(r.zooms[0].sourceEndMs, 5000);
  EXPECT_DOUBLE_EQ(r.markers[0].sourceMs, 4200);
  EXPECT_EQ(r.markers[1].sourceMs, kTakeMs);  // past the take's end

  const auto& items = r.tracks[0].items;
  EXPECT_EQ(items[0].anchor, Anchor::source(4200));
  EXPECT_DOUBLE_EQ(items[0].durationMs, 1600);
  // Edit 500 of the draft is source 1500, take 3400, edit 800 of the new cut.
  EXPECT_EQ(items[1].anchor.kind, Anchor::Kind::output);
  EXPECT_DOUBLE_EQ(items[1].anchor.ms, 800);
  EXPECT_DOUBLE_EQ(items[1].durationMs, 1600);
  ASSERT_TRUE(items[1].warp);
  // Pinned to a phrase: the take's word, not the mapped time.
  EXPECT_EQ(items[2].anchor, Anchor::source(kTakeWords[5].startMs));
  // 1600 ms mapped, but only 1200 ms of media.
  EXPECT_EQ(items[3].durationMs, 1200);
  EXPECT_EQ(r.tracks[1].items[0], bed);
  EXPECT_TRUE(out.warnings.empty()) << out.warnings.front();
  EXPECT_TRUE(out.unmatchedWords.empty());
}

TEST(RetimeDraft, ClampingAndTheOneSegmentFallback) {
  struct Case {
    const char* name;
    std::vector<Timeline::Segment> segments;
    std::vector<Timeline::Segment> want;
  } cases[] = {
      // Starts at or within 1 ms of 0 start the take; mapped before 0, clamped.
      {"near zero", {seg("s1", 0.5, 1000)}, {seg("s1", 0, 2600)}},
      // Slope 1 after the last word (draft 4800, take 8680); the end clamps to the take.
      {"past the words", {seg("s1", 4800, 7000)}, {seg("s1", 8680, kTakeMs)}},
      {"collapsed", {seg("s3", 7000, 7500, 2)}, {seg("s1", 0, kTakeMs)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = DraftRetime::retime(draftOf(timelineOf(c.segments, 8000)), kDraftWords, kTakeWords, kTakeMs);
    EXPECT_EQ(out.document.timeline.segments, c.want);
  }
}

TEST(RetimeDraft, MatchWarningsCharacterForCharacter) {
  const std::vector<std::string> all = script();
  const std::vector<std::string> eight(all.begin(), all.begin() + 8);
  struct Case {
    const char* name;
    std::vector<std::string> draft, take;
    std::string want;
  } cases[] = {
      {"all found", script(), script(), ""},
      // 5 of 8 words: 62.5 rounds half away from zero.
      {"five of eight",
       eight,
       {"welcome", "to", "the", "xx", "yy", "zz", "editor", "today"},
       "Only 63 % of the draft's words were found in the take, so some timings are guesses. Check the graphics, or "
       "record closer to the script."},
      // Exactly 7 of 10 is enough.
      {"seven of ten", script(), {"welcome", "to", "the", "tour", "xx", "yy", "zz", "today", "friends", "bye"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = DraftRetime::retime(draftOf(timelineOf({seg("s1", 0, 4000)}, 4000)), spoken(c.draft, 0, 500),
                                         spoken(c.take, 1000, 800), kTakeMs);
    EXPECT_EQ(out.warnings.empty() ? "" : out.warnings.front(), c.want);
  }
}

TEST(RetimeDraft, PausesWarnForPicturesButNotSoundAndUnsaidPhrasesAreListed) {
  // 3.3 s between "of" (ends at 4680) and "our" (now at 8000): a pause from 4880 to
  // 7800. Draft 2400 maps to 7240, inside it.
  std::vector<Word> paused = kTakeWords;
  for (std::size_t i = 5; i < paused.size(); ++i) paused[i].startMs += 3000, paused[i].endMs += 3000;
  TrackItem logo = item("i1", TrackItem::Kind::image, Anchor::source(2400), 500);
  logo.title = "Logo";
  TrackItem whoosh = item("i2", TrackItem::Kind::audio, Anchor::source(2400), 500);
  TrackItem lost = item("i3", TrackItem::Kind::image, Anchor::source(100), 500);
  lost.word = "never said";
  TrackItem lostAgain = lost;
  lostAgain.id = "i4";
  TrackItem other = lost;
  other.id = "i5", other.word = "nope";
  Timeline t = timelineOf({seg("s1", 0, 4000)}, 4000);
  t.tracks = {track("t1", Track::Kind::overlay, {logo, lost, lostAgain}), track("t2", Track::Kind::sfx, {whoosh}),
              track("t3", Track::Kind::overlay, {other})};

  const auto out = DraftRetime::retime(draftOf(t), kDraftWords, paused, 20000);
  EXPECT_EQ(out.document.timeline.tracks[0].items[0].anchor, Anchor::source(7240));
  EXPECT_EQ(out.warnings,
            (std::vector<std::string>{
                "Logo now starts in a pause (7.2 s); pin it to a word (at_word) or move it.",
                "Not said in the take: \u201Cnever said\u201D, \u201Cnever said\u201D, \u201Cnope\u201D; those items "
                "moved with the timing instead."}));
  EXPECT_EQ(out.unmatchedWords, (std::vector<std::string>{"never said", "never said", "nope"}));
  // Unpinned, they moved with the map.
  EXPECT_DOUBLE_EQ(out.document.timeline.tracks[0].items[1].anchor.ms, 1160);
}

TEST(RetimeDraft, ATakeWithoutALengthIsRefused) {
  for (double ms : {0.0, -5.0, double(NAN), double(INFINITY)}) {
    SCOPED_TRACE(ms);
    EXPECT_THROW(DraftRetime::retime(draftOf(timelineOf({seg("s1", 0, 1000)})), kDraftWords, kTakeWords, ms), Error);
  }
}

TEST(ClickWarp, EachStretchBetweenHalfAndTwoPointTwoTimesSpeed) {
  struct Case {
    const char* name;
    std::vector<double> clicks, targets;
    double clipMs;
    std::optional<DraftRetime::ClickWarp> want;
  } cases[] = {
      {"capped at half speed",
       {1000},
       {4000},
       5000,
       DraftRetime::ClickWarp{{{0, 0}, {2000, 1000}, {6000, 5000}}, {2000}}},
      {"capped at 2.2 times", {2200}, {100}, 3000, DraftRetime::ClickWarp{{{0, 0}, {1000, 2200}, {1800, 3000}}, {900}}},
      {"on target",
       {1000, 3000},
       {1500, 4000},
       3500,
       DraftRetime::ClickWarp{{{0, 0}, {1500, 1000}, {4000, 3000}, {4500, 3500}}, {0, 0}}},
      {"ordered by click",
       {3000, 1000},
       {4000, 1500},
       3500,
       DraftRetime::ClickWarp{{{0, 0}, {1500, 1000}, {4000, 3000}, {4500, 3500}}, {0, 0}}},
      {"clicks within 1 ms of the last are skipped",
       {1000, 1000.5},
       {1500, 1600},
       1001,
       DraftRetime::ClickWarp{{{0, 0}, {1500, 1000}}, {0}}},
      {"at 0, at the end, or without a target after the start", {0, 5000, 2000}, {100, 100, 0}, 5000, std::nullopt},
      {"no clicks", {}, {}, 5000, std::nullopt},
  };
  // Points, then misses, as one list of numbers compared to within rounding.
  auto flat = [](const DraftRetime::ClickWarp& w) {
    std::vector<double> out;
    for (const auto& p : w.points) out.insert(out.end(), {p.from, p.to});
    out.push_back(-1);  // between the points and the misses
    out.insert(out.end(), w.missesMs.begin(), w.missesMs.end());
    return out;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = DraftRetime::clickWarp(c.clicks, c.targets, c.clipMs);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_THAT(flat(*got), ::testing::Pointwise(::testing::DoubleNear(1e-9), flat(*c.want)));
    }
  }
}

}  // namespace
}  // namespace brevanto
