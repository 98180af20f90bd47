#pragma once
// Thread: any. The places a shoot is filmed at (ShootLocation), who owns the ground
// and what they ask of a film crew (LandOwner), and a city's catalogue of both with
// its drone airspace advice (LocationCatalog). Chosen places are stored inside saved
// shoots, so most keys have defaults: older files keep loading.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/EnumTable.h"
#include "foundation/JsonFwd.h"

namespace brevanto {

struct Shoot;

struct ShootLocation {
  // What sort of place it is; the label is what call sheets show.
  enum class Kind { park, waterfront, rooftop, cafe, cowork, street, landmark, office, home };
  static std::string_view label(Kind kind);
  // The setup roles a place of the kind serves when it names none of its own.
  static std::vector<std::string> defaultRoles(Kind kind);

  enum class DroneRule { allowed, authorisation, prohibited, check };

  struct Link {
    std::string title;
    std::string url;
    static Link fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const Link&) const = default;
  };

  // One short remark about the place (wind, noise, crowds).
  struct Note {
    std::string text;
    bool verified = true;
    static Note fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const Note&) const = default;
  };

  struct Drone {
    DroneRule rule = DroneRule::check;
    std::string note;
    std::vector<Link> links;
    std::vector<std::string> alternatives;  // what to film instead of flying
    bool verified = true;
    static Drone fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const Drone&) const = default;
  };

  std::string id;  // generated places' ids start with "gen-"
  std::string name;
  std::string city;
  Kind kind = Kind::street;
  double latitude = 0;
  double longitude = 0;
  std::string timeZone;  // a tz database id; missing: the device's zone when read
  bool indoor = false;
  std::string background;
  std::vector<std::string> roles;
  std::optional<double> cameraFacing;  // compass bearing the camera looks along
  std::string light;
  std::optional<Note> wind;
  std::optional<Note> noise;
  std::optional<Note> crowds;
  std::string owner = "unknown";
  Drone drone;
  bool windyAfternoons = false;
  std::vector<Link> sources;
  bool generated = false;  // suggested by a model and checked by nobody

  static ShootLocation fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const ShootLocation&) const = default;
};

struct LandOwner {
  std::string id;
  std::string name;
  std::string rule;            // the owner's filming rule in one line
  std::string permit = "ask";  // "yes", "no" or "ask"
  std::optional<std::string> notice;
  std::optional<std::string> fee;
  std::vector<ShootLocation::Link> links;
  bool verified = true;

  static LandOwner fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const LandOwner&) const = default;

  // The owner of a place on private ground (its owner "private"): ask for written
  // permission. None for any other place.
  static std::optional<LandOwner> privateOwner(const ShootLocation& place);
};

struct LocationCatalog {
  std::string city;
  std::string checked;  // when or how the facts were checked; "generated" for a model's
  std::vector<LandOwner> owners;
  std::vector<ShootLocation> locations;  // in the order they are offered
  std::string airspace;
  std::vector<ShootLocation::Link> airspaceLinks;

  static LocationCatalog fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const LocationCatalog&) const = default;

  // The first owner or place with the id (exact, case-sensitive).
  std::optional<LandOwner> owner(std::string_view id) const;
  std::optional<ShootLocation> location(std::string_view id) const;

  // The built-in catalogue of a city name (trimmed, lower-cased, looked up exactly),
  // or none. Callers that plan with no city pass "San Francisco".
  static std::optional<LocationCatalog> named(std::string_view city);
  // The built-in catalogue of a shoot's city (its answers' city trimmed, "San
  // Francisco" when that is empty), or none.
  static std::optional<LocationCatalog> forCity(const Shoot& shoot);
  // The built-in catalogue of a key ("sf"): "locations/<key>.json" of the program's
  // resources, else "<key>.json" at their top. A missing, unreadable or undecodable
  // file is none. Read from disk on every call.
  static std::optional<LocationCatalog> load(std::string_view key);
  static std::optional<LocationCatalog> load(std::string_view key, const std::filesystem::path& resources);
  // The key of a built-in city name, or none.
  static std::optional<std::string> cityKey(std::string_view city);
};

template <>
struct EnumTable<ShootLocation::Kind> {
  using K = ShootLocation::Kind;
  static constexpr std::array<std::pair<K, std::string_view>, 9> entries{{
      {K::park, "park"},
      {K::waterfront, "waterfront"},
      {K::rooftop, "rooftop"},
      {K::cafe, "cafe"},
      {K::cowork, "cowork"},
      {K::street, "street"},
      {K::landmark, "landmark"},
      {K::office, "office"},
      {K::home, "home"},
  }};
};

template <>
struct EnumTable<ShootLocation::DroneRule> {
  using R = ShootLocation::DroneRule;
  static constexpr std::array<std::pair<R, std::string_view>, 4> entries{{
      {R::allowed, "allowed"},
      {R::authorisation, "authorisation"},
      {R::prohibited, "prohibited"},
      {R::check, "check"},
  }};
};

}  // namespace brevanto
