/*
 * Finds cities by name in a list read from a resource file, and turns US state codes into names.
 * readRows() parses the file into rows with folded keys, all() keeps them for the whole run, and
 * find() and top() walk them from the start, so the file's order decides which cities come first.
 * When the file is missing or unreadable the list is empty and searches of it find nothing.
 */
#include "maps/Places.h"

#include <cmath>
#include <map>

#include <nlohmann/json.hpp>

#include "foundation/Files.h"
#include "foundation/Folding.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "model/composition/ProgramResources.h"

namespace brevanto {

Json Place::toJson() const {
  return Json{{"name", name}, {"region", region}, {"country", country},      {"iso2", iso2},
              {"lat", lat},   {"lon", lon},       {"population", population}};
}

// Reads the named keys that toJson() writes, all of them required. The city file has another
// shape, arrays read by position, which readRows() handles.
Place Place::fromJson(const Json& json) {
  requireObject(json);
  return Place{readRequired<std::string>(json, "name"),
               readRequired<std::string>(json, "region"),
               readRequired<std::string>(json, "country"),
               readRequired<std::string>(json, "iso2"),
               readRequired<double>(json, "lat"),
               readRequired<double>(json, "lon"),
               readRequired<std::int64_t>(json, "population")};
}

namespace Places {

namespace {

// The 50 states and the District of Columbia, keyed by upper-case postal code.
const std::map<std::string, std::string>& stateTable() {
  static const std::map<std::string, std::string> table{
      {"AL", "Alabama"},        {"AK", "Alaska"},         {"AZ", "Arizona"},
      {"AR", "Arkansas"},       {"CA", "California"},     {"CO", "Colorado"},
      {"CT", "Connecticut"},    {"DE", "Delaware"},       {"DC", "District of Columbia"},
      {"FL", "Florida"},        {"GA", "Georgia"},        {"HI", "Hawaii"},
      {"ID", "Idaho"},          {"IL", "Illinois"},       {"IN", "Indiana"},
      {"IA", "Iowa"},           {"KS", "Kansas"},         {"KY", "Kentucky"},
      {"LA", "Louisiana"},      {"ME", "Maine"},          {"MD", "Maryland"},
      {"MA", "Massachusetts"},  {"MI", "Michigan"},       {"MN", "Minnesota"},
      {"MS", "Mississippi"},    {"MO", "Missouri"},       {"MT", "Montana"},
      {"NE", "Nebraska"},       {"NV", "Nevada"},         {"NH", "New Hampshire"},
      {"NJ", "New Jersey"},     {"NM", "New Mexico"},     {"NY", "New York"},
      {"NC", "North Carolina"}, {"ND", "North Dakota"},   {"OH", "Ohio"},
      {"OK", "Oklahoma"},       {"OR", "Oregon"},         {"PA", "Pennsylvania"},
      {"RI", "Rhode Island"},   {"SC", "South Carolina"}, {"SD", "South Dakota"},
      {"TN", "Tennessee"},      {"TX", "Texas"},          {"UT", "Utah"},
      {"VT", "Vermont"},        {"VA", "Virginia"},       {"WA", "Washington"},
      {"WV", "West Virginia"},  {"WI", "Wisconsin"},      {"WY", "Wyoming"},
  };
  return table;
}

// 2^63 as a double: the first value a 64-bit integer cannot hold.
constexpr double kInt64Bound = 9223372036854775808.0;

}  // namespace

// The code must match exactly, so "ca" gives an empty string; find() raises its qualifier to upper
// case before asking.
std::string stateName(std::string_view code) {
  const auto it = stateTable().find(std::string(code));
  return it == stateTable().end() ? std::string() : it->second;
}

// The order follows the codes and not the names: Alaska (AK) comes before Alabama (AL).
const std::vector<std::string>& stateNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    for (const auto& [code, name] : stateTable()) list.push_back(name);
    return list;
  }();
  return names;
}

