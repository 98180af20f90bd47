/*
 * Checks the card that tells a crew what light, rules and risks a filming place has on a given
 * day. LocationCard::make takes the place, its land owner, the day, a planned time and the crew
 * size; from the sun's course it finds a best window and a class of light, and turns all of this
 * into warnings, notes and ready sentences. Owner, time and crew may each be missing. forPlacement
 * gathers the same inputs from the coach and the catalogue.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "director/LocationCard.h"
#include "foundation/TimeZones.h"

namespace brevanto {
namespace {

using Lighting = LocationCard::Lighting;
using Instant = SolarPosition::Instant;
const char* kLA = "America/Los_Angeles";

// The baseline that each test varies by a property or two. The facing is the compass direction the
// camera looks in; without it the light can't be classed.
ShootLocation outdoor(std::optional<double> facing = std::nullopt) {
  ShootLocation p;
  p.id = "crissy";
  p.name = "Crissy Field";
  p.kind = ShootLocation::Kind::waterfront;
  p.latitude = 37.8066;
  p.longitude = -122.449;
  p.timeZone = kLA;
  p.cameraFacing = facing;
  p.light = "Open shore light";
  p.drone = {ShootLocation::DroneRule::prohibited, "Park ground.", {}, {}, true};
  return p;
}

// Noon in the place's own zone keeps the instant well away from midnight, where a change of zone
// could shift it to a neighbouring day.
Instant midsummer(int day = 21) { return *TimeZones::instantOf(kLA, {2025, 6, day, 12, 0, 0}); }

LandOwner owner(std::string id) { return {id, "Owner " + id, "Ask first.", "ask", {}, {}, {}, true}; }

TEST(LocationCards, IndoorPlacesHaveNoSunButDaylightAndNotes) {
  auto place = outdoor();
  place.indoor = true;
  place.windyAfternoons = true;
  place.noise = ShootLocation::Note{"Espresso machine", false};
  place.light = "Window light";
  // At 14:00 a windy outdoor place would get a sea breeze warning, so the empty warnings show that
  // indoors switches it off. The noise still becomes a note, and being unverified it is listed a
  // second time under its topic.
  const auto card = LocationCard::make(place, std::nullopt, midsummer(), std::string("14:00"), std::nullopt);
  EXPECT_FALSE(card.best);
  EXPECT_FALSE(card.sun);
  EXPECT_EQ(card.lighting, Lighting::indoor);
  EXPECT_TRUE(card.warnings.empty());
  EXPECT_EQ(card.notes, (std::vector<std::string>{"Espresso machine"}));
  EXPECT_EQ(card.unverified, (std::vector<std::string>{"noise"}));
  EXPECT_EQ(card.bestLight(), "Daylight 5:48 am\u20138:35 pm");
  EXPECT_EQ(card.lightingNote(), "Indoors: Window light");
  EXPECT_EQ(card.permit, "Land owner unknown: check who owns the ground before you film.");
  EXPECT_EQ(card.drone, "No drones. Park ground.");
}

TEST(LocationCards, BacklightWarningNamesTheBestWindow) {
  // Late sun in the west-north-west, camera looking into it: the person is backlit.
  const auto card = LocationCard::make(outdoor(290), std::nullopt, midsummer(), std::string("17:40"), std::nullopt);
  ASSERT_TRUE(card.best);
  ASSERT_TRUE(card.sun);
  EXPECT_EQ(card.lighting, Lighting::back);
  // Built from the card's own window instead of fixed times, so the checks below prove that the
  // warning and the best-light line quote the window the card holds.
  const std::string window =
      TimeZones::formatPOSIX(card.best->start, kLA) + "\u2013" + TimeZones::formatPOSIX(card.best->end, kLA);
  ASSERT_FALSE(card.warnings.empty());
  EXPECT_EQ(card.warnings[0], "Backlit at 5:40 pm: turn so the sun is on your face or come " + window + ".");
  EXPECT_EQ(card.best->end - card.best->start, std::chrono::minutes(90));
  EXPECT_EQ(TimeZones::localTime(kLA, card.best->start)->minute % 15, 0) << "on a quarter hour";
  EXPECT_EQ(card.bestLight(), "Best " + window);
  EXPECT_EQ(card.lightingNote().rfind("Backlit at 5:40 pm: sun W", 0), 0u) << card.lightingNote();

  // No time: the card plans at the start of the best window.
  const auto unplanned = LocationCard::make(outdoor(290), std::nullopt, midsummer(), std::nullopt, std::nullopt);
  EXPECT_EQ(unplanned.planned, unplanned.best->start);
  // Times are given on a 24-hour clock, as in "17:40".
  const auto typo = LocationCard::make(outdoor(290), std::nullopt, midsummer(), std::string("5:40pm"), std::nullopt);
  EXPECT_EQ(typo.planned, typo.best->start) << "a time that does not read is no time";
}

TEST(LocationCards, LightClassBoundaries) {
  const auto place = outdoor(0);  // camera looks north: the person faces south (180°)
  // What counts is the angle between the sun and the direction the person faces. Up to 65° is
  // front (245 - 180), up to 110° is side (290 - 180), beyond that back; 115 tests the same 65° on
  // the other side. Elevation goes first: below -0.5 is dark and above 55 overhead, even with the
  // sun straight ahead.
  struct Case {
    double azimuth, elevation;
    std::optional<Lighting> cls;
  } cases[] = {
      {180, -0.5, Lighting::front},     {180, -0.51, Lighting::dark}, {180, 55, Lighting::front},
      {180, 55.01, Lighting::overhead}, {245, 20, Lighting::front},   {245.01, 20, Lighting::side},
      {290, 20, Lighting::side},        {290.01, 20, Lighting::back}, {0, 20, Lighting::back},
      {115, 20, Lighting::front},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LocationCard::lightClass(place, {c.azimuth, c.elevation}), c.cls) << c.azimuth << " " << c.elevation;
  EXPECT_EQ(LocationCard::lightClass(outdoor(), {180, 20}), std::nullopt) << "no facing";
}

TEST(LocationCards, AfternoonWindCrowdsAndCrewLimits) {
  auto windy = outdoor(90);
  windy.windyAfternoons = true;
  auto polar = windy;
  polar.latitude = 78;  // midsummer without a sunset: no best window, so no planned instant
  // Noon itself already counts as afternoon. Without a planned instant there is nothing to
  // compare, so the wind is told as a note. Each row must give either the warning or the note, not
  // both.
  struct Wind {
    const ShootLocation* place;
    std::optional<std::string> time;
    bool warning;
  } winds[] = {{&windy, "11:59", false}, {&windy, "12:00", true}, {&polar, std::nullopt, false}};
  for (const auto& w : winds) {
    auto card = LocationCard::make(*w.place, std::nullopt, midsummer(), w.time, std::nullopt);
    const bool warned =
        !card.warnings.empty() && card.warnings[0].rfind("Afternoon sea breeze at Crissy Field", 0) == 0;
    EXPECT_EQ(warned, w.warning) << w.time.value_or("none");
    const bool noted = !card.notes.empty() && card.notes[0].rfind("Wind builds after noon here", 0) == 0;
    EXPECT_EQ(noted, !w.warning) << w.time.value_or("none");
  }

  // The word is matched whatever its case, and day and text must both agree: the same text on a
  // Tuesday, or a text without "weekend" on a Saturday, stays a plain note.
  auto crowded = outdoor(90);
  crowded.crowds = ShootLocation::Note{"Busy on WEEKENDS", true};
  // 2025-06-21 is a Saturday, 2025-06-24 a Tuesday.
  auto saturday = LocationCard::make(crowded, std::nullopt, midsummer(21), std::string("09:00"), std::nullopt);
  // Searched for, not compared as a list: with the camera facing east at 9:00 the sun is behind
  // the person, so a backlight warning can stand beside it.
  EXPECT_NE(std::find(saturday.warnings.begin(), saturday.warnings.end(), "It's a weekend: Busy on WEEKENDS"),
            saturday.warnings.end());
  auto tuesday = LocationCard::make(crowded, std::nullopt, midsummer(24), std::string("09:00"), std::nullopt);
  EXPECT_EQ(tuesday.notes, (std::vector<std::string>{"Busy on WEEKENDS"}));
  crowded.crowds->text = "Busy at lunch";
  saturday = LocationCard::make(crowded, std::nullopt, midsummer(21), std::string("09:00"), std::nullopt);
  EXPECT_EQ(saturday.notes, (std::vector<std::string>{"Busy at lunch"}));

  const std::string nps9 =
      "9 people is over the NPS limit of 8 without a permit: apply for an NPS permit or cut the crew.";
  const std::string bridge = "Bridge sidewalk crews are 5 or fewer, cast included.";
  // The limits are inclusive: 8 passes and 9 warns for "nps", 5 passes and 6 warns for "ggbhtd".
  // An unset crew size gives no warning, nor does an owner without a limit, even with 40 people.
  struct Crew {
    const char* ownerID;
    std::optional<std::int64_t> crew;
    std::optional<std::string> warning;
  } crews[] = {{"nps", 8, std::nullopt},    {"nps", 9, nps9},      {"nps", std::nullopt, std::nullopt},
               {"ggbhtd", 5, std::nullopt}, {"ggbhtd", 6, bridge}, {"other", 40, std::nullopt}};
  // Both limit texts contain "crew", so in a row without a warning the absence of that word rules
  // out either of them.
  for (const auto& c : crews) {
    const auto card = LocationCard::make(outdoor(90), owner(c.ownerID), midsummer(), std::string("09:00"), c.crew);
    const auto found =
        c.warning ? std::find(card.warnings.begin(), card.warnings.end(), *c.warning) : card.warnings.end();
    if (c.warning)
      EXPECT_NE(found, card.warnings.end()) << c.ownerID;
    else
      for (const auto& w : card.warnings) EXPECT_EQ(w.find("crew"), std::string::npos) << c.ownerID << ": " << w;
  }
}

TEST(LocationCards, PermitDroneAndUnverifiedLines) {
  auto o = owner("nps");
  o.fee = "$100";
  auto card = LocationCard::make(outdoor(90), o, midsummer(), std::nullopt, std::nullopt);
  EXPECT_EQ(card.permit, "Owner nps: Ask first. Fee: $100.");
  // An unverified fact stays on the card: its sentence gets a mark at the end and its topic goes
  // on the unverified list, the permit before the drone rule.
  o.verified = false;
  auto place = outdoor(90);
  place.drone.verified = false;
  place.drone.rule = ShootLocation::DroneRule::authorisation;
  card = LocationCard::make(place, o, midsummer(), std::nullopt, std::nullopt);
  EXPECT_EQ(card.permit, "Owner nps: Ask first. Fee: $100. [unverified]");
  EXPECT_EQ(card.drone, "Drones need authorisation. Park ground. [unverified]");
  EXPECT_EQ(card.unverified, (std::vector<std::string>{"permit", "drone rule"}));
  place = outdoor(90);
  place.generated = true;
  card = LocationCard::make(place, std::nullopt, midsummer(), std::nullopt, std::nullopt);
  EXPECT_EQ(card.unverified, (std::vector<std::string>{"everything on this card (generated: check before you go)"}));
}

TEST(LocationCards, BestWindowsOfShortDaysAndTies) {
  auto place = outdoor();
  SolarPosition::Day d;
  d.sunrise = *TimeZones::instantOf(kLA, {2025, 6, 21, 6, 0, 0});
  // Samples run from 20 min after sunrise to 15 min before sunset in steps of 15: 20, 35, 50, 65
  // and 80. Sunset at 95 min just lets the last one in. The span of 60 min is shorter than the
  // usual 90, so the window takes all of it.
  d.sunset = *d.sunrise + std::chrono::minutes(20 + 15 * 4 + 15);  // five samples
  const auto shortDay = LocationCard::bestWindow(place, d, kLA);
  ASSERT_TRUE(shortDay);
  EXPECT_EQ(shortDay->start, *d.sunrise + std::chrono::minutes(20));
  EXPECT_EQ(shortDay->end, *d.sunrise + std::chrono::minutes(80));
  // The last allowed sample would be at 15 min, before the first at 20.
  d.sunset = *d.sunrise + std::chrono::minutes(30);
  EXPECT_FALSE(LocationCard::bestWindow(place, d, kLA)) << "no sample fits";
  d.sunset.reset();
  EXPECT_FALSE(LocationCard::bestWindow(place, d, kLA));
}

TEST(LocationCards, PlacesWithoutRealCoordinatesOrZonesHaveNoSun) {
  // 200 is finite but beyond the ±180° of longitude, so it has to be refused like the other two.
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 200.0}) {
    auto place = outdoor(90);
    place.longitude = bad;
    const auto card = LocationCard::make(place, std::nullopt, midsummer(), std::string("09:00"), std::nullopt);
    EXPECT_FALSE(card.day.sunrise || card.day.sunset || card.best || card.sun) << bad;
    EXPECT_TRUE(std::isfinite(card.day.noonElevation));
    EXPECT_EQ(card.bestLight(), "No good light that day");
    EXPECT_EQ(card.lightingNote(), "");
  }
  // A zone the database does not know writes in the device's zone and still has a sun.
  auto place = outdoor(90);
  place.timeZone = "Mars/Olympus";
  const auto card = LocationCard::make(place, std::nullopt, midsummer(), std::nullopt, std::nullopt);
  EXPECT_EQ(card.timeZone, TimeZones::currentId());
  EXPECT_TRUE(card.day.sunrise);
}

TEST(LocationCards, ThePlacementsCardUsesTheCoachsDayCrewAndTheCataloguesOwner) {
  ShootCoach coach;
  coach.date = "2025-06-21";
  coach.crew = 9;
  auto place = outdoor(90);
  place.owner = "nps";
  LocationCatalog catalog;
  catalog.owners = {owner("nps")};
  // With no owner in the placement, "nps" is looked up in the catalogue, and the coach's crew of 9
  // then passes that owner's limit of 8. Instant{} is the clock's epoch, so a planned day in 2025
  // shows that the coach's date decides.
  const ShootCoach::Placement placement{place, std::string("09:00"), std::nullopt};
  const auto card = LocationCard::forPlacement(coach, placement, &catalog, Instant{});
  EXPECT_EQ(card.owner, owner("nps"));
  EXPECT_EQ(TimeZones::formatDay(*card.planned, kLA), "2025-06-21");
  EXPECT_EQ(card.clock(*card.planned), "9:00 am");
  EXPECT_EQ(card.warnings.back().rfind("9 people", 0), 0u);

  // Private ground with no owner recorded: the card asks for written permission.
  place.owner = "private";
  // "private" isn't in the catalogue; the owner record is made from the place itself.
  const auto own = LocationCard::forPlacement(coach, {place, std::nullopt, std::nullopt}, &catalog, Instant{});
  EXPECT_EQ(own.permit, "Private ground: Ask the owner for written permission.");
  EXPECT_EQ(own.owner, LandOwner::privateOwner(place));
}

}  // namespace
}  // namespace brevanto
