// find_places, search_figures, suggest_map_beats and make_map_scene: the offline
// gazetteer as a model checks names against it, the traveller figures, the
// story-map moments of a take's speech (or of a text), each with make_map_scene's
// arguments timed to when they were said, and the map scene itself, handed to
// add_composition as a graphic.
#include <algorithm>
#include <cmath>
#include <regex>
#include <set>

#include <QDateTime>

#include "assistant/AgentTool.h"
#include "assistant/ToolRegistry.h"
#include "foundation/Folding.h"
#include "foundation/Json.h"
#include "maps/MapBeats.h"
#include "maps/Places.h"
#include "model/composition/MapStyles.h"
#include "tools/MapSceneTool.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace {

// The same sentence serves as the schema's answer to a missing `kind` and as makeMapScene's error
// for an unknown one, so a new kind has to be added here as well as to the suggestions in
// mapSceneTool.
constexpr std::string_view kMapKinds = "kind is route, pins, choropleth, spotlight or truesize.";

// These two bound `limit` in findPlaces. The schema in mapTools states the default 3 again as a
// literal, so the two have to change together.
constexpr std::int64_t kMatchesPerName = 3;
constexpr std::int64_t kMostMatchesPerName = 10;
// A map starts a little before its first place is said and runs on for some words
// after its last, within these bounds.
constexpr double kLeadMs = 300;
// Counted in words rather than time, so a slow speaker gets a longer map. suggestMapBeats cuts the
// count short at the end of the transcript.
constexpr std::size_t kWordsAfter = 8;
constexpr double kTailMs = 800;
// These bound the length suggestMapBeats proposes. A call to make_map_scene has just the lower
// bound kShortestSceneMs, so a user may ask for more than 9 seconds.
constexpr double kShortestMapMs = 4000;
constexpr double kLongestMapMs = 9000;
constexpr std::size_t kAliasesShown = 4;
// The schema in mapSceneTool repeats this default and kDefaultStyle as literals, 6000 and
// "blueprint-dark". Change both places, or the model is told a default the handler doesn't use.
constexpr double kSceneMs = 6000;
constexpr double kShortestSceneMs = 2000;
constexpr std::string_view kDefaultStyle = "blueprint-dark";
// What a scene takes for each of its looks a call leaves out or names wrongly.
constexpr MapScene::Projection kDefaultProjection = MapScene::Projection::flat;
// The projection, camera, trail and outro defaults feed both the schema, through rawValue, and the
// fallback in mapSceneLooks, so what a model reads and what it gets stay the same.
constexpr MapScene::Camera kDefaultCamera = MapScene::Camera::pushIn;
constexpr MapScene::Trail kDefaultTrail = MapScene::Trail::full;
constexpr MapScene::Outro kDefaultOutro = MapScene::Outro::none;

// Builds the title from name, region and country, leaving out empty parts and a region that merely
// repeats the name. A place "Tokyo" in region "Tokyo", country "Japan" becomes "Tokyo, Japan", not
// "Tokyo, Tokyo, Japan". The comparison of addresses tells the region from the country, so a
// country equal to the name is still appended.
Json placeEntry(const Place& place) {
  std::string title = place.name;
  for (const std::string* part : {&place.region, &place.country})
    if (!part->empty() && !(part == &place.region && place.region == place.name)) title += ", " + *part;
  return Json{
      {"name", place.name}, {"title", title}, {"lat", place.lat}, {"lon", place.lon}, {"population", place.population}};
}

// Answers with one entry per asked name, in the order given and with repeats kept, so a caller can
// pair answers with questions by position. A name without a match still gets its entry, with an
// empty `matches`.
QCoro::Task<ToolValue> findPlaces(Json arguments) {
  std::vector<std::string> names;
  if (const auto it = arguments.find("names"); it != arguments.end() && it->is_array()) {
    for (const auto& name : *it) {
      // One entry that isn't text voids the whole list. The call then answers an empty array
      // rather than a partial one that no longer lines up with the names passed.
      if (!name.is_string()) {
        names.clear();
        break;
      }
      names.push_back(name.get<std::string>());
    }
  }
  // Out-of-range limits are pulled in instead of refused: 0 becomes 1 and 25 becomes 10. This also
  // keeps the narrowing to int below harmless.
  const std::int64_t limit =
      std::clamp(intArgument(arguments, "limit").value_or(kMatchesPerName), std::int64_t{1}, kMostMatchesPerName);
  Json out = Json::array();
  for (const auto& name : names) {
    Json matches = Json::array();
    for (const auto& place : Places::find(name, static_cast<int>(limit))) matches.push_back(placeEntry(place));
    out.push_back({{"query", name}, {"matches", matches}});
  }
  co_return out;
}

