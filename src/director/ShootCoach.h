#pragma once
// Thread: any. What the person decided while preparing a shoot: the day, a place for
// each setup role, the ticked gear, whether a drone flies and how many people come.
// Kept in the shoot as its "coach" and saved with it. Also ranks a catalogue's
// places for one setup role, which is how places are offered for a setup.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "director/ShootLocation.h"
#include "foundation/JsonFwd.h"

namespace brevanto {

struct ShootCoach {
  struct Placement {
    ShootLocation location;           // stored whole: listed, suggested or typed
    std::optional<std::string> time;  // planned local time at the place, "HH:mm"
    std::optional<LandOwner> owner;   // the owner recorded with the choice

    static Placement fromJson(const Json& j);  // "location" is required
    Json toJson() const;
    bool operator==(const Placement&) const = default;
  };

  std::optional<std::string> date;          // "yyyy-MM-dd", local at the places
  std::map<std::string, Placement> places;  // by setup role
  std::vector<std::string> gearTicks;
  std::optional<bool> flyDrone;
  std::optional<std::int64_t> crew;  // people on the day, the founder included

  // Every key may be missing: {} is an empty coach. Other keys are ignored.
  static ShootCoach fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const ShootCoach&) const = default;

  // The setup roles that want an indoor place.
  static const std::vector<std::string>& indoorRoles();
  // A place's own roles, or its kind's when it names none; the first is its best use.
  static std::vector<std::string> effectiveRoles(const ShootLocation& place);
  // Lower-cased words of at least four letters of a background wish, repeats kept.
  static std::vector<std::string> keywords(std::string_view wish);
  static double placeScore(const ShootLocation& place, std::string_view role, bool indoorWish,
                           const std::vector<std::string>& keywords);
  // The catalogue's places that serve the role, best first; ties keep catalogue order.
  static std::vector<ShootLocation> rankedPlaces(std::string_view role, const LocationCatalog& catalog,
                                                 std::optional<std::string_view> background = std::nullopt);
};

}  // namespace brevanto
