/*
 * Checks how a timeline maps between source time in the recording and edit time in the finished
 * playback, and how it is stored as JSON. Segments play one after another, so a segment starts at
 * the sum of the output lengths before it; speed divides its source length and reversal flips its
 * direction. outputMs and outputSpan go from source to edit, while sourcePosition goes back and
 * also names the segment by index. The remaining tests cover fresh ids, round trips, limits on
 * read values, decoding errors and equality.
 */
#include <gtest/gtest.h>

#include <limits>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "model/timeline/Timeline.h"
#include "support/Timelines.h"

namespace brevanto {
namespace {

using testing::reversed;
using testing::seg;
using testing::timelineOf;

using Position = Timeline::Position;

TEST(TimelineMeasures, LengthStartsAndBothMappings) {
  // s2 covers 2000 ms of source at speed 2 and so plays for 1000 ms; together with s1 the edit
  // lasts 2000.
  auto t = timelineOf({seg("s1", 0, 1000), seg("s2", 5000, 7000, 2)});
  EXPECT_EQ(t.durationMs(), 2000);
  EXPECT_EQ(t.segmentStartsMs(), (std::vector<double>{0, 1000}));
  // s2 starts at 1000 in the edit, so the result is 1000 + (6000 - 5000) / 2 = 1500.
  // sourcePosition(1500) undoes the same sum.
  EXPECT_EQ(t.outputMs(6000), 1500);
  // 3000 lies in the source left out between the two segments, so it has no edit time.
  EXPECT_EQ(t.outputMs(3000), std::nullopt);
  EXPECT_EQ(t.sourcePosition(1500), (Position{1, 6000}));
  // At a cut the time belongs to the segment that begins there.
  EXPECT_EQ(t.sourcePosition(1000), (Position{1, 5000}));
  // Clamped to the edit at both ends.
  EXPECT_EQ(t.sourcePosition(-50), (Position{0, 0}));
  EXPECT_EQ(t.sourcePosition(99999), (Position{1, 7000}));
}

TEST(TimelineMeasures, ReversedSegmentsMapBackwards) {
  auto t = timelineOf({reversed(seg("s1", 0, 1000))});
  // Counted back from the segment's end: 1000 - 200 = 800.
  EXPECT_EQ(t.outputMs(200), 800);
  EXPECT_EQ(t.sourcePosition(800), (Position{0, 200}));
  // Playback opens on the source end, so the two ends trade places.
  EXPECT_EQ(t.sourcePosition(0), (Position{0, 1000}));
  EXPECT_EQ(t.sourcePosition(1000), (Position{0, 0}));
}

TEST(TimelineMeasures, EarlierSegmentWinsForRepeatedAndSharedMoments) {
  auto twice = timelineOf({seg("s1", 0, 1000), seg("s2", 500, 1500)});
  // 700 lies in both segments; counted in s2 it would give 1000 + 200 = 1200.
  EXPECT_EQ(twice.outputMs(700), 700);
  auto touching = timelineOf({seg("s1", 0, 1000), seg("s2", 1000, 2000)});
  EXPECT_EQ(touching.outputMs(1000), 1000);
  // A zero-length segment shares its start with the next one, which wins.
  auto zero = timelineOf({seg("s1", 0, 1000), seg("s2", 3000, 3000), seg("s3", 5000, 6000)});
  // s2 and s3 both start at 1000 in the edit; choosing the empty s2 would give source 3000
  // instead.
  EXPECT_EQ(zero.sourcePosition(1000), (Position{2, 5000}));
}

// A stretch of source time plays from the first edit time any of it plays at to
// the last: its cut ends are measured from the kept part, in every segment it
// reaches, whatever their order, direction or speed.
TEST(TimelineMeasures, ASourceRangePlaysOverItsKeptPart) {
  const Timeline cut = timelineOf({seg("s1", 0, 5000), seg("s2", 8000, 10000)});  // 5000..8000 cut
  const Timeline sped = timelineOf({seg("s1", 0, 1000), seg("s2", 5000, 7000, 2)});
  // s2 fills 1000 to 3000 in the edit and opens on source 4000, so source 2500 plays at 2500 and
  // source 3000 at 2000. The mapped ends come out swapped, and the span has to put them in order.
  const Timeline backwards = timelineOf({seg("s1", 0, 1000), reversed(seg("s2", 2000, 4000))});
  // For the range 500 to 5500, s1 plays its part at 0 to 500 and s2 at 1500 to 2000. The span runs
  // from the earliest to the latest of these, including the stretch between them that the range
  // does not contain.
  const Timeline reordered = timelineOf({seg("s1", 5000, 6000), seg("s2", 0, 1000)});
  const struct {
    const char* name;
    const Timeline* timeline;
    double from, to;
    std::optional<OutputRange> span;
  } cases[] = {
      {"wholly kept", &cut, 1000, 2000, OutputRange{1000, 2000}},
      {"its start cut", &cut, 6000, 9000, OutputRange{5000, 6000}},
      {"its end cut", &cut, 4000, 7000, OutputRange{4000, 5000}},
      {"across the cut", &cut, 4000, 9000, OutputRange{4000, 6000}},
      {"wholly cut", &cut, 6000, 7000, std::nullopt},
      {"one moment, kept", &cut, 8000, 8000, OutputRange{5000, 5000}},
      {"from after to", &cut, 2000, 1000, std::nullopt},
      {"at double speed", &sped, 500, 6000, OutputRange{500, 1500}},
      {"in a backwards segment", &backwards, 2500, 3000, OutputRange{2000, 2500}},
      {"reaching into a backwards segment", &backwards, 500, 2500, OutputRange{500, 3000}},
      {"in two segments out of source order", &reordered, 500, 5500, OutputRange{0, 2000}},
      {"an empty edit", nullptr, 0, 1000, std::nullopt},
  };
  const Timeline empty;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A null pointer in a row stands for the edit without segments.
    const Timeline& t = c.timeline ? *c.timeline : empty;
    EXPECT_EQ(t.outputSpan(c.from, c.to), c.span);
  }
}

TEST(TimelineMeasures, EmptyTimeline) {
  Timeline t;
  EXPECT_EQ(t.durationMs(), 0);
  EXPECT_TRUE(t.segmentStartsMs().empty());
  EXPECT_EQ(t.outputMs(0), std::nullopt);
  // Clamping needs a segment to clamp to, so here there is no position at all.
  EXPECT_EQ(t.sourcePosition(0), std::nullopt);
  EXPECT_EQ(t.nextSegmentID(), "s1");
  EXPECT_EQ(t.nextZoomID(), "z1");
}

TEST(TimelineMeasures, LastStartPlusLengthIsTheDuration) {
  // Uneven starts and speeds from 0.25 to 3.68 give lengths whose sums round.
  std::vector<Timeline::Segment> segments;
  for (int i = 0; i < 50; ++i)
    segments.push_back(seg("s" + std::to_string(i), i * 1000.3, i * 1000.3 + 777.7, 0.25 + i * 0.07));
  auto t = timelineOf(segments);
  auto starts = t.segmentStartsMs();
  // Compared exactly: the duration has to add up the lengths in the same order as the starts do,
  // or rounding could part the two in the last digit.
  EXPECT_EQ(starts.back() + t.segments.back().outputLengthMs(), t.durationMs());
  // At the very end the position is the last segment's end.
  auto end = t.sourcePosition(t.durationMs());
  // Ends the test before an empty optional is dereferenced.
  ASSERT_TRUE(end);
  EXPECT_EQ(end->segmentIndex, 49u);
  EXPECT_NEAR(end->sourceMs, t.segments.back().sourceEndMs, 1e-9);
}

// Values only a hand-edited file can hold must not crash, hang or give non-numbers.
TEST(TimelineMeasures, HandEditedValuesStayWellDefined) {
  auto t = timelineOf({seg("s1", 0, 1000, 0), seg("s2", 2000, 3000, -2), seg("s3", 5000, 4000), seg("s4", 6000, 7000)});
  // Speeds of 0 or below measure as normal speed; an end before the start lasts 0.
  EXPECT_EQ(t.durationMs(), 3000);
  // s1 and s2 play 1000 ms each and s3 adds nothing, so s3 and s4 share the start 2000.
  EXPECT_EQ(t.segmentStartsMs(), (std::vector<double>{0, 1000, 2000, 2000}));
  EXPECT_EQ(t.outputMs(500), 500);
  // 4500 lies between the swapped ends of s3, yet a range that ends before it starts contains no
  // moment.
  EXPECT_EQ(t.outputMs(4500), std::nullopt);
  EXPECT_EQ(t.sourcePosition(1500), (Position{1, 2500}));
  EXPECT_EQ(t.sourcePosition(2000), (Position{3, 6000}));
}

TEST(TimelineIdentifiers, SegmentAndZoomNumbering) {
  auto t = timelineOf({seg("s3", 0, 1), seg("s10", 1, 2), seg("shot", 2, 3), seg("s", 3, 4)});
  // One above the highest number found, 10; "shot" and "s" carry no number and are passed over.
  EXPECT_EQ(t.nextSegmentID(), "s11");
  // Ids passed in count as taken too, so a caller can reserve ones it has not yet added.
  EXPECT_EQ(t.nextSegmentID({"s12"}), "s13");
  // The number is read with its sign: -5 + 1 = -4.
  EXPECT_EQ(timelineOf({seg("s-5", 0, 1)}).nextSegmentID(), "s-4");
  // The leading letter is not compared: 12 counts although it follows an x, and the new id still
  // begins with s.
  EXPECT_EQ(timelineOf({seg("x12", 0, 1)}).nextSegmentID(), "s13");
  // This is the largest number a signed 64-bit integer holds, so adding 1 would overflow. The
  // answer falls back to a free number, and as s1 is taken that is s2.
  auto top = timelineOf({seg("s9223372036854775807", 0, 1), seg("s1", 1, 2)});
  EXPECT_EQ(top.nextSegmentID(), "s2");  // never a number that is already taken
}

TEST(TimelineJson, FullTimelineRoundTripsExactly) {
  Json original = parseJson(readFile(BV_FIXTURES_DIR "/model/timeline-full.json"));
  Timeline t = Timeline::fromJson(original);
  // Comparing JSON with JSON catches a key lost or added on the way; the next line checks the
  // decoded value in the same manner.
  EXPECT_EQ(t.toJson(), original);
  EXPECT_EQ(Timeline::fromJson(t.toJson()), t);
  ASSERT_EQ(t.tracks.size(), 1u);
  const TrackItem& item = t.tracks[0].items[0];
  EXPECT_TRUE(item.anchor.isSource());
  EXPECT_EQ(item.ramp->holdMs, 100);
  // Stored false flags are kept apart from absent ones.
  EXPECT_EQ(t.segments[1].reversed, std::optional<bool>(false));
  EXPECT_FALSE(t.segments[0].reversed.has_value());
}

TEST(TimelineJson, AbsentListsReadEmptyAndAreWrittenBack) {
  auto t = Timeline::fromJson(parseJson(R"({"sourceDurationMs": 1000, "segments": [
      {"id": "s1", "sourceStartMs": 0, "sourceEndMs": 1000, "speed": 1, "reversed": false}], "zooms": null})"));
  // zooms was null, while tracks and markers were absent; both forms read as empty and are written
  // as empty arrays.
  Json out = t.toJson();
  EXPECT_EQ(out["zooms"], Json::array());
  EXPECT_EQ(out["tracks"], Json::array());
  EXPECT_EQ(out["markers"], Json::array());
  // The exact text shows that keys come out sorted, that a stored false survives and that unset
  // optional fields leave no key.
  EXPECT_EQ(out["segments"][0].dump(),
            R"({"id":"s1","reversed":false,"sourceEndMs":1000,"sourceStartMs":0,"speed":1})");
  EXPECT_EQ(t.outputMs(200), 200);  // reversed false maps forwards
}

