/*
 * Checks how a shoot becomes a packing list, where each line has an ID, a title, a reason and a
 * group. The helpers build small shoots in memory, and GearPlan::make derives the lines from the
 * devices, the number of people, the shots' specs and the places chosen in the coach, with land
 * owners looked up in an optional catalogue. The tests find lines by ID, which is also what a tick
 * is stored under, so ticks carry over when a plan is made again. A line that is absent is as much
 * a result as one that is present.
 */
#include <gtest/gtest.h>

#include "director/GearPlan.h"

namespace brevanto {
namespace {

using Group = GearPlan::Group;

// The defaults describe a tripod shot on camera A. A spec is set on every call, so the case of a
// shot without one is built by hand further down. In calls, {} for an optional argument leaves it
// unset.
ShootShot shot(std::string id, std::string source, std::optional<std::string> support = "tripod",
               std::optional<std::string> movement = std::nullopt, std::optional<std::string> camera = "A",
               std::optional<std::string> role = std::nullopt, std::optional<double> seconds = std::nullopt) {
  ShootShot s;
  s.id = id;
  s.source = std::move(source);
  s.seconds = seconds;
  ShotSpec spec;
  spec.support = std::move(support);
  spec.movement = std::move(movement);
  spec.camera = std::move(camera);
  spec.locationRole = std::move(role);
  s.spec = spec;
  return s;
}

Shoot shootOf(std::vector<ShootShot> shots, std::vector<std::string> devices = {"mac"}, std::int64_t people = 1) {
  Shoot shoot;
  shoot.id = "s";
  shoot.formatID = "no-such-format";
  shoot.answers.devices = std::move(devices);
  shoot.answers.people = people;
  shoot.shots = std::move(shots);
  return shoot;
}

ShootLocation placeNamed(std::string id, std::string name, bool indoor, std::string owner = "unknown") {
  ShootLocation p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.indoor = indoor;
  p.owner = std::move(owner);
  p.timeZone = "UTC";
  return p;
}

// The pointer leads into plan.items and is valid as long as the plan lives: a temporary plan
// serves one statement, and anything longer needs a named one. nullptr means the plan has no such
// line.
const GearPlan::Item* find(const GearPlan& plan, std::string_view id) {
  for (const auto& item : plan.items)
    if (item.id == id) return &item;
  return nullptr;
}

std::vector<std::string> ids(const GearPlan& plan) {
  std::vector<std::string> out;
  for (const auto& item : plan.items) out.push_back(item.id);
  return out;
}

TEST(GearPlanLines, CamerasMountAndPower) {
  // "screen" is no camera, so the plan falls back to this computer's camera instead of listing
  // none. The other lines are those that a shoot needs even without a single shot.
  const auto none = GearPlan::make(shootOf({}, {"screen"}), nullptr);
  EXPECT_EQ(ids(none),
            (std::vector<std::string>{"camera-mac", "lav", "storage", "power-bank", "lav-case", "call-sheet"}));
  EXPECT_EQ(none.items[0].title, "This computer's camera");
  EXPECT_EQ(none.items[0].group, Group::camera);
  EXPECT_EQ(find(none, "power-bank")->title, "A charged power bank and cable");
  EXPECT_FALSE(none.outdoor);

  // "bogus" gets no line and isn't counted either: the power line says 2 cameras, not 3. The mount
  // comes directly after the cameras.
  const auto two = GearPlan::make(shootOf({}, {"mac", "bogus", "iphone-angle"}), nullptr);
  const auto twoIds = ids(two);
  EXPECT_EQ(std::vector<std::string>(twoIds.begin(), twoIds.begin() + 3),
            (std::vector<std::string>{"camera-mac", "camera-iphone-angle", "camera-mount"}));
  EXPECT_EQ(find(two, "camera-iphone-angle")->why, "Lens wiped, Do Not Disturb on, Airplane mode on the camera phone.");
  EXPECT_EQ(find(two, "power-bank")->title, "Power banks for 2 cameras");

  // Each camera's line reads as the shoot's answers and its call sheet name the device.
  const auto all = GearPlan::make(shootOf({}, {"mac", "continuity", "iphone-angle", "iphone"}), nullptr);
  EXPECT_EQ(find(all, "camera-continuity")->title, "iPhone as this computer's camera");
  for (const char* device : {"mac", "continuity", "iphone-angle", "iphone"})
    EXPECT_EQ(find(all, std::string("camera-") + device)->title, ShootAnswers::deviceLabel(device)) << device;
}

TEST(GearPlanLines, TripodsGimbalAndSelfieStick) {
  struct Case {
    std::vector<std::string> devices;
    std::vector<std::optional<std::string>> letters;
    std::string title;
  };
  // The cases fit the smaller of two counts, distinct camera letters and devices. A, B and W on
  // two devices give 2, A and B on one device give 1, and A twice gives 1 even with two devices. A
  // shot with no letter still needs its tripod.
  const std::vector<Case> cases{
      {{"mac", "iphone-angle"}, {"A", "A"}, "Tripod"},         {{"mac", "iphone-angle"}, {"A", "B"}, "2 tripods"},
      {{"mac", "iphone-angle"}, {"A", "B", "W"}, "2 tripods"}, {{"mac"}, {"A", "B"}, "Tripod"},
      {{"mac", "iphone"}, {std::nullopt}, "Tripod"},
  };
  for (const auto& c : cases) {
    std::vector<ShootShot> shots;
    for (const auto& letter : c.letters)
      shots.push_back(shot("s" + std::to_string(shots.size()), "camera", "tripod", std::nullopt, letter));
    EXPECT_EQ(find(GearPlan::make(shootOf(shots, c.devices), nullptr), "tripod")->title, c.title);
  }
  // A shot without a spec counts as on a tripod; a screen shot is not filmed.
  ShootShot bare;
  bare.id = "bare";
  bare.source = "broll";
  EXPECT_NE(find(GearPlan::make(shootOf({bare}), nullptr), "tripod"), nullptr);
  EXPECT_EQ(find(GearPlan::make(shootOf({shot("x", "screen")}), nullptr), "tripod"), nullptr);

  // The walking movement calls for the gimbal although the support says handheld. A drone shot
  // with gimbal support adds none, and "selfie-walk" swaps the gimbal for a stick.
  const auto walking = GearPlan::make(shootOf({shot("w", "camera", "handheld", "walk-side")}), nullptr);
  EXPECT_NE(find(walking, "gimbal"), nullptr);
  EXPECT_EQ(find(walking, "tripod"), nullptr);
  EXPECT_EQ(find(GearPlan::make(shootOf({shot("d", "drone", "gimbal")}), nullptr), "gimbal"), nullptr);
  const auto selfie = GearPlan::make(shootOf({shot("s", "camera", "handheld", "selfie-walk")}), nullptr);
  EXPECT_EQ(find(selfie, "selfie-stick")->title, "Selfie stick");
  EXPECT_EQ(find(selfie, "gimbal"), nullptr);
}

TEST(GearPlanLines, PeopleIndoorsOutdoorsAndRoomTone) {
  EXPECT_EQ(find(GearPlan::make(shootOf({}, {"mac"}, 1), nullptr), "lav")->title, "Wireless lav mic (DJI Mic class)");

  // With no place chosen the role decides: "street" counts as outdoors, "desk" below as indoors.
  // Three people raise both the mics and the windscreens to 3, and the room tone is titled after
  // the role.
  const auto street = GearPlan::make(shootOf({shot("a", "camera", "tripod", {}, "A", "street")}, {"mac"}, 3), nullptr);
  EXPECT_TRUE(street.outdoor);
  EXPECT_EQ(find(street, "lav")->title, "3 wireless lav mics (DJI Mic class)");
  EXPECT_EQ(find(street, "windscreen")->title, "3 furry windscreens");
  EXPECT_NE(find(street, "reflector"), nullptr);
  EXPECT_EQ(find(street, "led-fill"), nullptr);
  EXPECT_EQ(find(street, "room-tone-street")->title, "10 s of room tone \u00B7 Street");

  const auto desk = GearPlan::make(shootOf({shot("a", "camera", "tripod", {}, "A", "desk")}), nullptr);
  EXPECT_FALSE(desk.outdoor);
  EXPECT_NE(find(desk, "led-fill"), nullptr);
  EXPECT_EQ(find(desk, "windscreen"), nullptr);
  EXPECT_EQ(find(desk, "reflector"), nullptr);

  // A chosen place decides for its role: an outdoor couch needs wind gear, not the LED.
  auto couch = shootOf({shot("a", "camera", "tripod", {}, "A", "couch")});
  couch.coach = ShootCoach{};
  // The place overrides the role's indoor setting and supplies the name in the title. The line's
  // ID keeps the role, so picking another place for the couch doesn't change what a tick refers
  // to.
  couch.coach->places["couch"] = {placeNamed("yard", "Back Yard", false), std::nullopt, std::nullopt};
  const auto yard = GearPlan::make(couch, nullptr);
  EXPECT_EQ(find(yard, "room-tone-couch")->title, "10 s of room tone \u00B7 Back Yard");
  EXPECT_NE(find(yard, "windscreen"), nullptr);
  EXPECT_EQ(find(yard, "led-fill"), nullptr);
  EXPECT_EQ(find(yard, "windscreen")->title, "Furry windscreen (deadcat)");
}

TEST(GearPlanLines, StorageFromFilmedSeconds) {
  struct Case {
    std::vector<double> seconds;
    std::vector<std::string> devices;
    std::int64_t gb;
    std::string why;
  };
  // The minutes fit the filmed seconds times three: 40 + 60 = 100 s becomes 300 s, or 5 min, and
  // 300 s becomes 15 min. They are per camera, while the gigabytes are the total across the
  // cameras and stay at 8 even with nothing filmed.
  const std::vector<Case> cases{
      {{}, {"mac"}, 8, "About 0 min of takes per camera at 4K HEVC, doubled for safety."},
      {{40, 60}, {"mac"}, 8, "About 5 min of takes per camera at 4K HEVC, doubled for safety."},
      {{300}, {"mac", "iphone"}, 24, "About 15 min of takes per camera at 4K HEVC, doubled for safety."},
  };
  for (const auto& c : cases) {
    std::vector<ShootShot> shots;
    for (const double s : c.seconds)
      shots.push_back(shot("s" + std::to_string(shots.size()), "camera", "tripod", {}, "A", {}, s));
    // If this counted, its 600 s times three would add 30 min to each case.
    shots.push_back(shot("screen", "screen", "tripod", {}, "A", {}, 600));  // not filmed: no storage
    const auto plan = GearPlan::make(shootOf(shots, c.devices), nullptr);
    EXPECT_EQ(plan.storageGB, c.gb);
    EXPECT_EQ(find(plan, "storage")->title, std::to_string(c.gb) + " GB free across the cameras");
    EXPECT_EQ(find(plan, "storage")->why, c.why);
  }
}

TEST(GearPlanLines, PermitsByOwnerAndDroneLines) {
  LocationCatalog catalog;
  // A "yes" gives a permit line, the mall's "ask" gives none. A lead time such as "10 days" turns
  // into advice on when to apply; without one the reason is to carry the permit.
  catalog.owners = {
      {"zoo", "Zoo Trust", "Ask first", "yes", std::nullopt, {}, {}, true},
      {"city", "City Parks", "Permit", "yes", std::string("10 days"), {}, {}, true},
      {"mall", "Mall", "Ask", "ask", std::nullopt, {}, {}, true},
  };
  auto shoot = shootOf({shot("a", "camera", "tripod", {}, "A", "bench"), shot("b", "camera", "tripod", {}, "A", "rail"),
                        shot("c", "camera", "tripod", {}, "A", "couch"), shot("d", "drone", "drone")});
  shoot.coach = ShootCoach{};
  shoot.coach->places["bench"] = {placeNamed("p1", "Park", false, "zoo"), std::nullopt, std::nullopt};
  shoot.coach->places["rail"] = {placeNamed("p2", "Pier", false, "mall"), std::nullopt, std::nullopt};
  // A LandOwner in the placement itself wins over the location's owner ID, here "nobody". The
  // bench and the rail have none and are looked up in the catalogue.
  shoot.coach->places["couch"] = {placeNamed("p3", "Cafe", true, "nobody"), std::nullopt,
                                  LandOwner{"city", "City Parks", "Permit", "yes", "10 days", {}, {}, true}};
  // The drone shot has no role or place of its own, yet the windy pier of another shot is named in
  // its wind line.
  shoot.coach->places["rail"].location.windyAfternoons = true;
  const auto plan = GearPlan::make(shoot, &catalog);
  EXPECT_EQ(find(plan, "permit-city")->title, "City Parks permit, printed");
  EXPECT_EQ(find(plan, "permit-city")->why, "Apply 10 days ahead.");
  EXPECT_EQ(find(plan, "permit-zoo")->why, "Carry it on the day.");
  EXPECT_EQ(find(plan, "permit-mall"), nullptr);
  const auto all = ids(plan);
  // Gives a line's index in the plan. The bench shot comes first but its zoo permit second, so
  // permits don't follow the order of the shots.
  const auto at = [&](std::string_view id) { return std::ranges::find(all, id) - all.begin(); };
  EXPECT_LT(at("permit-city"), at("permit-zoo"));
  EXPECT_LT(at("permit-zoo"), at("call-sheet"));
  EXPECT_EQ(all.back(), "drone-wind");
  EXPECT_EQ(find(plan, "drone-wind")->group, Group::drone);
  EXPECT_EQ(find(plan, "drone-wind")->why, "Pier: the afternoon sea breeze can pass 20 kt. Fly in the morning.");
  EXPECT_EQ(find(GearPlan::make(shootOf({}), nullptr), "drone-part107"), nullptr);
}

TEST(GearPlanTicks, KeptAcrossRemakesAndGrouped) {
  auto shoot = shootOf({shot("w", "camera", "gimbal", "walk-lead", "A", "desk")});
  shoot.coach = ShootCoach{};
  shoot.coach->gearTicks = {"gimbal", "lav", "gone-line"};
  const auto plan = GearPlan::make(shoot, nullptr);
  EXPECT_TRUE(find(plan, "gimbal")->ticked);
  EXPECT_TRUE(find(plan, "lav")->ticked);
  EXPECT_FALSE(find(plan, "storage")->ticked);
  EXPECT_EQ(plan.tickedCount(), 2);

  // Without the walking shot the gimbal line goes and its tick stops counting. Making a plan
  // doesn't prune the coach's ticks, so the gimbal would come back ticked if such a shot returned.
  shoot.shots = {shot("t", "camera", "tripod", {}, "A", "desk")};
  const auto later = GearPlan::make(shoot, nullptr);
  EXPECT_EQ(find(later, "gimbal"), nullptr);
  EXPECT_EQ(later.tickedCount(), 1);
  EXPECT_EQ(shoot.coach->gearTicks.size(), 3u);  // an unmatched tick stays in the coach

  std::vector<Group> groups;
  for (const auto& [group, items] : later.grouped()) groups.push_back(group);
  // Groups without a line are left out: no drone group here, and no light group for the shoot
  // without shots below.
  EXPECT_EQ(groups, (std::vector<Group>{Group::camera, Group::support, Group::audio, Group::light, Group::power,
                                        Group::other}));
  const auto street = GearPlan::make(shootOf({}), nullptr).grouped();
  EXPECT_TRUE(std::ranges::none_of(street, [](const auto& g) { return g.first == Group::light; }));
  EXPECT_EQ(GearPlan::groupTitle(Group::power), "Power and storage");
}

}  // namespace
}  // namespace brevanto
