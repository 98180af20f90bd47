/*
 * Checks how a bubble's look is read from JSON, written back and compared. Two readings are held
 * side by side: fromJson throws a DecodingError on a bad field, while forgiving, and decodeJson
 * with it, keeps each readable field and takes the rest from the default look. Many of the tables'
 * inputs are one stored look with a single key changed or removed, so a row's result can be put
 * down to that key. The last tests cover equality, the default look and the sides of the corners.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "foundation/Json.h"
#include "model/looks/BubbleLook.h"

namespace brevanto {
namespace {

// Shape, size, corner and mirroring all differ from the default look's, so a field wrongly filled
// from the default cannot pass unseen. The "no background" row of the forgiving test spells these
// values out again and must change with them.
const char* const kPlain = R"({"shape":"circle","size":"large","corner":"topLeft","mirrored":false,
                               "background":{"gradient":{"_0":"ocean"}}})";

Json plainWith(const char* key, Json value) {
  Json j = parseJson(kPlain);
  // A discarded value is the sign to remove the key. Null cannot serve for that, because some rows
  // need a null stored under the key.
  if (value.is_discarded())
    j.erase(key);
  else
    j[key] = std::move(value);
  return j;
}

Json without(const char* key) { return plainWith(key, Json(Json::value_t::discarded)); }

TEST(BubbleLookTest, APlainLookIsWrittenWithItsFiveKeysAndReadsBackEqual) {
  const BubbleLook look = BubbleLook::fromJson(parseJson(kPlain));
  EXPECT_EQ(look, (BubbleLook{.shape = BubbleShape::circle,
                              .size = BubbleSize::large,
                              .corner = BubbleCorner::topLeft,
                              .mirrored = false,
                              .background = {CameraBackground::Gradient{GradientPreset::ocean}}}));
  const Json written = look.toJson();
  // The four optional fields are unset here and must leave no keys; setting all of them below
  // brings the count from five to nine.
  EXPECT_EQ(written.size(), 5u) << written.dump();
  EXPECT_EQ(written, parseJson(kPlain));
  EXPECT_EQ(BubbleLook::fromJson(written), look);

  BubbleLook full = look;
  full.chromaKey = ChromaKey{ChromaKey::Screen::blue, 0.3, 0.2};
  full.facecamScale = 1.4;
  full.facecamX = 0.25;
  full.facecamEdge = "shadow";
  EXPECT_EQ(full.toJson().size(), 9u);
  EXPECT_EQ(BubbleLook::fromJson(full.toJson()), full);
}

TEST(BubbleLookTest, TheStrictReadingRefusesWhatItCannotRead) {
  struct Case {
    const char* name;
    Json json;
    bool reads;
  };
  // Three rows do read: null in an optional field counts as absent, and a key that names no field
  // is passed over. Names are matched with their case, and a number is not taken from text.
  const Case cases[] = {
      {"no background", without("background"), false},
      {"no shape", without("shape"), false},
      {"no mirrored", without("mirrored"), false},
      {"a shape that names nothing", plainWith("shape", "oval"), false},
      {"a shape with a capital", plainWith("shape", "Circle"), false},
      {"a size as a number", plainWith("size", 0.22), false},
      {"mirrored as text", plainWith("mirrored", "yes"), false},
      {"a bare background name", plainWith("background", "none"), false},
      {"a background with two cases", plainWith("background", parseJson(R"({"none":{},"blur":{}})")), false},
      {"a gradient naming no preset", plainWith("background", parseJson(R"({"gradient":{"_0":"Dusk"}})")), false},
      {"facecamScale as null", plainWith("facecamScale", nullptr), true},
      {"facecamScale as text", plainWith("facecamScale", "1.2"), false},
      {"facecamEdge as a number", plainWith("facecamEdge", 1), false},
      {"chromaKey as null", plainWith("chromaKey", nullptr), true},
      {"a chroma key without its softness", plainWith("chromaKey", parseJson(R"({"screen":"green","tolerance":1})")),
       false},
      {"a key naming no field", plainWith("future", 3), true},
      {"not an object", Json::array(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.reads) {
      // Reading without a throw is not enough: the odd key must leave the look as it was.
      EXPECT_EQ(BubbleLook::fromJson(c.json), BubbleLook::fromJson(parseJson(kPlain)));
    } else {
      EXPECT_THROW(BubbleLook::fromJson(c.json), DecodingError);
    }
  }
  try {
    BubbleLook::fromJson(plainWith("background", Json::object()));
    // Reached only when the reading did not throw, which would otherwise pass silently.
    ADD_FAILURE() << "read a background with no case";
  } catch (const DecodingError& e) {
    // Searches for the sentence within the message, so text around it does not matter.
    EXPECT_NE(std::string(e.what()).find("Invalid number of keys found, expected one."), std::string::npos) << e.what();
  }
}

// What landed builds stored: looks without a background, bare background names,
// partial looks; each field on its own, the rest from the default look.
TEST(BubbleLookTest, TheForgivingReadingTakesEveryStoredFormAndNeverFails) {
  struct Case {
    const char* name;
    Json json;
    BubbleLook expected;
  };
  // One broken field must not spoil its neighbours: with corner "oval" and size 0.22 the circle is
  // kept, and corner and size fall back to bottomRight and medium. A chroma key without all its
  // parts is dropped whole. Fields missing from an expected look hold their defaults, and input
  // that is no object gives the default look.
  const Case cases[] = {
      {"the strict form as it stands", parseJson(kPlain), BubbleLook::fromJson(parseJson(kPlain))},
      {"no background", without("background"),
       BubbleLook{.shape = BubbleShape::circle,
                  .size = BubbleSize::large,
                  .corner = BubbleCorner::topLeft,
                  .mirrored = false}},
      {"a bare blur, a style's partial look", parseJson(R"({"mirrored":true,"background":"blur","shape":"rectangle"})"),
       BubbleLook{.shape = BubbleShape::rectangle, .background = {CameraBackground::Blur{}}}},
      {"an unknown corner and a number size", parseJson(R"({"corner":"oval","size":0.22,"shape":"circle"})"),
       BubbleLook{.shape = BubbleShape::circle}},
      {"ill-typed optional values",
       parseJson(R"({"facecamScale":"big","facecamX":0.3,"facecamEdge":2,"chromaKey":{"screen":"red"}})"),
       BubbleLook{.facecamX = 0.3}},
      {"a readable key beside a broken field",
       parseJson(R"({"shape":5,"chromaKey":{"screen":"blue","tolerance":0.5,"softness":0.1}})"),
       BubbleLook{.chromaKey = ChromaKey{ChromaKey::Screen::blue, 0.5, 0.1}}},
      {"null", Json(nullptr), BubbleLook{}},
      {"text", Json("squircle"), BubbleLook{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BubbleLook::forgiving(c.json), c.expected);
    EXPECT_EQ(decodeJson<BubbleLook>(c.json), c.expected) << "documents and settings read it so";
  }
}

// Numbers compare as doubles do, so 0.0 equals -0.0 although their bits differ, and a look holding
// a NaN is not even equal to itself. A bytewise comparison would get both wrong.
TEST(BubbleLookTest, EqualityTakesEveryFieldAndComparesNumbersByValue) {
  const BubbleLook base;
  BubbleLook glow = base;
  glow.facecamEdge = "glow";
  EXPECT_NE(glow, base) << "absent and \"glow\" are drawn alike but differ";
  BubbleLook zero = base, negativeZero = base;
  zero.facecamX = 0.0;
  negativeZero.facecamX = -0.0;
  EXPECT_EQ(zero, negativeZero);
  BubbleLook nan = base;
  nan.facecamScale = std::numeric_limits<double>::quiet_NaN();
  EXPECT_NE(nan, nan);
  EXPECT_EQ(withCorner(base, BubbleCorner::topLeft).corner, BubbleCorner::topLeft);
  EXPECT_EQ(defaultBubbleLook(), (BubbleLook{.shape = BubbleShape::squircle,
                                             .size = BubbleSize::medium,
                                             .corner = BubbleCorner::bottomRight,
                                             .mirrored = true}));
}

// Together the four checks settle both questions for each of the four corners.
TEST(BubbleLookTest, CornersKnowTheirSides) {
  EXPECT_TRUE(isRight(BubbleCorner::topRight) && isRight(BubbleCorner::bottomRight));
  EXPECT_FALSE(isRight(BubbleCorner::topLeft) || isRight(BubbleCorner::bottomLeft));
  EXPECT_TRUE(isBottom(BubbleCorner::bottomLeft) && isBottom(BubbleCorner::bottomRight));
  EXPECT_FALSE(isBottom(BubbleCorner::topLeft) || isBottom(BubbleCorner::topRight));
  EXPECT_EQ(fromText<BubbleCorner>("bottomLeft"), BubbleCorner::bottomLeft);
  EXPECT_EQ(fromText<BubbleCorner>("BottomLeft"), std::nullopt);
}

}  // namespace
}  // namespace brevanto
