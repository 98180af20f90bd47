// The person look's stored form, its cleaning, the neutral test, the spotlight's
// fade in and out, and the colour reader.
#include <gtest/gtest.h>

#include "foundation/Json.h"
#include "model/looks/PersonLook.h"

namespace brevanto {
namespace {

// Built anew on each call, so a test can erase or overwrite a key without touching the next case.
Json storedLook() {
  return Json::parse(R"({"outline": 0.4, "outlineColor": "#FF0000", "glow": 0.2, "glowColor": "#00FF00",
                         "background": "dim", "effectBehind": true,
                         "spotlight": [{"fromMs": 100, "toMs": 900}]})");
}

TEST(PersonLook, ReadsAndWritesAllSevenKeysAndRefusesALookMissingOne) {
  const PersonLook look = PersonLook::fromJson(storedLook());
  EXPECT_EQ(look.outline, 0.4);
  EXPECT_EQ(look.background, PersonLook::Background::dim);
  ASSERT_EQ(look.spotlight.size(), 1u);
  EXPECT_EQ(look.spotlight[0], (PersonLook::Window{100, 900}));
  // Compared as Json values, so spacing and the order of keys in the text do not matter.
  EXPECT_EQ(look.toJson(), storedLook());
  EXPECT_EQ(PersonLook{}.toJson().size(), 7u) << "an empty spotlight is written too";
  for (const char* key : {"outline", "outlineColor", "glow", "glowColor", "background", "effectBehind", "spotlight"}) {
    SCOPED_TRACE(key);
    // Start from a full look each time, so that exactly one key is missing.
    Json j = storedLook();
    j.erase(key);
    EXPECT_ANY_THROW(PersonLook::fromJson(j));
  }
  // An unknown background name or text in place of a number is refused on reading; it is not left
  // for the cleaning to repair.
  Json sepia = storedLook();
  sepia["background"] = "sepia";
  EXPECT_ANY_THROW(PersonLook::fromJson(sepia));
  Json text = storedLook();
  text["outline"] = "wide";
  EXPECT_ANY_THROW(PersonLook::fromJson(text));
}

TEST(PersonLook, CleaningClampsReplacesColoursAndSortsWindows) {
  struct Case {
    const char* name;
    PersonLook in;
    std::optional<PersonLook> out;
  };
  // A window that ends at or before its start is dropped. The two good ones overlap, and cleaning
  // only sorts them by start; it does not merge them.
  const PersonLook::Window a{900, 1000}, b{100, 2000}, empty{300, 300}, backwards{5000, 4000};
  // A look with nothing left to show cleans to no value at all. An outline of 0.0005 counts as
  // nothing, strengths are held to 0 to 1, and unreadable colours return to the defaults while
  // readable ones keep their spelling.
  const std::vector<Case> cases = {
      {"too faint", PersonLook{.outline = 0.0005}, std::nullopt},
      {"clamped", PersonLook{.outline = 1.7, .glow = -0.2}, PersonLook{.outline = 1, .glow = 0}},
      {"colour words", PersonLook{.outline = 0.5, .outlineColor = "white", .glowColor = ""},
       PersonLook{.outline = 0.5}},
      {"readable colours stay as written",
       PersonLook{.outline = 0.5, .outlineColor = " #ff00AA", .glowColor = "123abc"},
       PersonLook{.outline = 0.5, .outlineColor = " #ff00AA", .glowColor = "123abc"}},
      {"windows", PersonLook{.spotlight = {backwards, a, empty, b}}, PersonLook{.spotlight = {b, a}}},
      {"only empty windows", PersonLook{.spotlight = {backwards, empty}}, std::nullopt},
      {"only the effect behind", PersonLook{.effectBehind = true}, PersonLook{.effectBehind = true}},
      {"only mono", PersonLook{.background = PersonLook::Background::mono},
       PersonLook{.background = PersonLook::Background::mono}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.in.sanitized(), c.out);
  }
  EXPECT_TRUE(PersonLook{}.isNeutral());
  // Small but above the threshold: 0.002 still counts as a visible glow.
  EXPECT_FALSE(PersonLook{.glow = 0.002}.isNeutral());
}

TEST(PersonLook, TheSpotlightFadesInHoldsAndFadesOut) {
  // The fades lie outside the window and last 250 ms each: the strength rises from 750 to 1000,
  // holds until 2000 and is gone at 2250. Both are half way after 125 ms.
  const PersonLook look{.spotlight = {{1000, 2000}}};
  for (const auto& [t, s] : std::vector<std::pair<double, double>>{
           {0, 0}, {750, 0}, {875, 0.5}, {1000, 1}, {1500, 1}, {2000, 1}, {2125, 0.5}, {2250, 0}, {3000, 0}}) {
    SCOPED_TRACE(t);
    EXPECT_NEAR(look.spotlightStrength(t), s, 1e-9);
  }
  // The strongest of overlapping windows counts.
  const PersonLook two{.spotlight = {{1000, 2000}, {2200, 3000}}};
  // The second window's fade began at 1950, so it is 175 / 250 = 0.7 through, and the smooth curve
  // s * s * (3 - 2 * s) gives 0.784. The first is down to 0.5 by then; the larger counts, not the
  // sum.
  EXPECT_NEAR(two.spotlightStrength(2125), 0.7 * 0.7 * (3 - 1.4), 1e-9);  // the second, fading in
  EXPECT_NEAR(two.spotlightStrength(2200), 1, 1e-9);
}

TEST(PersonLook, ColoursAreSixHexDigitsAndNothingElse) {
  // Spaces and number signs are stripped from both ends, tabs are not, and exactly six hex digits
  // must remain. The signed texts are there because common number parsers accept a leading plus or
  // minus, and "-00001" has the right length.
  const std::vector<std::pair<const char*, std::optional<std::array<double, 3>>>> cases = {
      {"#FF8000", std::array<double, 3>{1, 128 / 255.0, 0}},
      {"  00ff00 ", std::array<double, 3>{0, 1, 0}},
      {"#-00001", std::nullopt},
      {"+00001", std::nullopt},
      {"-00001", std::nullopt},
      {"#FFF", std::nullopt},
      {"##FFFFFF#", std::array<double, 3>{1, 1, 1}},
      {" #7cf7ff ", std::array<double, 3>{124 / 255.0, 247 / 255.0, 1}},
      {"\t7CF7FF", std::nullopt},
      {"##12345", std::nullopt},
      {"white", std::nullopt},
      {"", std::nullopt},
      {"#GG0000", std::nullopt},
  };
  for (const auto& [text, rgb] : cases) {
    SCOPED_TRACE(text);
    // Exact comparison works because the expected values are written as the same division by 255.
    EXPECT_EQ(hexRGB(text), rgb);
  }
}

}  // namespace
}  // namespace brevanto
