#pragma once
// Thread: main. Finding a filming place no catalogue lists: the searches the coach
// offers (the geocoder the settings name, else the offline gazetteer of world
// cities), and a found place turned into a typed place of a setup.

#include <memory>
#include <optional>
#include <string>

#include "director/ShootLocation.h"
#include "platform/geocode/PlaceSearch.h"

namespace brevanto {

class Settings;

// The gazetteer's cities that the query names, biggest first; every answer is a
// city, whatever the area.
class GazetteerSearch final : public PlaceSearch {
 public:
  QCoro::Task<std::vector<FoundPlace>> search(std::string query, std::optional<Area> near) override;
};

// The Nominatim-compatible service at the settings' geocoder address (off unless
// set), else the gazetteer.
std::shared_ptr<PlaceSearch> placeSearch(const Settings* settings);

// The setup roles that want an indoor place.
bool isIndoorRole(std::string_view role);
// A found place as a place of the setup `role`: kind, indoor and light from the
// role; its zone the place's own, else `near`'s, else the nearest zone of its
// country, else this computer's; named by the query as typed when it has no name.
// Marked generated, with nothing verified: an unknown owner and a drone rule to check.
ShootLocation typedPlace(const FoundPlace& found, const std::string& query, std::string_view role,
                         const std::optional<ShootLocation>& near);

}  // namespace brevanto