// Without a `query` the whole set of figures is listed, otherwise what the search finds. The `id`
// in the answer identifies the figure. `also` is cut to the first few aliases to keep a full
// listing short.
QCoro::Task<ToolValue> searchFigures(Json arguments) {
  const auto query = stringArgument(arguments, "query");
  const std::vector<TravelFigure> figures = query ? TravelFigure::search(*query) : TravelFigure::all();
  Json out = Json::array();
  for (const auto& figure : figures) {
    std::string also;
    for (std::size_t i = 0; i < figure.aliases.size() && i < kAliasesShown; ++i)
      also += (also.empty() ? "" : ", ") + figure.aliases[i];
    out.push_back({{"id", figure.id}, {"name", figure.name}, {"moves", figure.gait}, {"also", also}});
  }
  co_return out;
}

// Splits the speech or text into words, lets MapBeats group them into beats, and writes each beat
// as a proposal whose `make_map_scene` member uses the argument names makeMapScene reads. A beat
// refers to words by index, so `words` and `timed` must stay parallel. With `text` given, `timed`
// stays empty and the proposals carry no times.
QCoro::Task<ToolValue> suggestMapBeats(ToolHost& host, Json arguments, ToolCallContext call) {
  std::vector<std::string> words;
  std::vector<Word> timed;
  if (const auto text = stringArgument(arguments, "text")) {
    std::size_t at = 0;
    while (at < text->size()) {
      // Leading and repeated blanks are skipped here, so no empty word enters the list and shifts
      // the indexes. Text that is blank from here on ends the loop.
      const auto start = text->find_first_not_of(" \t\n\r\f\v", at);
      if (start == std::string::npos) break;
      // The last word has no blank after it, so the search gives npos, and the minimum turns that
      // into the text's end. In "to Rome" the second word starts at 3 and ends at min(npos, 7) =
      // 7, which gives the four letters "Rome".
      const auto end = std::min(text->find_first_of(" \t\n\r\f\v", start), text->size());
      words.push_back(text->substr(start, end - start));
      at = end;
    }
  } else {
    const ProjectContext context = projectContext(host, arguments, call);
    if (!context.transcript) throw ToolError("No transcript yet; pass `text`, or try again once it's transcribed.");
    // The words are copied because `context` ends with this branch, while the times are needed
    // further down.
    timed = context.transcript->words;
    for (const auto& word : timed) words.push_back(word.text);
  }
  Json out = Json::array();
  for (const auto& beat : MapBeats::suggest(words)) {
    Json proposal{{"kind", std::string(rawValue(beat.kind))}, {"places", beat.places}, {"why", beat.reason}};
    std::string said;
    // lastWord is inclusive. Both ends are held to the list, so a beat reaching past either end
    // quotes the words that exist instead of reading outside the vector.
    for (int i = std::max(beat.firstWord, 0); i <= beat.lastWord && i < static_cast<int>(words.size()); ++i)
      said += (said.empty() ? "" : " ") + words[static_cast<std::size_t>(i)];
    proposal["said"] = said;
    // From here on the keys are make_map_scene's own arguments. Renaming one there means renaming
    // it here, or the proposals stop working when passed back unchanged.
    Json scene{{"kind", proposal["kind"]}, {"region", beat.region == MapScene::Region::us ? "us" : "world"}};
    // A choropleth carries its numbers in `values` by name and has no stops. The other kinds carry
    // `places`, where a number is attached to its stop.
    if (beat.kind == MapScene::Kind::choropleth) {
      scene["values"] = Json::object();
      for (const auto& [name, value] : beat.values) scene["values"][name] = value;
    } else {
      Json places = Json::array();
      // A place with a number becomes an object and one without stays a plain name, so a mixed
      // list such as [{"name": "Paris", "value": 2}, "Rome"] is normal. addStop accepts both
      // forms.
      for (const auto& name : beat.places)
        if (const auto value = beat.values.find(name); value != beat.values.end())
          places.push_back({{"name", name}, {"value", value->second}});
        else
          places.push_back(name);
      scene["places"] = places;
    }
    // Having words to time also guarantees that size() - 1 below doesn't wrap around on an empty
    // list.
    if (!timed.empty()) {
      const std::size_t first = std::min(static_cast<std::size_t>(std::max(beat.firstWord, 0)), timed.size() - 1);
      // With the beat's last word at 14 and 20 words in all, 14 + 8 = 22 is held to index 19. The
      // cast happens after the maximum with 0, since a negative index would turn into a huge
      // unsigned number.
      const std::size_t last =
          std::min(static_cast<std::size_t>(std::max(beat.lastWord, 0)) + kWordsAfter, timed.size() - 1);
      // A place said at the very start would put the lead before the recording, so the start is
      // held at 0. For example, a first word at 12,000 ms gives 11,700, and a last word ending at
      // 17,500 ms gives 18,300. The length of 6,600 ms lies within the bounds and is kept, while a
      // span of 2,500 would be raised to 4,000.
      const double start = std::max(timed[first].startMs - kLeadMs, 0.0);
      const double end = timed[last].endMs + kTailMs;
      const auto sourceMs = static_cast<std::int64_t>(start);
      const auto durationMs = static_cast<std::int64_t>(std::clamp(end - start, kShortestMapMs, kLongestMapMs));
      // The time stands in the proposal for the reader and again in the scene, where makeMapScene
      // forwards it to place the graphic.
      proposal["source_ms"] = sourceMs;
      scene["source_ms"] = sourceMs;
      scene["duration_ms"] = durationMs;
    }
    proposal["make_map_scene"] = scene;
    out.push_back(proposal);
  }
  co_return out;
}

