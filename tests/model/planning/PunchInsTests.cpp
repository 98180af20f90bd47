/*
 * Picks strong words in a talk and cuts to the camera around them for a moment. Words are scored,
 * the best ones are chosen up to a rate per minute with a gap between them, and each becomes a
 * short stretch of output time. Applying a moment splits the timeline at both ends and sets the
 * camera layout on the piece between, with hard cuts into and out of it. The last test runs these
 * steps together, from source words to the changed timeline.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/Error.h"
#include "model/planning/PunchIns.h"
#include "support/Timelines.h"

namespace brevanto {
namespace {

using testing::seg;
using testing::timelineOf;
using Moment = PunchIns::Moment;

CaptionWord cw(std::string text, double startMs, double endMs) { return {std::move(text), startMs, endMs}; }

// Closing punctuation adds to the score only at the very end, so "wow." gets 1 and "(wow!)" gets
// 0. Surrounding spaces are ignored. Length is counted in visible characters: "ab" with two
// combining accents is still two characters and scores like "wow.", although it takes more bytes.
TEST(PunchInsTest, WordScores) {
  struct Case {
    const char* text;
    int score;
  } cases[] = {
      {"Amazing!", 4},
      {"wow.", 1},
      {"2025.", 4},
      {"it", 0},
      {"  Really?  ", 2},
      {"(wow!)", 0},
      {"1,000", 2},
      {"beautiful", 1},
      {"Ünïcödé…", 1},
      {"naïve.", 2},
      // Characters are what a person sees: "é" written as e and a combining accent is one.
      {"cafe\xCC\x81.", 2},
      {"caf\xC3\xA9s.", 2},
      {"ab\xCC\x81\xCC\x82.", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PunchIns::wordScore(c.text), c.score);
  }
}

// The count is the minutes times the rate, rounded, and at least one: 1.5 gives 2 and 0.1 gives 1.
// Below 15 s there are none, and NaN, infinite or negative values also give none instead of an
// error.
TEST(PunchInsTest, WantedCountsAndTheShortestEdit) {
  // A strong word every 7 s from 2 s on, so that the gap never limits the count.
  std::vector<CaptionWord> words;
  for (double at = 2000; at < 600000; at += 7000) words.push_back(cw("Amazing!", at, at + 300));
  struct Case {
    double durationMs, perMinute;
    std::size_t count;
  } cases[] = {{14999, 4, 0}, {15000, 4, 1},   {90000, 4, 6},  {90000, 1, 2},   {60000, 0.1, 1},
               {NAN, 4, 0},   {60000, NAN, 0}, {60000, -1, 0}, {INFINITY, 4, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.durationMs << " ms at " << c.perMinute);
    EXPECT_EQ(PunchIns::moments(words, c.durationMs, c.perMinute, 6000).size(), c.count);
  }
}

// A moment starts 200 ms before its word and lasts the word's length plus 900 ms, at most 1600.
// The word must start at 2000 ms or later and end at least 1500 ms before the edit does, so 58500
// is the last end allowed in 60 s.
TEST(PunchInsTest, MomentsRunAroundTheirWordWithGaps) {
  struct Case {
    const char* name;
    std::vector<CaptionWord> words;
    double durationMs;
    std::vector<Moment> moments;
  } cases[] = {
      {"a 100 ms word gives 1000 ms", {cw("Amazing!", 5000, 5100)}, 60000, {{4800, 5800}}},
      {"a word of no length 900 ms", {cw("Amazing!", 5000, 5000)}, 60000, {{4800, 5700}}},
      {"a long word 1600 ms", {cw("Amazing!", 5000, 6500)}, 60000, {{4800, 6400}}},
      {"too early", {cw("Amazing!", 1999, 2100)}, 60000, {}},
      {"too late", {cw("Amazing!", 58000, 58501)}, 60000, {}},
      {"just in time", {cw("Amazing!", 58000, 58500)}, 60000, {{57800, 59200}}},
      {"two 5 s apart: the better one", {cw("wow.", 5000, 5100), cw("Amazing!", 10000, 10100)}, 60000, {{9800, 10800}}},
      {"two 5 s apart, equal: the earlier one",
       {cw("Amazing!", 5000, 5100), cw("Amazing!", 10000, 10100)},
       60000,
       {{4800, 5800}}},
      {"sorted by start",
       {cw("wow.", 5000, 5100), cw("Amazing!", 20000, 20100)},
       120000,
       {{4800, 5800}, {19800, 20800}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A rate of 8 per minute allows more moments than any case has words, so only the 6000 ms gap
    // and the time limits can drop one.
    EXPECT_EQ(PunchIns::moments(c.words, c.durationMs, 8, 6000), c.moments);
  }
}

struct Piece {
  std::string id;
  double from, to;
  std::optional<SegmentLayout> layout;
  bool hardCut;
  bool operator==(const Piece&) const = default;
};

std::vector<Piece> pieces(const Timeline& t) {
  std::vector<Piece> out;
  // An unset hard cut reads as false here, so these comparisons do not tell the two apart.
  for (const auto& s : t.segments)
    out.push_back({s.id, s.sourceStartMs, s.sourceEndMs, s.layout, s.hardCut.value_or(false)});
  return out;
}

// Moments are in output time and pieces in source time: at double speed 4000 to 5000 becomes 8000
// to 10000. The piece after a moment also gets a hard cut, since the return must be as sudden as
// the entry. An end within 1 ms of a boundary uses that boundary, which avoids slivers. The count
// covers moments that changed the picture, so it is 0 when the camera was already showing, even
// though the splits remain.
TEST(PunchInsTest, ApplyingIsolatesTheMomentOnTheCamera) {
  const auto C = SegmentLayout::camera;
  CanvasStyle pip;
  CanvasStyle cameraCanvas;
  cameraCanvas.defaultLayout = SegmentLayout::camera;
  CanvasStyle tall = cameraCanvas;
  tall.tallDesign = *LayoutDesign::builtin("stage-card");
  // The tall design takes effect in a vertical frame and then outranks the camera default, so a
  // punch-in is a real change.
  tall.aspect = CanvasStyle::Aspect::vertical;
  struct Case {
    const char* name;
    Timeline timeline;
    std::vector<Moment> moments;
    CanvasStyle canvas;
    std::vector<Piece> pieces;
    int count;
  } cases[] = {
      {"cut twice",
       timelineOf({seg("s1", 0, 10000)}),
       {{4000, 5000}},
       pip,
       {{"s1", 0, 4000, {}, false}, {"s2", 4000, 5000, C, true}, {"s3", 5000, 10000, {}, true}},
       1},
      {"a start within 1 ms of a boundary cuts once",
       timelineOf({seg("s1", 0, 4000), seg("s2", 4000, 10000)}),
       {{4000.5, 5000}},
       pip,
       {{"s1", 0, 4000, {}, false}, {"s2", 4000, 5000, C, true}, {"s3", 5000, 10000, {}, true}},
       1},
      {"no cut and too long: nothing changes",
       timelineOf({seg("s1", 0, 10000)}),
       {{0.5, 9999.5}},
       pip,
       {{"s1", 0, 10000, {}, false}},
       0},
      {"the last segment sets its own hard cut only",
       timelineOf({seg("s1", 0, 8000), seg("s2", 8000, 9000)}),
       {{8000, 9000}},
       pip,
       {{"s1", 0, 8000, {}, false}, {"s2", 8000, 9000, C, true}},
       1},
      {"the camera's default layout is left alone",
       timelineOf({seg("s1", 0, 10000)}),
       {{4000, 5000}},
       cameraCanvas,
       {{"s1", 0, 4000, {}, false}, {"s2", 4000, 5000, {}, false}, {"s3", 5000, 10000, {}, false}},
       0},
      {"a tall design in force is not the camera",
       timelineOf({seg("s1", 0, 10000)}),
       {{4000, 5000}},
       tall,
       {{"s1", 0, 4000, {}, false}, {"s2", 4000, 5000, C, true}, {"s3", 5000, 10000, {}, true}},
       1},
      {"a reversed segment is never cut",
       timelineOf({testing::reversed(seg("s1", 0, 10000))}),
       {{4000, 5000}},
       pip,
       {{"s1", 0, 10000, {}, false}},
       0},
      {"at double speed the offsets are in source",
       timelineOf({seg("s1", 0, 20000, 2)}),
       {{4000, 5000}},
       pip,
       {{"s1", 0, 8000, {}, false}, {"s2", 8000, 10000, C, true}, {"s3", 10000, 20000, {}, true}},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = PunchIns::apply(c.moments, c.timeline, c.canvas);
    EXPECT_EQ(pieces(got.timeline), c.pieces);
    EXPECT_EQ(got.count, c.count);
  }
  // A design of its own is a designed layout: it is punched in and the design goes.
  Timeline designed = timelineOf({seg("s1", 0, 10000)});
  // The layout already says camera, but the design is what shows; checking the layout alone would
  // skip this segment.
  designed.segments[0].layout = SegmentLayout::camera;
  designed.segments[0].design = *LayoutDesign::builtin("stage-card");
  const auto got = PunchIns::apply(std::vector<Moment>{{4000, 5000}}, designed, pip);
  EXPECT_EQ(got.count, 1);
  EXPECT_FALSE(got.timeline.segments[1].design);
}

TEST(PunchInsTest, TheRunMapsWordsOntoTheEditAndKeepsTheRate) {
  EditDocument edit;
  // The edit begins at 10000 in the source, so every word's time must be shifted by that much
  // before moments are chosen.
  edit.timeline = timelineOf({seg("s1", 10000, 40000)}, 40000);
  std::vector<Word> words;
  for (double at = 10000; at < 40000; at += 1000) words.push_back(testing::word("word", at, at + 400));
  words[10].text = "Amazing!";  // 20000 in the source, 10000 in the edit
  const auto made = PunchIns::make(edit, words, 99);
  // The other 29 words are too plain to be chosen, however high the rate.
  EXPECT_EQ(made.count, 1);
  // The word lasts 400 ms, so its moment runs from 9800 to 11100 in the edit, and 10300 falls
  // inside it. Its start maps back to 19800 in the source.
  const auto at = made.timeline.sourcePosition(10300);
  ASSERT_TRUE(at);
  EXPECT_EQ(made.timeline.segments[at->segmentIndex].layout, SegmentLayout::camera);
  EXPECT_EQ(made.timeline.segments[at->segmentIndex].sourceStartMs, 19800);
  // Here a rate of NaN is an error, unlike in the choice of moments, where it gives an empty list.
  // Having no words is not an error.
  EXPECT_THROW(PunchIns::make(edit, words, NAN), Error);
  EXPECT_EQ(PunchIns::make(edit, {}, 4).count, 0);
}

}  // namespace
}  // namespace brevanto
