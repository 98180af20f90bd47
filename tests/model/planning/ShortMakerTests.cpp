/*
 * Checks how stretches of talk in a long edit become vertical shorts. Runs of sentences are
 * scored, the best ones that don't overlap become moments, and each moment is cut out of the edit
 * into a document of its own; its cameras, face ranges, export size and file name are then worked
 * out. The helpers build cameras, sentences and a four-segment edit, and the tests on plan() run
 * the chain from spoken words to finished shorts. Each test builds its own data, so they can run
 * in any order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/Error.h"
#include "model/planning/ShortMaker.h"
#include "support/Timelines.h"

namespace brevanto {
namespace {

Manifest::CameraInfo camera(std::string file, std::int64_t width, std::int64_t height, bool main = false,
                            bool deskView = false) {
  Manifest::CameraInfo c;
  c.file = std::move(file);
  // Reads c.file, not `file`, which has been moved from by now.
  c.name = "Camera " + c.file;
  c.size = {width, height};
  c.isMain = main;
  c.isDeskView = deskView;
  return c;
}

// Upright means strictly taller than wide, so 1080 x 1080 gives nothing, and a desk view is passed
// over even when it is flagged main. Among the rest a main camera wins wherever it stands in the
// list: p2.mov beats p1.mov in the last row although p1.mov comes first.
TEST(ShortMakerTest, TheUprightCameraIsTheMainOneElseTheFirst) {
  struct Case {
    const char* name;
    std::vector<Manifest::CameraInfo> cameras;
    std::optional<std::string> upright;
  } cases[] = {
      {"no cameras", {}, std::nullopt},
      {"landscape only", {camera("a.mov", 1920, 1080, true)}, std::nullopt},
      {"square is not upright", {camera("a.mov", 1080, 1080)}, std::nullopt},
      {"an upright desk view does not count", {camera("desk.mov", 1080, 1920, true, true)}, std::nullopt},
      {"the first upright one",
       {camera("wide.mov", 1920, 1080), camera("p1.mov", 1080, 1920), camera("p2.mov", 720, 1280)},
       "p1.mov"},
      {"the main upright one before an earlier one",
       {camera("p1.mov", 1080, 1920), camera("wide.mov", 1920, 1080, true), camera("p2.mov", 720, 1280, true)},
       "p2.mov"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShortMaker::uprightCamera(c.cameras), c.upright);
  }
}

using Sentence = RetakeJudge::Sentence;
using testing::seg;
using testing::timelineOf;

// A sentence of `tokens` words, the last one ending on `mark`.
Sentence spoken(double startMs, double endMs, int tokens, const char* mark = ".", const char* filler = nullptr,
                int fillers = 0) {
  Sentence s;
  s.startMs = startMs;
  s.endMs = endMs;
  // The fillers take the first places. With `fillers` at 0 the null default of `filler` is never
  // turned into a string, so a caller that passes a count must pass a word too.
  for (int i = 0; i < tokens; ++i) s.tokens.push_back(i < fillers ? filler : "word");
  for (std::size_t i = 0; i < s.tokens.size(); ++i) s.text += (i ? " " : "") + s.tokens[i];
  // The mark goes on the text alone; the tokens stay bare words, so the mark never changes a token
  // count or hides a filler.
  s.text += mark;
  return s;
}

// The rows take the score apart: 0.35 for length, 0.45 for pace and 0.2 for a closing mark. 35 s
// with 91 tokens is 2.6 a second and earns all three. 60 s earns nothing for length, and 78 tokens
// in it are 1.3 a second, half the pace, which leaves 0.45 * 0.5 = 0.225. Fillers cost twice their
// share of the tokens: 10 of 91 take off 20/91, and 10 of 10 would take off 2, so the score stops
// at 0.
TEST(ShortMakerTest, RunsAreScoredForLengthPaceMarksAndFillers) {
  struct Case {
    const char* name;
    Sentence sentence;
    double score;
  } cases[] = {
      {"35 s at 2.6 a second ending on a mark", spoken(0, 35000, 91), 1.0},
      {"the same without a mark", spoken(0, 35000, 91, ""), 0.8},
      {"10 fillers of 91 tokens", spoken(0, 35000, 91, ".", "Um", 10), 1.0 - 20.0 / 91},
      {"no tokens", spoken(0, 35000, 0, ""), 0.35},
      {"60 s at half the pace", spoken(0, 60000, 78, ""), 0.45 * 0.5},
      {"more fillers than the score", spoken(0, 35000, 10, "", "like", 10), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Sentence> one{c.sentence};
    const Highlight h = ShortMaker::candidate(one, 0, 1);
    // The score is a sum of fractions, so it is compared with a tolerance; the times are copied
    // through and must match exactly.
    EXPECT_NEAR(h.score, c.score, 1e-9);
    EXPECT_EQ(h.sourceFromMs, c.sentence.startMs);
    EXPECT_EQ(h.sourceToMs, c.sentence.endMs);
    EXPECT_EQ(h.hook, 0);
  }
}

// A run of n sentences lasts (n - 1) * 6000 + 5000 ms: ten make 59000, four make 23000. Eleven
// would make 65000, which fits the limits of the second row, yet nothing is found because a run
// stops at ten sentences.
TEST(ShortMakerTest, MomentsAreRunsInsideOneSegment) {
  // Twelve 5 s sentences with 1 s pauses.
  std::vector<Sentence> twelve;
  // 13 tokens in 5 s keep every sentence at 2.6 a second.
  for (int i = 0; i < 12; ++i) twelve.push_back(spoken(i * 6000.0, i * 6000.0 + 5000, 13));
  struct Case {
    const char* name;
    std::vector<Timeline::Segment> segments;
    // Both limits are inclusive: with 23000 for each, only runs of exactly four sentences qualify.
    // With the cut at 20000 to 20500, the runs starting at 0, 6000, 12000 and 18000 all cross it,
    // so the first one left is 24000 to 47000.
    double minMs, maxMs;
    int count;
    std::vector<std::pair<double, double>> moments;
  } cases[] = {
      {"ten sentences are the longest run", {seg("s1", 0, 100000)}, 59000, 100000, 1, {{0, 59000}}},
      {"eleven are never tried", {seg("s1", 0, 100000)}, 60000, 100000, 1, {}},
      {"a cut between segments splits runs",
       {seg("s1", 0, 20000), seg("s2", 20500, 100000)},
       23000,
       23000,
       1,
       {{24000, 47000}}},
      {"a cut within 150 ms of an end does not",
       {seg("s1", 150, 23000 - 150), seg("s2", 24000, 100000)},
       23000,
       23000,
       2,
       {{0, 23000}, {24000, 47000}}},
      {"nothing reaches the least length", {seg("s1", 0, 100000)}, 70000, 90000, 3, {}},
      {"a first sentence longer than the most", {seg("s1", 0, 100000)}, 1000, 4000, 3, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<double, double>> got;
    for (const auto& m : ShortMaker::findMoments(twelve, c.count, c.segments, c.minMs, c.maxMs))
      got.emplace_back(m.fromMs, m.toMs);
    EXPECT_EQ(got, c.moments);
  }
  // Without sentences there is no run to try, even with a least length of 0.
  EXPECT_TRUE(ShortMaker::findMoments({}, 3, std::vector{seg("s1", 0, 1000)}, 0, 1000).empty());
}

// With limits of 15 s and 60 s the runs are 0-20, 0-35, 20-35, 20-75 and 40-75 s; 0-75 s is too
// long. Both 35 s runs have 2.6 tokens a second and a closing mark, and each of the other three
// overlaps one of them, so two moments come out although five were asked for.
TEST(ShortMakerTest, OverlappingCandidatesNeverBothBecomeMoments) {
  // The ranking is given the candidates in order and keeps the best without overlap.
  std::vector<Sentence> sentences{spoken(0, 20000, 52), spoken(20000, 35000, 39), spoken(40000, 75000, 91)};
  std::vector<Highlight> seen;
  const auto moments = ShortMaker::findMoments(sentences, 5, std::vector{seg("s1", 0, 100000)}, 15000, 60000,
                                               [&](std::vector<Highlight> c, int count) {
                                                 // The copy has to be taken before `c` is moved into
                                                 // the ranking.
                                                 seen = c;
                                                 return topHighlights(std::move(c), count);
                                               });
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen[0].sourceToMs, 20000);  // from the first start, the shorter run first
  EXPECT_EQ(seen[1].sourceToMs, 35000);
  for (std::size_t i = 1; i < moments.size(); ++i) EXPECT_LE(moments[i - 1].toMs, moments[i].fromMs);
  ASSERT_EQ(moments.size(), 2u);
  EXPECT_EQ(moments[1].fromMs, 40000);  // the 35 s run ending on a mark scores 1
}

// "b" scores highest and goes first, which rules out "a" because 0-10 runs into 5-15. "c" starts
// at 15, just where "b" ends, and touching is not overlapping.
TEST(ShortMakerTest, TopHighlightsTakeTheBestWithoutOverlap) {
  const std::vector<Highlight> candidates{
      {0, 10, "a", 0, 0, 0, 0.5}, {5, 15, "b", 0, 0, 0, 0.9}, {15, 20, "c", 0, 0, 0, 0.5}, {20, 30, "d", 0, 0, 0, 0.5}};
  std::vector<std::string> got;
  for (const auto& h : topHighlights(candidates, 3)) got.push_back(h.text);
  EXPECT_EQ(got, (std::vector<std::string>{"b", "c", "d"}));
  EXPECT_TRUE(topHighlights(candidates, 0).empty());
}

// Each segment after the first carries something a short treats in its own way: s2 a transition, a
// picture offset and a split layout, s3 a freeze, s4 reversed play. The zoom, the music track and
// the default design show what happens to the parts outside the segments.
EditDocument longEdit() {
  EditDocument edit;
  edit.timeline = timelineOf(
      {seg("s1", 0, 10000), seg("s2", 10000, 20000), seg("s3", 20000, 30000), seg("s4", 30000, 40000)}, 40000);
  edit.timeline.segments[1].transitionIn = Transition{};
  edit.timeline.segments[1].pictureOffsetMs = 200;
  edit.timeline.segments[1].layout = SegmentLayout::split;
  edit.timeline.segments[2].freeze = true;
  edit.timeline.segments[3].reversed = true;
  edit.timeline.zooms.push_back({"z1", 1000, 3000, 2, 0.5, 0.5, false});
  edit.timeline.tracks.push_back(testing::track("t1", Track::Kind::music));
  edit.canvas.defaultDesign = *LayoutDesign::builtin("stage-card");
  return edit;
}

TEST(ShortMakerTest, AShortHoldsTheMomentsPlainSegmentsVerticalAndCaptioned) {
  const EditDocument edit = longEdit();
  // From 9901 only 99 ms of s1 are left, too little to become a segment. The moment also reaches 5
  // s into s4, which is left out for being reversed and not for its length.
  const EditDocument s = ShortMaker::makeShort(edit, {}, false, 9901, 35000);
  ASSERT_EQ(s.timeline.segments.size(), 1u);  // 99 ms of s1; s3 frozen, s4 reversed
  const auto& only = s.timeline.segments[0];
  EXPECT_EQ(only.id, "s2");
  EXPECT_EQ(only.sourceStartMs, 10000);
  EXPECT_EQ(only.sourceEndMs, 20000);
  EXPECT_FALSE(only.transitionIn);
  EXPECT_FALSE(only.pictureOffsetMs);
  EXPECT_EQ(only.layout, SegmentLayout::split);
  // Zooms are carried over whole: z1 covers 1000-3000, outside this moment, and is still there.
  EXPECT_EQ(s.timeline.zooms, edit.timeline.zooms);
  EXPECT_TRUE(s.timeline.tracks.empty());
  EXPECT_EQ(s.canvas.aspect, CanvasStyle::Aspect::vertical);
  EXPECT_FALSE(s.canvas.defaultDesign);
  ASSERT_TRUE(s.captions);
  EXPECT_EQ(s.captions->preset, "classic");
  EXPECT_EQ(s.captions->size, 1);
  EXPECT_FALSE(s.multicam);
  // The camera layout replaces layouts and designs; a kept caption style stays.
  EditDocument captioned = edit;
  captioned.captions = CaptionStyle{};
  captioned.captions->preset = "bold";
  // The flag set to true asks for the camera layout, which overrides even the split layout of s2.
  const EditDocument c = ShortMaker::makeShort(captioned, {}, true, 0, 20000);
  ASSERT_EQ(c.timeline.segments.size(), 2u);
  for (const auto& seg : c.timeline.segments) {
    EXPECT_EQ(seg.layout, SegmentLayout::camera);
    EXPECT_FALSE(seg.design);
  }
  EXPECT_EQ(c.captions->preset, "bold");
  // Nothing of the edit in the moment: no segments, the zooms kept all the same.
  const EditDocument none = ShortMaker::makeShort(edit, {}, false, 20000, 40000);
  EXPECT_TRUE(none.timeline.segments.empty());
  EXPECT_EQ(none.timeline.zooms.size(), 1u);
}

// The two files trade places in every switch: camera.mov becomes phone.mov as the main picture,
// and phone.mov becomes camera.mov as the paired one, so a pair never shows the same file twice.
// Without a multicam record one is made with a single switch at 0. When no camera is upright, or
// the upright one is camera.mov itself, the record stays as it was.
TEST(ShortMakerTest, TheUprightCameraTakesTheMainCamerasPlace) {
  using Switch = Multicam::Switch;
  const std::vector<Manifest::CameraInfo> phone{camera("camera.mov", 1920, 1080, true),
                                                camera("phone.mov", 1080, 1920)};
  struct Case {
    const char* name;
    std::optional<Multicam> multicam;
    std::vector<Manifest::CameraInfo> cameras;
    std::optional<std::vector<Switch>> switches;  // absent: no multicam
  } cases[] = {
      {"no multicam", std::nullopt, phone, std::vector<Switch>{{0, "phone.mov", std::nullopt, std::nullopt}}},
      {"no upright camera", std::nullopt, {camera("camera.mov", 1920, 1080, true)}, std::nullopt},
      {"the upright camera is the main file", std::nullopt, {camera("camera.mov", 1080, 1920, true)}, std::nullopt},
      {"switches rewritten and repeats dropped",
       Multicam{{{0, "camera.mov", std::nullopt, std::nullopt},
                 {5000, "side.mov", "phone.mov", Multicam::Pair::inset},
                 {9000, "camera.mov", std::nullopt, std::nullopt}},
                {},
                std::map<std::string, double>{{"side.mov", 40}}},
       phone,
       std::vector<Switch>{{0, "phone.mov", std::nullopt, std::nullopt},
                           {5000, "side.mov", "camera.mov", Multicam::Pair::inset},
                           {9000, "phone.mov", std::nullopt, std::nullopt}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EditDocument edit = longEdit();
    edit.multicam = c.multicam;
    const auto s = ShortMaker::makeShort(edit, c.cameras, false, 0, 20000);
    if (!c.switches) {
      EXPECT_EQ(s.multicam, c.multicam);
      continue;
    }
    ASSERT_TRUE(s.multicam);
    EXPECT_EQ(s.multicam->switches, *c.switches);
    // An existing record keeps its offsets through the rewrite; a newly made one starts without
    // offsets or colour.
    if (c.multicam) {
      EXPECT_EQ(s.multicam->offsets, c.multicam->offsets);
    } else {
      EXPECT_TRUE(s.multicam->color.empty());
      EXPECT_FALSE(s.multicam->offsets);
    }
  }
}

// camera.mov is what shows before the first switch or without a multicam record. The names come
// out sorted, not in order of appearance: a.mov is listed before b.mov although it is only the
// paired picture. A moment from 3500 still needs the switch at 3000, as a switch holds until the
// next one.
TEST(ShortMakerTest, TheCamerasOfAMoment) {
  EditDocument edit;
  EXPECT_EQ(ShortMaker::cameras(edit, 0, 1000), std::vector<std::string>{"camera.mov"});
  edit.multicam = Multicam{};
  edit.multicam->switches = {{1000, "b.mov", "a.mov", Multicam::Pair::sideBySide},
                             {3000, "camera.mov", std::nullopt, std::nullopt}};
  EXPECT_EQ(ShortMaker::cameras(edit, 0, 5000), (std::vector<std::string>{"a.mov", "b.mov", "camera.mov"}));
  EXPECT_EQ(ShortMaker::cameras(edit, 3500, 5000), std::vector<std::string>{"camera.mov"});
}

// Each angle shown at some time in the moment gets the whole moment as its range, not just the
// part where it is on screen: phone.mov shows from 20000 to 30000 but is measured over all 30 s.
// Its offset is added to both ends, 10000 + 1200 = 11200.
TEST(ShortMakerTest, FacesAreMeasuredOverTheMomentInEachShownAngleShiftedByItsOffset) {
  EditDocument edit;
  EXPECT_TRUE(ShortMaker::faceRanges(edit, 10000, 40000).empty()) << "no multi-camera record";
  edit.multicam = Multicam{};
  EXPECT_TRUE(ShortMaker::faceRanges(edit, 10000, 40000).empty()) << "no switching";
  edit.multicam->switches = {{20000, "phone.mov", std::nullopt, std::nullopt},
                             {30000, "camera.mov", std::nullopt, std::nullopt}};
  edit.multicam->offsets = std::map<std::string, double>{{"phone.mov", 1200}, {"camera.mov", 500}};
  using Range = ShortMaker::FaceRange;
  EXPECT_EQ(ShortMaker::faceRanges(edit, 10000, 40000),
            (std::vector<Range>{{"camera.mov", 10000, 40000}, {"phone.mov", 11200, 41200}}))
      << "the main camera is never shifted";
  // The switch back at 30000 lies before this moment, so phone.mov is not measured at all.
  EXPECT_EQ(ShortMaker::faceRanges(edit, 31000, 40000), (std::vector<Range>{{"camera.mov", 31000, 40000}}));
  edit.multicam->offsets.reset();
  EXPECT_EQ(ShortMaker::faceRanges(edit, 10000, 40000),
            (std::vector<Range>{{"camera.mov", 10000, 40000}, {"phone.mov", 10000, 40000}}));
}

TEST(ShortMakerTest, TheRunRefusesABadCountAndShortsWithNothingInThem) {
  EditDocument edit;
  EXPECT_THROW(ShortMaker::plan(edit, {}, {}, 0, false), Error);
  EXPECT_TRUE(ShortMaker::plan(edit, {}, {}, 3, false).shorts.empty());
  // 40 s of sentences inside one segment played backwards: a moment, but no short.
  std::vector<Word> words;
  // Every tenth word closes a sentence, which gives ten sentences starting 4 s apart; the last
  // word ends at 39900, inside the 40 s segment.
  for (int i = 0; i < 100; ++i)
    words.push_back(testing::word(i % 10 == 9 ? "word." : "word", i * 400.0, i * 400.0 + 300));
  edit.timeline = timelineOf({testing::reversed(seg("s1", 0, 40000))}, 40000);
  const auto backwards = ShortMaker::plan(edit, words, {}, 1, false);
  EXPECT_TRUE(backwards.shorts.empty());
  // A moment that yields no segments is reported in `refused` rather than thrown, unlike a count
  // of 0.
  ASSERT_EQ(backwards.refused.size(), 1u);
  EXPECT_NE(backwards.refused[0].find("holds nothing of the edit"), std::string::npos) << backwards.refused[0];
  edit.timeline = timelineOf({seg("s1", 0, 40000)}, 40000);
  const auto forwards = ShortMaker::plan(edit, words, {}, 1, false);
  ASSERT_EQ(forwards.shorts.size(), 1u);
  EXPECT_EQ(forwards.shorts[0].cameras, std::vector<std::string>{"camera.mov"});
  // Holds because the one segment plays at normal speed and covers the moment whole, so nothing is
  // lost in the cut.
  EXPECT_EQ(forwards.shorts[0].document.timeline.durationMs(),
            forwards.shorts[0].moment.toMs - forwards.shorts[0].moment.fromMs);
}

// A frozen segment is ruled out while moments are searched for, a reversed one only when the short
// is cut. That is why this plan has no refusal and the backwards one has.
TEST(ShortMakerTest, PaceAndLengthFindNoRunInAFreezeFrame) {
  // 40 s of talk whose only stretch holds the picture still: its source time is no
  // run of talk to cut a short from.
  std::vector<Word> words;
  for (int i = 0; i < 100; ++i)
    words.push_back(testing::word(i % 10 == 9 ? "word." : "word", i * 400.0, i * 400.0 + 300));
  EditDocument edit;
  edit.timeline = timelineOf({seg("s1", 0, 40000)}, 40000);
  edit.timeline.segments[0].freeze = true;
  const auto frozen = ShortMaker::plan(edit, words, {}, 1, false);
  EXPECT_TRUE(frozen.shorts.empty());
  EXPECT_TRUE(frozen.refused.empty()) << "no moment was chosen at all";
  // A playing stretch beside the still one gives its moment.
  edit.timeline = timelineOf({seg("still", 0, 40000), seg("s1", 0, 40000)}, 80000);
  edit.timeline.segments[0].freeze = true;
  EXPECT_EQ(ShortMaker::plan(edit, words, {}, 1, false).shorts.size(), 1u);
}

// The canvas is 9:16 at the height of the screen, cut to even numbers: 2160 gives 1215, so 1214.
// Scaling its short side to 1080 makes the height 2160 * 1080 / 1214 = 1921.6, hence 1922. A 608
// wide canvas is already below 1080 and stays, with its bitrate reduced by area: 608 * 1080 /
// 2073600 of 8,000,000 is about 2,533,333. The area never raises the rate, as 1080 x 1922 still
// gets 8,000,000.
TEST(ShortMakerTest, AShortIsPlannedAtItsCanvasSizeScaledToThePresetsShortSide) {
  struct Case {
    const char* name;
    std::int64_t screenWidth, screenHeight, fps;
    ExportPreset preset;
    ExportSize size;
    int plannedFps;
    std::optional<double> bitrate;
  } cases[] = {
      {"4K keeps a 1080 x 1920 canvas", 1920, 1920, 30, ExportPreset::Kind::youtube4K, {1080, 1920}, 30, 5'000'000},
      {"720p makes it 720 x 1280", 1920, 1920, 30, ExportPreset::Kind::tiny720, {720, 1280}, 30, 2'500'000},
      {"1080p of a 2160 high screen: 1214 x 2160 scaled",
       3840,
       2160,
       30,
       ExportPreset::Kind::universal1080,
       {1080, 1922},
       30,
       8'000'000},
      {"an odd height is cut even, never scaled up",
       1920,
       1081,
       24,
       ExportPreset::Kind::universal1080,
       {608, 1080},
       24,
       608.0 * 1080 / 2073600 * 8'000'000},
      {"60 fps is held to 30", 1920, 1920, 60, ExportPreset::Kind::small1080, {1080, 1920}, 30, 5'000'000},
      {"10 fps is raised to 15", 1920, 1920, 10, ExportPreset::Kind::small1080, {1080, 1920}, 15, 5'000'000},
      {"ProRes keeps the canvas", 3840, 2160, 30, ExportPreset::Kind::proRes, {1214, 2160}, 30, std::nullopt},
  };
  EditDocument edit;
  edit.timeline = timelineOf({seg("s1", 0, 60000)}, 60000);
  // The moment of 10000-40000 is the 30 s used in the size estimate below.
  const EditDocument shortEdit = ShortMaker::makeShort(edit, {}, false, 10000, 40000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Manifest manifest;
    manifest.screenSize = {c.screenWidth, c.screenHeight};
    manifest.framesPerSecond = c.fps;
    const auto plan = ShortMaker::exportPlan(shortEdit, manifest, c.preset);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->size, c.size);
    // The frame rate is held between 15 and 30; the 24 of one row passes unchanged.
    EXPECT_EQ(plan->fps, c.plannedFps);
    ASSERT_EQ(plan->videoBitrate.has_value(), c.bitrate.has_value());
    if (c.bitrate) {
      EXPECT_NEAR(*plan->videoBitrate, *c.bitrate, 1);
    }
    // ProRes has no set bitrate, so its estimate comes from the frame rate and the pixels.
    // Elsewhere the sum is direct: at 5,000,000 bits a second, (5,000,000 + 192,000) * 30 / 8 =
    // 19,470,000 bytes.
    const double video = plan->videoBitrate.value_or(c.plannedFps * c.size.width * c.size.height * 0.94);
    EXPECT_EQ(plan->estimatedBytes, static_cast<long long>((video + 192'000) * 30 / 8)) << "30 s of the short";
    EXPECT_FALSE(plan->note);
  }
  Manifest manifest;
  manifest.screenSize = {1920, 1080};
  // A preset that fits a file under a size gets no plan, so callers must check the result before
  // using it.
  EXPECT_FALSE(ShortMaker::exportPlan(shortEdit, manifest, ExportPreset::fitUnder(25))) << "no size budget here";
}

TEST(ShortMakerTest, AShortsFileIsNamedByTheProjectAndItsMoment) {
  EXPECT_EQ(ShortMaker::fileName("Demo", 3), "Demo \u2013 Short 3");
  EXPECT_EQ(ShortMaker::fileExtension(ExportPreset::Kind::proRes), "mov");
  for (const auto kind : {ExportPreset::Kind::universal1080, ExportPreset::Kind::youtube4K,
                          ExportPreset::Kind::small1080, ExportPreset::Kind::tiny720})
    EXPECT_EQ(ShortMaker::fileExtension(kind), "mp4");
}

}  // namespace
}  // namespace brevanto
