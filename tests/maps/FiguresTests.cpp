// The traveller figures: the library file, search by words with plurals, folded
// accents and phrases, exact ids, and the credit line.
#include <gtest/gtest.h>

#include "model/composition/MapStyles.h"

namespace brevanto {
namespace {

// The rows overlap on purpose: "herd" belongs to two figures, and "car" is both one figure's id
// and another's alias, so ties can be tested. Goat comes before car here, so id order in the
// result must come from the reader. The car row also carries an unknown key, "extra", which must
// not make the reader refuse it.
const char* kLibrary = R"({"figures": {
  "elephant": {"name": "Elephant", "aliases": ["herd"], "view": "side", "gait": "walk", "author": "Ann", "d": "M0 0"},
  "goat": {"name": "Goat", "aliases": ["mountain goat"], "view": "side", "gait": "walk", "author": "Ann", "d": "M1 1"},
  "car": {"name": "Car", "aliases": ["road trip", "cafe racer"], "view": "top", "facing": "left", "angle": 90,
          "gait": "drive", "author": "Bo", "d": "M2 2", "extra": true},
  "cat": {"name": "Cat", "aliases": ["car"], "view": "side", "gait": "walk", "author": "Bo", "d": "M3 3"},
  "mule": {"name": "Mule", "aliases": ["herd"], "view": "side", "gait": "walk", "author": "Cy", "d": "M4 4"}
}})";

std::vector<std::string> ids(const std::vector<TravelFigure>& figures) {
  std::vector<std::string> out;
  for (const auto& f : figures) out.push_back(f.id);
  return out;
}

TEST(Figures, TheLibraryIsReadInIdOrderAndARowWithoutAKeySpoilsIt) {
  const auto library = TravelFigure::readLibrary(kLibrary);
  EXPECT_EQ(ids(library), (std::vector<std::string>{"car", "cat", "elephant", "goat", "mule"}));
  EXPECT_EQ(library[0].facing, "left");
  EXPECT_EQ(library[0].angle, 90.0);
  EXPECT_FALSE(library[1].facing.has_value());
  // The one row has every key the other rows share except "gait". That single gap empties the
  // whole library, not just the row.
  EXPECT_TRUE(TravelFigure::readLibrary(
                  R"({"figures": {"a": {"name": "A", "aliases": [], "view": "side", "author": "x", "d": ""}}})")
                  .empty());
  EXPECT_TRUE(TravelFigure::readLibrary("{").empty());
}

TEST(Figures, WordsScoreWholeNamesPiecesAndPhrases) {
  const auto library = TravelFigure::readLibrary(kLibrary);
  struct Case {
    const char* query;
    std::vector<std::string> found;
  };
  // Expected ids are in result order, so ranking is checked along with matching. "road-trip" must
  // match the alias "road trip", so a hyphen parts words as a space does. A query with no letters,
  // such as "!!", finds nothing rather than everything.
  const std::vector<Case> cases = {
      {"Elephants", {"elephant"}},
      {"ÉLÉPHANT", {"elephant"}},
      {"goat", {"goat"}},
      {"mountain goat", {"goat"}},
      {"road-trip", {"car"}},
      {"herd", {"elephant", "mule"}},  // equal scores in id order
      {"car", {"car", "cat"}},         // an id and name beat an alias... both 4, id order
      {"", {}},
      {"!!", {}},
      {"zebra", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ids(TravelFigure::search(c.query, library)), c.found) << c.query;
}

TEST(Figures, TheCreditNamesTheDrawingItsAuthorTheSiteAndTheLicence) {
  const auto library = TravelFigure::readLibrary(kLibrary);
  // Index 0 is the car because the library is sorted by id.
  EXPECT_EQ(library[0].credit(),
            "\u201C"
            "Car\u201D icon by Bo, game-icons.net, CC BY 3.0");
}

TEST(Figures, TheShippedLibraryFindsTravellersByIdAndByWords) {
  ASSERT_FALSE(TravelFigure::all().empty());
  EXPECT_EQ(TravelFigure::named("hiker")->id, "hiker");
  // No id is spelled "Elephants", so this answer has to come from the word search, while "hiker"
  // above is matched by its id.
  EXPECT_EQ(TravelFigure::named("Elephants")->id, "elephant");
  EXPECT_EQ(TravelFigure::named("road trip")->id, "car");
  EXPECT_FALSE(TravelFigure::named("quasar").has_value());
  for (const TravelFigure& f : TravelFigure::all()) {
    EXPECT_FALSE(f.d.empty()) << f.id;
    EXPECT_EQ(f.d.find('"'), std::string::npos) << f.id;
  }
}

}  // namespace
}  // namespace brevanto
