/*
 * Tests records described by one list of fields, which serves for both reading and writing JSON. A
 * list pairs keys with members, and decodeFields and encodeFields walk it; encodeCases and
 * decodeCases do the same for a variant, stored as an object with a single key naming the case.
 * The small records here each bring out a rule: required, optional and defaulted keys, own codecs,
 * flattened members, and many fields in one object. Failures are compared as whole sentences, so
 * the wording and the key path are part of what is tested.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "foundation/JsonFields.h"

namespace brevanto {
namespace {

struct Clip {
  std::string id;
  std::optional<double> speed;
  // The starting value doubles as the fallback for a missing key, so changing it changes what the
  // tests below expect.
  std::vector<std::string> tags{"default"};
  bool operator==(const Clip&) const = default;
};

// With field, the member's type decides the rule: a plain member is required, an optional one may
// be absent. With fieldOr, a missing key leaves the member as it was constructed.
const auto kClipFields = std::tuple{
    field("id", &Clip::id),
    field("speed", &Clip::speed),
    fieldOr("tags", &Clip::tags),
};

// Gives the sentence of the failure, or an empty string when the text decodes, so wrongly accepted
// text fails the comparison too.
std::string failure(const std::string& text) {
  try {
    decodeFields<Clip>(parseJson(text), kClipFields);
  } catch (const DecodingError& e) {
    return e.what();
  }
  return "";
}

TEST(JsonFields, OneListReadsAndWritesEveryRule) {
  // Defaulted keys keep the member's initial value when absent or null; optional
  // keys read null as absent and are not written without a value.
  EXPECT_EQ(decodeFields<Clip>(parseJson(R"({"id":"a"})"), kClipFields), (Clip{"a", std::nullopt, {"default"}}));
  EXPECT_EQ(decodeFields<Clip>(parseJson(R"({"id":"a","speed":null,"tags":null})"), kClipFields),
            (Clip{"a", std::nullopt, {"default"}}));
  // The empty list differs from the default, so it has to be written as [] and read back as empty
  // rather than as the default.
  const Clip full{"b", 2.5, {}};
  const Json written = encodeFields(full, kClipFields);
  EXPECT_EQ(dumpCompact(written), R"({"id":"b","speed":2.5,"tags":[]})");
  EXPECT_EQ(decodeFields<Clip>(written, kClipFields), full);
  EXPECT_EQ(dumpCompact(encodeFields(Clip{"c", std::nullopt, {"x"}}, kClipFields)), R"({"id":"c","tags":["x"]})");
}

TEST(JsonFields, FailuresNameTheKey) {
  EXPECT_EQ(failure(R"({"speed":1})"), "Key \"id\" is missing.");
  EXPECT_EQ(failure(R"({"id":null})"), "Key \"id\" is missing.");
  EXPECT_EQ(failure(R"({"id":"a","speed":"fast"})"), "Key \"speed\" should be a number.");
  // The path carries the index of the failing element, not just the key of the list.
  EXPECT_EQ(failure(R"({"id":"a","tags":[1]})"), "Key \"tags[0]\" should be a string.");
  EXPECT_EQ(failure("[]"), "The value should be an object.");
}

struct Solid {
  double red = 0, green = 0;
  bool operator==(const Solid&) const = default;
};
struct Named {
  std::string name;
  bool operator==(const Named&) const = default;
};
struct Nothing {
  bool operator==(const Nothing&) const = default;
};
using Fill = std::variant<Solid, Named, Nothing>;

// Pairs each alternative with its key. Nothing has no fields, so its case needs no list, and Named
// keeps its one value under _0.
const auto kFillCases = std::tuple{
    jsonCase<Solid>("solid", std::tuple{field("red", &Solid::red), field("green", &Solid::green)}),
    jsonCase<Named>("named", std::tuple{field("_0", &Named::name)}),
    jsonCase<Nothing>("none"),
};

TEST(JsonFields, VariantsUnderTheirCaseName) {
  for (const Fill& fill : {Fill{Solid{0.5, 1}}, Fill{Named{"dusk"}}, Fill{Nothing{}}}) {
    const Json j = encodeCases(fill, kFillCases);
    EXPECT_EQ(j.size(), 1u);
    EXPECT_EQ(decodeCases<Fill>(j, kFillCases), fill);
  }
  EXPECT_EQ(dumpCompact(encodeCases(Fill{Named{"dusk"}}, kFillCases)), R"({"named":{"_0":"dusk"}})");
  // No key, two known keys and one unknown key all give the same sentence: exactly one known case
  // name has to be present.
  for (const char* bad : {R"({})", R"({"solid":{"red":1,"green":1},"none":{}})", R"({"other":{}})"}) {
    try {
      decodeCases<Fill>(parseJson(bad), kFillCases);
      ADD_FAILURE() << bad;
    } catch (const DecodingError& e) {
      EXPECT_STREQ(e.what(), "Invalid number of keys found, expected one.") << bad;
    }
  }
  try {
    decodeCases<Fill>(parseJson(R"({"solid":{"red":1}})"), kFillCases);
    ADD_FAILURE();
  } catch (const DecodingError& e) {
    // The case name is put in front of the field that failed.
    EXPECT_STREQ(e.what(), "Key \"solid.green\" is missing.");
  }
}

// A stored form other than the member's own: minutes held as seconds.
struct MinutesAsSeconds {
  // Works on a plain double in both directions: 90 stored seconds read as 1.5 minutes, and 1.5 is
  // written as 90.
  static double decode(const Json& j) { return JsonCodec<double>::decode(j) / 60; }
  static Json encode(double minutes) { return encodeReal(minutes * 60); }
};

struct Fade {
  std::optional<double> inMs;
  double outMs = 100;
  bool operator==(const Fade&) const = default;
};

struct Take {
  std::string id;
  double minutes = 0;
  std::optional<double> breakMinutes;
  Fade fade;
  bool operator==(const Take&) const = default;
};

// Fade has no key of its own. These keys are looked up in the object of the record that flattens
// it.
const auto kFadeFields = std::tuple{
    field("fadeInMs", &Fade::inMs),
    fieldOr("fadeOutMs", &Fade::outMs),
};

// The codec handles a bare double, yet it also serves the optional breakMinutes: absence is dealt
// with outside the codec.
const auto kTakeFields = std::tuple{
    field("id", &Take::id),
    field("seconds", &Take::minutes, MinutesAsSeconds{}),
    field("breakSeconds", &Take::breakMinutes, MinutesAsSeconds{}),
    flatten(&Take::fade, kFadeFields),
};

TEST(JsonFields, OwnCodecsAndFlattenedMembers) {
  // The flattened member's keys sit beside the record's own, under the same rules.
  const Take take{"t1", 1.5, std::nullopt, Fade{250, 100}};
  const Json written = encodeFields(take, kTakeFields);
  // Keys come out in alphabetical order, not in the list's order. breakSeconds is left out for
  // want of a value, while fadeOutMs is written although it equals its default.
  EXPECT_EQ(dumpCompact(written), R"({"fadeInMs":250,"fadeOutMs":100,"id":"t1","seconds":90})");
  EXPECT_EQ(decodeFields<Take>(written, kTakeFields), take);
  // 30 / 60 gives 0.5 and 6 / 60 gives 0.1; without any fade keys, Fade keeps its own starting
  // values.
  EXPECT_EQ(decodeFields<Take>(parseJson(R"({"id":"t2","seconds":30,"breakSeconds":6})"), kTakeFields),
            (Take{"t2", 0.5, 0.1, Fade{std::nullopt, 100}}));
  // Hides the function of the same name above, since this one has to decode a Take.
  const auto failure = [](const char* text) -> std::string {
    try {
      decodeFields<Take>(parseJson(text), kTakeFields);
    } catch (const DecodingError& e) {
      return e.what();
    }
    return "";
  };
  EXPECT_EQ(failure(R"({"id":"t"})"), "Key \"seconds\" is missing.");
  EXPECT_EQ(failure(R"({"id":"t","seconds":"1"})"), "Key \"seconds\" should be a number.");
  EXPECT_EQ(failure(R"({"id":"t","seconds":1,"fadeInMs":true})"), "Key \"fadeInMs\" should be a number.");
}

// Listed out of key order, with two fields on one key: a record of this many fields
// finds its keys in one walk of the object.
struct Track {
  std::string zeta;
  std::optional<double> mid;
  double alpha = 0;
  std::vector<std::string> beta{"default"};
  bool gamma = false;
  double alphaAgain = 0;
  bool operator==(const Track&) const = default;
};

// alpha is listed twice, and both members must receive its value: finding a key for one field must
// not use it up for the next.
const auto kTrackFields = std::tuple{
    field("zeta", &Track::zeta),   field("mid", &Track::mid),     field("alpha", &Track::alpha),
    fieldOr("beta", &Track::beta), field("gamma", &Track::gamma), field("alpha", &Track::alphaAgain),
};

TEST(JsonFields, ManyFieldsFindTheirKeysAmongOthers) {
  // With the thirty added below, the object holds 34 keys for six fields. beta is not among them,
  // so the default is expected.
  Json crowded = parseJson(R"({"zeta":"z","alpha":1,"gamma":true,"mid":2})");
  for (int i = 0; i < 30; ++i) crowded["k" + std::to_string(i)] = i;  // more keys than the walk is for
  const struct {
    const char* what;
    Json given;
    Track want;
  } reads[] = {
      {"keys between and around the fields'",
       parseJson(R"({"a":0,"alpha":1,"b":0,"beta":["x"],"gamma":true,"mid":2,"m":0,"zeta":"z","zz":0})"),
       Track{"z", 2, 1, {"x"}, true, 1}},
      {"absent and null ones", parseJson(R"({"zeta":"z","alpha":3,"gamma":false,"mid":null,"beta":null})"),
       Track{"z", std::nullopt, 3, {"default"}, false, 3}},
      {"among many other keys", crowded, Track{"z", 2, 1, {"default"}, true, 1}},
  };
  for (const auto& c : reads) EXPECT_EQ(decodeFields<Track>(c.given, kTrackFields), c.want) << c.what;

  // The first failing field in the list's order is the one named, whatever the keys' order.
  const auto failure = [](const char* text) -> std::string {
    try {
      decodeFields<Track>(parseJson(text), kTrackFields);
    } catch (const DecodingError& e) {
      return e.what();
    }
    return "";
  };
  // alpha is wrong here as well and sorts before zeta, but zeta comes first in the list.
  EXPECT_EQ(failure(R"({"alpha":"one","gamma":true})"), "Key \"zeta\" is missing.");
  // gamma is missing too, but it is listed after alpha.
  EXPECT_EQ(failure(R"({"zeta":"z","alpha":"one"})"), "Key \"alpha\" should be a number.");
  EXPECT_EQ(failure(R"({"zeta":"z","alpha":1})"), "Key \"gamma\" is missing.");
}

// A list made where it is read, with other keys each time, is read by its own keys,
// though each is made at the same place as the one before.
struct Four {
  int a = 0, b = 0, c = 0, d = 0;
};

// The keys are views, so their text must outlive the list; the literals passed below do. The list
// dies on return, and the next call may build its own at the same address, so a lookup remembered
// by address alone would use the wrong keys.
Four readFour(const Json& j, std::string_view first, std::string_view last) {
  const auto fields =
      std::tuple{field(first, &Four::a), field("b", &Four::b), field("c", &Four::c), field(last, &Four::d)};
  return decodeFields<Four>(j, fields);
}

TEST(JsonFields, AListMadeAnewWithOtherKeysIsReadByItsOwn) {
  const Json j = parseJson(R"({"a":1,"b":2,"c":3,"d":4,"e":5,"z":6})");
  // The second round returns to the first keys after others were used, which catches a stale
  // lookup in either direction.
  for (int round = 0; round < 2; ++round) {
    const Four plain = readFour(j, "a", "d");
    EXPECT_EQ(plain.a, 1);
    EXPECT_EQ(plain.d, 4);
    const Four other = readFour(j, "z", "e");
    EXPECT_EQ(other.a, 6);
    EXPECT_EQ(other.d, 5);
  }
}

}  // namespace
}  // namespace brevanto
