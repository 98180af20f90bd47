/*
 * Builds the packing list of a shoot from its devices, shots, people, places and drone use.
 * GearPlan::make first works out what the later rules share: the camera devices, whether the shoot
 * goes outdoors, indoors or both, and which shots are filmed. The rules then append their lines in
 * a fixed order through one local helper, and the person's ticks are matched by item id at the
 * very end. GearPlan::grouped and tickedCount read the finished items and need nothing more from
 * the shoot.
 */
#include "director/GearPlan.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "director/DroneSlots.h"
#include "foundation/Text.h"

namespace brevanto {

namespace {

// Device answers outside this list get no camera line and do not count towards tripods, power
// banks or storage.
constexpr std::array<std::string_view, 4> kCameraDevices{"mac", "continuity", "iphone-angle", "iphone"};

bool isFilmed(const ShootShot& shot) { return shot.source == "camera" || shot.source == "broll"; }

// A shot with no spec, or a spec that names no support, counts as a tripod shot, so a plan with
// little detail still lists a tripod.
bool isTripodShot(const ShootShot& shot) {
  return !shot.spec || !shot.spec->support || *shot.spec->support == "tripod";
}

}  // namespace

bool GearPlan::isOutdoorRole(std::string_view role) {
  return role == "landmark" || role == "rail" || role == "bench" || role == "street";
}

bool GearPlan::needsGimbal(const ShootShot& shot) {
  if (!shot.spec) return false;
  const auto& movement = shot.spec->movement;
  // An empty optional compares unequal to a string, so a missing support is simply not a gimbal;
  // movement is dereferenced and needs its own check first.
  return shot.spec->support == "gimbal" ||
         (movement && (*movement == "walk-lead" || *movement == "walk-follow" || *movement == "walk-side"));
}

// The selfie walk is kept out of the walking moves in needsGimbal, so on its own it asks for a
// stick and not for a gimbal as well.
bool GearPlan::isSelfieShot(const ShootShot& shot) {
  if (!shot.spec) return false;
  return shot.spec->support == "selfie-stick" || shot.spec->movement == "selfie-walk";
}

std::string_view GearPlan::groupTitle(Group group) {
  switch (group) {
    case Group::camera:
      return "Camera";
    case Group::support:
      return "Support";
    case Group::audio:
      return "Audio";
    case Group::light:
      return "Light";
    case Group::power:
      return "Power and storage";
    case Group::other:
      return "Paperwork";
    case Group::drone:
      return "Drone pre-flight";
  }
  // Reached only by a value without a case above: a new group gets an empty heading until it has a
  // title here.
  return {};
}

GearPlan GearPlan::make(const Shoot& shoot, const LocationCatalog* catalog) {
  // Stands in when the shoot has no coach, so the code below can read places and ticks without
  // checking for one.
  static const ShootCoach kNoCoach;
  const ShootCoach& coach = shoot.coach ? *shoot.coach : kNoCoach;
  const ShootAnswers& answers = shoot.answers;

  std::vector<std::string> devices;
  for (const auto& device : answers.devices)
    if (std::ranges::find(kCameraDevices, device) != kCameraDevices.end()) devices.push_back(device);
  // With no known camera device the count is still 1, matching the Mac listed as a fallback below;
  // tripod and storage sums rely on it being at least 1.
  const auto cameras = std::max<std::int64_t>(1, static_cast<std::int64_t>(devices.size()));

  const std::vector<std::string> roles = shoot.setupRoles();
  bool outdoor = false, indoor = false;
  // A chosen place decides by its own indoor flag, and the role's usual setting is used only where
  // no place is chosen. Both flags can end up true, and then the outdoor and the indoor gear are
  // both listed.
  for (const auto& [role, placement] : coach.places) (placement.location.indoor ? indoor : outdoor) = true;
  for (const auto& role : roles) {
    if (coach.places.contains(role)) continue;
    (isOutdoorRole(role) ? outdoor : indoor) = true;
  }

  // These point into shoot.shots, which stays unchanged for the whole call.
  std::vector<const ShootShot*> filmed, tripod;
  for (const auto& shot : shoot.shots)
    if (isFilmed(shot)) {
      filmed.push_back(&shot);
      if (isTripodShot(shot)) tripod.push_back(&shot);
    }

  GearPlan plan;
  plan.outdoor = outdoor;
  const auto add = [&](std::string id, Group group, std::string title, std::string why) {
    plan.items.push_back({std::move(id), group, std::move(title), std::move(why), false});
  };

  const std::vector<std::string> listed = devices.empty() ? std::vector<std::string>{"mac"} : devices;
  for (const auto& device : listed)
    add("camera-" + device, Group::camera, ShootAnswers::deviceLabel(device),
        device == "mac" ? "Clean the lens; raise the computer to eye level on books or a stand."
                        : "Lens wiped, Do Not Disturb on, Airplane mode on the camera phone.");
  if (std::ranges::any_of(devices, [](const std::string& d) { return d != "mac"; }))
    add("camera-mount", Group::camera, "Phone mount or clamp",
        "Holds the iPhone on a tripod or the top of the screen.");

  if (!tripod.empty()) {
    std::set<std::string> letters;
    for (const ShootShot* shot : tripod)
      if (shot->spec && shot->spec->camera) letters.insert(*shot->spec->camera);
    // One tripod per distinct camera letter, but no more than there are cameras and at least one.
    // Letters A and B with three cameras give min(3, 2) = 2; the same letters with one camera give
    // 1.
    const auto n = std::min(cameras, std::max<std::int64_t>(1, static_cast<std::int64_t>(letters.size())));
    add("tripod", Group::support, n == 1 ? std::string("Tripod") : fmt::format("{} tripods", n),
        "One per camera that films at once, so both angles stay still.");
  }
  if (std::ranges::any_of(filmed, [](const ShootShot* s) { return needsGimbal(*s); }))
    add("gimbal", Group::support, "Gimbal", "Walking shots without the shake; Action mode is the fallback.");
  if (std::ranges::any_of(filmed, [](const ShootShot* s) { return isSelfieShot(*s); }))
    add("selfie-stick", Group::support, "Selfie stick", "The solo walk-and-talk look for 9:16.");

  const bool several = answers.people > 1;
  add("lav", Group::audio,
      several ? fmt::format("{} wireless lav mics (DJI Mic class)", answers.people)
              : std::string("Wireless lav mic (DJI Mic class)"),
      "One per person on camera: 32-bit float and the on-board backup save a take. It matters more than the "
      "camera.");
  if (outdoor)
    add("windscreen", Group::audio,
        several ? fmt::format("{} furry windscreens", answers.people) : std::string("Furry windscreen (deadcat)"),
        "Outdoors on every lav; keep the mic under clothing in the wind.");
  // The id is built from the role and not from the place, so a tick survives choosing another
  // place for the same role.
  for (const auto& role : roles) {
    const auto placed = coach.places.find(role);
    add("room-tone-" + role, Group::audio,
        "10 s of room tone \u00B7 " +
            (placed != coach.places.end() ? placed->second.location.name : capitalizedWords(role)),
        "Everyone silent, cameras rolling: it patches cuts and gaps without a jump in the background.");
  }

  if (indoor)
    add("led-fill", Group::light, "Small LED fill light", "The window is the key; the LED lifts the shadow side.");
  if (outdoor)
    add("reflector", Group::light, "Collapsible reflector",
        "Bounces sun back into the face when it's side- or backlit.");

  double plannedSeconds = 0;
  for (const ShootShot* shot : filmed) plannedSeconds += shot->seconds.value_or(0);
  // Allows three times the planned length. 600 planned seconds are 10 minutes, so 30 minutes of
  // takes; shots without a length add nothing.
  const double minutes = plannedSeconds / 60 * 3;
  // Rounded up, less a hair so that 5.0000000001 minutes of float noise stays 5.
  const auto up = [](double value) { return static_cast<std::int64_t>(std::ceil(value - 1e-9)); };
  // 0.4 GB per minute for each camera, doubled. Two cameras and 30 minutes give 2 * 0.4 * 30 * 2 =
  // 48 GB, while one camera and 3 minutes give 2.4, rounded up to 3 and then raised to the minimum
  // of 8.
  plan.storageGB = std::max<std::int64_t>(8, up(static_cast<double>(cameras) * 0.4 * minutes * 2));
  add("storage", Group::power, fmt::format("{} GB free across the cameras", plan.storageGB),
      fmt::format("About {} min of takes per camera at 4K HEVC, doubled for safety.", up(minutes)));
  add("power-bank", Group::power,
      devices.size() > 1 ? fmt::format("Power banks for {} cameras", devices.size())
                         : std::string("A charged power bank and cable"),
      "Recording 4K drains a phone in about an hour.");
  add("lav-case", Group::power, "Lav charging case, charged",
      "Each transmitter lasts a few hours; top up between setups.");

  // Keyed by owner id, so several places on one owner's ground ask for a single permit, and the
  // permit lines come out in id order.
  std::map<std::string, LandOwner> owners;
  for (const auto& [role, placement] : coach.places) {
    std::optional<LandOwner> owner = placement.owner;
    // The owner stored with the placement wins; the catalogue is asked only when there is none.
    if (!owner && catalog) owner = catalog->owner(placement.location.owner);
    if (owner) owners.insert_or_assign(owner->id, *owner);
  }
  for (const auto& [id, owner] : owners)
    if (owner.permit == "yes")
      add("permit-" + id, Group::other, owner.name + " permit, printed",
          owner.notice ? "Apply " + *owner.notice + " ahead." : std::string("Carry it on the day."));
  add("call-sheet", Group::other, "Call sheet shared with everyone", "Times, places, shots and gear on one page.");

  if (shoot.usesDrone()) {
    std::vector<std::string> windy;
    for (const auto& [role, placement] : coach.places)
      if (placement.location.windyAfternoons) windy.push_back(placement.location.name);
    // Sorting makes the order of the names independent of the roles the places were chosen for.
    std::ranges::sort(windy);
    for (auto& item : DroneCoach::gearItems(shoot.droneMoveCount(), windy))
      add(std::move(item.id), Group::drone, std::move(item.title), std::move(item.why));
  }

  // Has to follow the last add, which creates items unticked. A tick whose item is no longer on
  // the list matches nothing here and stays in the coach.
  for (auto& item : plan.items) item.ticked = std::ranges::find(coach.gearTicks, item.id) != coach.gearTicks.end();
  return plan;
}

// Scans the items once per group, so within a group they keep the order in which make added them.
// The result holds copies, and changing them leaves the plan as it was.
std::vector<std::pair<GearPlan::Group, std::vector<GearPlan::Item>>> GearPlan::grouped() const {
  std::vector<std::pair<Group, std::vector<Item>>> out;
  for (const Group group : allCases<Group>()) {
    std::vector<Item> members;
    for (const auto& item : items)
      if (item.group == group) members.push_back(item);
    if (!members.empty()) out.emplace_back(group, std::move(members));
  }
  return out;
}

std::int64_t GearPlan::tickedCount() const {
  return static_cast<std::int64_t>(std::ranges::count_if(items, [](const Item& i) { return i.ticked; }));
}

}  // namespace brevanto
