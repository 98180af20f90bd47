/*
 * Pins the text form of capture events and the mapping from screen points to video pixels. Events
 * built in memory are written with line(), read back with fromJson and, as a whole log, handed to
 * CursorTrack::parse, so the writer and its readers have to agree on keys and units.
 * plainPointerLine is held against the JSON library's reading: it must give an equal event or
 * nothing at all. The geometry tests need no log and check points, scale and stored form directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "foundation/Error.h"
#include "foundation/Json.h"

#include "model/project/CaptureEvent.h"
#include "model/project/CaptureGeometry.h"
#include "model/project/CursorTrack.h"

namespace brevanto {
namespace {

using K = CaptureEvent::Kind;

// Sets the time, in seconds, and the kind. Other fields keep their defaults, so a test assigns
// just the ones its kind writes.
CaptureEvent event(double t, K kind) {
  CaptureEvent e;
  e.t = t, e.kind = kind;
  return e;
}

TEST(CaptureEventLineTest, EachKindWritesItsKeysInOrderAndNothingElse) {
  CaptureEvent down = event(1.25, K::down);
  down.x = 200.5, down.y = 1564, down.button = 0;
  CaptureEvent scroll = event(2, K::scroll);
  scroll.x = -3.5, scroll.y = 0, scroll.dx = 0, scroll.dy = -1;
  CaptureEvent cursor = event(0.5, K::cursor);
  cursor.cursor = "0a1b2c3d4e5f", cursor.hotX = 8, cursor.hotY = 4.5, cursor.width = 32, cursor.height = 32;
  CaptureEvent marker = event(3.75, K::marker);
  marker.note = "intro/outro \"take 2\"";
  CaptureEvent geometry = event(0, K::geometry);
  geometry.x = 0, geometry.y = 25, geometry.width = 3024, geometry.height = 1964;

  // Keys come out in alphabetical order, whole numbers have no decimal point (1564, not 1564.0),
  // and a zero such as dx is still written.
  const struct {
    CaptureEvent event;
    std::string line;
  } cases[] = {
      {down, R"({"button":0,"kind":"down","t":1.25,"x":200.5,"y":1564})"},
      {scroll, R"({"dx":0,"dy":-1,"kind":"scroll","t":2,"x":-3.5,"y":0})"},
      {cursor, R"({"cursor":"0a1b2c3d4e5f","height":32,"hotX":8,"hotY":4.5,"kind":"cursor","t":0.5,"width":32})"},
      // A slash in a note is escaped, as other readers of the log expect.
      {marker, R"({"kind":"marker","note":"intro\/outro \"take 2\"","t":3.75})"},
      {geometry, R"({"height":1964,"kind":"geometry","t":0,"width":3024,"x":0,"y":25})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Compared as text, since comparing parsed JSON would not notice a change in key order or
    // number format.
    EXPECT_EQ(c.event.line(), c.line);
    // What the log writes reads back as the same event.
    EXPECT_EQ(CaptureEvent::fromJson(Json::parse(c.line)), c.event);
  }
}

// The log counts in seconds and the track in milliseconds, so the press at 0.75 becomes a click at
// 750. A press adds a move time as well, while the geometry and cursor lines add none.
TEST(CaptureEventLineTest, TheCursorTrackReadsWhatTheLogWrites) {
  CaptureEvent move = event(0.5, K::move);
  move.x = 10, move.y = 20;
  CaptureEvent down = event(0.75, K::down);
  down.x = 30, down.y = 40, down.button = 1;
  CaptureEvent shape = event(0.8, K::cursor);
  shape.cursor = "00ff00ff00ff", shape.hotX = 1, shape.hotY = 2, shape.width = 16, shape.height = 24;
  std::string log;
  for (const auto& e : {event(0, K::geometry), move, down, shape}) log += e.line() + "\n";

  const CursorTrack track = CursorTrack::parse(log, 0);
  EXPECT_EQ(track.clicks, (std::vector<CursorTrack::Click>{{750, 30, 40}}));
  EXPECT_EQ(track.shapes, (std::vector<CursorTrack::Shape>{{800, "00ff00ff00ff", 1, 2, 16, 24}}));
  EXPECT_EQ(track.moveTimes, (std::vector<double>{500, 750}));
}

// The plain reader of pointer lines gives what the JSON library's reading gives,
// and leaves every line it is not sure of to it.
TEST(CaptureEventLineTest, PlainPointerLinesReadAsTheJsonLibraryReadsThem) {
  // The reference reading. A refusal by the library or by fromJson arrives as an Error and becomes
  // an empty result that can be compared.
  const auto full = [](std::string_view line) -> std::optional<CaptureEvent> {
    try {
      return CaptureEvent::fromJson(parseJson(line));
    } catch (const Error&) {
      return std::nullopt;
    }
  };
  // The plain reader has to take keys in any order, a line without x and y, exponents, a negative
  // time, and values at both ends of the normal double range.
  const char* read[] = {
      R"({"button":0,"kind":"down","t":1.25,"x":200.5,"y":1564})",
      R"({"t":0.0167,"kind":"move","x":965.2,"y":862.5})",
      R"({"kind":"up","t":3,"x":0,"y":-0,"button":2})",
      R"({"kind":"drag","t":1e3,"x":-1.5E-2,"y":12345678901234})",
      R"({"kind":"move","t":0.30000000000000004,"x":2.2250738585072014e-308,"y":1.7976931348623157e308})",
      R"({"kind":"move","t":-5})",
  };
  for (const char* line : read) {
    const auto plain = CaptureEvent::plainPointerLine(line);
    ASSERT_TRUE(plain) << line;
    const auto expected = full(line);
    ASSERT_TRUE(expected) << line;
    EXPECT_EQ(*plain, *expected) << line;
    EXPECT_EQ(std::signbit(plain->t), std::signbit(expected->t)) << line;
  }
  // Spaces, other kinds and keys, repeated keys, strings with escapes, numbers JSON
  // does not allow or a double cannot hold, and cut-off lines.
  const char* leftToTheLibrary[] = {
      R"({"kind": "move","t":1,"x":2,"y":3})",
      R"( {"kind":"move","t":1})",
      R"({"kind":"scroll","t":1,"x":2,"y":3,"dx":0,"dy":1})",
      R"({"kind":"cursor","t":0,"cursor":"arrow"})",
      R"({"kind":"marker","t":1,"note":"x"})",
      R"({"kind":"move","t":1,"x":2,"x":3})",
      R"({"kind":"move","kind":"down","t":1})",
      R"({"kind":"mo\u0076e","t":1})",
      R"({"kind":"move","t":01})",
      R"({"kind":"move","t":.5})",
      R"({"kind":"move","t":1.})",
      R"({"kind":"move","t":+1})",
      R"({"kind":"move","t":1e400})",
      R"({"kind":"move","t":1e-400})",
      R"({"kind":"move","t":99999999999999999999})",
      R"({"kind":"move","t":inf})",
      R"({"kind":"move","t":1,"button":1.5})",
      R"({"kind":"move","t":1,"button":3000000000})",
      R"({"kind":"move","t":1,})",
      R"({"kind":"move","t":1)",
      R"({"kind":"move"})",
      R"({"t":1})",
      R"({})",
      "",
  };
  // An empty result means "not read here", not "invalid": the first line is good JSON and is
  // refused merely for the space after a colon. A button of 3000000000 does not fit a 32-bit int,
  // and 1e-400 is too small for a double.
  for (const char* line : leftToTheLibrary) EXPECT_FALSE(CaptureEvent::plainPointerLine(line)) << line;

  // Lines the recorder writes, at random.
  std::mt19937 random(7);
  // The fixed seed repeats the same engine output on each run, though another standard library may
  // turn it into other doubles.
  std::uniform_real_distribution<double> place(-100, 4000), time(0, 7200);
  const K kinds[] = {K::move, K::drag, K::down, K::up};
  for (int i = 0; i < 2000; ++i) {
    // Times are rounded to four decimals and places to tenths, which keeps the numbers short. The
    // kinds take turns through i % 4.
    CaptureEvent e = event(std::round(time(random) * 10000) / 10000, kinds[i % 4]);
    e.x = std::round(place(random) * 10) / 10, e.y = std::round(place(random) * 10) / 10;
    // Just presses and releases carry a button: i = 2 is a down with button 2, i = 3 an up with
    // button 0.
    if (e.kind == K::down || e.kind == K::up) e.button = i % 3;
    const std::string line = e.line();
    const auto plain = CaptureEvent::plainPointerLine(line);
    ASSERT_TRUE(plain) << line;
    EXPECT_EQ(*plain, *full(line)) << line;
  }
}

// A point is taken relative to the rectangle's origin, scaled by video size over rectangle size,
// then rounded to tenths. For the area, x = 510 gives (510 - 500) * 1600 / 800 = 20. Points
// outside are not clamped: x = 1400 gives 1800 although the video is 1600 wide.
TEST(CaptureGeometryTest, MapsScreenPointsToVideoPixels) {
  const CaptureGeometry retina{{0, 0, 1512, 982}, {3024, 1964}};
  const CaptureGeometry area{{500, 300, 800, 450}, {1600, 900}};
  const CaptureGeometry odd{{0, 0, 1920, 1080}, {1280, 720}};
  const struct {
    const char* name;
    CaptureGeometry geometry;
    CaptureGeometry::Point screen, video;
  } cases[] = {
      {"twice the points, to a tenth", retina, {100.26, 200}, {200.5, 400}},
      {"area's top left", area, {510, 310}, {20, 20}},
      {"left of the area is negative", area, {400, 310}, {-200, 20}},
      {"beyond the area's far edge", area, {1400, 800}, {1800, 1000}},
      // 2/3 of a point: 0.6667 rounds to 0.7, -0.6667 to -0.7 (away from zero).
      {"thirds round to tenths", odd, {1, -1}, {0.7, -0.7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.geometry.videoPoint(c.screen), c.video);
  }
  // Pixels per point: 3024 / 1512.
  EXPECT_EQ(retina.scale(), 2);
}

// The rectangle is stored as origin then size, [[x,y],[width,height]], so swapping the two pairs
// would misread existing files.
TEST(CaptureGeometryTest, StoresRectangleAndSizeAsNestedArrays) {
  const CaptureGeometry g{{0, 0, 1512, 982}, {3024, 1964}};
  EXPECT_EQ(g.toJson(), Json::parse(R"({"screenRect":[[0,0],[1512,982]],"videoSize":[3024,1964]})"));
  EXPECT_EQ(CaptureGeometry::fromJson(g.toJson()), g);
}

}  // namespace
}  // namespace brevanto
