/*
 * Checks the stored forms of a camera background, in which one key names the case and its value
 * holds the details. The strict reading is tried on good and bad forms, and what it accepts is
 * written out and read once more. Equality, hashing and labels are then checked on values built
 * directly, and the forgiving reading on older and damaged forms, where it falls back to no
 * background.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>

#include "foundation/Json.h"
#include "model/looks/CameraBackground.h"

namespace brevanto {
namespace {

using B = CameraBackground;

// Turns a refusal into an empty result so that one table can hold both outcomes. Only
// DecodingError is caught; another exception would still fail the test.
std::optional<B> decoded(const char* text) {
  try {
    return B::fromJson(parseJson(text));
  } catch (const DecodingError&) {
    return std::nullopt;
  }
}

TEST(CameraBackgroundTest, StoredFormsReadAndWriteBack) {
  struct Case {
    const char* json;
    std::optional<B> expected;  // nothing: the form is refused
    const char* written;        // the form written back, when read
  };
  // Extra keys are dropped on the way through: the blur's radius and the "tint" beside it are not
  // written back.
  const Case cases[] = {
      {R"({"none":{}})", B{B::None{}}, R"({"none":{}})"},
      {R"({"blur":{"radius":3}})", B{B::Blur{}}, R"({"blur":{}})"},
      {R"({"color":{"red":1,"green":0.5,"blue":0}})", B{B::Colour{1, 0.5, 0}},
       R"({"color":{"blue":0,"green":0.5,"red":1}})"},
      {R"({"gradient":{"_0":"midnight"}})", B{B::Gradient{GradientPreset::midnight}},
       R"({"gradient":{"_0":"midnight"}})"},
      {R"({"image":{"path":"/p/beach.jpg"}})", B{B::Image{"/p/beach.jpg"}}, R"({"image":{"path":"/p/beach.jpg"}})"},
      {R"({"blur":{},"tint":1})", B{B::Blur{}}, R"({"blur":{}})"},
      {R"({"gradient":{"_0":"Dusk"}})", std::nullopt, nullptr},
      {R"({"gradient":"dusk"})", std::nullopt, nullptr},
      {R"({"color":{"red":1,"green":0.5}})", std::nullopt, nullptr},
      {R"({"color":{"red":"1","green":0,"blue":0}})", std::nullopt, nullptr},
      {R"({"image":{}})", std::nullopt, nullptr},
      {R"({"none":[]})", std::nullopt, nullptr},
      {R"("blur")", std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const auto read = decoded(c.json);
    EXPECT_EQ(read, c.expected);
    if (!read || !c.written) continue;
    const Json out = read->toJson();
    // Compares text, not values, so key order and number format count too: keys come out sorted,
    // and a red of 1 is written as 1, not 1.0.
    EXPECT_EQ(out.dump(), c.written);
    EXPECT_EQ(B::fromJson(out), *read);
  }
}

// Only keys that name a case are counted: {"other":{}} has none and {"none":{},"blur":{}} has two,
// and both get the same message.
TEST(CameraBackgroundTest, AnythingButOneCaseKeyIsRefusedWithItsReason) {
  for (const char* bad : {R"({})", R"({"other":{}})", R"({"none":{},"blur":{}})"}) {
    SCOPED_TRACE(bad);
    try {
      B::fromJson(parseJson(bad));
      ADD_FAILURE() << "read";
    } catch (const DecodingError& e) {
      EXPECT_EQ(std::string(e.what()), "Invalid number of keys found, expected one.");
    }
  }
}

TEST(CameraBackgroundTest, EqualityAndHashFollowTheValues) {
  EXPECT_EQ((B{B::Colour{0, 0.5, 1}}), (B{B::Colour{-0.0, 0.5, 1}}));
  // Equal values must hash alike, so the two zeros, whose bits differ, need the same hash.
  EXPECT_EQ(std::hash<B>{}(B{B::Colour{0, 0.5, 1}}), std::hash<B>{}(B{B::Colour{-0.0, 0.5, 1}}));
  EXPECT_NE((B{B::Colour{NAN, 0, 0}}), (B{B::Colour{NAN, 0, 0}}));
  EXPECT_NE((B{B::None{}}), (B{B::Blur{}}));
  EXPECT_NE((B{B::Gradient{GradientPreset::sea}}), (B{B::Gradient{GradientPreset::dusk}}));
  EXPECT_NE((B{B::Image{"/a.png"}}), (B{B::Image{"/a.PNG"}}));
}

TEST(CameraBackgroundTest, Labels) {
  // An image is labelled by its file name without the folder and the last extension only, so
  // photo.final.png keeps "photo.final".
  const std::pair<B, const char*> cases[] = {
      {B{B::None{}}, "None"},
      {B{B::Blur{}}, "Blur"},
      {B{B::Colour{0.1, 0.2, 0.3}}, "Color"},
      {B{B::Gradient{GradientPreset::dusk}}, "Dusk"},
      {B{B::Gradient{GradientPreset::midnight}}, "Midnight"},
      {B{B::Image{"/Users/a/Pictures/beach.jpg"}}, "beach"},
      {B{B::Image{"/p/photo.final.png"}}, "photo.final"},
      {B{B::Image{"/p/plain"}}, "plain"},
  };
  for (const auto& [background, label] : cases) {
    SCOPED_TRACE(label);
    EXPECT_EQ(background.label(), label);
  }
}

TEST(CameraBackgroundTest, PresetsAreNamedExactly) {
  EXPECT_EQ(fromText<GradientPreset>("dusk"), GradientPreset::dusk);
  EXPECT_EQ(fromText<GradientPreset>("Dusk"), std::nullopt);
}

// ofLook takes the whole look and finds the background in it, while forgiving takes the
// background's own value. Colour parts are held to 0 to 1, so 2 becomes 1 and -1 becomes 0.
TEST(CameraBackgroundTest, TheForgivingReadingDrawsWhatLandedLooksHold) {
  EXPECT_TRUE(B::ofLook(Json{{"shape", "circle"}}).isNone()) << "a look written without a background";
  EXPECT_TRUE(B::ofLook(Json{{"background", "none"}}).isNone());
  EXPECT_EQ(B::ofLook(Json{{"background", "blur"}}), B{B::Blur{}});
  EXPECT_EQ(B::forgiving(parseJson(R"({"color":{"red":2,"green":-1,"blue":0.5}})")), (B{B::Colour{1, 0, 0.5}}));
  EXPECT_TRUE(B::forgiving(parseJson(R"({"gradient":{"_0":"nowhere"}})")).isNone());
}

}  // namespace
}  // namespace brevanto
