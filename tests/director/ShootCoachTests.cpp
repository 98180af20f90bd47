/*
 * Checks that a shoot's coach answers survive the way to JSON and back, and that catalogue places
 * are ranked as expected for a role. The record test starts from an empty object, adds optional
 * values step by step and ends with input that must be refused. The ranking test builds small
 * catalogues with place(), compares their order through ids(), and checks the scores behind that
 * order with the words that keywords() takes from a wish.
 */
#include <gtest/gtest.h>

#include "director/ShootCoach.h"
#include "foundation/Json.h"

namespace brevanto {
namespace {

using Kind = ShootLocation::Kind;

ShootLocation place(std::string id, Kind kind, bool indoor, std::vector<std::string> roles = {},
                    std::string background = {}) {
  ShootLocation p;
  p.id = id;
  p.name = "Place " + id;
  p.kind = kind;
  p.indoor = indoor;
  p.roles = std::move(roles);
  p.background = std::move(background);
  p.timeZone = "UTC";
  p.drone = {ShootLocation::DroneRule::check, "Check.", {}, {}, true};
  return p;
}

std::vector<std::string> ids(const std::vector<ShootLocation>& places) {
  std::vector<std::string> out;
  for (const auto& p : places) out.push_back(p.id);
  return out;
}

TEST(ShootCoachRecord, EmptyAndRoundTrips) {
  const auto empty = ShootCoach::fromJson(Json::object());
  EXPECT_EQ(empty, ShootCoach{});
  EXPECT_EQ(empty.toJson(), Json::parse(R"({"places": {}, "gearTicks": []})"));

  ShootCoach coach;
  coach.date = "2026-06-21";
  coach.flyDrone = false;
  coach.crew = 4;
  coach.gearTicks = {"tripod", "lav"};
  coach.places["bench"] = {place("p", Kind::park, false), std::nullopt, std::nullopt};
  const Json j = coach.toJson();
  // An unset time or owner is left out of the JSON, and reading the record back gives an unset
  // value again.
  EXPECT_FALSE(j["places"]["bench"].contains("time"));
  EXPECT_FALSE(j["places"]["bench"].contains("owner"));
  EXPECT_EQ(ShootCoach::fromJson(j), coach);
  coach.places["bench"].time = "09:30";
  coach.places["bench"].owner = LandOwner{"nps", "Parks", "Permit above 8", "ask", {}, {}, {}, true};
  EXPECT_EQ(ShootCoach::fromJson(coach.toJson()), coach);

  // A planned place needs its location: a time alone is refused, and so is a crew that is not a
  // number.
  EXPECT_THROW(ShootCoach::fromJson(Json::parse(R"({"places": {"bench": {"time": "09:00"}}})")), JsonError);
  EXPECT_THROW(ShootCoach::fromJson(Json::parse(R"({"crew": "four"})")), JsonError);
}

TEST(ShootCoachRanking, IndoorWishRolePositionAndKeywords) {
  LocationCatalog catalog;
  catalog.locations = {
      place("bench-park", Kind::park, false, {"bench"}), place("cafe", Kind::cafe, true),  // couch first by its kind
      place("office", Kind::office, true, {"desk", "couch"}),                              // couch second
      place("yard", Kind::home, false, {"couch"}),                                         // outdoor couch
  };
  // 2 + 1, 2 + 0.75, then the outdoor place at 0 + 1.
  EXPECT_EQ(ids(ShootCoach::rankedPlaces("couch", catalog)), (std::vector<std::string>{"cafe", "office", "yard"}));
  // The café lists no roles and still gets the full 1 for the couch, from its kind; the office
  // names it second and gets 0.75. Matching the indoor wish adds 2.
  EXPECT_DOUBLE_EQ(ShootCoach::placeScore(catalog.locations[1], "couch", true, {}), 3);
  EXPECT_DOUBLE_EQ(ShootCoach::placeScore(catalog.locations[2], "couch", true, {}), 2.75);
  EXPECT_TRUE(ShootCoach::rankedPlaces("rooftop-bar", catalog).empty());

  // Short words such as "bay" are dropped, while "über" with its four letters stays. Repeats are
  // kept because the score counts them.
  EXPECT_EQ(ShootCoach::keywords("skyline, bay!"), (std::vector<std::string>{"skyline"}));
  EXPECT_EQ(ShootCoach::keywords("Bridge bridge—TOWER"), (std::vector<std::string>{"bridge", "bridge", "tower"}));
  EXPECT_EQ(ShootCoach::keywords("café über"), (std::vector<std::string>{"café", "über"}));
  EXPECT_TRUE(ShootCoach::keywords("").empty());

  // Keywords lift a place whose name or background holds them, in any case, once per repeat.
  LocationCatalog outside;
  outside.locations = {
      place("a", Kind::park, false, {"bench"}, "Trees"),
      place("b", Kind::park, false, {"bench"}, "The SKYLINE at dusk"),
      place("c", Kind::park, false, {"bench"}, "Trees"),
  };
  EXPECT_EQ(ids(ShootCoach::rankedPlaces("bench", outside, "skyline, bay!")),
            (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_DOUBLE_EQ(
      ShootCoach::placeScore(outside.locations[1], "bench", false, ShootCoach::keywords("skyline skyline")), 2 + 1 + 2);
  // Equal scores keep catalogue order.
  EXPECT_EQ(ids(ShootCoach::rankedPlaces("bench", outside)), (std::vector<std::string>{"a", "b", "c"}));
  // Role positions beyond the fifth score below zero.
  const auto many = place("m", Kind::park, false, {"a", "b", "c", "d", "e", "bench"});
  // Each later position costs 0.25, so the sixth gives 1 - 1.25 = -0.25 and the total is 1.75.
  EXPECT_DOUBLE_EQ(ShootCoach::placeScore(many, "bench", false, {}), 2 + 1 - 1.25);
}

}  // namespace
}  // namespace brevanto
