/*
 * Finds places for a typed query and turns the one found into a ShootLocation. placeSearch() picks
 * between the online geocoder and the built-in gazetteer, and both return FoundPlace values
 * through the same interface. typedPlace() then derives kind, roles and time zone, and leaves the
 * unverified rest to LocationSuggester::giveUncheckedDefaults().
 */
#include "director/PlaceFinder.h"

#include <fmt/format.h>

#include "config/Settings.h"
#include "director/DroneImportModel.h"
#include "director/LocationSuggester.h"
#include "foundation/TimeZones.h"
#include "maps/Places.h"

namespace brevanto {

// Asks the gazetteer for at most 10 cities and waits for nothing; it is a coroutine only to fit
// the interface.
QCoro::Task<std::vector<FoundPlace>> GazetteerSearch::search(std::string query, std::optional<Area>) {
  std::vector<FoundPlace> out;
  for (const Place& place : Places::find(query, 10)) {
    FoundPlace found;
    found.name = place.name;
    // Without a region the country stands alone, which avoids an address that starts with a comma.
    found.address = place.region.empty() ? place.country : place.region + ", " + place.country;
    found.latitude = place.lat;
    found.longitude = place.lon;
    found.countryCode = place.iso2;
    out.push_back(std::move(found));
  }
  co_return out;
}

std::shared_ptr<PlaceSearch> placeSearch(const Settings* settings) {
  if (settings) {
    // A missing or unusable address falls through to the gazetteer, as null settings do, so the
    // caller gets a search in each case.
    const QUrl base(settings->value(kGeocoderKey).toString());
    if (NominatimSearch::usableBase(base)) return std::make_shared<NominatimSearch>(base);
  }
  return std::make_shared<GazetteerSearch>();
}

bool isIndoorRole(std::string_view role) {
  return role == "couch" || role == "desk" || role == "workplace" || role == "home";
}

ShootLocation typedPlace(const FoundPlace& found, const std::string& query, std::string_view role,
                         const std::optional<ShootLocation>& near) {
  using K = ShootLocation::Kind;
  ShootLocation place;
  place.indoor = isIndoorRole(role);
  place.kind = role == "home"                           ? K::home
               : role == "desk"                         ? K::office
               : role == "couch" || role == "workplace" ? K::cafe
               : role == "street"                       ? K::street
               : role == "bench"                        ? K::park
                                                        : K::landmark;
  place.latitude = found.latitude;
  place.longitude = found.longitude;
  // A zone that came with the place is used only if it is known here; otherwise the search goes on
  // as if it had none.
  if (found.timeZone && TimeZones::isKnown(*found.timeZone))
    place.timeZone = *found.timeZone;
  else if (near && !near->timeZone.empty())
    place.timeZone = near->timeZone;
  else if (const auto zone = TimeZoneAtlas::nearestZone(found.countryCode, found.latitude, found.longitude))
    place.timeZone = *zone;
  else
    place.timeZone = TimeZones::currentId();
  place.name = found.name.empty() ? query : found.name;
  place.city = !found.address.empty() ? found.address : near ? near->city : std::string();
  // Four decimals make the id, so finds that round alike share it: latitudes 51.50071 and 51.50073
  // both give 51.5007.
  place.id = fmt::format("typed-{:.4f},{:.4f}", found.latitude, found.longitude);
  switch (place.kind) {
    case K::park:
      place.roles = {"bench", "landmark", "street"};
      break;
    case K::waterfront:
      place.roles = {"rail", "landmark", "street"};
      break;
    case K::rooftop:
      place.roles = {"landmark", "rail"};
      break;
    case K::cafe:
    case K::cowork:
      place.roles = {"couch", "desk", "workplace"};
      break;
    case K::street:
      place.roles = {"street", "rail"};
      break;
    case K::landmark:
      place.roles = {"landmark", "rail"};
      break;
    case K::office:
      place.roles = {"desk", "workplace", "couch"};
      break;
    case K::home:
      place.roles = {"home", "couch", "desk"};
      break;
  }
  // Runs after `indoor` is set, which it reads to choose the light hint.
  LocationSuggester::giveUncheckedDefaults(place);
  return place;
}

}  // namespace brevanto
