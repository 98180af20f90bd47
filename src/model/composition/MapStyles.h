#pragma once
// Thread: any (constant tables). The looks a map scene is drawn in, each a set of
// named colours its page reads, and the traveller figures that can move along a
// route, both in the order the gallery offers them.

#include <map>
#include <string>
#include <vector>

namespace brevanto {

struct MapStyle {
  std::string id;    // "blueprint-dark"
  std::string name;  // "Blueprint dark"
  bool isDark = false;
  // "bg", "land", "border", "water", "route", "pin" and "text", each "#RRGGBB".
  std::map<std::string, std::string> tokens;
  std::string texture;  // "", "grid", "paper" or "glow"

  // The ten looks: lumasto, blueprint, sakura and matcha in light and dark, then
  // paper and night lights.
  static const std::vector<MapStyle>& all();
  // The look of that id, else none.
  static const MapStyle* named(const std::string& id);
};

struct TravelFigure {
  std::string id;
  std::string name;
  // The figures a route can carry, in the library's order.
  static const std::vector<TravelFigure>& all();
};

}  // namespace brevanto