// The world map's name of a country, looked up folded ("  japan " finds Japan).
std::optional<std::string> countryNamed(const std::string& text) {
  const auto& countries = MapBeats::countryTable();
  const auto it = countries.find(foldedForLookup(text));
  // The answer is the table's own spelling rather than the caller's, which is the form the scene
  // gets as its focus or comparison.
  return it == countries.end() ? std::nullopt : std::optional(it->second);
}

// Takes the first match as the place meant. A caller wanting another one of the same name has to
// qualify it or give coordinates.
std::optional<Place> bestPlace(const std::string& name) {
  const auto found = Places::find(name, 1);
  return found.empty() ? std::nullopt : std::optional(found.front());
}

// An internet date-time to the second with its zone ("2026-06-21T18:00:00Z",
// "...+02:00"), else none.
std::optional<std::chrono::system_clock::time_point> internetTime(const std::string& text) {
  // The pattern checks the shape and insists on a zone, because Qt reads an ISO time without one
  // as local time and the result would depend on the machine. The expression is static so that it
  // is compiled once.
  static const std::regex form(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|z|[+-]\d{2}:\d{2}))");
  if (!std::regex_match(text, form)) return std::nullopt;
  const QDateTime at = QDateTime::fromString(QString::fromStdString(text), Qt::ISODate);
  // Digits of the right shape can still name no real time. Month 13 passes the pattern and is
  // turned away here.
  if (!at.isValid()) return std::nullopt;
  // The zone is already taken into account: 18:00:00+02:00 and 16:00:00Z give the same time point.
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(at.toMSecsSinceEpoch()));
}

// Reads an enum argument by its raw text. A missing argument and an unknown word both give the
// fallback, so a misspelt look doesn't fail the whole map.
template <typename E>
E optionNamed(const Json& arguments, std::string_view key, E fallback) {
  const auto text = stringArgument(arguments, key);
  return text ? fromRawValue<E>(*text).value_or(fallback) : fallback;
}

