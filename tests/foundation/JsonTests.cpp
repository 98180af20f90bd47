/*
 * Tests the rules for JSON as a whole: typed reading and writing, text from files and from
 * outside, and the sentences given on failure. Inner, Outer and Colour are small sample types
 * whose conversions call the shared read and put helpers, so a failure deep inside comes out with
 * its full key path. Reading failures arrive as DecodingError, writing failures as EncodingError,
 * and a missing file as FileError; tryParseJson reports through its result instead of throwing.
 * Later tests go to the extremes: nesting at and past the cap, strings of many thousand
 * characters, and control characters in the text.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <limits>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/OutsideJson.h"
#include "foundation/Text.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

enum class Colour { red, green };
}  // namespace

// A specialisation cannot be placed in an unnamed namespace nested in the template's own, so that
// namespace is closed before this and opened again after it.
template <>
struct EnumTable<Colour> {
  // The order of the rows is the order allCases gives, and the texts are matched exactly,
  // including case.
  static constexpr std::array<std::pair<Colour, std::string_view>, 2> entries{{
      {Colour::red, "red"},
      {Colour::green, "green"},
  }};
};

namespace {

// The sample record that goes both ways. A flag that is absent, one that is false and one that is
// true are three different states, and all must survive a round trip.
struct Inner {
  double at = 0;
  std::optional<bool> flag;
  bool operator==(const Inner&) const = default;

  static Inner fromJson(const Json& j) {
    Inner r;
    r.at = readRequired<double>(j, "at");
    r.flag = readOptional<bool>(j, "flag");
    return r;
  }
  Json toJson() const {
    Json j = Json::object();
    put(j, "at", at);
    // Without a value the key is left out altogether, not written as null.
    putOptional(j, "flag", flag);
    return j;
  }
};

struct Outer {
  std::string name;
  std::vector<Inner> items;
  Colour colour = Colour::red;
  // The order of the reads decides which failure is told when there are several: name, then items,
  // then colour.
  static Outer fromJson(const Json& j) {
    Outer r;
    r.name = readRequired<std::string>(j, "name");
    r.items = readOptionalOr<std::vector<Inner>>(j, "items", {});
    r.colour = readRequired<Colour>(j, "colour");
    return r;
  }
};

// An empty result means the text decoded, so a case that should fail but does not shows up as a
// mismatch.
std::string decodeFailure(const std::string& text) {
  try {
    Outer::fromJson(parseJson(text));
  } catch (const DecodingError& e) {
    return e.what();
  }
  return "";
}

TEST(JsonRules, FailuresNameTheKeyPath) {
  // The path grows on the way out: the second item has no at, so Inner's failure about at becomes
  // items[1].at. A required key holding null counts as missing.
  struct Case {
    const char* json;
    const char* message;
  } cases[] = {
      {R"({"colour":"red"})", "Key \"name\" is missing."},
      {R"({"name":null,"colour":"red"})", "Key \"name\" is missing."},
      {R"({"name":3,"colour":"red"})", "Key \"name\" should be a string."},
      {R"({"name":"a","colour":"blue"})", "Key \"colour\" has the unknown value \"blue\"."},
      {R"({"name":"a","colour":"red","items":[{"at":1},{"flag":true}]})", "Key \"items[1].at\" is missing."},
      {R"({"name":"a","colour":"red","items":[{"at":1,"flag":"yes"}]})",
       "Key \"items[0].flag\" should be true or false."},
      {R"({"name":"a","colour":"red","items":{}})", "Key \"items\" should be an array."},
      {R"([1,2])", "The value should be an object."},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeFailure(c.json), c.message) << c.json;
}

TEST(JsonRules, NullOptionalsAreAbsentAndUnknownKeysIgnored) {
  auto outer = Outer::fromJson(parseJson(R"({"name":"a","colour":"green","items":null,"extra":[1]})"));
  EXPECT_TRUE(outer.items.empty());
  EXPECT_EQ(outer.colour, Colour::green);

  auto inner = Inner::fromJson(parseJson(R"({"at":2.5,"flag":null})"));
  EXPECT_FALSE(inner.flag.has_value());
  EXPECT_EQ(inner.toJson().dump(), R"({"at":2.5})");
}

TEST(JsonRules, StoredFalseIsWrittenBack) {
  auto inner = Inner::fromJson(parseJson(R"({"at":1,"flag":false})"));
  // Tests that a value is there, not what it is: code that asked for the flag's truth instead
  // would lose a stored false.
  ASSERT_TRUE(inner.flag.has_value());
  EXPECT_EQ(inner.toJson().dump(), R"({"at":1,"flag":false})");
}

TEST(JsonRules, RealsAreWrittenWithoutNeedlessFractionAndNeverAsNull) {
  // The library would write 1000.0 for this. Whole values lose the fraction, minus zero loses its
  // sign, and values that need one keep the exponent or decimals.
  EXPECT_EQ(encodeReal(1000.0).dump(), "1000");
  EXPECT_EQ(encodeReal(-0.0).dump(), "0");
  EXPECT_EQ(encodeReal(12.25).dump(), "12.25");
  EXPECT_EQ(encodeReal(1e300).dump(), "1e+300");
  Json j = Json::object();
  // The library writes NaN as null, which would read back as a missing value, so put refuses it.
  EXPECT_THROW(put(j, "x", std::numeric_limits<double>::quiet_NaN()), EncodingError);
  try {
    put(j, "y", std::vector<double>{1, INFINITY});
    FAIL();
  } catch (const EncodingError& e) {
    EXPECT_EQ(std::string(e.what()), "Key \"y[1]\" holds a number that is not finite and cannot be written.");
  }
  // The refused put must not leave its key behind in the object.
  EXPECT_FALSE(j.contains("x"));
}

TEST(JsonRules, NonFiniteNumbersAreRefusedWhenReading) {
  // Built by hand because JSON text has no way to spell infinity.
  Json j = {{"at", std::numeric_limits<double>::infinity()}};
  EXPECT_THROW(Inner::fromJson(j), DecodingError);
  // Numbers too large for a double are not valid input either.
  EXPECT_THROW(parseJson(R"({"at":1e400})"), DecodingError);
  // The bad number sits two objects and an array down, so reading a raw Json has to check the
  // whole value, not just its top.
  Json nested = {{"v", {{"deep", {1.0, std::nan("")}}}}};
  EXPECT_THROW(readRequired<Json>(nested, "v"), DecodingError);
}

TEST(JsonRules, WholeNumbersAcceptIntegralRealsOnly) {
  EXPECT_EQ(decodeJson<std::int64_t>(parseJson("3")), 3);
  EXPECT_EQ(decodeJson<std::int64_t>(parseJson("3.0")), 3);
  EXPECT_THROW(decodeJson<std::int64_t>(parseJson("3.5")), DecodingError);
  // This is 2^64 - 1, which the parser holds as unsigned but which does not fit a signed 64-bit
  // number. The next line does the same for a 32-bit int with 2^32.
  EXPECT_THROW(decodeJson<std::int64_t>(parseJson("18446744073709551615")), DecodingError);
  EXPECT_THROW(decodeJson<int>(parseJson("4294967296")), DecodingError);
  EXPECT_THROW(decodeJson<std::int64_t>(parseJson("\"3\"")), DecodingError);
}

TEST(JsonRules, InvalidTextIsOneSentence) {
  try {
    parseJson("{\"a\": ");
    FAIL();
  } catch (const DecodingError& e) {
    std::string m = e.what();
    // What follows the colon is detail from the parser, so just the start and the closing full
    // stop are fixed.
    EXPECT_EQ(m.rfind("The file is not valid JSON: ", 0), 0u) << m;
    EXPECT_EQ(m.back(), '.');
  }
}

TEST(JsonRules, FixedSizeArraysHoldExactlyTheirCount) {
  using Pair = std::array<double, 2>;
  EXPECT_EQ(decodeJson<Pair>(parseJson("[1.5, -2]")), (Pair{1.5, -2}));
  EXPECT_EQ(encodeJson(Pair{3, 0.25}).dump(), "[3,0.25]");
  for (const char* bad : {"[1]", "[1, 2, 3]", "{}", "3"}) {
    try {
      decodeJson<Pair>(parseJson(bad));
      ADD_FAILURE() << bad;
    } catch (const DecodingError& e) {
      // Too few, too many and not an array at all share this sentence, which names the count and
      // the kind of element.
      EXPECT_STREQ(e.what(), "The value should be an array of two numbers.") << bad;
    }
  }
  const Json stored = parseJson(R"({"at": [[0, 1], [2, "x"]]})");
  try {
    readRequired<std::array<Pair, 2>>(stored, "at");
    FAIL();
  } catch (const DecodingError& e) {
    EXPECT_STREQ(e.what(), "Key \"at[1][1]\" should be a number.");
  }
  try {
    // The stored array has two elements, and neither is a string; the wrong count is what gets
    // reported.
    readRequired<std::array<std::string, 3>>(stored, "at");
    FAIL();
  } catch (const DecodingError& e) {
    EXPECT_STREQ(e.what(), "Key \"at\" should be an array of three values.");
  }
  Json j = Json::object();
  try {
    // Writing names the index in the same way as reading does.
    put(j, "at", Pair{1, NAN});
    FAIL();
  } catch (const EncodingError& e) {
    EXPECT_STREQ(e.what(), "Key \"at[1]\" holds a number that is not finite and cannot be written.");
  }
}

// Never defined: it just tells one JsonStandIn type from another, so that template must not need a
// complete type.
struct Tag;

TEST(JsonRules, StoredValuesAreCopiedWholeAndComparedByValue) {
  StoredJson a = parseJson(R"({"list": [1, {"b": null}], "on": false})");
  StoredJson b = a;
  EXPECT_EQ(a, b);
  // Changes b alone. The check on a below would fail if the copies shared their contents.
  b["on"] = true;
  EXPECT_NE(a, b);
  EXPECT_EQ(a.at("on"), false);
  StoredJson moved = std::move(b);
  EXPECT_EQ(moved.at("on"), true);
  // A plain Json would be null after a move, so the wrapper has to restore the empty object
  // itself.
  EXPECT_EQ(b, StoredJson{});  // a moved-from value reads as an empty object
  EXPECT_EQ(b.get(), Json::object());

  // Any value as such; a stand-in for a record only as an object.
  EXPECT_EQ(encodeJson(decodeJson<StoredJson>(parseJson("[1, 2.5]"))).dump(), "[1,2.5]");
  EXPECT_EQ(encodeJson(decodeJson<JsonStandIn<Tag>>(parseJson(R"({"x": 1})"))).dump(), R"({"x":1})");
  EXPECT_THROW(decodeJson<JsonStandIn<Tag>>(parseJson("[1]")), DecodingError);
  // Stored values go through the check for finite numbers when written, just as typed ones do.
  EXPECT_THROW(encodeJson(JsonStandIn<Tag>{Json{{"x", NAN}}}), EncodingError);
}

TEST(JsonFiles, FailuresCarryTheFileAndKeepTheirSentence) {
  testing::ScratchFolder folder;
  // The stream is a temporary, closed at the end of its statement, so the file is complete before
  // its path is handed to a reader.
  const auto write = [&](const char* name, const char* text) {
    std::ofstream(folder / name) << text;
    return folder / name;
  };
  EXPECT_EQ(readJsonFile<Inner>(write("good.json", R"({"at": 3})")), (Inner{3, std::nullopt}));

  try {
    readJsonFile<Inner>(folder / "missing.json");
    FAIL();
  } catch (const FileError& e) {
    // A missing file is told apart by type and by notFound, and its sentence contains the path.
    EXPECT_TRUE(e.notFound());
    EXPECT_NE(std::string(e.what()).find((folder / "missing.json").string()), std::string::npos) << e.what();
  }
  const auto invalid = write("invalid.json", "{\"at\": ");
  try {
    readJsonFile<Inner>(invalid);
    FAIL();
  } catch (const DecodingError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("The file is not valid JSON: ", 0), 0u) << e.what();
    // Decoding failures carry the path separately, and the sentence stays the same as for text
    // that came from no file.
    EXPECT_EQ(e.file(), invalid.string());
  }
  const auto undecodable = write("undecodable.json", R"({"flag": true})");
  try {
    readJsonFile<Inner>(undecodable);
    FAIL();
  } catch (const DecodingError& e) {
    EXPECT_STREQ(e.what(), "Key \"at\" is missing.");
    EXPECT_EQ(e.file(), undecodable.string());
  }
  // The text is valid JSON that merely does not fit Inner, so parsing without decoding succeeds.
  EXPECT_EQ(parseJsonFile(undecodable), parseJson(R"({"flag": true})"));
}

// Every walk over a parsed value (checks, copies, comparisons, writing) recurses, so
// nesting is capped where text is parsed; brackets inside strings do not count.
TEST(JsonRules, NestingBeyondTheCapIsRefusedNotWalked) {
  // Puts depth brackets on either side of inner, so with the one-character default the text is 2 *
  // depth + 1 long; at the cap of 256 that is 513.
  auto nested = [](std::size_t depth, std::string_view inner = "0") {
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
  };
  EXPECT_EQ(decodeJson<Json>(parseJson(nested(kDeepestJson))).dump().size(), 2 * kDeepestJson + 1);
  EXPECT_NO_THROW(parseJson("[\"" + std::string(10'000, '[') + "\"]"));
  // The run of opening braces is not valid JSON either, but the depth is what must be reported.
  // The last text checks that levels below an object key count as well.
  for (const std::string& text :
       {nested(kDeepestJson + 1), nested(100'000), std::string(100'000, '{'), "{\"a\":" + nested(50'000) + "}"}) {
    try {
      decodeJson<Json>(parseJson(text));
      FAIL() << "parsed " << text.size() << " bytes of nesting";
    } catch (const DecodingError& e) {
      EXPECT_EQ(std::string(e.what()), "The value nests arrays and objects more than 256 levels deep.");
    }
  }
}

// Text from outside goes through the same reader without throwing: too deep is told
// apart from not JSON, each with its sentence, and a value at the cap is whole.
TEST(JsonRules, OutsideTextIsReadByTheSameReaderWithoutThrowing) {
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + "0" + std::string(depth, ']'); };
  const struct {
    std::string text;
    bool reads;
    bool tooDeep;
    std::string sentenceStart;
  } cases[] = {
      {R"({"a": [1, {"b": null}]})", true, false, ""},
      {nested(kDeepestJson), true, false, ""},
      {"{\"id\": " + nested(100'000) + ", \"method\": \"ping\"}", false, true,
       "The value nests arrays and objects more than 256 levels deep."},
      {std::string(100'000, '{'), false, true, "The value nests arrays and objects more than 256 levels deep."},
      {"{\"a\": ", false, false, "The text is not valid JSON: "},
      {"", false, false, "The text is not valid JSON: "},
      {R"({"at": 1e400})", false, false, "The text is not valid JSON: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    // Made anew for each text, so nothing left from an earlier failure can satisfy the checks.
    JsonFailure failure;
    const std::optional<Json> read = tryParseJson(c.text, &failure);
    EXPECT_EQ(read.has_value(), c.reads);
    EXPECT_EQ(failure.tooDeep, c.tooDeep);
    EXPECT_EQ(failure.sentence.rfind(c.sentenceStart, 0), 0u) << failure.sentence;
    // Only a failed read is sure to leave a sentence, and back() on an empty string is undefined.
    if (!c.reads) {
      EXPECT_EQ(failure.sentence.back(), '.');
    }
    if (read) {
      EXPECT_EQ(*read, parseJson(c.text));
    }
    EXPECT_EQ(tryParseJson(c.text).has_value(), c.reads) << "the failure is optional";
  }
  // A value at the cap goes through every walk: a copy, a comparison, the checks and
  // the writers, also inside the object that answers it.
  const Json deepest = *tryParseJson(nested(kDeepestJson - 1));
  const Json answer = {{"id", deepest}, {"result", {{"echo", deepest}}}};
  const Json copy = answer;
  EXPECT_EQ(copy, answer);
  EXPECT_EQ(decodeJson<Json>(copy)["id"], deepest);
  EXPECT_EQ(*tryParseJson(dumpCompact(answer["result"])), answer["result"]);
  EXPECT_GT(dumpPretty(answer).size(), 4 * kDeepestJson);
  EXPECT_EQ(dumpForTerminal(answer, false), dumpCompact(answer));
}

// Long strings are kept out of the library's reader and put back in place: the value
// is the library's own reading of the whole text, and text it refuses is refused
// with its sentence about the whole text (the column counted through the strings).
TEST(JsonRules, LongStringsReadAsTheLibraryReadsTheWholeText) {
  const std::string a(5000, 'a');
  const std::string b(70'000, 'b');
  // More brackets than the nesting cap allows, so counting those inside a string as levels would
  // refuse valid text.
  const std::string brackets(9000, '[');
  // Long strings stand as values, as keys, under equal keys and beside escapes. One ends in an
  // escaped backslash, where the quote after it must still close the string. The refused texts
  // have a trailing comma, a byte that is not UTF-8, a raw control character, an unclosed string
  // and text after the end.
  const struct {
    std::string text;
    bool reads;
  } cases[] = {
      {R"({"a":1,"text":")" + b + R"(","z":[true,null,-2.5]})", true},
      {"\"" + a + "\"", true},
      {"{\"" + a + "\":1,\"k\":\"short\"}", true},
      {"{\"k\":\"" + a + "\",\"k\":\"" + b + "\"}", true},  // the last of equal keys
      {"[\"s\",\"" + a + "\",{\"in\":\"" + b + "\",\"n\":\"" + brackets + "\"},\"t\",\"" + a + "\"]", true},
      {"[\"" + a + "\\n" + a + "\",\"" + b + "\"]", true},
      {"[\"" + a + "\\u00e9\\\\\",\"" + b + "\"]", true},
      {"[\"" + a + "\xc3\xa9" + a + "\"]", true},
      {"{\"a\":\"" + b + "\",}", false},
      {"[\"" + a + "\xff" + a + "\",1]", false},
      {"[\"" + a + "\x01" + a + "\"]", false},
      {"[\"" + b + "\",\"" + a, false},
      {"[\"" + b + "\"] x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 12) + "... of " + std::to_string(c.text.size()));
    std::optional<Json> reference;
    std::string column;
    try {
      // The library reads the same text directly, and its value or error position is the standard
      // the rest of the loop compares with.
      reference = Json::parse(c.text);
    } catch (const nlohmann::json::parse_error& e) {
      column = "column " + std::to_string(e.byte);
    }
    // Confirms the table against the library first, so a wrong row is not mistaken for a fault in
    // the reader.
    ASSERT_EQ(reference.has_value(), c.reads);
    JsonFailure failure;
    const std::optional<Json> read = tryParseJson(c.text, &failure);
    if (c.reads) {
      ASSERT_TRUE(read) << failure.sentence;
      EXPECT_EQ(*read, *reference);
      EXPECT_EQ(parseJson(c.text), *reference);
      continue;
    }
    EXPECT_FALSE(read);
    // The position must count the characters of the long strings too, or it would point far too
    // early.
    EXPECT_NE(failure.sentence.find(column), std::string::npos) << failure.sentence << " / " << column;
    try {
      parseJson(c.text);
      ADD_FAILURE() << "read";
    } catch (const DecodingError& e) {
      EXPECT_NE(std::string(e.what()).find(column), std::string::npos) << e.what();
    }
  }
}

// Text from the file reaches the sentence printable: keys, unknown values and what
// the parser last read.
TEST(JsonRules, SentencesShowTheFilesTextPrintable) {
  // The JSON escapes become a real escape character and a line break once parsed. In the sentence
  // the first turns into U+FFFD and the second into a space, while the printable [2J stays.
  const Json j = parseJson("{\"colour\": \"\\u001b[2J\\nred\"}");
  try {
    readRequired<Colour>(j, "colour");
    FAIL();
  } catch (const DecodingError& e) {
    EXPECT_EQ(std::string(e.what()), "Key \"colour\" has the unknown value \"\uFFFD[2J red\".");
  }
  try {
    // U+009B is also a control character, though above the ASCII range, and here it sits in a key
    // instead of a value.
    decodeJson<std::map<std::string, bool>>(parseJson("{\"\\u009b31m\": 1}"));
    FAIL();
  } catch (const DecodingError& e) {
    EXPECT_EQ(std::string(e.what()), "Key \"\uFFFD31m\" should be true or false.");
  }
  try {
    decodeJson<Colour>(Json(std::string(100'000, 'x')));
    FAIL();
  } catch (const DecodingError& e) {
    // The margin of 100 leaves room for the words around the value, which is itself cut at
    // printableLimit.
    EXPECT_LT(std::string(e.what()).size(), printableLimit + 100);  // the value cut short
  }
  try {
    // The parser quotes what it last read in its own message, which is how the raw escape byte
    // could reach the sentence.
    parseJson("[tru\x1b]");
    FAIL();
  } catch (const DecodingError& e) {
    EXPECT_EQ(std::string(e.what()).find('\x1b'), std::string::npos) << e.what();
  }
}

TEST(JsonRules, ClosedSetsRoundTripThroughTheirTable) {
  EXPECT_EQ(toText(Colour::green), "green");
  EXPECT_EQ(fromText<Colour>("red"), Colour::red);
  // A different case is no match, and an unknown text gives no value instead of throwing.
  EXPECT_FALSE(fromText<Colour>("Red").has_value());
  EXPECT_EQ(allCases<Colour>(), (std::vector<Colour>{Colour::red, Colour::green}));
}

}  // namespace
}  // namespace brevanto
