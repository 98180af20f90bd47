/*
 * Pins down how shoot locations, land owners and city catalogues decode from JSON, encode back and
 * get looked up. Most cases start from one small place, decode it and compare fields, or change
 * one key and expect a JsonError. The catalogue tests go through the lookups by name, by shoot and
 * by folder, where a miss is an empty optional instead of an exception. Some tests read the real
 * San Francisco catalogue, so editing that data can fail them as surely as editing the code.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "director/Shoot.h"
#include "director/ShootLocation.h"
#include "foundation/Json.h"
#include "foundation/TimeZones.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

using Kind = ShootLocation::Kind;
using Rule = ShootLocation::DroneRule;

// Each call parses a new object, so a test can erase or overwrite keys without touching another
// test's input.
Json minimalPlace() {
  return Json::parse(R"({"id": "p1", "name": "Pier", "kind": "waterfront", "latitude": 37.8, "longitude": -122.4,
                         "drone": {"rule": "check", "note": "Check first."}})");
}

TEST(ShootLocations, AMinimalPlaceTakesEveryDefault) {
  // The pointer from getenv may stop being valid once setenv runs, so the value is copied into a
  // string first.
  const char* saved = std::getenv("TZ");
  const std::string before = saved ? saved : "";
  ::setenv("TZ", "Asia/Tokyo", 1);
  // Decoding has to happen while TZ is Tokyo. The zone is stored in the place at that moment, so
  // the check below still holds after TZ is put back.
  const auto place = ShootLocation::fromJson(minimalPlace());
  // An unset TZ is not the same as an empty one, so a variable that was absent is removed again
  // instead of being set to "".
  if (saved)
    ::setenv("TZ", before.c_str(), 1);
  else
    ::unsetenv("TZ");
  EXPECT_EQ(place.city, "");
  EXPECT_EQ(place.timeZone, "Asia/Tokyo");  // the device's zone when it was read
  EXPECT_FALSE(place.indoor);
  EXPECT_EQ(place.background, "");
  EXPECT_TRUE(place.roles.empty());
  EXPECT_EQ(place.cameraFacing, std::nullopt);
  EXPECT_EQ(place.light, "");
  EXPECT_FALSE(place.wind || place.noise || place.crowds);
  EXPECT_EQ(place.owner, "unknown");
  EXPECT_FALSE(place.windyAfternoons);
  EXPECT_TRUE(place.sources.empty());
  EXPECT_FALSE(place.generated);
  EXPECT_EQ(place.drone.rule, Rule::check);
  EXPECT_TRUE(place.drone.links.empty());
  EXPECT_TRUE(place.drone.alternatives.empty());
  // An absent flag means verified. Data that is unchecked has to say false explicitly.
  EXPECT_TRUE(place.drone.verified);

  EXPECT_TRUE(ShootLocation::Note::fromJson(Json::parse(R"({"text": "Windy"})")).verified);
  const auto owner = LandOwner::fromJson(Json::parse(R"({"id": "o", "name": "Owner", "rule": "Ask first."})"));
  EXPECT_EQ(owner.permit, "ask");
  EXPECT_TRUE(owner.verified);
  EXPECT_EQ(owner.notice, std::nullopt);
}

TEST(ShootLocations, AbsentOptionalsAreLeftOutAndRoundTrip) {
  auto place = ShootLocation::fromJson(minimalPlace());
  const Json j = place.toJson();
  for (const char* key : {"cameraFacing", "wind", "noise", "crowds"}) EXPECT_FALSE(j.contains(key)) << key;
  EXPECT_EQ(ShootLocation::fromJson(j), place);

  place.cameraFacing = 290;
  // False is the opposite of the decoding default, so an encoder that dropped the flag would fail
  // the comparison below.
  place.wind = ShootLocation::Note{"Sea breeze", false};
  place.roles = {"rail"};
  place.sources = {{"Source", "https://example.org/a"}};
  EXPECT_EQ(ShootLocation::fromJson(place.toJson()), place);

  // The permit is "yes" because a missing one decodes as "ask": losing the key on the way out
  // would show up as a difference.
  LandOwner owner{"nps", "Parks", "Permit above 8", "yes", std::nullopt, std::nullopt, {}, true};
  const Json o = owner.toJson();
  EXPECT_FALSE(o.contains("notice"));
  EXPECT_FALSE(o.contains("fee"));
  EXPECT_EQ(LandOwner::fromJson(o), owner);
  owner.notice = "10 days";
  owner.fee = "$100";
  EXPECT_EQ(LandOwner::fromJson(owner.toJson()), owner);
}

TEST(ShootLocations, DecodingFailsOnMissingKeysWrongTypesAndUnknownCases) {
  struct Case {
    const char* what;
    const char* key;
    Json value;  // null removes the key
  } cases[] = {
      {"no id", "id", nullptr},
      {"no kind", "kind", nullptr},
      {"no latitude", "latitude", nullptr},
      {"no drone", "drone", nullptr},
      {"unknown kind", "kind", "beach"},
      {"a kind in capitals", "kind", "Park"},
      {"unknown drone rule", "drone", Json::parse(R"({"rule": "maybe", "note": "?"})")},
      {"drone without note", "drone", Json::parse(R"({"rule": "check"})")},
      {"wrong type with a default", "indoor", "yes"},
      {"roles not strings", "roles", Json::parse("[1]")},
  };
  // Every case changes exactly one key of a fresh place, so a throw can be traced to it. "no kind"
  // erases the key, while "a kind in capitals" stores "Park", which fails although "park" is a
  // kind. "indoor" set to "yes" shows that a default covers a missing key, not one of the wrong
  // type.
  for (const auto& c : cases) {
    Json j = minimalPlace();
    if (c.value.is_null())
      j.erase(c.key);
    else
      j[c.key] = c.value;
    EXPECT_THROW(ShootLocation::fromJson(j), JsonError) << c.what;
  }
  // A null counts as missing: defaults apply.
  Json j = minimalPlace();
  j["owner"] = nullptr;
  EXPECT_EQ(ShootLocation::fromJson(j).owner, "unknown");
}

TEST(ShootLocations, KindsAndRules) {
  const auto kinds = allCases<Kind>();
  // Adding a kind means updating this count, and the two checks below fix which kinds come first
  // and last.
  ASSERT_EQ(kinds.size(), 9u);
  EXPECT_EQ(kinds.front(), Kind::park);
  EXPECT_EQ(kinds.back(), Kind::home);
  EXPECT_EQ(ShootLocation::label(Kind::cafe), "Café");
  EXPECT_EQ(ShootLocation::label(Kind::cowork), "Co-working couch");
  EXPECT_EQ(ShootLocation::defaultRoles(Kind::office), (std::vector<std::string>{"desk", "workplace", "couch"}));
  EXPECT_EQ(ShootLocation::defaultRoles(Kind::waterfront), (std::vector<std::string>{"rail", "landmark", "street"}));
  EXPECT_EQ(fromText<Kind>("rooftop"), Kind::rooftop);
  // Matching is exact, and a miss is an empty optional here, whereas the same text inside a
  // place's JSON throws.
  EXPECT_EQ(fromText<Kind>("Rooftop"), std::nullopt);
  EXPECT_EQ(fromText<Rule>("authorisation"), Rule::authorisation);
  EXPECT_EQ(fromText<Rule>("authorization"), std::nullopt);
  // Covers the kinds not spelled out above, so a new one without a label or default roles fails
  // here.
  for (Kind k : kinds) {
    EXPECT_FALSE(ShootLocation::label(k).empty());
    EXPECT_FALSE(ShootLocation::defaultRoles(k).empty());
  }
}

TEST(LocationCatalogs, CityNamesFindTheBuiltInCatalogue) {
  struct Case {
    const char* name;
    bool found;
  } cases[] = {
      {"San Francisco", true},
      {"  SAN FRANCISCO \n", true},
      {"sf", true},
      {"SF", true},
      {"San Francisco, CA", true},
      {"san francisco, california", true},
      {"San Francisco, USA", false},
      {"", false},
      {"Oakland", false},
      {"../sf", false},
  };
  // Case and surrounding blanks don't matter, and "sf" or the state after a comma is accepted, but
  // ", USA" is not. A name holding a path, such as "../sf", finds nothing.
  for (const auto& c : cases) EXPECT_EQ(LocationCatalog::named(c.name).has_value(), c.found) << c.name;
}

TEST(LocationCatalogs, TheSanFranciscoResourceKeepsItsOwnRules) {
  const auto sf = LocationCatalog::named("San Francisco");
  ASSERT_TRUE(sf);
  EXPECT_EQ(sf->city, "San Francisco");
  EXPECT_TRUE(sf->owner("nps"));
  EXPECT_TRUE(sf->owner("ggbhtd"));
  // "unknown" is what a place gets when it names no owner, so it must not be an entry. The loop
  // below exempts it for the same reason.
  EXPECT_FALSE(sf->owner("unknown"));
  const std::set<std::string> roles{"landmark", "rail", "bench", "street", "couch", "desk", "workplace", "home"};
  std::set<std::string> ids;
  for (const auto& place : sf->locations) {
    // insert reports false for an id already seen. Lookups return the first match, so a repeated
    // id would make the later place unreachable.
    EXPECT_TRUE(ids.insert(place.id).second) << place.id;
    EXPECT_TRUE(place.owner == "unknown" || sf->owner(place.owner)) << place.id;
    EXPECT_TRUE(TimeZones::isKnown(place.timeZone)) << place.id;
    EXPECT_TRUE(place.latitude >= -90 && place.latitude <= 90 && place.longitude >= -180 && place.longitude <= 180);
    EXPECT_FALSE(place.generated);
    for (const auto& role : place.roles) EXPECT_TRUE(roles.count(role)) << place.id << " " << role;
  }
  EXPECT_GE(sf->locations.size(), 6u);
}

TEST(LocationCatalogs, TheHandWrittenSanFranciscoFactsAreMarkedUnchecked) {
  // Nobody has checked the catalogue against the owners' own pages yet: its cards
  // say so on every owner, drone rule and note.
  const auto sf = LocationCatalog::named("sf");
  ASSERT_TRUE(sf);
  EXPECT_NE(sf->checked, "generated");
  // Verified is the default on decoding, so the resource has to carry an explicit false for each
  // of these.
  for (const auto& owner : sf->owners) EXPECT_FALSE(owner.verified) << owner.id;
  for (const auto& place : sf->locations) {
    EXPECT_FALSE(place.drone.verified) << place.id;
    // The three notes are optional, and a place without one has nothing to check.
    for (const auto& note : {place.wind, place.noise, place.crowds})
      if (note) {
        EXPECT_FALSE(note->verified) << place.id << " " << note->text;
      }
  }
}

TEST(LocationCatalogs, AShootsCityFindsItsBuiltInCatalogue) {
  struct Case {
    std::string city;
    bool found;
  } cases[] = {{"", true},         {" \n ", true},
               {"  SF\n", true},   {"San Francisco, California", true},
               {"Oakland", false}, {"San Francisco, USA", false}};
  for (const auto& c : cases) {
    Shoot shoot;
    shoot.answers.city = c.city;
    // Unlike a lookup by name, a blank city falls back to San Francisco. A city that is filled in
    // but not recognised gives no catalogue.
    const auto catalog = LocationCatalog::forCity(shoot);
    EXPECT_EQ(catalog.has_value(), c.found) << c.city;
    if (catalog) {
      EXPECT_EQ(catalog->city, "San Francisco");
    }
  }
}

TEST(LandOwners, PrivateGroundHasAnOwnerOfItsOwn) {
  auto place = ShootLocation::fromJson(minimalPlace());
  EXPECT_FALSE(LandOwner::privateOwner(place)) << "owner unknown";
  place.owner = "Private";
  EXPECT_FALSE(LandOwner::privateOwner(place)) << "ids are exact";
  place.owner = "private";
  // Only the place is passed in, so this owner comes from no catalogue entry. An empty optional
  // would compare unequal and fail.
  EXPECT_EQ(LandOwner::privateOwner(place),
            (LandOwner{"private", "Private ground", "Ask the owner for written permission.", "ask", {}, {}, {}, true}));
}

TEST(LocationCatalogs, LookupsTakeTheFirstMatchAndFilesAreFoundAtEitherPlace) {
  testing::ScratchFolder folder;
  LocationCatalog catalog{"Testville", "by hand", {}, {}, "No airports.", {}};
  catalog.owners = {{"a", "First", "r", "ask", {}, {}, {}, true}, {"a", "Second", "r", "ask", {}, {}, {}, true}};
  auto place = ShootLocation::fromJson(minimalPlace());
  // Both places keep the id "p1" and differ only in name, which shows which one the lookup picks.
  catalog.locations = {place, place};
  catalog.locations[1].name = "Second";
  EXPECT_EQ(catalog.owner("a")->name, "First");
  EXPECT_EQ(catalog.location("p1")->name, "Pier");
  EXPECT_FALSE(catalog.owner("A"));
  EXPECT_FALSE(catalog.location("p2"));

  // Only at the top of the resources.
  std::ofstream(folder.path() / "tv.json") << catalog.toJson().dump();
  // The temporary stream above closes at the end of its statement, so the file is complete before
  // it is loaded.
  EXPECT_EQ(LocationCatalog::load("tv", folder.path()), catalog);
  // The one in "locations" wins; a broken one there is no catalogue.
  std::filesystem::create_directories(folder.path() / "locations");
  std::ofstream(folder.path() / "locations" / "tv.json") << "{\"city\": ";
  // The valid file at the top is still there, so an empty result proves there is no falling back
  // to it.
  EXPECT_EQ(LocationCatalog::load("tv", folder.path()), std::nullopt);
  // A place that fails to decode fails its catalogue.
  Json broken = catalog.toJson();
  // Only the second place is damaged, yet the whole load fails: the good first place is not
  // returned on its own.
  broken["locations"][1]["kind"] = "beach";
  std::ofstream(folder.path() / "locations" / "tv.json", std::ios::trunc) << broken.dump();
  EXPECT_EQ(LocationCatalog::load("tv", folder.path()), std::nullopt);
  EXPECT_EQ(LocationCatalog::load("nothing", folder.path()), std::nullopt);
}

}  // namespace
}  // namespace brevanto