// The country a spotlight or true-size map is about, and where a true-size map moves
// it to: another country or a place.
struct MapFocus {
  // mapFocus fills at most one of compareTo and comparePlace. mapStops relies on this: a country
  // needs no stop of its own, while a place is turned into one.
  std::optional<std::string> focus, compareTo;
  std::optional<Place> comparePlace;
};

MapFocus mapFocus(const Json& arguments, MapScene::Kind kind, const std::string& kindName) {
  MapFocus found;
  // For the other kinds both arguments are ignored without an error, and the empty result leaves
  // the scene without a focus.
  if (kind != MapScene::Kind::spotlight && kind != MapScene::Kind::truesize) return found;
  // An unknown country ends up like a missing one, and both get the error below with its examples
  // of accepted names.
  if (const auto text = stringArgument(arguments, "focus")) found.focus = countryNamed(*text);
  if (!found.focus)
    throw ToolError(kindName + " needs `focus`: a country name as on a world map (e.g. Japan, Greenland).");
  if (const auto text = stringArgument(arguments, "compare_to")) {
    // Countries are tried before places, so a name that is both is read as the country. Only when
    // neither is found does the call fail, naming the text it was given.
    found.compareTo = countryNamed(*text);
    if (!found.compareTo) {
      found.comparePlace = bestPlace(*text);
      if (!found.comparePlace) throw ToolError("No country or place called " + *text + ".");
    }
  }
  return found;
}

// The places of a call as stops, the names none was found for, and the countries they lie in.
struct MapStops {
  // Stops keep the order of the call, which is the travel order of a route, and repeats are kept,
  // so a round trip can end where it began.
  std::vector<MapScene::Stop> stops;
  std::vector<std::string> notFound;
  // Collected for the default region in mapSceneLooks. A stop placed by its own coordinates adds
  // "?" instead of a code.
  std::set<std::string> countryCodes;
};

// A name is looked up; an object gives coordinates, or a name to look them up by, and
// may carry a value and a note.
void addStop(MapStops& found, const Json& element) {
  // Sorts one element into a stop or a name not found. An element that is neither text nor an
  // object, such as a bare number, adds nothing to either list.
  if (element.is_string()) {
    const std::string name = element.get<std::string>();
    if (const auto match = bestPlace(name)) {
      // The label is the gazetteer's name, not the text asked for, so "Kyoto, JP" is labelled with
      // just the name of the place it matched.
      found.stops.push_back({match->name, match->lat, match->lon, std::nullopt, std::nullopt});
      found.countryCodes.insert(match->iso2);
    } else {
      found.notFound.push_back(name);
    }
  } else if (element.is_object()) {
    const std::string name = stringArgument(element, "name").value_or("");
    const auto lat = numberArgument(element, "lat"), lon = numberArgument(element, "lon");
    // The lookup is skipped when both coordinates are given, so a spot the gazetteer doesn't know
    // can still be drawn under any label.
    const std::optional<Place> match = lat && lon ? std::nullopt : bestPlace(name);
    // Each coordinate is chosen on its own: the given one wins and the match fills a gap. With
    // just `lat` given, the latitude is the caller's and the longitude is the matched place's.
    const std::optional<double> latitude = lat ? lat : match ? std::optional(match->lat) : std::nullopt;
    const std::optional<double> longitude = lon ? lon : match ? std::optional(match->lon) : std::nullopt;
    if (!latitude || !longitude) {
      // An unnamed element gets a description here, because the texts in notFound are shown to the
      // caller in errors and in the answer.
      found.notFound.push_back(name.empty() ? "a place without a name or coordinates" : name);
      return;
    }
    found.stops.push_back({match ? match->name : name, *latitude, *longitude, numberArgument(element, "value"),
                           stringArgument(element, "note")});
    // Without a match the country is unknown. The "?" keeps the set from being exactly {"US"}, so
    // such a stop holds the default region at world.
    found.countryCodes.insert(match ? match->iso2 : "?");
  }
}

