// The story-map look-ups, moments and scenes through the registry: places by name
// with their limits, figures by words, map moments of a text or of a take's
// transcript, timed from when the words were said, and map scenes (and a drone's
// flight path) added as graphics through add_composition.
#include <gtest/gtest.h>

#include "ToolsFixture.h"
#include "maps/FlightMap.h"
#include "model/composition/MapStyles.h"
#include "model/timeline/DroneAnalysis.h"
#include "model/timeline/DroneInfo.h"
#include "model/transcript/Transcript.h"
#include "tools/MapSceneTool.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::ToolsTest;

// The helper serves the look-ups here and, through MapScenes, the tool that draws the maps.
class MapTools : public ToolsTest {
 protected:
  // Calls as a remote agent, so a tool that stops being open to remote callers fails here. A
  // failed call is recorded and gives a null Json, on which a later at() throws instead of
  // comparing stale data.
  Json answer(const std::string& tool, Json arguments) {
    const ToolResult r = call(tool, std::move(arguments), ToolCallContext::agent("far", true));
    EXPECT_TRUE(r.ok) << r.text;
    return r.ok && r.structured ? *r.structured : Json();
  }
};

TEST_F(MapTools, PlacesAreLookedUpPerNameWithinTheirLimit) {
  // Without a limit three matches come back. 0 and -4 are raised to 1, 50 is lowered to 10, and
  // "5" as text counts as no limit.
  const struct {
    const char* name;
    Json limit;
    std::size_t most;
  } cases[] = {{"none", nullptr, 3}, {"zero", 0, 1}, {"negative", -4, 1}, {"fifty", 50, 10}, {"as text", "5", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json arguments{{"names", {"Springfield", "Paris"}}};
    // A null in the table means that the argument is not passed at all, which is not the same as
    // passing null.
    if (!c.limit.is_null()) arguments["limit"] = c.limit;
    const Json found = answer("find_places", arguments);
    ASSERT_EQ(found.size(), 2U);
    EXPECT_EQ(found[0].at("query"), "Springfield");
    EXPECT_LE(found[0].at("matches").size(), c.most);
    // The count is the smaller of the limit and the four places known: 3, 1, 1, 4 and 3 for the
    // five rows. For "fifty" it is the known places that run out first.
    EXPECT_EQ(found[0].at("matches").size(), std::min<std::size_t>(c.most, 4)) << "four Springfields are known";
  }
  // Each name gets its own entry in the order asked. A repeated name is answered twice and an
  // unknown one keeps its entry with no matches, so callers can pair names and entries by
  // position.
  const Json paris = answer("find_places", {{"names", {"Paris", "Paris", "Nowhere-at-all"}}});
  ASSERT_EQ(paris.size(), 3U);
  EXPECT_EQ(paris[0], paris[1]);
  EXPECT_EQ(paris[2].at("matches"), Json::array());
  const Json& first = paris[0].at("matches").at(0);
  std::vector<std::string> keys;
  for (const auto& [key, value] : first.items()) keys.push_back(key);
  // The whole list is compared, so an added key fails as surely as a missing one. The keys are
  // expected in alphabetical order.
  EXPECT_EQ(keys, (std::vector<std::string>{"lat", "lon", "name", "population", "title"}));
  EXPECT_EQ(first.at("name"), "Paris");
  EXPECT_TRUE(first.at("title").get<std::string>().starts_with("Paris, "));
  EXPECT_TRUE(first.at("population").is_number_integer());
  // A bare string is not taken as a list of one name; it counts as no names.
  EXPECT_EQ(answer("find_places", {{"names", "Paris"}}), Json::array());
}

TEST_F(MapTools, FiguresAreFoundByWordsOrAllListed) {
  // A query of blanks counts as none and lists every figure in the order of TravelFigure::all(),
  // which lets the loop compare by index.
  const Json all = answer("search_figures", {{"query", "   "}});
  ASSERT_EQ(all.size(), TravelFigure::all().size());
  ASSERT_FALSE(all.empty());
  for (std::size_t i = 0; i < all.size(); ++i) {
    const TravelFigure& figure = TravelFigure::all()[i];
    EXPECT_EQ(all[i].at("id"), figure.id);
    EXPECT_EQ(all[i].at("moves"), figure.gait);
    // At most four aliases are shown. They are counted by their commas: three aliases have two
    // commas, plus one makes three. None is a separate case, since an empty text would count as
    // one. An alias containing a comma would upset the count.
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
  // The line break inside the sentence must not part "from" from the place that follows it.
  const Json fromText = answer("suggest_map_beats", {{"text", "We flew from\nLisbon to Tokyo."}});
  ASSERT_EQ(fromText.size(), 1U);
  EXPECT_EQ(fromText[0].at("kind"), "route");
  EXPECT_EQ(fromText[0].at("places"), Json::array({"Lisbon", "Tokyo"}));
  // A plain text has no clock, so neither the moment nor the arguments prepared for make_map_scene
  // may carry a time.
  EXPECT_FALSE(fromText[0].contains("source_ms"));
  EXPECT_FALSE(fromText[0].at("make_map_scene").contains("duration_ms"));
  EXPECT_EQ(fromText[0].at("make_map_scene").at("places"), Json::array({"Lisbon", "Tokyo"}));

  const fs::path project = demo();
  // Loading the take's transcript and replacing only its words keeps its other fields as they
  // were.
  Transcript transcript = *Transcript::load(project);
  transcript.words.clear();
  // Each word lasts 40 ms and the next starts 50 ms after it did. "Lisbon", the fourth, therefore
  // starts at 150 ms, and "Japan", after six words and thirty fillers, at 1800 ms.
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
  // A text of blanks counts as absent, so the transcript is read instead.
  const Json fromTake = answer("suggest_map_beats", {{"project", project.string()}, {"text", "  "}});
  ASSERT_EQ(fromTake.size(), 2U) << fromTake.dump();
  // The first place is said within 300 ms of the start, and the map lasts the least it may.
  EXPECT_EQ(fromTake[0].at("source_ms"), 0);
  EXPECT_EQ(fromTake[0].at("make_map_scene").at("source_ms"), 0);
  EXPECT_EQ(fromTake[0].at("make_map_scene").at("duration_ms"), 4000);
  const Json& compared = fromTake[1];
  EXPECT_EQ(compared.at("kind"), "choropleth");
  EXPECT_EQ(compared.at("places"), Json::array({"Japan", "Germany"}));
  // A choropleth takes its countries from the keys of `values`, so the prepared arguments leave
  // out `places`.
  EXPECT_FALSE(compared.at("make_map_scene").contains("places"));
  EXPECT_EQ(compared.at("make_map_scene").at("values"), (Json{{"Japan", 42}, {"Germany", 17}}));
  // The quotation ends with the last place named; the 17 after it is missing here although it is
  // in the values.
  EXPECT_EQ(compared.at("said"), "Japan 42, Germany");

  // With the file gone and no text passed there is nothing left to read, and the answer has to
  // offer both ways on.
  fs::remove(project / "transcript.json");
  const ToolResult missing = call("suggest_map_beats", {{"project", project.string()}});
  EXPECT_EQ(missing.text, "No transcript yet; pass `text`, or try again once it's transcribed.");
}

// The page's own payload, as its script reads it.
Json scenePayload(const std::string& page, std::string_view name = "__bvMapScene") {
  // The payload is what stands between the assignment and the closing ";</script>". The length
  // leaves out the assignment's own text. A page without the assignment gives null. The cut
  // depends on the page never writing a raw closing tag inside its data.
  const std::string start = "window." + std::string(name) + " = ";
  const auto from = page.find(start);
  if (from == std::string::npos) return {};
  const auto to = page.find(";</script>", from);
  return Json::parse(page.substr(from + start.size(), to - from - start.size()));
}

// Each test works on its own copy of the example take. No editor is opened, so results are read
// from the project's files.
class MapScenes : public MapTools {
 protected:
  void SetUp() override {
    MapTools::SetUp();
    project = demo();
  }
  // Takes a copy, so the tables of cases stay as written.
  Json at(Json arguments) const {
    arguments["project"] = project.string();
    return arguments;
  }
  // The graphic the answer names, as saved.
  const TrackItem& added(const Json& answer) {
    // The reloaded edit is kept in a member because the returned reference points into it. The
    // next added() replaces it, so finish with one item before asking for another.
    edit = savedEdit(project);
    const TrackItem* item = edit.timeline.item(answer.at("id").get<std::string>());
    // Throws because a function that returns a reference cannot use a fatal assertion, and there
    // is no item to return.
    if (!item) throw std::runtime_error("no item " + answer.dump());
    return *item;
  }
  // item.file is relative to the project folder.
  std::string page(const TrackItem& item) const { return readFile(project / item.file); }
  // The saved edit as written ("" before the first change).
  std::string editText() const {
    return fs::exists(project / "edit.json") ? readFile(project / "edit.json") : std::string();
  }

  fs::path project;
  EditDocument edit;
};

TEST_F(MapScenes, TheToolFollowsTheLookUpsWithItsFlagsAndEveryLookInOrder) {
  const auto& tools = registry().tools();
  // Names are collected in the registry's order, not the order of the condition, so the comparison
  // also fixes the sequence in which the tools are listed.
  std::vector<std::string> names;
  for (const auto& tool : tools)
    if (tool.name == "find_places" || tool.name == "search_figures" || tool.name == "suggest_map_beats" ||
        tool.name == "make_map_scene")
      names.push_back(tool.name);
  EXPECT_EQ(names, (std::vector<std::string>{"find_places", "search_figures", "suggest_map_beats", "make_map_scene"}));
  const AgentTool& scene = *std::ranges::find_if(tools, [](const AgentTool& t) { return t.name == "make_map_scene"; });
  EXPECT_EQ(scene.title, "Make a map scene");
  EXPECT_FALSE(scene.readOnly);
  EXPECT_TRUE(scene.remote);
  const Json schema = scene.inputSchema();
  EXPECT_EQ(schema.at("required"), Json::array({"kind"}));
  // Built from MapStyle::all() so that a new style needs no change here but must appear in the
  // schema, in the same order.
  Json looks = Json::array();
  for (const auto& style : MapStyle::all()) looks.push_back(style.id);
  EXPECT_EQ(schema.at("properties").at("style").at("enum"), looks);
  EXPECT_EQ(schema.at("properties").at("kind").at("enum"),
            Json::array({"route", "pins", "choropleth", "spotlight", "truesize"}));
  EXPECT_EQ(schema.at("properties").at("places").at("type"), "array");
  // The look-ups name the tool that takes what they find.
  for (const char* name : {"find_places", "search_figures", "suggest_map_beats"}) {
    const auto it = std::ranges::find_if(tools, [&](const AgentTool& t) { return t.name == name; });
    EXPECT_NE(it->description.find("make_map_scene"), std::string::npos) << name;
  }
}

TEST_F(MapScenes, RefusalsSayWhatIsMissingAndAddNothing) {
  // Kinds are matched with their case. Tokyo is no country, so it counts as a missing focus. The
  // blanks around Zzyzxqq are gone from its sentence. One known place of two is too few for a
  // route; with none known, each is named. An empty object is described in words, while 7 and an
  // empty list are passed over. A value of "42" as text is no figure.
  const struct {
    Json arguments;
    std::string refusal;
  } cases[] = {
      {{{"kind", "Route"}, {"places", {"Lisbon", "Tokyo"}}}, "kind is route, pins, choropleth, spotlight or truesize."},
      {{{"kind", "spotlight"}, {"focus", "Tokyo"}},
       "spotlight needs `focus`: a country name as on a world map (e.g. Japan, Greenland)."},
      {{{"kind", "truesize"}, {"focus", "Greenland"}}, "truesize needs `compare_to`: where to move it."},
      {{{"kind", "truesize"}, {"focus", "Greenland"}, {"compare_to", " Zzyzxqq "}},
       "No country or place called Zzyzxqq."},
      {{{"kind", "route"}, {"places", {"Lisbon", "Qwertyville"}}}, "A route needs at least two places."},
      {{{"kind", "route"}, {"places", {"Qwertyville", "Zzyzxqq"}}},
       "No places found: Qwertyville, Zzyzxqq. Check spellings with find_places, or pass lat/lon."},
      {{{"kind", "pins"}, {"places", Json::array({Json::object()})}},
       "No places found: a place without a name or coordinates. Check spellings with find_places, or pass lat/lon."},
      {{{"kind", "pins"}, {"places", Json::array({7, Json::array()})}},
       "No places found. Check spellings with find_places, or pass lat/lon."},
      {{{"kind", "choropleth"}, {"values", {{"Japan", "42"}}}},
       "A choropleth needs `values` by country or US state name."},
      {{{"kind", "route"}, {"places", {"Lisbon", "Tokyo"}}, {"traveler", "zzzz-nothing"}},
       "No figure for \"zzzz-nothing\". Try search_figures; there are people, animals and vehicles."},
  };
  // Taken before the table runs and compared after it, so one check covers all the refusals. The
  // folder check adds that no page was written for a scene that was then refused.
  const std::string before = editText();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    const ToolResult r = call("make_map_scene", at(c.arguments), ToolCallContext::agent("far", true));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, c.refusal);
  }
  EXPECT_EQ(editText(), before);
  EXPECT_FALSE(fs::exists(project / "assets" / "compositions"));

  // A remote caller reaches no project outside the library through the map either.
  const fs::path elsewhere = dir / "Elsewhere" / "Away.brevn";
  fs::create_directories(elsewhere.parent_path());
  // A complete copy of the example, asked for with valid arguments, so that its place outside the
  // library is the only thing wrong with the call.
  fs::copy(testing::kDemoProject, elsewhere, fs::copy_options::recursive);
  const ToolResult away =
      call("make_map_scene", {{"project", elsewhere.string()}, {"kind", "pins"}, {"places", {"Paris"}}},
           ToolCallContext::agent("far", true));
  EXPECT_FALSE(away.ok);
  EXPECT_EQ(away.text, ProjectText::remoteOutsideLibrary);
  EXPECT_FALSE(fs::exists(elsewhere / "assets" / "compositions"));
}

