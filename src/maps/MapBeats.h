#pragma once
// Thread: any (tables built once). The moments in a recording where a map helps the
// story: the places its words name (big and small cities from the gazetteer,
// countries from the world atlas, US states) grouped when said close together, each
// group proposed as a route, pins or a choropleth with the numbers said after them.
// Positions are word positions in the list given; nothing here reads times.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/JsonFwd.h"
#include "maps/MapScene.h"
#include "maps/Places.h"

namespace brevanto {

namespace MapBeats {

struct Beat {
  MapScene::Kind kind = MapScene::Kind::pins;
  std::vector<std::string> places;
  std::map<std::string, double> values;
  MapScene::Region region = MapScene::Region::world;
  int firstWord = 0;
  int lastWord = 0;
  std::string reason;

  bool operator==(const Beat&) const = default;
  // {"kind", "places", "values", "region", "firstWord", "lastWord", "reason"}.
  Json toJson() const;
};

// The beats of the words in spoken order.
std::vector<Beat> suggest(const std::vector<std::string>& words);
std::vector<Beat> suggest(const std::vector<std::string>& words, const std::vector<Places::Row>& gazetteer);

// Folded country names (the world atlas's and their aliases) to the atlas's name.
const std::map<std::string, std::string>& countryTable();

// The number a word says, with "k", "m", "b" or a following "thousand", "million"
// or "billion" ("$5M", "5 million" and "5,000,000" alike); none when it says none or
// the result is not finite.
std::optional<double> numberAt(const std::vector<std::string>& words, std::size_t at);

}  // namespace MapBeats

}  // namespace brevanto