// The stops a kind of map needs: a true-size map's place to move to, a route's two or more.
MapStops mapStops(const Json& arguments, MapScene::Kind kind, const MapFocus& focus) {
  MapStops found;
  if (const auto places = arguments.find("places"); places != arguments.end() && places->is_array())
    for (const Json& element : *places) addStop(found, element);
  // Without a country to move to, a place from `compare_to` replaces whatever stops were given. If
  // there is none either, the stops from `places` stay, and the call fails only when those are
  // empty too.
  if (kind == MapScene::Kind::truesize && !focus.compareTo) {
    if (focus.comparePlace)
      found.stops = {
          {focus.comparePlace->name, focus.comparePlace->lat, focus.comparePlace->lon, std::nullopt, std::nullopt}};
    if (found.stops.empty()) throw ToolError("truesize needs `compare_to`: where to move it.");
  }
  // Unknown names are tolerated as long as something was found, and mapAnswer reports them. They
  // become an error here only when a route or pins map would be empty.
  if ((kind == MapScene::Kind::route || kind == MapScene::Kind::pins) && found.stops.empty()) {
    std::string missing;
    // The first name gets a colon and later ones a comma: "No places found: Foo, Bar." With no
    // names at all, the text stays "No places found."
    for (const auto& name : found.notFound) missing += (missing.empty() ? ": " : ", ") + name;
    throw ToolError("No places found" + missing + ". Check spellings with find_places, or pass lat/lon.");
  }
  // This counts stops that were found, so a route of three names with two unknown ones fails here,
  // although one place is known.
  if (kind == MapScene::Kind::route && found.stops.size() < 2) throw ToolError("A route needs at least two places.");
  return found;
}

// The finite values by country or state name; a choropleth needs some.
std::map<std::string, double> mapValues(const Json& arguments, MapScene::Kind kind) {
  // Entries that aren't finite numbers are dropped one by one, so a stray text value doesn't cost
  // the rest of the map. A choropleth left with none fails below. For other kinds an empty result
  // is fine.
  std::map<std::string, double> values;
  if (const auto given = arguments.find("values"); given != arguments.end() && given->is_object())
    for (const auto& [name, value] : given->items())
      if (value.is_number() && std::isfinite(value.get<double>())) values[name] = value.get<double>();
  if (kind == MapScene::Kind::choropleth && values.empty())
    throw ToolError("A choropleth needs `values` by country or US state name.");
  return values;
}

// The scene's region, style, length, traveller, texts and looks as the call asks, else their defaults.
MapScene mapSceneLooks(const Json& arguments, MapScene::Kind kind, const MapStops& found, double durationMs) {
  MapScene scene;
  scene.kind = kind;
  const auto region = fromRawValue<MapScene::Region>(stringArgument(arguments, "region").value_or(""));
  // A focus country is drawn from the world's countries: the states' map has none.
  const bool focused = kind == MapScene::Kind::spotlight || kind == MapScene::Kind::truesize;
  // A region named by the call wins for any kind. Otherwise the states' map is chosen when there
  // are stops and all were matched in the US: two US cities give {"US"}, while adding a stop with
  // its own coordinates gives {"?", "US"} and so the world.
  scene.region = region ? *region
                 : !focused && !found.stops.empty() && found.countryCodes == std::set<std::string>{"US"}
                     ? MapScene::Region::us
                     : MapScene::Region::world;
  // An unknown or missing style falls back to the default one. If that isn't found either, the
  // scene keeps the style it was constructed with.
  const MapStyle* style = MapStyle::named(stringArgument(arguments, "style").value_or(""));
  if (!style) style = MapStyle::named(std::string(kDefaultStyle));
  if (style) scene.style = *style;
  scene.durationSeconds = durationMs / 1000;
  // Unlike the looks, an unknown traveller is an error, since a map without the figure asked for,
  // or with another one, would tell a different story.
  if (const auto asked = stringArgument(arguments, "traveler")) {
    scene.traveler = TravelFigure::named(*asked);
    if (!scene.traveler)
      throw ToolError("No figure for \"" + *asked + "\". Try search_figures; there are people, animals and vehicles.");
  }
  scene.title = stringArgument(arguments, "title").value_or("");
  scene.subtitle = stringArgument(arguments, "subtitle").value_or("");
  scene.valuePrefix = stringArgument(arguments, "value_prefix").value_or("");
  scene.valueSuffix = stringArgument(arguments, "value_suffix").value_or("");
  scene.projection = optionNamed(arguments, "projection", kDefaultProjection);
  scene.camera = optionNamed(arguments, "camera", kDefaultCamera);
  scene.trail = optionNamed(arguments, "trail", kDefaultTrail);
  scene.outro = optionNamed(arguments, "outro", kDefaultOutro);
  scene.lights = boolArgument(arguments, "lights").value_or(false);
  if (const auto dayNight = arguments.find("day_night"); dayNight != arguments.end() && dayNight->is_object()) {
    const auto start = stringArgument(*dayNight, "start");
    // A start that is missing or that internetTime refuses becomes the present moment, so an empty
    // `day_night` object already turns the effect on. Without the object the scene's start stays
    // untouched.
    scene.dayNightStart = (start ? internetTime(*start) : std::nullopt).value_or(std::chrono::system_clock::now());
    if (const auto hours = numberArgument(*dayNight, "hours")) scene.dayNightHours = *hours;
  }
  // The page holds the count and size to what it can draw.
  const auto count = numberArgument(arguments, "traveler_count");
  // The count is clamped before the cast because converting a double outside int's range is
  // undefined behaviour. 2.7 becomes 2, and 1e20 becomes 1,000,000, leaving the real limit to the
  // page.
  scene.travelerCount = count ? static_cast<int>(std::clamp(std::trunc(*count), -1e6, 1e6)) : 1;
  scene.travelerSize = numberArgument(arguments, "traveler_size").value_or(1);
  return scene;
}

