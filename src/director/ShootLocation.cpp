/*
 * Converts places, land owners and city catalogues to and from JSON, and finds the built-in
 * catalogue of a city. Each type has one table of fields that both its decoder and its encoder
 * read, so the two directions stay in step. A city lookup goes from name to key to file: forCity
 * passes a name to named, cityKey turns it into a short key, and load reads that key's file and
 * decodes it through the catalogue table. Only constant tables outlive a call, so the functions
 * can be called in any order.
 */
#include "director/ShootLocation.h"

#include "director/Shoot.h"

#include <array>
#include <map>
#include <system_error>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/JsonFields.h"
#include "foundation/Text.h"
#include "foundation/TimeZones.h"
#include "model/composition/ProgramResources.h"

namespace brevanto {

namespace {

using Link = ShootLocation::Link;
using Note = ShootLocation::Note;
using Drone = ShootLocation::Drone;

const auto kLinkFields = std::tuple{field("title", &Link::title), field("url", &Link::url)};

// fieldOr leaves the member as it stands when the key is missing, so a note stored without
// "verified" reads as verified.
const auto kNoteFields = std::tuple{field("text", &Note::text), fieldOr("verified", &Note::verified)};

const auto kDroneFields = std::tuple{
    field("rule", &Drone::rule),           field("note", &Drone::note),
    fieldOr("links", &Drone::links),       fieldOr("alternatives", &Drone::alternatives),
    fieldOr("verified", &Drone::verified),
};

// "timeZone" has to stay a fieldOr: fromJson fills in a zone before decoding and counts on a
// missing key leaving it alone.
const auto kLocationFields = std::tuple{
    field("id", &ShootLocation::id),
    field("name", &ShootLocation::name),
    fieldOr("city", &ShootLocation::city),
    field("kind", &ShootLocation::kind),
    field("latitude", &ShootLocation::latitude),
    field("longitude", &ShootLocation::longitude),
    fieldOr("timeZone", &ShootLocation::timeZone),
    fieldOr("indoor", &ShootLocation::indoor),
    fieldOr("background", &ShootLocation::background),
    fieldOr("roles", &ShootLocation::roles),
    field("cameraFacing", &ShootLocation::cameraFacing),
    fieldOr("light", &ShootLocation::light),
    field("wind", &ShootLocation::wind),
    field("noise", &ShootLocation::noise),
    field("crowds", &ShootLocation::crowds),
    fieldOr("owner", &ShootLocation::owner),
    field("drone", &ShootLocation::drone),
    fieldOr("windyAfternoons", &ShootLocation::windyAfternoons),
    fieldOr("sources", &ShootLocation::sources),
    fieldOr("generated", &ShootLocation::generated),
};

// An owner stored without "permit" keeps the struct's default, "ask".
const auto kOwnerFields = std::tuple{
    field("id", &LandOwner::id),           field("name", &LandOwner::name),           field("rule", &LandOwner::rule),
    fieldOr("permit", &LandOwner::permit), field("notice", &LandOwner::notice),       field("fee", &LandOwner::fee),
    fieldOr("links", &LandOwner::links),   fieldOr("verified", &LandOwner::verified),
};

const auto kCatalogFields = std::tuple{
    field("city", &LocationCatalog::city),         field("checked", &LocationCatalog::checked),
    field("owners", &LocationCatalog::owners),     field("locations", &LocationCatalog::locations),
    field("airspace", &LocationCatalog::airspace), field("airspaceLinks", &LocationCatalog::airspaceLinks),
};

}  // namespace

std::string_view ShootLocation::label(Kind kind) {
  switch (kind) {
    case Kind::park:
      return "Park";
    case Kind::waterfront:
      return "Waterfront";
    case Kind::rooftop:
      return "Rooftop";
    case Kind::cafe:
      return "Café";
    case Kind::cowork:
      return "Co-working couch";
    case Kind::street:
      return "Street";
    case Kind::landmark:
      return "Landmark";
    case Kind::office:
      return "Office";
    case Kind::home:
      return "Home";
  }
  // Reached only by a value outside the enum. With no default case above, the compiler can warn
  // when a new Kind has no label.
  return {};
}

std::vector<std::string> ShootLocation::defaultRoles(Kind kind) {
  // Made once: every place of a generated catalogue without roles of its own asks.
  static const std::array<std::vector<std::string>, 9> roles = [] {
    // Indexed by the enum's number, park at 0 to home at 8. A new Kind needs a larger array here
    // and a set line below; set doesn't check its index.
    std::array<std::vector<std::string>, 9> by;
    const auto set = [&](Kind k, std::vector<std::string> list) { by[static_cast<std::size_t>(k)] = std::move(list); };
    set(Kind::park, {"bench", "landmark", "street"});
    set(Kind::waterfront, {"rail", "landmark", "street"});
    set(Kind::rooftop, {"landmark", "rail"});
    set(Kind::cafe, {"couch", "desk", "workplace"});
    set(Kind::cowork, {"couch", "desk", "workplace"});
    set(Kind::street, {"street", "rail"});
    set(Kind::landmark, {"landmark", "rail"});
    set(Kind::office, {"desk", "workplace", "couch"});
    set(Kind::home, {"home", "couch", "desk"});
    return by;
  }();
  const auto at = static_cast<std::size_t>(kind);
  // The caller gets its own copy of the list. A number outside the enum gives an empty list
  // instead of a read past the end.
  return at < roles.size() ? roles[at] : std::vector<std::string>{};
}

Link Link::fromJson(const Json& j) { return decodeFields<Link>(j, kLinkFields); }
Json Link::toJson() const { return encodeFields(*this, kLinkFields); }
Note Note::fromJson(const Json& j) { return decodeFields<Note>(j, kNoteFields); }
Json Note::toJson() const { return encodeFields(*this, kNoteFields); }
Drone Drone::fromJson(const Json& j) { return decodeFields<Drone>(j, kDroneFields); }
Json Drone::toJson() const { return encodeFields(*this, kDroneFields); }

ShootLocation ShootLocation::fromJson(const Json& j) {
  ShootLocation place;
  // A place saved without its zone is taken to be in the device's zone.
  place.timeZone = TimeZones::currentId();
  // Must come after the zone is set: decoding first would let the device's zone replace a stored
  // one.
  decodeFieldsInto(j, place, kLocationFields);
  return place;
}
Json ShootLocation::toJson() const { return encodeFields(*this, kLocationFields); }

LandOwner LandOwner::fromJson(const Json& j) { return decodeFields<LandOwner>(j, kOwnerFields); }
Json LandOwner::toJson() const { return encodeFields(*this, kOwnerFields); }

std::optional<LandOwner> LandOwner::privateOwner(const ShootLocation& place) {
  if (place.owner != "private") return std::nullopt;
  // Filled by position in the order LandOwner declares its members, so a member added in the
  // middle shifts these values. Notice, fee and links stay empty.
  return LandOwner{"private", "Private ground", "Ask the owner for written permission.", "ask", {}, {}, {}, true};
}

LocationCatalog LocationCatalog::fromJson(const Json& j) { return decodeFields<LocationCatalog>(j, kCatalogFields); }
Json LocationCatalog::toJson() const { return encodeFields(*this, kCatalogFields); }

// A linear search that returns a copy; changing the result leaves the catalogue as it was.
std::optional<LandOwner> LocationCatalog::owner(std::string_view id) const {
  for (const auto& o : owners)
    if (o.id == id) return o;
  return std::nullopt;
}

std::optional<ShootLocation> LocationCatalog::location(std::string_view id) const {
  for (const auto& place : locations)
    if (place.id == id) return place;
  return std::nullopt;
}

std::optional<std::string> LocationCatalog::cityKey(std::string_view city) {
  // Keys must be written trimmed and in lower case, since the input is brought to that form before
  // the lookup. " SF " finds "sf", while "San Francisco CA", without its comma, finds nothing.
  static const std::map<std::string, std::string, std::less<>> kCityKeys{
      {"san francisco", "sf"},
      {"sf", "sf"},
      {"san francisco, ca", "sf"},
      {"san francisco, california", "sf"},
  };
  const auto found = kCityKeys.find(lowercased(trimWhitespace(city)));
  if (found == kCityKeys.end()) return std::nullopt;
  return found->second;
}

std::optional<LocationCatalog> LocationCatalog::named(std::string_view city) {
  const auto key = cityKey(city);
  if (!key) return std::nullopt;
  return load(*key);
}

std::optional<LocationCatalog> LocationCatalog::forCity(const Shoot& shoot) {
  const std::string_view city = trimWhitespace(shoot.answers.city);
  // Only a blank city falls back to San Francisco. A city that is filled in but has no catalogue
  // gives none, so its shoot never gets another city's places.
  return named(city.empty() ? "San Francisco" : city);
}

std::optional<LocationCatalog> LocationCatalog::load(std::string_view key) {
  return load(key, programResourcesFolder());
}

std::optional<LocationCatalog> LocationCatalog::load(std::string_view key, const std::filesystem::path& resources) {
  // A key is a short name of letters and digits: never a path.
  if (key.empty() || resources.empty()) return std::nullopt;
  // Capitals are refused as well, so "SF" gives none here although cityKey accepts it. With no dot
  // or slash let through, a key can't name another folder.
  for (const char c : key)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return std::nullopt;
  const std::string file = std::string(key) + ".json";
  std::error_code error;
  for (const auto& candidate : {resources / "locations" / file, resources / file}) {
    // The overload with an error code doesn't throw: a candidate that can't be examined counts as
    // absent and the next one is tried.
    if (!std::filesystem::is_regular_file(candidate, error)) continue;
    try {
      return LocationCatalog::fromJson(parseJson(readFile(candidate)));
    } catch (const std::exception&) {
      // A file that is there but fails to read or decode ends the search; the copy at the top of
      // the resources is not tried in its place.
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace brevanto
