// find_places and suggest_map_beats: the offline gazetteer as a model checks names
// against it, and the story-map moments of a take's speech (or of a text), each
// with make_map_scene's arguments timed to when they were said.
#include <algorithm>
#include <cmath>

#include "assistant/AgentTool.h"
#include "foundation/Json.h"
#include "maps/MapBeats.h"
#include "maps/Places.h"
#include "model/composition/MapStyles.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace {

constexpr std::int64_t kMatchesPerName = 3;
constexpr std::int64_t kMostMatchesPerName = 10;
// A map starts a little before its first place is said and runs on for some words
// after its last, within these bounds.
constexpr double kLeadMs = 300;
constexpr std::size_t kWordsAfter = 8;
constexpr double kTailMs = 800;
constexpr double kShortestMapMs = 4000;
constexpr double kLongestMapMs = 9000;
constexpr std::size_t kAliasesShown = 4;

Json placeEntry(const Place& place) {
  std::string title = place.name;
  for (const std::string* part : {&place.region, &place.country})
    if (!part->empty() && !(part == &place.region && place.region == place.name)) title += ", " + *part;
  return Json{
      {"name", place.name}, {"title", title}, {"lat", place.lat}, {"lon", place.lon}, {"population", place.population}};
}

QCoro::Task<ToolValue> findPlaces(Json arguments) {
  std::vector<std::string> names;
  if (const auto it = arguments.find("names"); it != arguments.end() && it->is_array()) {
    for (const auto& name : *it) {
      if (!name.is_string()) {
        names.clear();
        break;
      }
      names.push_back(name.get<std::string>());
    }
  }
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

QCoro::Task<ToolValue> suggestMapBeats(ToolHost& host, Json arguments, ToolCallContext call) {
  std::vector<std::string> words;
  std::vector<Word> timed;
  if (const auto text = stringArgument(arguments, "text")) {
    std::size_t at = 0;
    while (at < text->size()) {
      const auto start = text->find_first_not_of(" \t\n\r\f\v", at);
      if (start == std::string::npos) break;
      const auto end = std::min(text->find_first_of(" \t\n\r\f\v", start), text->size());
      words.push_back(text->substr(start, end - start));
      at = end;
    }
  } else {
    const ProjectContext context = projectContext(host, arguments, call);
    if (!context.transcript) throw ToolError("No transcript yet; pass `text`, or try again once it's transcribed.");
    timed = context.transcript->words;
    for (const auto& word : timed) words.push_back(word.text);
  }
  Json out = Json::array();
  for (const auto& beat : MapBeats::suggest(words)) {
    Json proposal{{"kind", std::string(rawValue(beat.kind))}, {"places", beat.places}, {"why", beat.reason}};
    std::string said;
    for (int i = std::max(beat.firstWord, 0); i <= beat.lastWord && i < static_cast<int>(words.size()); ++i)
      said += (said.empty() ? "" : " ") + words[static_cast<std::size_t>(i)];
    proposal["said"] = said;
    Json scene{{"kind", proposal["kind"]}, {"region", beat.region == MapScene::Region::us ? "us" : "world"}};
    if (beat.kind == MapScene::Kind::choropleth) {
      scene["values"] = Json::object();
      for (const auto& [name, value] : beat.values) scene["values"][name] = value;
    } else {
      Json places = Json::array();
      for (const auto& name : beat.places)
        if (const auto value = beat.values.find(name); value != beat.values.end())
          places.push_back({{"name", name}, {"value", value->second}});
        else
          places.push_back(name);
      scene["places"] = places;
    }
    if (!timed.empty()) {
      const std::size_t first = std::min(static_cast<std::size_t>(std::max(beat.firstWord, 0)), timed.size() - 1);
      const std::size_t last =
          std::min(static_cast<std::size_t>(std::max(beat.lastWord, 0)) + kWordsAfter, timed.size() - 1);
      const double start = std::max(timed[first].startMs - kLeadMs, 0.0);
      const double end = timed[last].endMs + kTailMs;
      const auto sourceMs = static_cast<std::int64_t>(start);
      const auto durationMs = static_cast<std::int64_t>(std::clamp(end - start, kShortestMapMs, kLongestMapMs));
      proposal["source_ms"] = sourceMs;
      scene["source_ms"] = sourceMs;
      scene["duration_ms"] = durationMs;
    }
    proposal["make_map_scene"] = scene;
    out.push_back(proposal);
  }
  co_return out;
}

}  // namespace

std::vector<AgentTool> mapTools(ToolHost& host) {
  ToolHost* h = &host;
  AgentTool places = coreFamilyTool(
      "find_places", "Find places",
      "Coordinates for place names, offline (7,342 of the world's biggest cities): \"Paris\", \"Paris, Texas\", "
      "\"Portland, OR\", \"Kyoto, JP\". Returns up to `limit` matches per name, biggest first, with region, country "
      "and population; use this to check or disambiguate a place name.",
      true);
  places.declare(
      {param::strings("names", "Place names").needed(), param::integer("limit", "Matches per name (default 3)")});
  places.run = [](Json arguments) { return findPlaces(std::move(arguments)); };
  AgentTool figures = coreFamilyTool(
      "search_figures", "Find a traveller figure",
      "Figures that can travel a map route: people (walker, runner, hiker, cyclist), "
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
      "choropleth for countries or US states compared) and ready map-scene arguments timed to when it was said "
      "(source_ms). Proposals: keep the ones that serve the story, add a title, pick a style.",
      true);
  beats.declare({param::project(), param::string("text", "Or text to read (no timing)")});
  beats.run = [h](Json arguments, ToolCallContext call) {
    return suggestMapBeats(*h, std::move(arguments), std::move(call));
  };
  return {places, figures, beats};
}

}  // namespace brevanto