// A zoom of 1e-9 overflowed the resampling filter's tap count: a magnification no
// drawing can honour is limited where it is read.
TEST(TimelineJson, ZoomScalesAreLimitedWhereTheyAreRead) {
  struct Case {
    double stored, read;
  };
  // Scales are held between 1 and 16: 0.5 and the negative -3 read as 1, 1e300 reads as 16, and
  // 2.5 passes unchanged.
  for (const auto& c :
       {Case{1e-9, 1}, Case{-3, 1}, Case{0.5, 1}, Case{1, 1}, Case{2.5, 2.5}, Case{16, 16}, Case{1e300, 16}}) {
    SCOPED_TRACE(c.stored);
    Json j = parseJson(R"({"sourceDurationMs": 1000, "segments": [], "zooms": [{"id": "z1", "sourceStartMs": 0,
        "sourceEndMs": 1000, "scale": 2, "centerX": 0.5, "centerY": 0.5, "followsCursor": false}]})");
    // Replaces the valid 2 in an otherwise complete zoom, so the scale alone decides the outcome.
    j["zooms"][0]["scale"] = c.stored;
    EXPECT_EQ(Timeline::fromJson(j).zooms[0].scale, c.read);
  }
}

// The path in a message includes the list index, as in segments[0].speed, so the faulty entry can
// be found. A number written as the string "0" is rejected, not converted.
TEST(TimelineJson, MissingOrWrongKeysFailNamingTheKey) {
  struct Case {
    const char* json;
    const char* message;
  } cases[] = {
      {R"({"segments": []})", "Key \"sourceDurationMs\" is missing."},
      {R"({"sourceDurationMs": 1})", "Key \"segments\" is missing."},
      {R"({"sourceDurationMs": 1, "segments": [{"id": "s1", "sourceStartMs": 0, "sourceEndMs": 1}]})",
       "Key \"segments[0].speed\" is missing."},
      {R"({"sourceDurationMs": 1, "segments": [{"id": "s1", "sourceStartMs": "0", "sourceEndMs": 1, "speed": 1}]})",
       "Key \"segments[0].sourceStartMs\" should be a number."},
      {R"({"sourceDurationMs": 1, "segments": [], "zooms": [{"id": "z1", "sourceStartMs": 0, "sourceEndMs": 1,
          "scale": 2, "centerX": 0.5, "centerY": 0.5}]})",
       "Key \"zooms[0].followsCursor\" is missing."},
      {R"({"sourceDurationMs": 1, "segments": [{"id": "s1", "sourceStartMs": 0, "sourceEndMs": 1, "speed": 1,
          "transitionIn": {"kind": "spin", "durationMs": 500}}]})",
       "Key \"segments[0].transitionIn.kind\" has the unknown value \"spin\"."},
      {R"({"sourceDurationMs": 1, "segments": [{"id": "s1", "sourceStartMs": 0, "sourceEndMs": 1, "speed": 1,
          "layout": "grid"}]})",
       "Key \"segments[0].layout\" has the unknown value \"grid\"."},
  };
  for (const auto& c : cases) {
    try {
      Timeline::fromJson(parseJson(c.json));
      // Reached only when decoding returns; without it, input that is wrongly accepted would pass
      // unnoticed.
      ADD_FAILURE() << "decoded: " << c.json;
    } catch (const DecodingError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(TimelineJson, EqualityTellsEveryFieldApart) {
  auto a = timelineOf({seg("s1", 0, 1000)});
  auto b = a;
  EXPECT_EQ(a, b);
  // Absent and false are different stored states, so setting false where nothing was stored breaks
  // equality.
  b.segments[0].muted = false;
  EXPECT_NE(a, b);
  // Restores b so that the NaN becomes its sole difference from a.
  b = a;
  b.segments[0].sourceEndMs = std::numeric_limits<double>::quiet_NaN();
  EXPECT_NE(b, b);  // a not-a-number never compares equal
}

}  // namespace
}  // namespace brevanto