// What add_composition answered, with the map's region, style, places and the names not found.
Json mapAnswer(const ToolResult& added, const MapScene& scene, const MapStops& found) {
  // The map's own fields need an object to go into. When the result has no structured object, its
  // text is wrapped as `message`, so the answer has one shape either way.
  Json answer = added.structured && added.structured->is_object() ? *added.structured : Json{{"message", added.text}};
  answer["region"] = std::string(rawValue(scene.region));
  answer["style"] = scene.style.id;
  Json labels = Json::array();
  for (const auto& stop : found.stops) labels.push_back(stop.label);
  answer["places"] = labels;
  // The field is present only when a name failed, so the caller can tell a complete map from one
  // with gaps.
  if (!found.notFound.empty()) answer["not_found"] = found.notFound;
  return answer;
}

// Checks everything before it adds anything: kind, focus, stops and values are resolved in that
// order, each able to throw, and the project is reached only through the add_composition call at
// the end. mapStops needs the result of mapFocus, and the default region needs the stops, so the
// order matters.
QCoro::Task<ToolValue> makeMapScene(ToolHost& host, ToolRegistry* registry, Json arguments, ToolCallContext call) {
  if (!registry) co_return Json::object();
  if (const auto route = arguments.find("route_from_telemetry"); route != arguments.end() && route->is_object()) {
    // This has to be a copy: `route` points into `arguments`, which is moved away in the next
    // statement.
    const Json telemetry = *route;
    co_return co_await flightRouteMap(host, *registry, std::move(arguments), telemetry, std::move(call));
  }
  const auto kind = fromRawValue<MapScene::Kind>(stringArgument(arguments, "kind").value_or(""));
  if (!kind) throw ToolError(std::string(kMapKinds));
  const std::string kindName(rawValue(*kind));
  const MapFocus focus = mapFocus(arguments, *kind, kindName);
  const MapStops found = mapStops(arguments, *kind, focus);
  const std::map<std::string, double> values = mapValues(arguments, *kind);

  // Held to its least before it becomes seconds; a huge number stays a huge double.
  const double durationMs = std::max(numberArgument(arguments, "duration_ms").value_or(kSceneMs), kShortestSceneMs);
  MapScene scene = mapSceneLooks(arguments, *kind, found, durationMs);
  // Stops, values and focus must be set before html() is called below, because the page is made
  // from the scene as it stands then.
  scene.stops = found.stops;
  scene.values = values;
  scene.focus = focus.focus;
  scene.compareTo = focus.compareTo;

  // Read again as an optional so that a call without a title names the graphic after its kind, as
  // in "Map: route", while the title on the map itself stays empty.
  const auto title = stringArgument(arguments, "title");
  Json graphic{{"html", scene.html()}, {"duration_ms", durationMs}, {"title", "Map: " + title.value_or(kindName)}};
  if (scene.traveler) graphic["credit"] = scene.traveler->credit();
  // Project and position are passed on exactly as given and left out when absent, so
  // add_composition applies its own reading of them.
  for (const char* key : {"project", "output_ms", "source_ms"})
    if (const auto it = arguments.find(key); it != arguments.end()) graphic[key] = *it;
  // On behalf of the same caller: a remote agent reaches no project through the map
  // that it could not name itself.
  const ToolResult added = co_await registry->call("add_composition", std::move(graphic), std::move(call));
  // The failure is thrown again with its own text, so the caller sees why the graphic wasn't added
  // and not an answer describing a map.
  if (!added.ok) throw ToolError(added.text);
  co_return mapAnswer(added, scene, found);
}

}  // namespace

