// The story-map look-ups and moments through the registry: places by name with
// their limits, figures by words, and map moments of a text or of a take's
// transcript, timed from when the words were said.
#include <gtest/gtest.h>

#include "ToolsFixture.h"
#include "model/composition/MapStyles.h"
#include "model/transcript/Transcript.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ToolsTest;

class MapTools : public ToolsTest {
 protected:
  Json answer(const std::string& tool, Json arguments) {
    const ToolResult r = call(tool, std::move(arguments), ToolCallContext::agent("far", true));
    EXPECT_TRUE(r.ok) << r.text;
    return r.ok && r.structured ? *r.structured : Json();
  }
};

TEST_F(MapTools, PlacesAreLookedUpPerNameWithinTheirLimit) {
  const struct {
    const char* name;
    Json limit;
    std::size_t most;
  } cases[] = {{"none", nullptr, 3}, {"zero", 0, 1}, {"negative", -4, 1}, {"fifty", 50, 10}, {"as text", "5", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json arguments{{"names", {"Springfield", "Paris"}}};
    if (!c.limit.is_null()) arguments["limit"] = c.limit;
    const Json found = answer("find_places", arguments);
    ASSERT_EQ(found.size(), 2U);
    EXPECT_EQ(found[0].at("query"), "Springfield");
    EXPECT_LE(found[0].at("matches").size(), c.most);
    EXPECT_EQ(found[0].at("matches").size(), std::min<std::size_t>(c.most, 4)) << "four Springfields are known";
  }
  const Json paris = answer("find_places", {{"names", {"Paris", "Paris", "Nowhere-at-all"}}});
  ASSERT_EQ(paris.size(), 3U);
  EXPECT_EQ(paris[0], paris[1]);
  EXPECT_EQ(paris[2].at("matches"), Json::array());
  const Json& first = paris[0].at("matches").at(0);
  std::vector<std::string> keys;
  for (const auto& [key, value] : first.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"lat", "lon", "name", "population", "title"}));
  EXPECT_EQ(first.at("name"), "Paris");
  EXPECT_TRUE(first.at("title").get<std::string>().starts_with("Paris, "));
  EXPECT_TRUE(first.at("population").is_number_integer());
  EXPECT_EQ(answer("find_places", {{"names", "Paris"}}), Json::array());
}

TEST_F(MapTools, FiguresAreFoundByWordsOrAllListed) {
  const Json all = answer("search_figures", {{"query", "   "}});
  ASSERT_EQ(all.size(), TravelFigure::all().size());
  ASSERT_FALSE(all.empty());
  for (std::size_t i = 0; i < all.size(); ++i) {
    const TravelFigure& figure = TravelFigure::all()[i];
    EXPECT_EQ(all[i].at("id"), figure.id);
    EXPECT_EQ(all[i].at("moves"), figure.gait);
    const std::size_t shown = std::min<std::size_t>(figure.aliases.size(), 4);
    const std::string also = all[i].at("also");
    EXPECT_EQ(shown == 0 ? 0 : std::count(also.begin(), also.end(), ',') + 1, static_cast<long>(shown)) << also;
  }
  const Json elephant = answer("search_figures", {{"query", "elephant"}});
  ASSERT_FALSE(elephant.empty());
  EXPECT_EQ(elephant[0].at("id"), "elephant");
  EXPECT_EQ(answer("search_figures", {{"query", "zzzz-nothing"}}), Json::array());
}

TEST_F(MapTools, MapMomentsOfATextHaveNoTimesAndThoseOfATakeStartWhenSaid) {
  const Json fromText = answer("suggest_map_beats", {{"text", "We flew from\nLisbon to Tokyo."}});
  ASSERT_EQ(fromText.size(), 1U);
  EXPECT_EQ(fromText[0].at("kind"), "route");
  EXPECT_EQ(fromText[0].at("places"), Json::array({"Lisbon", "Tokyo"}));
  EXPECT_FALSE(fromText[0].contains("source_ms"));
  EXPECT_FALSE(fromText[0].at("make_map_scene").contains("duration_ms"));
  EXPECT_EQ(fromText[0].at("make_map_scene").at("places"), Json::array({"Lisbon", "Tokyo"}));

  const fs::path project = demo();
  Transcript transcript = *Transcript::load(project);
  transcript.words.clear();
  double at = 0;
  // Two moments far enough apart in words to stay two.
  std::vector<std::string> said{"We", "flew", "from", "Lisbon", "to", "Tokyo."};
  said.insert(said.end(), 30, "then");
  said.insert(said.end(), {"Japan", "42,", "Germany", "17"});
  for (const auto& text : said) {
    Word word;
    word.text = text;
    word.startMs = at;
    word.endMs = at + 40;
    transcript.words.push_back(word);
    at += 50;
  }
  transcript.save(project);
  const Json fromTake = answer("suggest_map_beats", {{"project", project.string()}, {"text", "  "}});
  ASSERT_EQ(fromTake.size(), 2U) << fromTake.dump();
  // The first place is said within 300 ms of the start, and the map lasts the least it may.
  EXPECT_EQ(fromTake[0].at("source_ms"), 0);
  EXPECT_EQ(fromTake[0].at("make_map_scene").at("source_ms"), 0);
  EXPECT_EQ(fromTake[0].at("make_map_scene").at("duration_ms"), 4000);
  const Json& compared = fromTake[1];
  EXPECT_EQ(compared.at("kind"), "choropleth");
  EXPECT_EQ(compared.at("places"), Json::array({"Japan", "Germany"}));
  EXPECT_FALSE(compared.at("make_map_scene").contains("places"));
  EXPECT_EQ(compared.at("make_map_scene").at("values"), (Json{{"Japan", 42}, {"Germany", 17}}));
  EXPECT_EQ(compared.at("said"), "Japan 42, Germany");

  fs::remove(project / "transcript.json");
  const ToolResult missing = call("suggest_map_beats", {{"project", project.string()}});
  EXPECT_EQ(missing.text, "No transcript yet; pass `text`, or try again once it's transcribed.");
}

}  // namespace
}  // namespace brevanto
