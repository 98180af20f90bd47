// Map beats: the places and numbers a transcript's words name, grouped when said
// close together, as routes, pins and choropleths.
#include <gtest/gtest.h>

#include <cmath>

#include "maps/MapBeats.h"

namespace brevanto {
namespace {

// Splits at spaces only, so punctuation stays on its word ("Tokyo.", "42,") and the code under
// test has to strip it. Runs of spaces yield no empty words, which keeps word positions equal to
// the count of real words. Multi-byte characters such as the arrow pass through whole, since none
// of their bytes equals a space.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::string w;
  for (char c : text) {
    if (c == ' ') {
      if (!w.empty()) out.push_back(w);
      w.clear();
    } else {
      w += c;
    }
  }
  if (!w.empty()) out.push_back(w);
  return out;
}

// The parts of a beat that the table below compares. The word positions are left out and are
// checked in the test about distance.
struct Expected {
  MapScene::Kind kind;
  std::vector<std::string> places;
  std::map<std::string, double> values;
  MapScene::Region region;
  std::string reason;
};

TEST(MapBeats, TravelNumbersAndComparisonsMakeTheirKindsOfBeat) {
  struct Case {
    const char* text;
    std::vector<Expected> beats;
  };
  const auto world = MapScene::Region::world;
  const auto us = MapScene::Region::us;
  // Near pairs show what tips a decision. Two countries alone give nothing, but numbers or "per
  // capita" make them a choropleth, while two cities need no cue to become pins. "Springfield"
  // counts only after a travel verb, yet "Nice" stays out even after "went to". The last three
  // Tokyo rows spell the same 5e6 as "$5M", "5 million" and "5,000,000". The region is us only
  // when the places named are American.
  const std::vector<Case> cases = {
      {"We flew from Lisbon to Tokyo.",
       {{MapScene::Kind::route, {"Lisbon", "Tokyo"}, {}, world, "travel from place to place"}}},
      {"Lisbon → Tokyo", {{MapScene::Kind::route, {"Lisbon", "Tokyo"}, {}, world, "travel from place to place"}}},
      {"Lisbon and Tokyo", {{MapScene::Kind::pins, {"Lisbon", "Tokyo"}, {}, world, "places"}}},
      {"Japan 42, Germany 17",
       {{MapScene::Kind::choropleth,
         {"Japan", "Germany"},
         {{"Japan", 42}, {"Germany", 17}},
         world,
         "2 countries compared with numbers"}}},
      {"Japan and Germany", {}},
      {"Japan and Germany per capita",
       {{MapScene::Kind::choropleth, {"Japan", "Germany"}, {}, world, "2 countries compared"}}},
      {"Texas 12% and Ohio 9%",
       {{MapScene::Kind::choropleth,
         {"Texas", "Ohio"},
         {{"Texas", 12}, {"Ohio", 9}},
         us,
         "2 states compared with numbers"}}},
      {"Our office in Tokyo raised $5M this year",
       {{MapScene::Kind::pins, {"Tokyo"}, {{"Tokyo", 5e6}}, world, "a place to locate with numbers"}}},
      {"Tokyo made 5 million",
       {{MapScene::Kind::pins, {"Tokyo"}, {{"Tokyo", 5e6}}, world, "a place to locate with numbers"}}},
      {"Tokyo made 5,000,000",
       {{MapScene::Kind::pins, {"Tokyo"}, {{"Tokyo", 5e6}}, world, "a place to locate with numbers"}}},
      {"Nice", {}},
      {"We went to Nice", {}},
      {"Then we drove to Springfield", {{MapScene::Kind::pins, {"Springfield"}, {}, us, "a place to locate"}}},
      {"Springfield", {}},
      {"New York", {{MapScene::Kind::pins, {"New York"}, {}, us, "a place to locate"}}},
      {"York", {}},
      {"We drove from Denver to Chicago",
       {{MapScene::Kind::route, {"Denver", "Chicago"}, {}, us, "travel from place to place"}}},
  };
  for (const Case& c : cases) {
    const auto beats = MapBeats::suggest(words(c.text));
    // This has to stop the test on a mismatch, because the loop below indexes the expected beats
    // by the actual count.
    ASSERT_EQ(beats.size(), c.beats.size()) << c.text;
    for (std::size_t i = 0; i < beats.size(); ++i) {
      EXPECT_EQ(beats[i].kind, c.beats[i].kind) << c.text;
      EXPECT_EQ(beats[i].places, c.beats[i].places) << c.text;
      EXPECT_EQ(beats[i].values, c.beats[i].values) << c.text;
      EXPECT_EQ(beats[i].region, c.beats[i].region) << c.text;
      EXPECT_EQ(beats[i].reason, c.beats[i].reason) << c.text;
    }
  }
}

TEST(MapBeats, MentionsMoreThan25WordsApartOpenANewGroup) {
  // Puts Tokyo at word index gap: Lisbon is word 0 and gap - 1 fillers follow. With a gap of 25
  // there are 24 fillers and Tokyo is word 25, which is the lastWord expected below.
  const auto apart = [](int gap) {
    std::vector<std::string> w{"Lisbon"};
    for (int i = 1; i < gap; ++i) w.push_back("word");
    w.push_back("Tokyo");
    return w;
  };
  const auto joined = MapBeats::suggest(apart(25));
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(joined[0].firstWord, 0);
  EXPECT_EQ(joined[0].lastWord, 25);
  // One word further and each city gets a beat of its own, so 25 is the last distance that still
  // joins.
  EXPECT_EQ(MapBeats::suggest(apart(26)).size(), 2u);
}

TEST(MapBeats, CountryAbbreviationsResolveToTheAtlasNames) {
  const auto& table = MapBeats::countryTable();
  EXPECT_EQ(table.at("uk"), "United Kingdom");
  EXPECT_EQ(table.at("usa"), "United States of America");
  EXPECT_EQ(table.at("korea"), "South Korea");
  const auto beats = MapBeats::suggest(words("UK 10 and USA 20"));
  ASSERT_EQ(beats.size(), 1u);
  EXPECT_EQ(beats[0].places, (std::vector<std::string>{"United Kingdom", "United States of America"}));
}

TEST(MapBeats, NumbersReadWithUnitsAndNeverOverflow) {
  // Reads the number that starts at word 0. All the words are passed in, because a unit may stand
  // in the next one, as in "3 billion".
  const auto at = [](std::string_view text) { return MapBeats::numberAt(words(text), 0); };
  EXPECT_EQ(at("$5M"), 5e6);
  EXPECT_EQ(at("(2.5k)"), 2500);
  EXPECT_EQ(at("3 billion"), 3e9);
  EXPECT_EQ(at("12%"), 12);
  // Common number parsers accept "inf" and "nan" as values, so they have to be turned away
  // explicitly.
  EXPECT_FALSE(at("inf").has_value());
  EXPECT_FALSE(at("nan").has_value());
  // The number alone fits in a double, whose largest value is about 1.8e308, but times 1e9 it does
  // not. In the next case 1e300 with its "b" is already 1e309, before the second unit is read. The
  // answer is no number, not infinity.
  EXPECT_FALSE(at("1e308b").has_value());
  EXPECT_FALSE(at("1e300b billion").has_value());
  EXPECT_FALSE(at("km").has_value());
}

}  // namespace
}  // namespace brevanto