// Builds the three lookup tools. The handlers are plain lambdas that pass their arguments by value
// into coroutines, so no coroutine depends on a lambda's captures after it suspends. The host is
// kept by pointer and has to outlive the tools.
std::vector<AgentTool> mapTools(ToolHost& host) {
  ToolHost* h = &host;
  AgentTool places = coreFamilyTool(
      "find_places", "Find places",
      "Coordinates for place names, offline (7,342 of the world's biggest cities): \"Paris\", \"Paris, Texas\", "
      "\"Portland, OR\", \"Kyoto, JP\". Returns up to `limit` matches per name, biggest first, with region, country "
      "and population. make_map_scene takes names directly; use this to check or disambiguate.",
      true);
  places.declare(
      {param::strings("names", "Place names").needed(), param::integer("limit", "Matches per name").defaultsTo(3)});
  places.run = [](Json arguments) { return findPlaces(std::move(arguments)); };
  AgentTool figures = coreFamilyTool(
      "search_figures", "Find a traveller figure",
      "Figures that can travel a map route (make_map_scene `traveler`): people (walker, runner, hiker, cyclist), "
      "animals (elephant, camel, birds, dolphin, penguin…) and vehicles (car, truck, bus, train, plane, ship, "
      "sailboat, rocket…), one-colour silhouettes from https://game-icons.net (CC BY 3.0) that take the map's "
      "colours and animate (walk, hop, flap, swim, sail, drive, fly). Empty `query` lists them all.",
      true);
  figures.declare({param::string("query", "Words, e.g. \"road trip\", \"migration\", \"elephant\"")});
  figures.run = [](Json arguments) { return searchFigures(std::move(arguments)); };
  AgentTool beats = coreFamilyTool(
      "suggest_map_beats", "Suggest map moments",
      "Map moments in a recording's transcript (or in `text`, e.g. a script): places said close together become a "
      "beat, with a kind from the wording (route for \"from … to\"/flew/drove, pins for places with numbers, "
      "choropleth for countries or US states compared) and ready make_map_scene arguments timed to when it was said "
      "(source_ms). Proposals: keep the ones that serve the story, add a title, pick a style.",
      true);
  beats.declare({param::project(), param::string("text", "Or text to read (no timing)")});
  beats.run = [h](Json arguments, ToolCallContext call) {
    return suggestMapBeats(*h, std::move(arguments), std::move(call));
  };
  return {places, figures, beats};
}

