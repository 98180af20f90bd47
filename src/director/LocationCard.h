#pragma once
// Thread: any. The light coach: one filming place and one shoot day turned into a
// card of the sun's times, the best window of light, the light at the planned time,
// warnings, notes, the permit and drone lines, and the facts nobody verified. Cards
// are made on demand wherever a place is shown and never stored.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "director/ShootCoach.h"
#include "director/ShootLocation.h"
#include "director/SolarPosition.h"
#include "foundation/EnumTable.h"

namespace brevanto {

struct LocationCard {
  enum class Lighting { front, side, back, overhead, dark, indoor };
  using Instant = SolarPosition::Instant;

  ShootLocation location;
  std::optional<LandOwner> owner;
  SolarPosition::Day day;
  std::optional<SolarPosition::Window> best;
  std::optional<Instant> planned;
  std::optional<SolarPosition::Sun> sun;
  Lighting lighting = Lighting::indoor;
  std::vector<std::string> warnings;
  std::vector<std::string> notes;
  std::string permit;
  std::string drone;
  std::vector<std::string> unverified;
  std::string timeZone;  // the zone every clock time of the card is written in

  bool operator==(const LocationCard&) const = default;

  // `day` is any instant of the shoot day; `time` the planned local "HH:mm". Never fails.
  static LocationCard make(const ShootLocation& location, const std::optional<LandOwner>& owner, Instant day,
                           const std::optional<std::string>& time, std::optional<std::int64_t> crew);
  // The card of a coach's placement: its owner, else the catalogue's owner of the
  // place, else the private-ground owner of a place on private ground; on the
  // coach's day (noon at the place), else on `now`; for the coach's crew.
  static LocationCard forPlacement(const ShootCoach& coach, const ShootCoach::Placement& placement,
                                   const LocationCatalog* catalog, Instant now);

  std::string bestLight() const;
  std::string lightingNote() const;
  std::string clock(Instant t) const;

  // How the sun lights the filmed person at an instant; none for a place without a
  // camera bearing (the card calls that side light).
  static std::optional<Lighting> lightClass(const ShootLocation& place, const SolarPosition::Sun& sun);
  static double lightScore(const ShootLocation& place, Instant t, std::string_view zone);
  static std::optional<SolarPosition::Window> bestWindow(const ShootLocation& place, const SolarPosition::Day& day,
                                                         std::string_view zone);
  static std::string permitLine(const LandOwner& owner);
  // Latitude -90…90 and longitude -180…180, both finite: only such places have a sun.
  static bool hasRealCoordinates(const ShootLocation& place);
};

template <>
struct EnumTable<LocationCard::Lighting> {
  using L = LocationCard::Lighting;
  static constexpr std::array<std::pair<L, std::string_view>, 6> entries{{
      {L::front, "front"},
      {L::side, "side"},
      {L::back, "back"},
      {L::overhead, "overhead"},
      {L::dark, "dark"},
      {L::indoor, "indoor"},
  }};
};

}  // namespace brevanto
