/*
 * Pins how a stored caption style turns into the look that is drawn, and how that style is written
 * to and read from JSON. The first tests fix the tables of built-in looks and fonts and the way a
 * preset name finds its look. The next ones build a style through the style() helper, set one or
 * two overrides and compare the result of look() with the preset's values or with worked numbers.
 * The last ones send styles through toJson() and fromJson() and check the exact error sentences.
 * The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "foundation/Json.h"
#include "model/looks/CaptionStyle.h"

namespace brevanto {
namespace {

using Entrance = CaptionLook::Entrance;

// Sets the two members a stored style must have and leaves the optional ones at their defaults, so
// whatever else a test sees in look() comes from the preset or from an override it set itself.
CaptionStyle style(std::string preset, double size = 1.0) {
  CaptionStyle s;
  s.preset = std::move(preset);
  s.size = size;
  return s;
}

// ---- the built-in looks and fonts ------------------------------------------------------

TEST(CaptionLookTest, BuiltInLooksAndFontsInGalleryOrder) {
  std::vector<std::string> ids;
  for (const auto& look : CaptionLook::builtIn()) ids.push_back(look.id);
  EXPECT_EQ(ids,
            (std::vector<std::string>{"classic", "minimal", "film", "lowkey", "karaoke", "sync", "pill", "glow", "bold",
                                      "punch", "comic", "headline", "bubble", "marker", "neon", "reveal"}));
  // Spot checks at the first, eighteenth and last of the 20 fonts catch an insertion, removal or
  // swap that moves one of those three. A reordering among the other fonts would pass.
  const auto& fonts = CaptionFont::builtIn();
  ASSERT_EQ(fonts.size(), 20u);
  EXPECT_EQ(fonts.front(), (CaptionFont{"montserrat", "Montserrat", "Montserrat-Black"}));
  EXPECT_EQ(fonts[17], (CaptionFont{"noteworthy", "Note", "Noteworthy-Bold"}));
  EXPECT_EQ(fonts.back(), (CaptionFont{"menlo", "Menlo", "Menlo-Bold"}));

  // The expected look starts from a default CaptionLook and is compared as a whole. Members not
  // assigned here must therefore still have their default values in the preset, so a new member
  // that classic sets has to be added here too.
  CaptionLook classic;
  classic.id = "classic";
  classic.name = "Classic";
  classic.weight = CaptionLook::Weight::semibold;
  classic.design = CaptionLook::Design::standard;
  classic.size = 0.045;
  classic.textColor = {1, 1, 1, 1};
  classic.dimColor = {1, 1, 1, 0.45};
  classic.accentColor = {1, 0.84, 0.04, 1};
  classic.animation = CaptionLook::Animation::line;
  classic.entrance = Entrance::fade;
  classic.box = RGBA{0, 0, 0, 0.62};
  classic.verticalPosition = 0.84;
  classic.maxWords = 8;
  classic.maxCharacters = 38;
  EXPECT_EQ(CaptionLook::preset("classic"), classic);

  const CaptionLook neon = CaptionLook::preset("neon");
  EXPECT_EQ(neon.design, CaptionLook::Design::rounded);
  EXPECT_TRUE(neon.uppercase);
  EXPECT_FALSE(neon.lowercase);
  EXPECT_EQ(neon.glow, (RGBA{0.2, 0.8, 1, 1}));
  EXPECT_EQ(neon.verticalPosition, 0.5);
  const CaptionLook comic = CaptionLook::preset("comic");
  EXPECT_EQ(comic.entrance, Entrance::bounce);
  EXPECT_TRUE(comic.outline);
  EXPECT_EQ(comic.fontName, "Bangers-Regular");
  EXPECT_EQ(CaptionLook::preset("minimal").lowercase, true);
}

TEST(CaptionLookTest, PresetNamesAndAliases) {
  // A name is matched exactly, capitals included: "clean" is an alias of minimal, while "Clean" is
  // unknown and ends at classic like "nonsense" and the empty name. An unknown preset is therefore
  // no error but a fallback.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"clean", "minimal"}, {"box", "classic"},      {"Clean", "classic"}, {"pill", "pill"},
      {"reveal", "reveal"}, {"nonsense", "classic"}, {"", "classic"},      {"minimal", "minimal"},
  };
  for (const auto& [name, id] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(CaptionLook::preset(name).id, id);
  }
  // The id and the displayed name may differ: pill is shown as Spotlight and reveal as Typewriter.
  // Styles refer to the id, so a display name can't be used to find a look.
  EXPECT_EQ(CaptionLook::preset("pill").name, "Spotlight");
  EXPECT_EQ(CaptionLook::preset("reveal").name, "Typewriter");
}

// ---- resolving a style -------------------------------------------------------------------

TEST(CaptionStyleLookTest, SizeScalesTextAndInverselyCharacters) {
  struct Case {
    double size;
    double textSize;
    int maxCharacters;
  };
  // The text size is classic's 0.045 times the size, and the character limit is its 38 divided by
  // the size and rounded. At size 2 that gives 0.09 and 19. At size 10 the quotient 3.8 is raised
  // to the floor of 8, though the text still grows to 0.45. Zero and negative sizes count as 1,
  // which also keeps the division defined.
  for (const auto& c : std::vector<Case>{{1, 0.045, 38},
                                         {2, 0.09, 19},
                                         {0.5, 0.0225, 76},
                                         {10, 0.45, 8},       // never below 8
                                         {1.52, 0.0684, 25},  // 25.0 exactly
                                         {1.6, 0.072, 24},    // 23.75 rounds up
                                         {0.8, 0.036, 48},    // 47.5 rounds away from zero
                                         {0, 0.045, 38},      // no size: the preset's
                                         {-2, 0.045, 38}}) {
    SCOPED_TRACE(c.size);
    const CaptionLook look = style("classic", c.size).look();
    // The scaled size is a floating-point product, so it is compared with a small tolerance; the
    // character limit is a whole number and must match exactly.
    EXPECT_NEAR(look.size, c.textSize, 1e-12);
    EXPECT_EQ(look.maxCharacters, c.maxCharacters);
  }
  // A vanishing size cannot overflow the limit.
  EXPECT_EQ(style("classic", 1e-300).look().maxCharacters, std::numeric_limits<int>::max());
}

TEST(CaptionStyleLookTest, WordsLimitWordsAndCharacters) {
  struct Case {
    std::string preset;
    double size;
    int words;
    int maxWords;
    int maxCharacters;
  };
  // The word count is first held within 1 to 6. The character limit is then 9 per word but at
  // least 12, and never more than the look's own limit after scaling by size. Scaling comes before
  // the comparison: classic at size 2 with 4 words takes the lower of 36 and 38 / 2 = 19.
  // Comparing first and halving afterwards would give 18.
  for (const auto& c : std::vector<Case>{{"classic", 1, 1, 1, 12},
                                         {"classic", 1, 0, 1, 12},
                                         {"classic", 1, -3, 1, 12},
                                         {"classic", 1, 2, 2, 18},
                                         {"classic", 1, 3, 3, 27},
                                         {"classic", 1, 9, 6, 38},  // capped at 54, the look's 38 is lower
                                         {"minimal", 0.5, 9, 6, 54},
                                         {"classic", 2, 4, 4, 19},
                                         {"comic", 1, 6, 6, 14}}) {
    SCOPED_TRACE(c.preset + " words " + std::to_string(c.words) + " size " + std::to_string(c.size));
    CaptionStyle s = style(c.preset, c.size);
    s.words = c.words;
    const CaptionLook look = s.look();
    EXPECT_EQ(look.maxWords, c.maxWords);
    EXPECT_EQ(look.maxCharacters, c.maxCharacters);
  }
}

TEST(CaptionStyleLookTest, PositionAndY) {
  struct Case {
    std::optional<CaptionStyle::Position> position;
    std::optional<double> y;
    double expected;
  };
  using P = CaptionStyle::Position;
  // An explicit y wins over a named position, as the last row shows, and is held within 0.08 to
  // 0.92 so that 0 and 0.95 are pulled inwards. The named positions map to fixed heights, and with
  // neither set the look keeps its own.
  for (const auto& c : std::vector<Case>{{std::nullopt, std::nullopt, 0.7},  // punch's own
                                         {P::top, std::nullopt, 0.16},
                                         {P::middle, std::nullopt, 0.5},
                                         {P::bottom, std::nullopt, 0.84},
                                         {std::nullopt, 0.95, 0.92},
                                         {std::nullopt, 0.0, 0.08},
                                         {std::nullopt, 0.3, 0.3},
                                         {P::top, 0.5, 0.5}}) {
    CaptionStyle s = style("punch");
    s.position = c.position;
    s.y = c.y;
    // The trace text is built at this point, so position and y must already be set for a failure
    // message to show them.
    SCOPED_TRACE(s.toJson().dump());
    EXPECT_DOUBLE_EQ(s.look().verticalPosition, c.expected);
  }
}

TEST(CaptionStyleLookTest, ColoursFontsAndEntrance) {
  // Overriding the text colour also replaces the dim colour, which takes the new red, green and
  // blue with an alpha of 0.45. If only textColor changed, dimmed words would keep the preset's
  // hue.
  CaptionStyle sync = style("sync");
  sync.textColor = RGBA{0.2, 0.4, 0.6, 0.9};
  const CaptionLook synced = sync.look();
  EXPECT_EQ(synced.textColor, (RGBA{0.2, 0.4, 0.6, 0.9}));
  EXPECT_EQ(synced.dimColor, (RGBA{0.2, 0.4, 0.6, 0.45}));  // not the look's 0.35

  // Text and accent overrides reach only their own members. The box is part of the look's design
  // and has no share in either, even when both colours are set.
  CaptionStyle headline = style("headline");
  headline.textColor = RGBA{1, 1, 1, 1};
  headline.accentColor = RGBA{0, 1, 0, 1};
  const CaptionLook head = headline.look();
  EXPECT_EQ(head.box, (RGBA{1, 0.86, 0.1, 1}));  // the box stays yellow
  EXPECT_EQ(head.accentColor, (RGBA{0, 1, 0, 1}));

  CaptionStyle fonts = style("film");
  // A font override is looked up by id and gives the font's PostScript name. An id that isn't
  // found leaves the look's own font, so the same unknown id yields film's font here and no font
  // at all once the preset is classic.
  fonts.fontID = "anton";
  EXPECT_EQ(fonts.look().fontName, "Anton-Regular");
  fonts.fontID = "Montserrat";  // ids compare exactly
  EXPECT_EQ(fonts.look().fontName, "DMSerifDisplay-Regular");
  fonts.preset = "classic";
  EXPECT_EQ(fonts.look().fontName, std::nullopt);

  // The entrance is optional in the style but has a plain value in the look, so an unset entrance
  // means the preset's choice and not necessarily none.
  CaptionStyle entering = style("karaoke");
  EXPECT_EQ(entering.look().entrance, Entrance::none);
  entering.entrance = Entrance::slideUp;
  EXPECT_EQ(entering.look().entrance, Entrance::slideUp);

  // What resolution never reads stays the preset's.
  CaptionStyle emphasised = style("bold");
  emphasised.emphasis = true;
  emphasised.emphasized = std::vector<std::string>{"gradient"};
  EXPECT_EQ(emphasised.look(), CaptionLook::preset("bold"));
}

// ---- the JSON form ---------------------------------------------------------------------------

TEST(CaptionStyleJsonTest, WritesOnlyWhatIsSetAndReadsItBack) {
  // A default style still writes preset and size, since reading requires both. The comparison is
  // on the dumped text, so it also fixes the key order and that a whole size is written as 1
  // rather than 1.0.
  EXPECT_EQ(CaptionStyle{}.toJson().dump(), R"({"preset":"classic","size":1})");

  // The optional members get values that differ from being unset, so the whole-object comparison
  // after the round trip fails if one of them is lost in either direction.
  CaptionStyle full = style("bold", 1.25);
  full.position = CaptionStyle::Position::top;
  full.fontID = "bebas";
  full.textColor = RGBA{1, 0.5, 0.25, 1};
  full.accentColor = RGBA{0, 0, 0, 0.5};
  full.emphasis = true;
  full.emphasized = std::vector<std::string>{"gradient", "42"};
  full.entrance = Entrance::slideUp;
  full.y = 0.3;
  full.words = 3;
  const Json j = full.toJson();
  // Stored texts are not always the enumerator names: slideUp is written "slide-up", and the
  // identifier's spelling is rejected on reading.
  EXPECT_EQ(j.at("entrance"), "slide-up");
  EXPECT_EQ(j.at("position"), "top");
  EXPECT_EQ(j.at("textColor"), parseJson(R"({"r":1,"g":0.5,"b":0.25,"a":1})"));
  EXPECT_EQ(CaptionStyle::fromJson(j), full);

  // Nulls count as absent; keys outside the list are ignored.
  EXPECT_EQ(CaptionStyle::fromJson(parseJson(R"({"preset":"neon","size":2,"y":null,"words":null,"glitter":true})")),
            style("neon", 2));
  // A number with a zero fraction counts as whole, so 3.0 reads as 3 words; 2.5 is refused rather
  // than rounded.
  EXPECT_EQ(CaptionStyle::fromJson(parseJson(R"({"preset":"neon","size":2,"words":3.0})")).words, 3);

  // These texts are what saved styles contain. Changing one would make an existing document fail
  // to decode, because an unknown entrance is an error and not a fallback as an unknown preset is.
  std::vector<std::string> entrances;
  for (auto e : allCases<Entrance>()) entrances.push_back(std::string(toText(e)));
  EXPECT_EQ(entrances,
            (std::vector<std::string>{"none", "fade", "pop", "bounce", "slide-up", "drop", "stomp", "wipe", "blur"}));
}

TEST(CaptionStyleJsonTest, BadValuesFailNamingTheKey) {
  // Each JSON text is paired with the exact sentence it must produce. An empty sentence asks only
  // for a DecodingError and leaves the wording open. A fault inside a colour is named by its path,
  // such as textColor.a, and strings are not converted to numbers.
  const std::vector<std::pair<std::string, std::string>> cases{
      {R"({"size":1})", "Key \"preset\" is missing."},
      {R"({"preset":"bold"})", "Key \"size\" is missing."},
      {R"({"preset":"bold","size":"1"})", "Key \"size\" should be a number."},
      {R"({"preset":3,"size":1})", "Key \"preset\" should be a string."},
      {R"({"preset":"bold","size":1,"position":"left"})", "Key \"position\" has the unknown value \"left\"."},
      {R"({"preset":"bold","size":1,"entrance":"slideUp"})", "Key \"entrance\" has the unknown value \"slideUp\"."},
      {R"({"preset":"bold","size":1,"emphasis":"yes"})", "Key \"emphasis\" should be true or false."},
      {R"({"preset":"bold","size":1,"emphasized":"gradient"})", "Key \"emphasized\" should be an array."},
      {R"({"preset":"bold","size":1,"textColor":{"r":1,"g":1,"b":1}})", "Key \"textColor.a\" is missing."},
      {R"({"preset":"bold","size":1,"words":2.5})", ""},
      {R"({"preset":"bold","size":1,"y":"top"})", "Key \"y\" should be a number."},
      {R"(["bold"])", ""},
  };
  for (const auto& [text, sentence] : cases) {
    SCOPED_TRACE(text);
    // The catch is written out because the message is compared as well as the type. Without the
    // ADD_FAILURE a text that decodes would pass unnoticed.
    try {
      CaptionStyle::fromJson(parseJson(text));
      ADD_FAILURE() << "decoded";
    } catch (const DecodingError& e) {
      if (!sentence.empty()) {
        EXPECT_EQ(std::string(e.what()), sentence);
      }
    }
  }
}

}  // namespace
}  // namespace brevanto
