/*
 * Stores the choices made while preparing a shoot as JSON and ranks a catalogue's places for a
 * setup role. The field tables serve both reading and writing, so a key changed there changes both
 * directions. For ranking, rankedPlaces turns the background wish into keywords, keeps the places
 * that serve the role, scores each with placeScore and sorts them.
 */
#include "director/ShootCoach.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

#include "foundation/Json.h"
#include "foundation/JsonFields.h"
#include "foundation/Text.h"

namespace brevanto {

namespace {

using Placement = ShootCoach::Placement;

const auto kPlacementFields = std::tuple{
    field("location", &Placement::location),
    field("time", &Placement::time),
    field("owner", &Placement::owner),
};

const auto kCoachFields = std::tuple{
    field("date", &ShootCoach::date),
    fieldOr("places", &ShootCoach::places),
    fieldOr("gearTicks", &ShootCoach::gearTicks),
    field("flyDrone", &ShootCoach::flyDrone),
    field("crew", &ShootCoach::crew),
};

}  // namespace

Placement Placement::fromJson(const Json& j) { return decodeFields<Placement>(j, kPlacementFields); }
Json Placement::toJson() const { return encodeFields(*this, kPlacementFields); }

ShootCoach ShootCoach::fromJson(const Json& j) { return decodeFields<ShootCoach>(j, kCoachFields); }
Json ShootCoach::toJson() const { return encodeFields(*this, kCoachFields); }

const std::vector<std::string>& ShootCoach::indoorRoles() {
  static const std::vector<std::string> kRoles{"couch", "desk", "workplace", "home"};
  return kRoles;
}

std::vector<std::string> ShootCoach::effectiveRoles(const ShootLocation& place) {
  return place.roles.empty() ? ShootLocation::defaultRoles(place.kind) : place.roles;
}

// Letters are counted as code points, not bytes, and anything else, a digit or a malformed byte
// included, ends the word. "A cosy café, 2 big plants" gives cosy, café and plants.
std::vector<std::string> ShootCoach::keywords(std::string_view wish) {
  const std::string lower = lowercased(wish);
  std::vector<std::string> out;
  std::string word;
  std::size_t letters = 0;
  const auto flush = [&] {
    if (letters >= 4) out.push_back(word);
    word.clear();
    letters = 0;
  };
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(lower.data());
  const auto length = static_cast<std::int32_t>(lower.size());
  for (std::int32_t at = 0; at < length;) {
    const std::int32_t start = at;
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    if (c < 0 || !u_isalpha(c)) {
      flush();
      continue;
    }
    word.append(lower, static_cast<std::size_t>(start), static_cast<std::size_t>(at - start));
    ++letters;
  }
  flush();
  return out;
}

// A fitting indoor or outdoor place earns 2, the role 1 less 0.25 for each role listed before it,
// and each keyword found 1. An indoor match with the role listed second and two keywords found
// scores 2 + 0.75 + 2 = 4.75. Keywords match inside longer words too, and a repeated one counts
// again.
double ShootCoach::placeScore(const ShootLocation& place, std::string_view role, bool indoorWish,
                              const std::vector<std::string>& words) {
  double score = place.indoor == indoorWish ? 2 : 0;
  const auto roles = effectiveRoles(place);
  const auto found = std::find(roles.begin(), roles.end(), role);
  if (found != roles.end()) score += 1 - 0.25 * static_cast<double>(found - roles.begin());
  const std::string haystack = lowercased(place.name + " " + place.background);
  for (const auto& word : words)
    if (haystack.find(word) != std::string::npos) score += 1;
  return score;
}

std::vector<ShootLocation> ShootCoach::rankedPlaces(std::string_view role, const LocationCatalog& catalog,
                                                    std::optional<std::string_view> background) {
  const auto& indoor = indoorRoles();
  const bool indoorWish = std::find(indoor.begin(), indoor.end(), role) != indoor.end();
  const auto words = keywords(background.value_or(std::string_view{}));
  // The pointers lead into the catalogue, which must stay unchanged until the places are copied
  // out below.
  std::vector<std::pair<double, const ShootLocation*>> scored;
  for (const auto& place : catalog.locations) {
    const auto roles = effectiveRoles(place);
    if (std::find(roles.begin(), roles.end(), role) == roles.end()) continue;
    scored.emplace_back(placeScore(place, role, indoorWish, words), &place);
  }
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<ShootLocation> out;
  out.reserve(scored.size());
  for (const auto& entry : scored) out.push_back(*entry.second);
  return out;
}

}  // namespace brevanto
