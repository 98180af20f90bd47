// The edit styles as records: colour texts, the palette's composition variables,
// finding a built-in by id, the tall design and the JSON keys.
#include <gtest/gtest.h>

#include "foundation/Json.h"
#include "model/looks/EditStyle.h"

namespace brevanto {
namespace {

TEST(EditStyle, ColourTexts) {
  // The hex pairs FF, 9F and 0A are 255, 159 and 10, each divided by 255; a text without alpha is
  // opaque.
  const RGBA orange{1, 159 / 255.0, 10 / 255.0, 1};
  // Hash signs are dropped wherever they stand and spaces and tabs are trimmed, but not a newline.
  // Exactly six hex digits must remain, so the short form and the form with alpha are refused. The
  // signed texts are six characters long and would slip through a number parser that accepts a
  // sign.
  const struct {
    const char* text;
    std::optional<RGBA> colour;
  } cases[]{
      {"#FF9F0A", orange},       {"#ff9f0a", orange},      {"FF9F0A", orange},       {" \t#FF9F0A\t ", orange},
      {"FF#9F0A#", orange},      {"#000000", RGBA{}},      {"#FFF", std::nullopt},   {"#FF9F0A80", std::nullopt},
      {"#FF9G0A", std::nullopt}, {"-FF9F0", std::nullopt}, {"+FF9F0", std::nullopt}, {"\n#FF9F0A", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(colorComponents(c.text), c.colour);
  }
}

TEST(EditStyle, PaletteVariables) {
  // A palette without a font leaves the brand-font variable out instead of writing an empty one.
  const StylePalette plain{"#111827", "#0A84FF", std::nullopt};
  EXPECT_EQ(plain.compositionVariables(),
            (std::map<std::string, std::string>{{"brand-primary", "#111827"}, {"brand-accent", "#0A84FF"}}));
  const StylePalette withFont{"#1A1612", "#E8C07D", "Georgia"};
  EXPECT_EQ(withFont.compositionVariables().size(), 3u);
  EXPECT_EQ(withFont.compositionVariables().at("brand-font"), "Georgia");
  EXPECT_EQ(StylePalette::fromJson(withFont.toJson()), withFont);
  EXPECT_FALSE(plain.toJson().contains("font"));
  EXPECT_THROW(StylePalette::fromJson(parseJson(R"({"primary":"#111111"})")), JsonError);
  EXPECT_THROW(StylePalette::fromJson(parseJson(R"({"accent":"#111111"})")), JsonError);
}

TEST(EditStyle, BuiltInsInOrderAndFoundByExactId) {
  std::vector<std::string> ids;
  for (const auto& s : EditStyle::builtIns()) ids.push_back(s.id);
  EXPECT_EQ(ids,
            (std::vector<std::string>{"clean", "creator", "karaoke-pop", "neon", "studio", "film", "retro", "noir"}));
  ASSERT_NE(EditStyle::builtIn("karaoke-pop"), nullptr);
  // The lookup returns the address of the entry in the shared table, not a copy, so callers don't
  // own it and the table must stay in place.
  EXPECT_EQ(EditStyle::builtIn("karaoke-pop"), &EditStyle::builtIns()[2]);
  EXPECT_EQ(EditStyle::builtIn("Karaoke-pop"), nullptr);
  EXPECT_EQ(EditStyle::builtIn("karaoke"), nullptr);
  EXPECT_EQ(EditStyle::builtIn(""), nullptr);
}

TEST(EditStyle, BuiltInsAsTabled) {
  const EditStyle& retro = *EditStyle::builtIn("retro");
  EXPECT_EQ(retro.captions.preset, "reveal");
  EXPECT_EQ(retro.captions.entrance, CaptionLook::Entrance::none);
  EXPECT_EQ(retro.captions.fontID, "typewriter");
  EXPECT_EQ(retro.captions.accentColor, colorComponents("#FF9F0A"));
  // These overrides must be unset so that the caption preset decides them.
  EXPECT_FALSE(retro.captions.textColor || retro.captions.position || retro.captions.emphasized);
  EXPECT_EQ(retro.palette, (StylePalette{"#3A2A1E", "#FF9F0A", "American Typewriter"}));
  EXPECT_EQ(retro.backdrop, (CanvasStyle::Backdrop{CanvasStyle::Backdrop::Solid{0.36, 0.27, 0.2}}));
  EXPECT_EQ(retro.bubbleShape, EditStyle::BubbleShape::rectangle);
  EXPECT_EQ(retro.bubbleCorner, BubbleCorner::topRight);
  ASSERT_TRUE(retro.grade);
  // The grade is compared as a whole, so the members not set here must have their defaults in the
  // built-in style.
  Grade vintage;
  vintage.look = Grade::Look::vintage;
  vintage.intensity = 0.9;
  vintage.grain = 0.6;
  vintage.aberration = 0.35;
  EXPECT_EQ(*retro.grade, vintage);
  EXPECT_FALSE(retro.design);
  EXPECT_EQ(retro.tallDesign, "card");

  const EditStyle& film = *EditStyle::builtIn("film");
  EXPECT_EQ(film.captions.textColor, (RGBA{0.96, 0.93, 0.86, 1}));
  EXPECT_EQ(film.padding, 0.08);
  EXPECT_EQ(film.design, "framed");
  EXPECT_TRUE(EditStyle::builtIn("neon")->zoomMotionBlur);
  EXPECT_EQ(EditStyle::builtIn("karaoke-pop")->cornerRadius, 0.035);
  int graded = 0;
  for (const auto& s : EditStyle::builtIns()) {
    SCOPED_TRACE(s.id);
    graded += s.grade ? 1 : 0;
    EXPECT_EQ(s.captions.size, 1.0);
    // The assertion must come before the dereference below, which would be undefined for an empty
    // optional.
    ASSERT_TRUE(s.tallDesign);
    // Styles name their designs by id only. Renaming a layout design would leave a style pointing
    // at nothing, and this loop catches that for both kinds of reference.
    EXPECT_NE(LayoutDesign::builtin(*s.tallDesign), nullptr);
    if (s.design) {
      EXPECT_NE(LayoutDesign::builtin(*s.design), nullptr);
    }
    EXPECT_EQ(EditStyle::fromJson(s.toJson()), s);
  }
  EXPECT_EQ(graded, 4);
}

TEST(EditStyle, JsonKeysRequiredAndOptional) {
  // The clean style has neither a design nor a grade, so it shows that unset members are left out
  // of the JSON.
  const Json clean = EditStyle::builtIn("clean")->toJson();
  EXPECT_FALSE(clean.contains("design") || clean.contains("grade"));
  for (const char* key : {"id", "name", "summary", "captions", "palette", "backdrop", "padding", "cornerRadius",
                          "bubbleShape", "bubbleCorner", "bubbleSize", "zoomMotionBlur"}) {
    SCOPED_TRACE(key);
    // Each round erases from a fresh copy, so exactly one key is missing and the failure can only
    // be due to that key.
    Json j = clean;
    j.erase(key);
    EXPECT_THROW(EditStyle::fromJson(j), JsonError);
  }
  Json j = clean;
  // Unlike the keys above, a missing tallDesign is accepted and reads as unset.
  j.erase("tallDesign");
  EXPECT_FALSE(EditStyle::fromJson(j).tallDesign);
}

TEST(EditStyle, TallDesignTurnsADarkStageToBackdrop) {
  const auto& designs = LayoutDesign::builtins();
  EditStyle style = *EditStyle::builtIn("clean");
  // The test depends on card having a dark stage; if that changed, the comparison below would no
  // longer show the switch to the backdrop.
  ASSERT_EQ(LayoutDesign::builtin("card")->stage, LayoutDesign::Stage::dark);
  const auto card = style.tallLayoutDesign(designs);
  ASSERT_TRUE(card);
  // The expected design differs from the built-in in its stage alone. It is a copy, as the shared
  // table must not change.
  LayoutDesign expected = *LayoutDesign::builtin("card");
  expected.stage = LayoutDesign::Stage::backdrop;
  EXPECT_EQ(*card, expected);
  style.tallDesign = "spotlight";  // a blur stage stays
  EXPECT_EQ(*style.tallLayoutDesign(designs), *LayoutDesign::builtin("spotlight"));
  // An id that isn't in the list and an unset id both yield no design, so callers have one case to
  // handle.
  style.tallDesign = "nowhere";
  EXPECT_FALSE(style.tallLayoutDesign(designs));
  style.tallDesign.reset();
  EXPECT_FALSE(style.tallLayoutDesign(designs));
}

}  // namespace
}  // namespace brevanto