TEST_F(MapScenes, AScenesPlacesRegionLookAndLengthAreWhatTheAnswerSays) {
  // Two known cities and an invented one: the map is made, the third is reported.
  const Json pins = answer("make_map_scene", at({{"kind", "pins"},
                                                 {"places", {"Chicago", "Seattle", "Qwertyville"}},
                                                 {"style", "neon"},
                                                 {"output_ms", 1000},
                                                 {"duration_ms", 500}}));
  std::vector<std::string> keys;
  for (const auto& [key, value] : pins.items()) keys.push_back(key);
  // The complete key list, in alphabetical order. "not_found" is there because a place was not
  // found; the route below has none.
  EXPECT_EQ(keys, (std::vector<std::string>{"durationMs", "id", "images", "not_found", "places", "region", "style",
                                            "title", "track", "warnings"}));
  EXPECT_EQ(pins.at("places"), Json::array({"Chicago", "Seattle"}));
  EXPECT_EQ(pins.at("not_found"), Json::array({"Qwertyville"}));
  // Both places that were found are in the United States, so the map closes in on it; the one not
  // found has no say.
  EXPECT_EQ(pins.at("region"), "us");
  // The answer reports the style in use, not the "neon" that was asked for.
  EXPECT_EQ(pins.at("style"), "blueprint-dark");
  // 500 ms is raised to the shortest length, 2000.
  EXPECT_EQ(pins.at("durationMs"), 2000);
  EXPECT_EQ(pins.at("title"), "Map: pins");
  const TrackItem& item = added(pins);
  EXPECT_EQ(item.kind, TrackItem::Kind::composition);
  // `output_ms` ties the graphic to a time in the finished video; the flight test below uses
  // `source_ms` and gets a source anchor.
  EXPECT_EQ(item.anchor, Anchor::output(1000));
  EXPECT_TRUE(item.file.starts_with("assets/compositions/")) << item.file;
  const Json drawn = scenePayload(page(item));
  EXPECT_EQ(drawn.at("kind"), "pins");
  // The unknown name leaves no empty stop behind in the drawn map.
  EXPECT_EQ(drawn.at("stops").size(), 2U);

  // A stop given only by coordinates keeps the map on the world; a traveller is
  // credited; the length is 6 s unless asked.
  const Json route =
      answer("make_map_scene",
             at({{"kind", "route"},
                 {"places", Json::array({"Chicago", Json{{"lat", 21.3}, {"lon", -157.8}, {"note", "</script><b>x"}}})},
                 {"traveler", "airliner"},
                 {"traveler_count", 400},
                 {"title", "Off we go"}}));
  EXPECT_EQ(route.at("region"), "world");
  // A stop without a name is listed as an empty text, so the answer still has one entry per stop.
  EXPECT_EQ(route.at("places"), Json::array({"Chicago", ""}));
  EXPECT_FALSE(route.contains("not_found"));
  EXPECT_EQ(route.at("durationMs"), 6000);
  // The caller's title takes the place of the kind: without one, the scene above was called "Map:
  // pins".
  EXPECT_EQ(route.at("title"), "Map: Off we go");
  const TrackItem& flown = added(route);
  ASSERT_TRUE(flown.credit);
  EXPECT_EQ(*flown.credit, TravelFigure::named("airliner")->credit());
  const std::string routePage = page(flown);
  EXPECT_EQ(routePage.find("</script><b>"), std::string::npos) << "caller text is escaped on the page";
  const Json flownPayload = scenePayload(routePage);
  // 400 travellers are held to 12.
  EXPECT_EQ(flownPayload.at("traveler").at("count"), 12);
  // The escaping exists only in the page's source. Once parsed, the note is again exactly what the
  // caller wrote, closing tag included.
  EXPECT_EQ(flownPayload.at("stops").at(1).at("note"), "</script><b>x");
}

