// The location card as the location tools answer it.
#include <gtest/gtest.h>

#include "director/LocationCard.h"
#include "foundation/TimeZones.h"
#include "tools/DirectorTools.h"

namespace brevanto {
namespace {

const char* kLA = "America/Los_Angeles";

ShootLocation pier() {
  ShootLocation p;
  p.id = "pier";
  p.name = "Pier 14";
  p.kind = ShootLocation::Kind::cowork;
  p.latitude = 37.7936;
  p.longitude = -122.3893;
  p.timeZone = kLA;
  p.cameraFacing = 100;
  // Of the two alternatives "bench-spot" is an id that the first test puts into its catalogue,
  // while "a walking shot" matches no id there. No permit is filled in, which is what the permit
  // line further down depends on.
  p.drone = {ShootLocation::DroneRule::prohibited,
             "Port ground.",
             {{"FAA", "https://faa.example/b4ufly"}},
             {"bench-spot", "a walking shot"},
             false};
  p.sources = {{"Port", "https://port.example"}};
  return p;
}

TEST(LocationCardRecords, KeysTimesAndRounding) {
  // Noon on the place's own clock, so the card's day is 21 June there whatever zone the test runs
  // in.
  const auto day = *TimeZones::instantOf(kLA, {2025, 6, 21, 12, 0, 0});
  auto card = LocationCard::make(pier(), std::nullopt, day, std::string("09:00"), std::nullopt);
  LocationCatalog catalog;
  // A copy of the pier with its own id and name. The catalogue holds only this one, enough to turn
  // the alternative's id into a name.
  auto bench = pier();
  bench.id = "bench-spot";
  bench.name = "The bench by the ferry";
  catalog.locations = {bench};

  Json r = director::locationCardRecord(card, &catalog);
  EXPECT_EQ(r["type"], "cowork");
  EXPECT_EQ(r["type_title"], "Co-working couch");
  EXPECT_EQ(r["time_zone"], kLA);
  EXPECT_EQ(r["sunrise"], TimeZones::formatPOSIX(*card.day.sunrise, kLA));
  // find() gives the first "am", which must be the last two characters. A text without it gives
  // npos and fails as well.
  EXPECT_EQ(r["sunrise"].get<std::string>().find("am"), r["sunrise"].get<std::string>().size() - 2);
  EXPECT_EQ(r["planned"], "09:00");
  EXPECT_EQ(r["best_from"], TimeZones::formatClock(card.best->start, kLA));
  EXPECT_EQ(r["permit_links"], Json::array());
  EXPECT_EQ(r["permit"], "Land owner unknown: check who owns the ground before you film.");
  EXPECT_EQ(r["drone"]["alternatives"], Json::array({"The bench by the ferry", "a walking shot"}));
  EXPECT_EQ(r["drone"]["line"],
            "No drones: Port ground. Instead: The bench by the ferry; a walking shot. [unverified]");
  EXPECT_EQ(r["drone"]["links"], Json::array({"https://faa.example/b4ufly"}));
  EXPECT_EQ(r["sources"], Json::array({"https://port.example"}));
  EXPECT_EQ(r["camera_facing"], 100);
  EXPECT_TRUE(r.contains("golden_hour") && r.contains("morning_golden_hour"));
  EXPECT_EQ(r["golden_hour"], TimeZones::formatPOSIX(card.day.eveningGolden->start, kLA) + "\u2013" +
                                  TimeZones::formatPOSIX(card.day.eveningGolden->end, kLA));
  // Without a catalogue the id cannot be looked up, so it appears as written.
  EXPECT_EQ(director::locationCardRecord(card, nullptr)["drone"]["alternatives"],
            Json::array({"bench-spot", "a walking shot"}));

  // One decimal, with halves going away from zero: 247.25 becomes 247.3 and -0.05 becomes -0.1,
  // while 247.24 falls to 247.2. On a sixteen-point compass WSW is centred on 247.5 degrees.
  card.sun = SolarPosition::Sun{247.25, -0.05};
  card.day.noonElevation = 75.66;
  r = director::locationCardRecord(card, nullptr);
  EXPECT_EQ(r["sun"]["azimuth"], 247.3);
  EXPECT_EQ(r["sun"]["elevation"], -0.1);
  EXPECT_EQ(r["sun"]["direction"], "WSW");
  EXPECT_EQ(r["noon_sun_elevation"], 75.7);
  card.sun->azimuth = 247.24;
  EXPECT_EQ(director::locationCardRecord(card, nullptr)["sun"]["azimuth"], 247.2);
}

TEST(LocationCardRecords, PolarDaysAndCardsWithoutPlansOrWindows) {
  auto place = pier();
  // At 78 degrees north the sun stays up all day in June, so there is no sunrise or sunset to
  // give.
  place.latitude = 78;
  place.timeZone = "UTC";
  const auto day = *TimeZones::instantOf("UTC", {2025, 6, 21, 12, 0, 0});
  const Json r = director::locationCardRecord(LocationCard::make(place, std::nullopt, day, std::nullopt, 9), nullptr);
  // Sunrise and sunset keep their keys and show a dash, whereas the windows and the planned values
  // below are left out altogether, so a reader must test for those keys.
  EXPECT_EQ(r["sunrise"], "\u2014");
  EXPECT_EQ(r["sunset"], "\u2014");
  for (const char* key : {"golden_hour", "morning_golden_hour", "planned", "best_from", "best_to", "sun"})
    EXPECT_FALSE(r.contains(key)) << key;
  EXPECT_TRUE(r.contains("solar_noon") && r.contains("noon_sun_elevation"));

  // No real coordinates: nothing that is no number reaches the record.
  place.latitude = std::numeric_limits<double>::quiet_NaN();
  const Json nowhere =
      director::locationCardRecord(LocationCard::make(place, std::nullopt, day, std::string("09:00"), 1), nullptr);
  // The record must hold a JSON null here; a number holding NaN would not pass is_null(). The noon
  // elevation, which cannot be worked out either, becomes 0.
  EXPECT_TRUE(nowhere["latitude"].is_null());
  EXPECT_EQ(nowhere["noon_sun_elevation"], 0);
  EXPECT_NO_THROW(nowhere.dump());
}

}  // namespace
}  // namespace brevanto
