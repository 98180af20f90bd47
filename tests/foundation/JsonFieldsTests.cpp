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
  std::vector<std::string> tags{"default"};
  bool operator==(const Clip&) const = default;
};

const auto kClipFields = std::tuple{
    field("id", &Clip::id),
    field("speed", &Clip::speed),
    fieldOr("tags", &Clip::tags),
};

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
    EXPECT_STREQ(e.what(), "Key \"solid.green\" is missing.");
  }
}

// A stored form other than the member's own: minutes held as seconds.
struct MinutesAsSeconds {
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

const auto kFadeFields = std::tuple{
    field("fadeInMs", &Fade::inMs),
    fieldOr("fadeOutMs", &Fade::outMs),
};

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
  EXPECT_EQ(dumpCompact(written), R"({"fadeInMs":250,"fadeOutMs":100,"id":"t1","seconds":90})");
  EXPECT_EQ(decodeFields<Take>(written, kTakeFields), take);
  EXPECT_EQ(decodeFields<Take>(parseJson(R"({"id":"t2","seconds":30,"breakSeconds":6})"), kTakeFields),
            (Take{"t2", 0.5, 0.1, Fade{std::nullopt, 100}}));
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

}  // namespace
}  // namespace brevanto
