/*
 * Holds JsonWriter to the text the Json library gives for the same value, so streaming a value
 * directly and building a tree to dump must agree to the byte. Each check runs a callback on a new
 * writer and compares the text it took with the dump of the matching tree. For structs, one tuple
 * of fields drives both sides: writeFields sends it to the writer and encodeFields turns it into
 * the tree. The last test compares failures instead of text, since both routes must refuse a
 * number that is not finite with the same message.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "foundation/JsonFields.h"
#include "foundation/JsonWriter.h"

namespace brevanto {
namespace {

// Each call makes its own writer, so no open list or indentation carries over between comparisons.
// The text is taken only once the callback has returned.
std::string written(const std::function<void(JsonWriter&)>& write, JsonWriter::Style style) {
  JsonWriter w(style);
  write(w);
  return w.take();
}

TEST(JsonWriter, NumbersAndTextAreWrittenAsTheLibraryDumpsThem) {
  std::vector<double> reals = {0,
                               -0.0,
                               1,
                               -1,
                               0.1,
                               0.5,
                               1.25,
                               -2.75,
                               1e-7,
                               1e-5,
                               1e15,
                               1e16,
                               1e17,
                               1e300,
                               -1e-300,
                               123456.789,
                               1e21,
                               0.3,
                               2.0 / 3,
                               1.0 / 3,
                               4.35,
                               9007199254740992.0,
                               9007199254740994.0,
                               5e-324,
                               1.7976931348623157e308,
                               0.1 + 0.2,
                               1234.5e-10};
  // The fixed seed gives the same engine output on each run, so a value that fails can be met
  // again with the same standard library.
  std::mt19937_64 random(12);
  std::uniform_real_distribution<double> spread(-1e6, 1e6);
  std::uniform_int_distribution<std::uint64_t> bits;
  for (int i = 0; i < 2000; ++i) {
    reals.push_back(spread(random));
    // Random bit patterns reach tiny, huge and subnormal values that the even spread over -1e6 to
    // 1e6 would hardly ever produce. Some patterns are infinities or NaN, which have no JSON
    // number, so they are dropped here.
    const double any = std::bit_cast<double>(bits(random));
    if (std::isfinite(any)) reals.push_back(any);
  }
  for (const double x : reals) {
    SCOPED_TRACE(x);
    EXPECT_EQ(written([x](JsonWriter& w) { w.real(x); }, JsonWriter::Style::pretty), encodeReal(x).dump());
  }
  // The smallest value has no positive counterpart in 64 bits, so a writer that negated it before
  // printing its digits would overflow.
  for (const std::int64_t n : {std::int64_t{0}, std::int64_t{-7}, std::numeric_limits<std::int64_t>::max(),
                               std::numeric_limits<std::int64_t>::min()})
    EXPECT_EQ(written([n](JsonWriter& w) { w.integer(n); }, JsonWriter::Style::compact), Json(n).dump());

  // The length 8 keeps the zero byte inside the text; built from the literal alone it would end
  // after "nul". The "cut" text ends two bytes into a three-byte UTF-8 character. For such
  // malformed bytes the test only asks that both routes give the same result.
  const std::vector<std::string> texts = {"",
                                          "plain",
                                          "quote \" and back\\slash",
                                          "tab\tline\nfeed\r\b\f",
                                          std::string("nul\0byte", 8),
                                          "\x1f\x7f",
                                          "Grüße, 日本語, 🎬",
                                          "bad \xff\xfe utf-8",
                                          "cut \xe6\x97",
                                          "/slash/"};
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(written([&](JsonWriter& w) { w.string(text); }, JsonWriter::Style::compact), dumpCompact(Json(text)));
  }
}

struct Point {
  double x = 0;
  // An empty weight leaves its key out altogether rather than writing null, as the expected {"x":
  // 3} in the list check shows.
  std::optional<double> weight;
  bool operator==(const Point&) const = default;
};

struct Shape {
  std::string name;
  std::vector<Point> points;
  std::map<std::string, std::vector<double>> lanes;
  std::optional<Point> anchor;
  StoredJson extra;
  bool closed = false;
};

const auto kPointFields = std::tuple{field("x", &Point::x), field("weight", &Point::weight)};

// The cast passes a plain Point, the type whose members the field table points at, so the record
// is written with Point's own table.
struct PointRecord : Point {
  void writeJson(JsonWriter& out) const { writeFields(out, static_cast<const Point&>(*this), kPointFields); }
};

const auto kShapeFields = std::tuple{
    field("name", &Shape::name),     field("points", &Shape::points), fieldOr("lanes", &Shape::lanes),
    field("anchor", &Shape::anchor), fieldOr("extra", &Shape::extra), fieldOr("closed", &Shape::closed),
};

}  // namespace

// A specialisation has to stand in a namespace enclosing its template, so the unnamed namespace is
// closed for it and opened again below. It must also come before the first use that needs it,
// which is the encoding of a Shape with its points and anchor.
template <>
struct JsonCodec<Point> {
  static Point decode(const Json& j) { return decodeFields<Point>(j, kPointFields); }
  static Json encode(const Point& p) { return encodeFields(p, kPointFields); }
};

namespace {

TEST(JsonWriter, FieldsComeOutAsTheirTreeWouldBeDumped) {
  Shape shape;
  shape.name = "zig \"zag\"";
  shape.points = {Point{1.5, std::nullopt}, Point{-2, 0.25}};
  // The map puts "a" before "b" whatever the order here, and the empty list under "b" tests a
  // container with nothing to lay out.
  shape.lanes = {{"b", {}}, {"a", {1, 2.5}}};
  shape.extra = parseJson(R"({"nested": {"list": [1, [], {}, {"deep": [true, null]}], "empty": {}}})");
  // The default Shape covers the empty side of the fields: no text, no points, no lanes and no
  // anchor. The filled one covers nesting and escaping.
  const std::vector<Shape> shapes = {Shape{}, shape};
  for (const auto& s : shapes) {
    const Json tree = encodeFields(s, kShapeFields);
    SCOPED_TRACE(tree.dump());
    EXPECT_EQ(written([&](JsonWriter& w) { writeFields(w, s, kShapeFields); }, JsonWriter::Style::pretty),
              dumpPretty(tree));
    EXPECT_EQ(written([&](JsonWriter& w) { writeFields(w, s, kShapeFields); }, JsonWriter::Style::compact),
              dumpCompact(tree));
  }
  EXPECT_EQ(written([&](JsonWriter& w) { writeJson(w, std::vector<double>{}); }, JsonWriter::Style::pretty), "[]");
  // A record that writes itself is used as such inside lists.
  const std::vector<PointRecord> records = {PointRecord{{1, 2}}, PointRecord{{3, std::nullopt}}};
  EXPECT_EQ(written([&](JsonWriter& w) { writeJson(w, records); }, JsonWriter::Style::pretty),
            dumpPretty(parseJson(R"([{"weight": 2, "x": 1}, {"x": 3}])")));
}

TEST(JsonWriter, NumbersThatAreNotFiniteFailNamingTheirPlace) {
  Shape shape;
  // The first point is finite, so the message has to carry the index 1 of the point that fails,
  // not just the name of the list.
  shape.points = {Point{1, std::nullopt}, Point{2, NAN}};
  const auto message = [&](const std::function<void()>& write) -> std::string {
    try {
      write();
    } catch (const EncodingError& e) {
      return e.what();
    }
    // An empty answer means nothing was thrown. It can't equal an expected message, so a missing
    // failure shows up as a mismatch.
    return "";
  };
  const std::string expected = "Key \"points[1].weight\" holds a number that is not finite and cannot be written.";
  EXPECT_EQ(message([&] { encodeFields(shape, kShapeFields); }), expected);
  EXPECT_EQ(message([&] {
              JsonWriter w;
              writeFields(w, shape, kShapeFields);
            }),
            expected);
  // The NaN point goes first, so that the infinity is the only bad number left and the message can
  // only be about it. Its place reads as map key, then index: "a" holds {1, INFINITY}, hence
  // lanes.a[1].
  shape.points.clear();
  shape.lanes = {{"a", {1, INFINITY}}};
  EXPECT_EQ(message([&] {
              JsonWriter w;
              writeFields(w, shape, kShapeFields);
            }),
            "Key \"lanes.a[1]\" holds a number that is not finite and cannot be written.");
}

}  // namespace
}  // namespace brevanto
