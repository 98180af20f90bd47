#pragma once
// Thread: any (read-only after the first use). The gazetteer: world cities with their
// region, country, position and population, biggest first, read once from
// "world-cities.citylist" among the program's resources. Names are looked up in
// folded form (case and diacritics ignored, blanks trimmed), with an optional
// region, country or US state qualifier after a comma ("Portland, OR").

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/JsonFwd.h"

namespace brevanto {

struct Place {
  std::string name;
  std::string region;
  std::string country;
  std::string iso2;  // "US", "GB"
  double lat = 0;
  double lon = 0;
  std::int64_t population = 0;

  bool operator==(const Place&) const = default;
  // {"name", "region", "country", "iso2", "lat", "lon", "population"}, all required.
  Json toJson() const;
  static Place fromJson(const Json& json);
};

namespace Places {

struct Row {
  Place place;
  std::vector<std::string> keys;  // the folded name and alternate name, once each
};

// The gazetteer, loaded on first use; empty when its file is missing or spoilt.
const std::vector<Row>& all();
// The rows of a gazetteer file's text; rows of the wrong shape (and populations
// beyond a 64-bit integer) are skipped, an unreadable text gives none.
std::vector<Row> readRows(std::string_view fileText);

// At most `limit` places the query names, in gazetteer order.
std::vector<Place> find(std::string_view query, int limit);
std::vector<Place> find(std::string_view query, int limit, const std::vector<Row>& rows);
// The places of the first `count` rows.
std::vector<Place> top(int count);

// The name USPS gives the state or district of that two-letter code ("OR" to
// "Oregon"), else empty.
std::string stateName(std::string_view code);
// The 51 names of the state table.
const std::vector<std::string>& stateNames();

}  // namespace Places

}  // namespace brevanto
