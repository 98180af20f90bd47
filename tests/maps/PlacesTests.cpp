// The gazetteer: rows read from its file, names found with and without a region,
// country or state qualifier, in the file's order.
#include <gtest/gtest.h>

#include "maps/Places.h"

namespace brevanto {
namespace {

// Each row holds name, plain-letter name, region, country, country code, latitude, longitude and
// population. Ten rows are good and three are not: a population of 1e30, too few columns, and a
// number where the name belongs. Paris, London and Portland each occur twice, so that qualifiers
// have something to decide.
const char* kGazetteer = R"({"places": [
  ["São Paulo", "Sao Paulo", "São Paulo", "Brazil", "BR", -23.55, -46.63, 23086000],
  ["Paris", "Paris", "Île-de-France", "France", "FR", 48.85, 2.35, 11060000],
  ["London", "London", "London, City of", "United Kingdom", "GB", 51.5, -0.12, 11262000],
  ["Portland", "Portland", "Oregon", "United States", "US", 45.53, -122.65, 2036875],
  ["Springfield", "Springfield", "Massachusetts", "United States", "US", 42.1, -72.5, 620494],
  ["London", "London", "Ontario", "Canada", "CA", 42.98, -81.24, 383822],
  ["Portland", "Portland", "Maine", "United States", "US", 43.67, -70.27, 220807],
  ["Paris", "Paris", "Texas", "United States", "US", 33.66, -95.55, 24171],
  ["Nowhere", "Nowhere", "", "", "", 0, 0, 1],
  ["Münster", "Muenster", "North Rhine-Westphalia", "Germany", "DE", 51.96, 7.62, 315293],
  ["Too big", "Too big", "", "", "", 0, 0, 1e30],
  ["Short row", "x", "y"],
  [1, "Typed wrong", "", "", "", 0, 0, 5]
]})";

// Joins name and region, since the name alone would not tell one Paris from the other.
std::vector<std::string> regionsOf(const std::vector<Place>& places) {
  std::vector<std::string> out;
  for (const Place& p : places) out.push_back(p.name + "/" + p.region);
  return out;
}

TEST(Places, RowsOfTheWrongShapeOrBeyondA64BitPopulationAreSkipped) {
  const auto rows = Places::readRows(kGazetteer);
  // Thirteen rows less the three bad ones. A bad row is passed over without losing its neighbours,
  // while text that is not JSON or lacks "places" gives no rows at all.
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows[0].keys, (std::vector<std::string>{"sao paulo"}));  // both names fold alike: one key
  EXPECT_EQ(rows[9].keys.size(), 2u);                                // Münster and Muenster
  EXPECT_EQ(rows[3].place.population, 2036875);
  EXPECT_TRUE(Places::readRows("not json").empty());
  EXPECT_TRUE(Places::readRows(R"({"other": []})").empty());
}

TEST(Places, NamesAndQualifiersFindTheirRowsInFileOrder) {
  const auto rows = Places::readRows(kGazetteer);
  struct Case {
    const char* query;
    int limit;
    std::vector<std::string> found;
  };
  // A qualifier may be a region, a country, a country code or a US state code, in either case.
  // "uk" also works, though the row says GB. A comma with nothing after it is ignored, so "Paris,"
  // finds both. With a space after it, the qualifier is blank and matches only a row whose fields
  // are blank, hence "Nowhere, " succeeds and "Paris, " does not. In "Portland, Ontario, Canada"
  // everything after the first comma is one qualifier, which no row has.
  const std::vector<Case> cases = {
      {"sao paulo", 5, {"São Paulo/São Paulo"}},
      {"São Paulo", 5, {"São Paulo/São Paulo"}},
      {"SÃO PAULO  \t", 5, {"São Paulo/São Paulo"}},
      {"Muenster", 5, {"Münster/North Rhine-Westphalia"}},
      {"Portland, OR", 5, {"Portland/Oregon"}},
      {"Portland, or", 5, {"Portland/Oregon"}},
      {"Portland, Oregon", 5, {"Portland/Oregon"}},
      {"Portland, ME", 5, {"Portland/Maine"}},
      {"Springfield, usa", 5, {"Springfield/Massachusetts"}},
      {"Springfield, us", 5, {"Springfield/Massachusetts"}},
      {"London, uk", 5, {"London/London, City of"}},
      {"London, ca", 5, {"London/Ontario"}},
      {"Paris, fr", 5, {"Paris/Île-de-France"}},
      {"Paris, France", 5, {"Paris/Île-de-France"}},
      {"Paris, TX", 5, {"Paris/Texas"}},
      {"Paris", 1, {"Paris/Île-de-France"}},
      {"Paris", 5, {"Paris/Île-de-France", "Paris/Texas"}},
      {"Paris,", 5, {"Paris/Île-de-France", "Paris/Texas"}},
      {",Paris", 5, {"Paris/Île-de-France", "Paris/Texas"}},
      {"Paris, ", 5, {}},
      {"Nowhere, ", 5, {"Nowhere/"}},
      {" , France", 5, {}},
      {"Paris", 0, {}},
      {"", 5, {}},
      {"Atlantis", 5, {}},
      {"Portland, Ontario, Canada", 5, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(regionsOf(Places::find(c.query, c.limit, rows)), c.found) << c.query;
}

TEST(Places, AQualifierWithCommasIsOneQualifier) {
  // The regions are "b, c" and "b". Splitting the query at its last comma, or using only the "B",
  // would miss the first row or find the second.
  const auto rows =
      Places::readRows(R"({"places": [["A", "A", "b, c", "Z", "ZZ", 0, 0, 1], ["A", "A", "b", "Z", "ZZ", 0, 0, 1]]})");
  EXPECT_EQ(regionsOf(Places::find("A, B, C", 5, rows)), (std::vector<std::string>{"A/b, c"}));
}

TEST(Places, APlaceKeepsItsSevenKeysInJson) {
  const Place place{"Lisbon", "Lisboa", "Portugal", "PT", 38.72, -9.15, 2719000};
  const Json j = place.toJson();
  EXPECT_EQ(j.size(), 7u);
  EXPECT_EQ(Place::fromJson(j), place);
  Json missing = j;
  // Every key is required on reading: a missing one throws instead of leaving an empty field.
  missing.erase("iso2");
  EXPECT_THROW(Place::fromJson(missing), std::exception);
}

TEST(Places, TheShippedGazetteerListsTheBiggestCitiesFirst) {
  ASSERT_EQ(Places::all().size(), 7342u);
  // The file is in falling order of population, so the first rows are the largest cities, and a
  // search with a limit keeps the larger of two namesakes.
  EXPECT_EQ(Places::top(1).at(0).name, "Tokyo");
  EXPECT_EQ(Places::top(1500).size(), 1500u);
  const auto portland = Places::find("Portland, OR", 1);
  ASSERT_EQ(portland.size(), 1u);
  EXPECT_EQ(portland[0].region, "Oregon");
  EXPECT_EQ(Places::find("london, uk", 1).at(0).iso2, "GB");
  EXPECT_EQ(Places::stateName("DC"), "District of Columbia");
  // The fifty states and the District of Columbia.
  EXPECT_EQ(Places::stateNames().size(), 51u);
}

}  // namespace
}  // namespace brevanto