// Expects an object whose "places" is an array of rows with at least eight cells: name, alternate
// name, region, country, iso2, latitude, longitude, population. A file of another shape gives no
// rows, while a malformed row is dropped alone and the rest are kept.
std::vector<Row> readRows(std::string_view fileText) {
  std::vector<Row> rows;
  nlohmann::json file;
  try {
    file = parseJson(fileText);
  } catch (const std::exception&) {
    return rows;
  }
  if (!file.is_object()) return rows;
  const auto places = file.find("places");
  if (places == file.end() || !places->is_array()) return rows;
  for (const nlohmann::json& cells : *places) {
    // The size test has to come before the cells are indexed, as reading past the end of a
    // constant JSON array is undefined.
    if (!cells.is_array() || cells.size() < 8) continue;
    bool shaped = true;
    for (int i = 0; i < 5; ++i) shaped = shaped && cells[i].is_string();
    for (int i = 5; i < 8; ++i) shaped = shaped && cells[i].is_number();
    if (!shaped) continue;
    // Read as a double so that any JSON number will do; a fraction is cut off, 1234.7 giving 1234.
    const double population = std::trunc(cells[7].get<double>());
    // Converting a double outside the 64-bit range is undefined, so such a row is skipped. The
    // upper bound is exclusive because 2^63 itself does not fit, and the negated test also turns
    // away NaN.
    if (!(population >= -kInt64Bound && population < kInt64Bound)) continue;
    Row row;
    row.place = Place{cells[0].get<std::string>(),          cells[2].get<std::string>(), cells[3].get<std::string>(),
                      cells[4].get<std::string>(),          cells[5].get<double>(),      cells[6].get<double>(),
                      static_cast<std::int64_t>(population)};
    // Keys are folded once here, so find() only has to fold the query. An alternate name that
    // folds to the same text adds no second key.
    row.keys.push_back(foldedForLookup(cells[0].get<std::string>()));
    std::string alternate = foldedForLookup(cells[1].get<std::string>());
    if (alternate != row.keys.front()) row.keys.push_back(std::move(alternate));
    rows.push_back(std::move(row));
  }
  return rows;
}

// Loaded on the first call. A failed load is kept as well: the list stays empty and the file is
// not tried again.
const std::vector<Row>& all() {
  static const std::vector<Row> rows = [] {
    const std::filesystem::path folder = programResourcesFolder();
    if (folder.empty()) return std::vector<Row>{};
    try {
      return readRows(readFile(folder / "world-cities.citylist", ReadBounds(64'000'000)));
    } catch (const std::exception&) {
      return std::vector<Row>{};
    }
  }();
  return rows;
}

std::vector<Place> find(std::string_view query, int limit) { return find(query, limit, all()); }

// Matches come in row order, up to the limit. With "Portland,OR" the qualifier is looked up as a
// state code and becomes Oregon, which is then compared with each Portland's region.
std::vector<Place> find(std::string_view query, int limit, const std::vector<Row>& rows) {
  std::vector<Place> found;
  if (limit <= 0) return found;
  // Leading commas go; the text up to the next comma is the name, the rest the
  // qualifier (further commas included).
  std::vector<std::string> pieces;
  std::size_t start = 0;
  // For ",Paris,TX,US" the empty piece before the first comma is dropped, "Paris" becomes the
  // name, and the next turn takes "TX,US" whole as the qualifier. "Paris," leaves an empty rest
  // and counts as unqualified.
  while (pieces.size() < 2 && start <= query.size()) {
    if (pieces.size() == 1) {
      const std::string_view rest = query.substr(start);
      if (!rest.empty()) pieces.emplace_back(rest);
      break;
    }
    const std::size_t comma = query.find(',', start);
    const std::size_t end = comma == std::string_view::npos ? query.size() : comma;
    if (end > start) pieces.emplace_back(query.substr(start, end - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (pieces.empty()) return found;
  const std::string name = foldedForLookup(pieces[0]);
  // A name that folds to nothing could otherwise match a row whose alternate name does too.
  if (name.empty()) return found;
  const bool qualified = pieces.size() > 1;
  const std::string qualifier = qualified ? foldedForLookup(pieces[1]) : std::string();
  std::string stateQualifier;
  if (qualified) {
    std::string upper;
    // Shifts ASCII letters alone, leaving the bytes of other UTF-8 characters as they are.
    for (char c : qualifier) upper += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    if (const std::string state = stateName(upper); !state.empty()) stateQualifier = foldedForLookup(state);
  }
  for (const Row& row : rows) {
    // The whole key must be equal: "York" does not find "New York".
    if (std::find(row.keys.begin(), row.keys.end(), name) == row.keys.end()) continue;
    const Place& place = row.place;
    bool passes = !qualified;
    if (!passes) {
      const std::string region = foldedForLookup(place.region);
      // One qualifier can pass in several ways: "CA" fits a region of California and also the iso2
      // code of Canada, and then row order decides which comes first. "uk" needs its own test
      // because the iso2 code is GB.
      passes = qualifier == region || qualifier == foldedForLookup(place.country) ||
               qualifier == foldedForLookup(place.iso2) || (!stateQualifier.empty() && stateQualifier == region) ||
               ((qualifier == "usa" || qualifier == "us") && place.iso2 == "US") ||
               (qualifier == "uk" && place.iso2 == "GB");
    }
    if (!passes) continue;
    found.push_back(place);
    if (static_cast<int>(found.size()) >= limit) break;
  }
  return found;
}

// Takes the first rows as they stand, without sorting by population. A count of zero or less gives
// none, and one beyond the list gives every row.
std::vector<Place> top(int count) {
  std::vector<Place> places;
  for (const Row& row : all()) {
    if (static_cast<int>(places.size()) >= count) break;
    places.push_back(row.place);
  }
  return places;
}

}  // namespace Places

}  // namespace brevanto
