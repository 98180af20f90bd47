#pragma once
// Thread: any (plain values). The packing list of a shoot: one line per thing to
// bring, each with a short reason, made from the plan's cameras, shots, people and
// chosen places. The person's ticks live in the shoot's coach ("gearTicks") and come
// back ticked whenever the list is made again.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "director/Shoot.h"
#include "foundation/EnumTable.h"

namespace brevanto {

struct GearPlan {
  // Also the order the groups are shown in.
  enum class Group { camera, support, audio, light, power, other, drone };

  struct Item {
    std::string id;  // stable; the key of its tick in the coach's gearTicks
    Group group = Group::other;
    std::string title;
    std::string why;
    bool ticked = false;
    bool operator==(const Item&) const = default;
  };

  std::vector<Item> items;  // in the order they were made
  std::int64_t storageGB = 8;
  bool outdoor = false;

  bool operator==(const GearPlan&) const = default;

  // The list for a shoot; `catalog` is its city's catalogue, for the places' owners.
  static GearPlan make(const Shoot& shoot, const LocationCatalog* catalog);
  // The items by group in display order; groups without items are left out.
  std::vector<std::pair<Group, std::vector<Item>>> grouped() const;
  std::int64_t tickedCount() const;

  // The heading a group has on the call sheet and in the gear view.
  static std::string_view groupTitle(Group group);
  // Roles outdoors when no place is chosen for them.
  static bool isOutdoorRole(std::string_view role);
  // A shot walked with the camera: on a gimbal, or a walking move.
  static bool needsGimbal(const ShootShot& shot);
  static bool isSelfieShot(const ShootShot& shot);
};

template <>
struct EnumTable<GearPlan::Group> {
  using G = GearPlan::Group;
  static constexpr std::array<std::pair<G, std::string_view>, 7> entries{{
      {G::camera, "camera"},
      {G::support, "support"},
      {G::audio, "audio"},
      {G::light, "light"},
      {G::power, "power"},
      {G::other, "other"},
      {G::drone, "drone"},
  }};
};

}  // namespace brevanto
