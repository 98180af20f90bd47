#pragma once
// Thread: any. An animated map scene (pins, a route, shaded countries or states, a
// country in the spotlight, a country at true size) and the composition page that
// draws it: 1920 × 1080, with its duration and the text variables "title" and
// "subtitle"; the drawing is the page's script "map-scene.js".

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/JsonFwd.h"
#include "model/composition/MapStyles.h"

namespace brevanto {

struct MapScene {
  enum class Kind { route, pins, choropleth, spotlight, truesize };
  enum class Region { world, us };
  enum class Projection { flat, globe };
  enum class Camera { pushIn, pullOut, hold };
  enum class Trail { full, fade, none };
  enum class Outro { none, zoomThrough };

  struct Stop {
    std::string label;
    double lat = 0;
    double lon = 0;
    std::optional<double> value;
    std::optional<std::string> note;
    bool operator==(const Stop&) const = default;
    Json toJson() const;  // "label", "lat", "lon", then "value" and "note" when present
    static Stop fromJson(const Json& json);
  };

  Kind kind = Kind::pins;
  Region region = Region::world;
  MapStyle style;
  std::vector<Stop> stops;
  std::map<std::string, double> values;
  std::string title;
  std::string subtitle;
  double durationSeconds = 6;
  std::string valuePrefix;
  std::string valueSuffix;
  std::optional<TravelFigure> traveler;
  int travelerCount = 1;
  double travelerSize = 1;
  std::optional<std::string> focus;
  std::optional<std::string> compareTo;
  Projection projection = Projection::flat;
  Camera camera = Camera::pushIn;
  Trail trail = Trail::full;
  Outro outro = Outro::none;
  std::optional<std::chrono::system_clock::time_point> dayNightStart;
  double dayNightHours = 24;
  bool lights = false;

  bool operator==(const MapScene&) const = default;

  // The map data the page draws on: "states-10m", "countries-50m" or
  // "countries-110m".
  std::string atlas() const;
  // What the page's script reads, as window.__bvMapScene.
  Json payload() const;
  // The whole page.
  std::string html() const;
  // The map script's text, read once ("" when missing).
  static const std::string& script();
};

// The raw texts of the scene's choices and back; an unknown text gives none.
std::string_view rawValue(MapScene::Kind kind);
std::string_view rawValue(MapScene::Region region);
std::string_view rawValue(MapScene::Projection projection);
std::string_view rawValue(MapScene::Camera camera);
std::string_view rawValue(MapScene::Trail trail);
std::string_view rawValue(MapScene::Outro outro);
template <typename E>
std::optional<E> fromRawValue(std::string_view text);
template <typename E>
const std::vector<E>& allCases();

// The shortest decimal text that reads back as the same double, whole numbers with
// ".0" (6 as "6.0", 7.5 as "7.5"), as pages write their durations.
std::string durationText(double seconds);
// Every occurrence of each placeholder replaced, in one pass over the template:
// text that a replacement brings in is never searched again.
std::string fillPlaceholders(std::string_view page, const std::vector<std::pair<std::string, std::string>>& values);
// The text with every `from` replaced by `to`, left to right.
std::string replaceEvery(std::string text, std::string_view from, std::string_view to);
// The text safe inside an element: & < > as their entities.
std::string escapedForHtml(std::string_view text);
// Rounded to `places` decimals, halves away from zero.
double roundedTo(double value, int places);

}  // namespace brevanto