TEST_F(MapScenes, CountriesAreFoundFoldedAndTrueSizeMovesOntoTheComparedPlace) {
  // Blanks around the name and its case do not matter; the page gets the country's name as the map
  // spells it.
  const Json spotlight = answer("make_map_scene", at({{"kind", "spotlight"}, {"focus", "  japan "}}));
  EXPECT_EQ(scenePayload(page(added(spotlight))).at("focus"), "Japan");

  // `compare_to` wins over `places`: Kyoto and Lima appear nowhere in the answer.
  const Json onParis = answer(
      "make_map_scene",
      at({{"kind", "truesize"}, {"focus", "Greenland"}, {"compare_to", "Paris"}, {"places", {"Kyoto", "Lima"}}}));
  EXPECT_EQ(onParis.at("places"), Json::array({"Paris"}));
  // Without `compare_to` the first place stands in for it. With neither, the call is refused, as
  // the table of refusals shows.
  const Json onKyoto =
      answer("make_map_scene", at({{"kind", "truesize"}, {"focus", "Greenland"}, {"places", {"Kyoto"}}}));
  EXPECT_EQ(onKyoto.at("places"), Json::array({"Kyōto"})) << "the gazetteer's name";
  // A focus country stays on the world's map, whichever places it is set beside.
  const Json onTheWorld[] = {
      {{"kind", "truesize"}, {"focus", "Greenland"}, {"compare_to", "Chicago"}},
      {{"kind", "truesize"}, {"focus", "Greenland"}, {"places", {"Chicago"}}},
      {{"kind", "spotlight"}, {"focus", "Japan"}, {"places", {"Chicago", "Seattle"}}},
  };
  // Chicago and Seattle alone gave the "us" map above; here a focus country is present and the
  // region has to stay "world".
  for (const Json& arguments : onTheWorld) {
    const Json focused = answer("make_map_scene", at(arguments));
    EXPECT_EQ(focused.at("region"), "world") << arguments;
  }

  const Json shaded =
      answer("make_map_scene", at({{"kind", "choropleth"}, {"values", {{"Japan", 42}, {"Peru", "7"}}}}));
  // Peru's value is text, so Peru is left out and the map is still made with Japan. Only when no
  // value is a number is the call refused.
  EXPECT_EQ(scenePayload(page(added(shaded))).at("values"), (Json{{"Japan", 42.0}}));

  // An unreadable day-and-night start sweeps from now.
  const auto before = std::chrono::system_clock::now();
  const Json night =
      answer("make_map_scene",
             at({{"kind", "pins"}, {"places", {"Oslo"}}, {"day_night", {{"start", "tomorrow"}, {"hours", 6}}}}));
  const Json sweep = scenePayload(page(added(night))).at("daynight");
  const double startMs = sweep.at("start");
  // The start must be close to the time noted before the call; a minute's tolerance leaves room
  // for a slow run. The hours that did read are kept.
  EXPECT_NEAR(startMs, double(std::chrono::duration_cast<std::chrono::milliseconds>(before.time_since_epoch()).count()),
              60000);
  EXPECT_EQ(sweep.at("hours"), 6);
  const Json given =
      answer("make_map_scene",
             at({{"kind", "pins"}, {"places", {"Oslo"}}, {"day_night", {{"start", "2026-06-21T12:00:00Z"}}}}));
  // Noon UTC on 21 June 2026 in milliseconds since 1970, so a readable start is used as given.
  EXPECT_EQ(scenePayload(page(added(given))).at("daynight").at("start"), 1782043200000.0);
}

