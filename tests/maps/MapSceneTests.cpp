// Map scene pages and flight-map pages: the atlas each picks, the payload their
// scripts read, and the page text filled in one pass with caller text escaped.
#include <gtest/gtest.h>

#include "foundation/Json.h"
#include "maps/FlightMap.h"
#include "maps/MapScene.h"

namespace brevanto {
namespace {

// A stop with both optional fields unset, so tests can show that unset fields do not reach the
// payload.
MapScene::Stop at(const char* label, double lat, double lon) {
  return MapScene::Stop{label, lat, lon, std::nullopt, std::nullopt};
}

// Leaves everything but kind, region, style and stops at the defaults, which the payload test then
// reads. The style name must be one that exists, since named returns null for others and the
// result is dereferenced here.
MapScene sceneOf(MapScene::Kind kind, std::vector<MapScene::Stop> stops,
                 MapScene::Region region = MapScene::Region::world) {
  MapScene scene;
  scene.kind = kind;
  scene.region = region;
  scene.style = *MapStyle::named("blueprint-dark");
  scene.stops = std::move(stops);
  return scene;
}

// The JSON the page assigns to the named global.
Json pageData(const std::string& page, const std::string& global) {
  const std::string start = "window." + global + " = ";
  const std::size_t at = page.find(start);
  // The data ends at the first ";</script>" after the assignment. This holds only while the page
  // escapes closing tags inside the JSON; a raw one after a semicolon would cut the text short and
  // parsing would fail.
  const std::size_t end = page.find(";</script>", at);
  return parseJson(page.substr(at + start.size(), end - at - start.size()));
}

TEST(MapScene, TheAtlasFollowsTheRegionTheKindAndTheStopsSpan) {
  // The first two stops span 20 degrees of latitude and 30 of longitude, which still gets the
  // detailed atlas. Adding C stretches the longitudes to 40.5 degrees, from -10 to 30.5, and the
  // coarse atlas is chosen.
  const std::vector<MapScene::Stop> close{at("A", 40, -10), at("B", 60, 20)};
  std::vector<MapScene::Stop> wide = close;
  wide.push_back(at("C", 50, 30.5));
  EXPECT_EQ(sceneOf(MapScene::Kind::pins, close).atlas(), "countries-50m");
  EXPECT_EQ(sceneOf(MapScene::Kind::pins, wide).atlas(), "countries-110m");
  // Without stops there is no span to measure, so the kind decides: spotlight takes the detailed
  // atlas and route the coarse one. For truesize the kind also outweighs the span, as these stops
  // are the close pair.
  EXPECT_EQ(sceneOf(MapScene::Kind::spotlight, {}).atlas(), "countries-50m");
  EXPECT_EQ(sceneOf(MapScene::Kind::truesize, close).atlas(), "countries-110m");
  EXPECT_EQ(sceneOf(MapScene::Kind::route, close, MapScene::Region::us).atlas(), "states-10m");
  EXPECT_EQ(sceneOf(MapScene::Kind::route, {}).atlas(), "countries-110m");
}

TEST(MapScene, ThePayloadCarriesTheStyleStopsAndTravellerWithinTheirBounds) {
  MapScene scene = sceneOf(MapScene::Kind::route,
                           {at("Lisbon", 38.7, -9.1), MapScene::Stop{"Tokyo", 35.7, 139.7, 12.5, std::string("home")}});
  scene.traveler = TravelFigure{"x", "X", {}, "side", std::nullopt, std::nullopt, "walk", "A", "M0 0"};
  // Both values lie below their bounds and come out as 1 and 0.4. Further down 40 and 5 lie above
  // them and come out as 12 and 3.0.
  scene.travelerCount = 0;
  scene.travelerSize = 0.1;
  // This is a snapshot: later changes to the scene do not reach p, so the checks on p below still
  // describe the first state.
  const Json p = scene.payload();
  // Comparing the whole object proves that unset fields are left out, not written as null.
  EXPECT_EQ(p["stops"][0], (Json{{"label", "Lisbon"}, {"lat", 38.7}, {"lon", -9.1}}));
  EXPECT_EQ(p["stops"][1]["note"], "home");
  // The figure has neither facing nor angle, so the payload fills in "right" and 0.
  EXPECT_EQ(p["traveler"]["facing"], "right");
  EXPECT_EQ(p["traveler"]["angle"], 0.0);
  EXPECT_EQ(p["traveler"]["count"], 1);
  EXPECT_EQ(p["traveler"]["size"], 0.4);
  scene.travelerCount = 40;
  scene.travelerSize = 5;
  EXPECT_EQ(scene.payload()["traveler"]["count"], 12);
  EXPECT_EQ(scene.payload()["traveler"]["size"], 3.0);
  EXPECT_EQ(p["camera"], "push-in");
  EXPECT_EQ(p["palette"]["rampLow"], "#13253F");
  EXPECT_TRUE(p["texture"].is_null());
  EXPECT_FALSE(p.contains("daynight"));
  EXPECT_FALSE(p.contains("lights"));
  scene.style = *MapStyle::named("night-lights");
  const Json lit = scene.payload();
  ASSERT_TRUE(lit.contains("lights"));
  EXPECT_EQ(lit["lights"].size(), 1500u);
  // Longitude comes before latitude here, the reverse of the order in a stop.
  EXPECT_EQ(lit["lights"][0], Json::array({139.69, 35.69, 37732000}));
  scene.style = *MapStyle::named("paper");
  // Lights appear when either the style or the scene asks for them. Paper does not, so the key
  // goes away until scene.lights is set.
  EXPECT_FALSE(scene.payload().contains("lights"));
  scene.lights = true;
  EXPECT_TRUE(scene.payload().contains("lights"));
  // The start is written as milliseconds since the epoch, so this count appears unchanged as
  // 1.7e12. The 24 hours are the default, as nothing here sets them.
  scene.dayNightStart = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'000));
  EXPECT_EQ(scene.payload()["daynight"], (Json{{"start", 1.7e12}, {"hours", 24.0}}));
}

TEST(MapScene, CallerTextIsEscapedAndPlaceholdersInItStayLiteral) {
  // Each text holds the name of another placeholder. If the page were filled by repeated
  // replacement, a later pass would expand the name inside text already inserted.
  MapScene scene = sceneOf(MapScene::Kind::pins, {at("</script><b>__SCRIPT__", 1, 2)});
  scene.title = "Fish & Chips, <live> __SUBTITLE__";
  scene.subtitle = "Joe's __PARAMS__";
  const std::string page = scene.html();
  EXPECT_NE(page.find(">Fish &amp; Chips, &lt;live&gt; __SUBTITLE__</div>"), std::string::npos);
  EXPECT_NE(page.find(">Joe's __PARAMS__</div>"), std::string::npos);
  // The same title is escaped differently in each place. In element text the angle brackets become
  // entities and the apostrophe stays. In the variables attribute, which is delimited by single
  // quotes, the ampersand and the apostrophe are escaped and the brackets stay.
  EXPECT_NE(page.find(R"("default":"Fish &amp; Chips, <live> __SUBTITLE__")"), std::string::npos);
  EXPECT_NE(page.find("Joe&#39;s"), std::string::npos);
  EXPECT_EQ(page.find("</script><b>"), std::string::npos);
  // The label parses back to exactly what was given, so the escaping lies within the JSON string
  // and is undone by reading it.
  EXPECT_EQ(pageData(page, "__bvMapScene")["stops"][0]["label"], "</script><b>__SCRIPT__");
  EXPECT_NE(page.find("data-duration=\"6.0\""), std::string::npos);
  EXPECT_NE(page.find("color: #B5CCE6;"), std::string::npos);
  EXPECT_EQ(pageData(page, "__bvMapScene")["kind"], "pins");
}

TEST(MapScene, StylesAndChoicesAreNamedByTheirExactTexts) {
  EXPECT_EQ(MapStyle::all().size(), 10u);
  EXPECT_EQ(MapStyle::named("Paper"), nullptr);
  ASSERT_NE(MapStyle::named("paper"), nullptr);
  EXPECT_EQ(MapStyle::named("paper")->texture, "paper");
  EXPECT_EQ(MapStyle::named("paper")->tokens.size(), 9u);
  EXPECT_EQ(MapStyle::named("night-lights")->tokens.at("lights"), "#FFC56B");
  // The text is "static", but that is a C++ keyword, so the enumerator has another name.
  EXPECT_EQ(fromRawValue<MapScene::Camera>("static"), MapScene::Camera::hold);
  EXPECT_EQ(fromRawValue<MapScene::Outro>("zoom-through"), MapScene::Outro::zoomThrough);
  EXPECT_FALSE(fromRawValue<MapScene::Kind>("Route").has_value());
  EXPECT_EQ(allCases<MapScene::Kind>().size(), 5u);
  EXPECT_EQ(durationText(6), "6.0");
  EXPECT_EQ(durationText(7.5), "7.5");
  EXPECT_EQ(durationText(0.1), "0.1");
}

TEST(FlightMap, ThePayloadRoundsTimesAndHeightsAndPicksTheAtlasByTheFirstSample) {
  FlightMap flight;
  // 12.125 and -0.125 are exact in binary, so they are true ties at two decimals. They become
  // 12.13 and -0.13, which means halves round away from zero; 99.25 likewise becomes 99.3 at one
  // decimal.
  flight.samples = {{12.125, 37, -122, 99.25}, {-0.125, 51, 0, 10}};
  flight.place = "Big Sur </script>";
  flight.durationSeconds = 8;
  const Json p = flight.payload();
  EXPECT_EQ(p["samples"][0], Json::array({12.13, 37, -122, 99.3}));
  EXPECT_EQ(p["samples"][1][0], -0.13);
  // The first sample is in California and the second in England, yet the county atlas is chosen.
  // Once the first sample moves to latitude 51 the choice becomes countries-50m.
  EXPECT_EQ(p["atlas"], "counties-10m");
  EXPECT_EQ(p["locator"], 0.28);
  EXPECT_EQ(p["sync"], "clip");
  EXPECT_EQ(p["units"], "m");
  std::vector<std::string> keys;
  for (const auto& [k, v] : p.items()) keys.push_back(k);
  // The full list of keys, so adding or dropping one in the payload fails here.
  EXPECT_EQ(keys, (std::vector<std::string>{"accent", "atlas", "duration", "layout", "locator", "offset", "place",
                                            "samples", "sync", "units"}));
  flight.samples[0].latitude = 51;
  EXPECT_EQ(flight.payload()["atlas"], "countries-50m");
  flight.samples[0] = {0, 40, -65, 0};
  EXPECT_EQ(flight.payload()["locator"], 0.6);
  flight.layout = FlightMap::Layout::full;
  flight.feet = true;
  // The layout decides what the animation is synced to: "clip" by default, "scene" when the map
  // fills the frame.
  EXPECT_EQ(flight.payload()["sync"], "scene");
  EXPECT_EQ(flight.payload()["units"], "ft");
  const std::string page = flight.html();
  EXPECT_NE(page.find("data-duration=\"8.0\""), std::string::npos);
  // The unicode and slash escapes are valid JSON for the same characters, so the script reads the
  // name unchanged while the HTML parser sees no closing tag.
  EXPECT_NE(page.find(R"("place":"Big Sur \u003c\/script\u003e")"), std::string::npos);
  EXPECT_EQ(page.find("Big Sur </script>"), std::string::npos);
  EXPECT_NE(page.find("data-composition-variables='[]'"), std::string::npos);
  EXPECT_EQ(FlightMapNoTrack().what(),
            std::string("The flight log has fewer than two GPS points, so there's no path to draw."));
}

}  // namespace
}  // namespace brevanto
