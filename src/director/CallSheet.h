#pragma once
// Thread: any (plain values). One shoot day on paper: the day with its sun times,
// the people and cameras, the stops in shooting order with call and wrap times and
// a clock time per shot, warnings where the plan runs late or past the best light,
// the owners' permit rules, the gear checklist and the drone advice. Made from the
// shoot whenever one is needed; nothing is stored. Also written as CSV, one row a shot.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "director/GearPlan.h"
#include "director/LocationCard.h"
#include "director/Shoot.h"
#include "foundation/Error.h"

namespace brevanto {

struct CallSheet {
  struct Shot {
    std::string id;
    std::string title;
    std::string size;  // "MCU", or the source's label for a shot without a size
    std::string angle;
    std::string movement;
    std::string camera;
    double seconds = 0;
    std::string lines;
    std::string at;  // its clock time, or empty
    bool operator==(const Shot&) const = default;
    static Shot of(const ShootShot& shot, std::string at);
  };

  struct Setup {
    std::string title;
    std::vector<Shot> shots;
    bool operator==(const Setup&) const = default;
  };

  struct Stop {
    std::string role;  // the roles filmed here, " · " between them
    std::string place;
    std::string kind;
    std::string coordinates;
    std::string call;
    std::string wrap;
    std::string best;
    std::string lighting;
    std::vector<std::string> warnings;
    std::string permit;
    std::string drone;
    std::vector<std::string> unverified;
    std::vector<Setup> setups;
    bool chosen = false;
    bool operator==(const Stop&) const = default;
  };

  struct GearLine {
    std::string title;
    bool ticked = false;
    bool operator==(const GearLine&) const = default;
  };
  struct GearGroup {
    std::string group;
    std::vector<GearLine> items;
    bool operator==(const GearGroup&) const = default;
  };
  struct Permit {
    std::string name;
    std::string rule;
    std::vector<std::string> links;
    bool operator==(const Permit&) const = default;
  };
  // Whether a shoot for a product is commercial flying, and the FAA's pages on it.
  struct DroneCard {
    std::string title;
    std::string answer;
    std::vector<ShootLocation::Link> links;
    bool operator==(const DroneCard&) const = default;
    static const DroneCard& commercial();
  };

  class MakeError : public Error {
   public:
    static MakeError noDate();

   private:
    using Error::Error;
  };

  std::string title;
  std::string format;
  std::string date;  // "yyyy-MM-dd" as the coach holds it
  std::string dateLine;
  std::vector<std::string> people;
  std::vector<std::string> cameras;
  std::string sunrise;
  std::string sunset;
  std::string golden;
  std::vector<Stop> stops;
  std::vector<Shot> madeInApp;  // graphics and generated media: nothing to film
  std::vector<GearGroup> gear;
  std::vector<Permit> permits;
  std::optional<DroneCard> drone;
  std::optional<std::string> airspace;

  // The same day: title, date, stops, made-in-app shots, gear groups and permit names.
  bool operator==(const CallSheet& other) const;

  // The sheet of a shoot whose coach holds a day; `catalog` is its city's. Reads the
  // shoot only. Throws MakeError without a readable day.
  static CallSheet make(const Shoot& shoot, const LocationCatalog* catalog);
  // One row a shot, header first, every row ending in a line feed.
  std::string csv() const;
  // A CSV cell safe for a spreadsheet: line breaks made blanks, quoted where needed,
  // and a leading "=", "+", "-" or "@" kept from being read as a formula.
  static std::string csvField(std::string_view text);
  // "Call sheet · <title> · <date>.<extension>": "/", ":" and control characters of
  // the title become "-", and a long title is cut at a character so that the name,
  // and an atomic write's temporary name beside it, stay within 255 bytes.
  std::string fileName(std::string_view extension) const;

  // The placement's own owner, else the catalogue's owner of the place, else the
  // private-ground owner of a place on private ground.
  static std::optional<LandOwner> owner(const ShootCoach::Placement& placement, const LocationCatalog* catalog);
  // Minutes to move between two places: the distance stretched by 1.4 at 25 km/h,
  // plus 10, up to a multiple of 5; 0 for one place.
  static double travelMinutes(const ShootLocation& from, const ShootLocation& to);
};

}  // namespace brevanto