// A drone's flight log, a cue a second along a short line north of Lisbon, in the
// newer bracketed form.
std::string flightLog(int cues) {
  // Cue i starts at second i, lies i thousandths of a degree further north and flies at 40 + i
  // metres. The seconds are written as a zero and one digit, so ask for at most ten cues.
  std::string text;
  for (int i = 0; i < cues; ++i)
    text += std::to_string(i + 1) + "\n00:00:0" + std::to_string(i) + ",000 --> 00:00:0" + std::to_string(i) +
            ",033\n<font size=\"28\">FrameCnt: " + std::to_string(i + 1) +
            ", DiffTime: 33ms\n2024-05-12 14:23:45.123\n[iso: 100] [latitude: " + std::to_string(38.7 + i * 0.001) +
            "] [longitude: -9.14] [rel_alt: " + std::to_string(40 + i) + ".000 abs_alt: 120.500] </font>\n\n";
  return text;
}

TEST(FlightLogs, BothFormsReadAtTheirCueTimesAndCuesWithoutAFixAreLeftOut) {
  // The third cue gives 2 s, 38.702 degrees and 42 m. The altitude is therefore `rel_alt`;
  // `abs_alt` stays at 120.5 throughout.
  const auto newer = FlightMap::samplesFromSrt(flightLog(3));
  ASSERT_EQ(newer.size(), 3U);
  EXPECT_DOUBLE_EQ(newer[2].t, 2);
  EXPECT_NEAR(newer[2].latitude, 38.702, 1e-9);
  EXPECT_DOUBLE_EQ(newer[2].longitude, -9.14);
  EXPECT_DOUBLE_EQ(newer[2].altitude, 42);
  const auto older = FlightMap::samplesFromSrt(
      "1\r\n00:00:00,000 --> 00:00:01,000\r\nHOME(149.0251,-20.2532) 2017.08.05 14:11:51\r\n"
      "GPS(0.0,0.0,0) BAROMETER:0.0\r\n\r\n"
      "2\r\n00:00:01,500 --> 00:00:02,000\r\nHOME(149.0251,-20.2532) 2017.08.05 14:11:52\r\n"
      "GPS(149.0251,-20.2533,16) BAROMETER:1.9\r\n\r\n"
      "3\r\n00:00:02,000 --> 00:00:03,000\r\nGPS(nan,-20.2533,16)\r\n");
  // The first cue reads 0,0 and is dropped although its HOME position is good, and the third has
  // nan. The one left starts at 1.5 s. GPS gives longitude before latitude, and the altitude is
  // the barometer's 1.9, not the 16 inside the brackets.
  ASSERT_EQ(older.size(), 1U) << "the cue before the fix and the spoilt one are left out";
  EXPECT_DOUBLE_EQ(older[0].t, 1.5);
  EXPECT_DOUBLE_EQ(older[0].latitude, -20.2533);
  EXPECT_DOUBLE_EQ(older[0].longitude, 149.0251);
  EXPECT_DOUBLE_EQ(older[0].altitude, 1.9);
  // Ordinary subtitles are no error; they simply yield no samples.
  EXPECT_TRUE(FlightMap::samplesFromSrt("1\n00:00:00,000 --> 00:00:01,000\nhello\n").empty());
}