AgentTool mapSceneTool(ToolHost& host, ToolRegistry& registry) {
  ToolHost* h = &host;
  // The registry owns the tool, so it outlives every call of it.
  ToolRegistry* owner = &registry;
  // The suggested styles come from the palette list itself, so a new palette shows up in the
  // schema without a change here.
  std::vector<std::string> styles;
  for (const auto& style : MapStyle::all()) styles.push_back(style.id);
  AgentTool scene = coreFamilyTool(
      "make_map_scene", "Make a map scene",
      "An animated story map, added as a graphic at `output_ms` (or `source_ms`). `kind`: route (arcs draw place to "
      "place along great circles with a glowing head; give the stops in travel order), pins (places pop in one by "
      "one, each label with an optional value that counts up), or choropleth (countries, or US states with region "
      "us, fill on a colour ramp west to east, legend and the top one called out; pass `values` by name). The camera "
      "opens on the whole map and eases in to frame the places. `places`: names (\"Kyoto, JP\") or {name, lat, lon, "
      "value, note}. spotlight (`focus` country lifts in 3D, the rest dims, a locator globe), or truesize (`focus` "
      "country slides to `compare_to` or the first place on a Mercator map so its real size shows: \"Greenland is "
      "not that big\"). Options: projection globe (spins to the story, follows a route), camera pull-out (a hook: "
      "opens tight on the subject, then reveals the context) or static, trail fade (only a fading tail behind the "
      "traveller) or none, outro zoom-through (dives into the last place and opens onto the footage under the "
      "graphic, a transition), day_night {start: ISO time, hours} (the night side sweeps across), lights (city "
      "lights). `style`: a map palette (dark ones suit night/cinematic, light ones explainers; paper is the "
      "hand-made documentary look, night-lights glows). Title and subtitle stay editable in Style. Pick it when the "
      "script moves between places (\"from Lisbon to Tokyo\"), lists places with numbers, or compares "
      "countries/states. For a drone flight, pass `route_from_telemetry` {clip} (kind route): the flight path from "
      "its .SRT log drawn to scale on a grid with a locator inset.",
      false);
  scene.heavy = true;
  // The handler reads every word itself: an unknown kind has its own sentence and
  // an unknown look falls back to the default.
  auto words = [](std::string name, std::string text, std::vector<std::string> values) {
    return param::string(std::move(name), std::move(text)).suggesting(std::move(values));
  };
  scene.declare({
      param::project(),
      words("kind", "What the map shows", {"route", "pins", "choropleth", "spotlight", "truesize"})
          .needed()
          .whenMissing(std::string(kMapKinds)),
      param::string("focus", "spotlight/truesize: a country"),
      param::string("compare_to", "truesize: the country (or place) it's moved onto"),
      words("projection", "flat or globe", {"flat", "globe"}).defaultsTo(std::string(rawValue(kDefaultProjection))),
      words("camera", "push-in, pull-out (hook) or static", {"push-in", "pull-out", "static"})
          .defaultsTo(std::string(rawValue(kDefaultCamera))),
      words("trail", "route line: full, fade or none", {"full", "fade", "none"})
          .defaultsTo(std::string(rawValue(kDefaultTrail))),
      words("outro", "none or zoom-through (a transition into the footage)", {"none", "zoom-through"})
          .defaultsTo(std::string(rawValue(kDefaultOutro))),
      param::object("day_night", "{start: ISO 8601 time, hours: how many hours pass during the scene}"),
      param::boolean("lights", "City lights (on with the night-lights style)"),
      param::list("places", "Names, or {name, lat, lon, value, note}", Json::object()),
      param::object("values", "choropleth: value by country or US state name, e.g. {\"Japan\": 42}"),
      words("region", "world or us (US states); left out, us when every place is in the US, else world",
            {"world", "us"}),
      words("style", "Map palette", styles).defaultsTo("blueprint-dark"),
      param::string("title", "Headline"),
      param::string("subtitle", "Smaller line under it"),
      param::string("value_prefix", "Before numbers, e.g. $"),
      param::string("value_suffix", "After numbers, e.g. % or M"),
      param::number("output_ms", "Start, edited-video time"),
      param::number("source_ms", "Or start, recording time"),
      param::number("duration_ms", "Length").defaultsTo(6000),
      param::string("traveler",
                    "route: a figure riding the route (search_figures), e.g. \"elephant\", \"plane\", \"car\""),
      param::integer("traveler_count", "How many travel together (a herd, flock or crowd; at most 12)").defaultsTo(1),
      param::number("traveler_size", "Figure size, 0.4–3").defaultsTo(1),
      param::object("route_from_telemetry",
                    "A drone flight instead of places: {clip: the drone clip's item id (omit for a drone project)}. "
                    "Draws the flight path to scale with a locator inset, full frame, over duration_ms; kind route"),
  });
  scene.run = [h, owner](Json arguments, ToolCallContext call) {
    return makeMapScene(*h, owner, std::move(arguments), std::move(call));
  };
  return scene;
}

}  // namespace brevanto
