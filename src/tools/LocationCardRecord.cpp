/*
 * Flattens a location card into one JSON object of texts, numbers, flags and lists. The place's
 * own facts are copied, while the day's times are formatted in the card's time zone and most
 * angles are rounded. Values that may be missing are handled in three ways: some keys keep a
 * placeholder (a dash, null or an empty list), while others are left out altogether. A reader must
 * therefore test for the optional keys before using them.
 */
#include <cmath>

#include "director/DroneSlots.h"
#include "director/LocationCard.h"
#include "foundation/TimeZones.h"
#include "tools/DirectorTools.h"

namespace brevanto::director {

namespace {

Json urls(const std::vector<ShootLocation::Link>& links) {
  Json out = Json::array();
  for (const auto& link : links) out.push_back(link.url);
  return out;
}

// Degrees to a tenth, halves away from zero; what is no number is 0.
double tenthOfDegree(double degrees) { return std::isfinite(degrees) ? std::round(degrees * 10) / 10 : 0.0; }

}  // namespace

Json locationCardRecord(const LocationCard& card, const LocationCatalog* catalog) {
  const auto& place = card.location;
  // Both helpers use the card's time zone, while the record's "time_zone" is the place's. They
  // capture the card by reference and are used only within this call.
  const auto dayTime = [&](SolarPosition::Instant t) { return TimeZones::formatPOSIX(t, card.timeZone); };
  const auto clock = [&](SolarPosition::Instant t) { return TimeZones::formatClock(t, card.timeZone); };
  const std::string emDash = "\u2014";

  Json drone = Json::object();
  drone["rule"] = std::string(toText(place.drone.rule));
  drone["line"] = DroneCoach::ruleLabel(place, catalog);
  drone["links"] = urls(place.drone.links);
  Json alternatives = Json::array();
  for (const auto& alternative : place.drone.alternatives)
    alternatives.push_back(DroneCoach::alternativeName(alternative, catalog));
  drone["alternatives"] = alternatives;
  drone["verified"] = place.drone.verified;

  Json r = Json::object();
  r["id"] = place.id;
  r["name"] = place.name;
  r["type"] = std::string(toText(place.kind));
  r["type_title"] = std::string(ShootLocation::label(place.kind));
  r["indoor"] = place.indoor;
  // JSON has no way to write NaN or infinity, so such a coordinate becomes null and the key stays.
  r["latitude"] = std::isfinite(place.latitude) ? Json(place.latitude) : Json(nullptr);
  r["longitude"] = std::isfinite(place.longitude) ? Json(place.longitude) : Json(nullptr);
  r["time_zone"] = place.timeZone;
  r["background"] = place.background;
  r["best"] = card.bestLight();
  r["light"] = place.light;
  r["lighting"] = card.lightingNote();
  // A day may have no sunrise or sunset, as near the poles; the dash then keeps the key a text.
  r["sunrise"] = card.day.sunrise ? dayTime(*card.day.sunrise) : emDash;
  r["sunset"] = card.day.sunset ? dayTime(*card.day.sunset) : emDash;
  r["solar_noon"] = dayTime(card.day.solarNoon);
  r["warnings"] = card.warnings;
  r["notes"] = card.notes;
  r["permit"] = card.permit;
  // Without an owner the list is empty, so the key is always there.
  r["permit_links"] = card.owner ? urls(card.owner->links) : Json::array();
  r["drone"] = drone;
  r["unverified"] = card.unverified;
  r["generated"] = place.generated;
  r["sources"] = urls(place.sources);
  // The two ends are written together or not at all.
  if (card.best) {
    r["best_from"] = clock(card.best->start);
    r["best_to"] = clock(card.best->end);
  }
  if (card.planned) r["planned"] = clock(*card.planned);
  // The compass direction is taken from the unrounded azimuth. An azimuth of 359.97 is written as
  // 360, because rounding doesn't wrap it to 0.
  if (card.sun)
    r["sun"] = Json{{"azimuth", tenthOfDegree(card.sun->azimuth)},
                    {"elevation", tenthOfDegree(card.sun->elevation)},
                    {"direction", SolarPosition::compassPoint(card.sun->azimuth)},
                    {"on_face", std::string(toText(card.lighting))}};
  // Left out when unknown or not finite, unlike the coordinates, which become null.
  if (place.cameraFacing && std::isfinite(*place.cameraFacing)) r["camera_facing"] = *place.cameraFacing;
  if (card.day.eveningGolden)
    r["golden_hour"] = dayTime(card.day.eveningGolden->start) + "\u2013" + dayTime(card.day.eveningGolden->end);
  if (card.day.morningGolden)
    r["morning_golden_hour"] = dayTime(card.day.morningGolden->start) + "\u2013" + dayTime(card.day.morningGolden->end);
  r["noon_sun_elevation"] = tenthOfDegree(card.day.noonElevation);
  return r;
}

}  // namespace brevanto::director