TEST_F(MapScenes, ADroneClipsFlightLogIsDrawnWhateverTheKind) {
  // A drone clip on the timeline with its flight log beside its file.
  EditDocument drone = savedEdit(project);
  // One clip is changed and pushed again for each item, so every item keeps what was not
  // overwritten since the one before.
  TrackItem clip;
  clip.id = "d1";
  clip.kind = TrackItem::Kind::video;
  clip.file = "assets/clip-DJI_0042.mp4";
  clip.durationMs = 3000;
  clip.drone = DroneInfo::fromJson(Json{{"place", "Belém"}});
  drone.timeline.tracks.push_back(testing::track("t9", Track::Kind::overlay, {clip}));
  clip.id = "d2";
  clip.file = "assets/clip-DJI_0043.mp4";
  drone.timeline.tracks.back().items.push_back(clip);
  clip.id = "v1";
  // Without its drone details this is an ordinary video. It still names the same file as d2, with
  // the flight log beside it, so the refusal below must come from the missing details.
  clip.drone.reset();
  drone.timeline.tracks.back().items.push_back(clip);
  drone.save(project);
  fs::create_directories(project / "assets");
  // The two logs differ in the case of their extension. The second holds a single cue, and one
  // point makes no path.
  writeFileAtomically(project / "assets" / "clip-DJI_0042.SRT", flightLog(4));
  writeFileAtomically(project / "assets" / "clip-DJI_0043.srt", flightLog(1));

  // The kind says pins, yet the flight path is what gets drawn. The length of 100 ms is raised to
  // 2000, as for the other maps.
  const Json flown = answer(
      "make_map_scene",
      at({{"kind", "pins"}, {"route_from_telemetry", {{"clip", "d1"}}}, {"source_ms", 500}, {"duration_ms", 100}}));
  EXPECT_EQ(flown.at("title"), FlightRouteText::title);
  EXPECT_EQ(flown.at("durationMs"), 2000);
  EXPECT_FALSE(flown.contains("region")) << "the flight map's answer is add_composition's";
  const TrackItem& item = added(flown);
  EXPECT_EQ(item.anchor, Anchor::source(500));
  // The flight map keeps its data under a name of its own, so the default of scenePayload() would
  // find nothing.
  const Json map = scenePayload(page(item), "__bvFlightMap");
  EXPECT_EQ(map.at("samples").size(), 4U);
  EXPECT_EQ(map.at("place"), "Belém");
  EXPECT_EQ(map.at("layout"), "full");

  // Taken after the flight map above was added, so it is the refusals alone that may change
  // nothing.
  const std::string before = editText();
  // In turn: a log too short for a path, a clip that is no drone's, an id that is not on the
  // timeline, and no clip named. Each has its own sentence, so a caller can tell what to mend.
  const struct {
    Json route;
    std::string refusal;
  } refusals[] = {
      {{{"clip", "d2"}}, FlightMapNoTrack().what()},
      {{{"clip", "v1"}}, std::string(FlightRouteText::notADrone)},
      {{{"clip", "nope"}}, "No item nope; see get_project."},
      {Json::object(), std::string(FlightRouteText::passClip)},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.route.dump());
    const ToolResult r = call("make_map_scene", at({{"kind", "route"}, {"route_from_telemetry", c.route}}),
                              ToolCallContext::agent("far", true));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, c.refusal);
  }
  // The clip that was drawn before is refused once its log is gone, and with another sentence than
  // a log of one point.
  fs::remove(project / "assets" / "clip-DJI_0042.SRT");
  EXPECT_EQ(call("make_map_scene", at({{"kind", "route"}, {"route_from_telemetry", {{"clip", "d1"}}}})).text,
            FlightRouteText::noFlightLog);
  EXPECT_EQ(editText(), before);
}

