#pragma once
// Thread: any (constant tables, loaded once). The looks a map scene is drawn in, each
// a set of named colours its page reads, and the traveller figures that can move
// along a route, both in the order the gallery offers them.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto {

struct MapStyle {
  std::string id;    // "blueprint-dark"
  std::string name;  // "Blueprint dark"
  bool isDark = false;
  // CSS colours by role: "bg", "water", "waterway", "land", "border", "label",
  // "halo", "pin", "route", and "rampLow" or "lights".
  std::map<std::string, std::string> tokens;
  std::optional<std::string> texture;  // "paper" or "lights"

  bool operator==(const MapStyle&) const = default;

  // The ten looks: lumasto, blueprint, sakura and matcha in light and dark, then
  // paper and night lights.
  static const std::vector<MapStyle>& all();
  // The look of exactly that id (case matters), else none.
  static const MapStyle* named(const std::string& id);
};

// The domain of the site the figures' drawings come from, for their credit line.
inline constexpr std::string_view kFigureIconSite = "game-icons.net";

// A drawing of a traveller (a person, an animal, a vehicle) that a map scene moves
// along its route, from the figure library among the program's resources
// ("figures.figurelist").
struct TravelFigure {
  std::string id;
  std::string name;
  std::vector<std::string> aliases;
  std::string view;                   // the drawing's point of view, for the page
  std::optional<std::string> facing;  // the way the drawing faces
  std::optional<double> angle;        // the drawing's own angle
  std::string gait;                   // how it moves: "walk", "fly", "sail"...
  std::string author;
  std::string d;  // SVG path data

  bool operator==(const TravelFigure&) const = default;

  // "“Hiker” icon by Ann, game-icons.net, CC BY 3.0".
  std::string credit() const;

  // The library, sorted by id; empty when its file is missing or does not read
  // (a row without one of its keys spoils the whole file).
  static const std::vector<TravelFigure>& all();
  // The figures the words of the query name, best first (equal scores in id
  // order); none for a query without words.
  static std::vector<TravelFigure> search(std::string_view query);
  static std::vector<TravelFigure> search(std::string_view query, const std::vector<TravelFigure>& library);
  // The figure of exactly that id, else the best match of a search, else none.
  static std::optional<TravelFigure> named(std::string_view text);
  // The library read from a file of that form (for tests; all() reads the
  // program's own).
  static std::vector<TravelFigure> readLibrary(std::string_view fileText);
};

}  // namespace brevanto