TEST_F(MapScenes, TheFlightLogTheImportKeptDrawsTheWholeFlight) {
  // An aerial placed from the library: its log kept in the project, no .SRT beside it.
  DroneTelemetry log;
  // Five samples one second apart, from 0 to 4 s. The clip placed below lasts 3 s, so drawing all
  // of them shows that the path is not cut to the clip.
  for (int i = 0; i < 5; ++i) {
    DroneTelemetry::Sample s;
    s.t = i;
    s.latitude = 38.7 + i * 0.0001;
    s.longitude = -9.14;
    s.relativeAltitude = 10 + i;
    log.samples.push_back(s);
  }
  log.summary.distance = 44.4;
  fs::create_directories(project / "assets" / "drone");
  writeFileAtomically(project / "assets" / "drone" / "flight.json", log.toJson().dump());
  EditDocument drone = savedEdit(project);
  TrackItem clip;
  clip.id = "d3";
  clip.kind = TrackItem::Kind::video;
  clip.file = "assets/drone-Flight.mov";
  clip.durationMs = 3000;
  // The kept log is named by a path relative to the project, and no subtitle file is written
  // beside the clip, so the track can come only from this log.
  clip.drone = DroneInfo::fromJson(Json{{"place", "Belém"}, {"telemetryFile", "assets/drone/flight.json"}});
  drone.timeline.tracks.push_back(testing::track("t9", Track::Kind::overlay, {clip}));
  clip.id = "d5";
  // d5 keeps the log of d3 and loses only its place.
  clip.drone->place = "";
  drone.timeline.tracks.back().items.push_back(clip);
  clip.id = "d4";
  clip.drone->telemetryFile = "../flight.json";  // outside the project: not read
  drone.timeline.tracks.back().items.push_back(clip);
  drone.save(project);
  // A good log really lies at the outside path. The refusal of d4 therefore shows that the path is
  // turned down, not that the file is missing.
  writeFileAtomically(project.parent_path() / "flight.json", log.toJson().dump());

  const Json flown = answer("make_map_scene", at({{"kind", "route"}, {"route_from_telemetry", {{"clip", "d3"}}}}));
  EXPECT_EQ(flown.at("kind"), "flight path");
  EXPECT_EQ(flown.at("points"), 5);
  // The 44.4 m of the summary is answered as a whole number.
  EXPECT_EQ(flown.at("distance_m"), 44);
  const Json map = scenePayload(page(added(flown)), "__bvFlightMap");
  EXPECT_EQ(map.at("samples").size(), 5U);
  EXPECT_EQ(map.at("place"), "Belém");
  EXPECT_EQ(call("make_map_scene", at({{"kind", "route"}, {"route_from_telemetry", {{"clip", "d4"}}}})).text,
            FlightRouteText::noFlightLog);
  const Json unnamed = answer("make_map_scene", at({{"kind", "route"}, {"route_from_telemetry", {{"clip", "d5"}}}}));
  EXPECT_EQ(scenePayload(page(added(unnamed)), "__bvFlightMap").at("place"), FlightRouteText::defaultPlace)
      << "an empty place names no place";
}

}  // namespace
}  // namespace brevanto
