/*
 * Checks sun times, elevations and compass directions against worked values for chosen places,
 * dates and zones. Wall times become instants through local, sp::day turns an instant, a place and
 * a zone into one day's events, and clock turns those back into zone time for comparison. Sunrise,
 * sunset and the golden windows can be absent, while solar noon is expected even in polar night.
 * sunPath needs only a Day's sunrise and sunset, so one test fills a Day by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "director/SolarPosition.h"
#include "foundation/TimeZones.h"

namespace brevanto {
namespace {

namespace sp = SolarPosition;
using Instant = sp::Instant;

// The result is dereferenced unchecked, so the zone must be one the database knows. The default
// hour of noon keeps a date well away from midnight.
Instant local(const char* zone, int y, int mo, int d, int h = 12, int mi = 0) {
  return *TimeZones::instantOf(zone, {y, mo, d, h, mi, 0});
}

// "HH:MM" of the instant in the zone, to the minute.
std::string clock(const char* zone, std::optional<Instant> t) {
  if (!t) return "none";
  // Seconds are dropped, not rounded to the nearest minute: 05:48:59 reads 05:48.
  const auto rounded = std::chrono::floor<std::chrono::minutes>(*t);
  const auto l = *TimeZones::localTime(zone, rounded);
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", l.hour, l.minute);
  return text;
}

std::string clocks(const char* zone, const std::optional<sp::Window>& w) {
  return w ? clock(zone, w->start) + "-" + clock(zone, w->end) : "none";
}

TEST(SolarPosition, SunTimesAtWorkedPlaces) {
  const char* la = "America/Los_Angeles";
  // Clocks here run on UTC-7, whose meridian is 105° W. The place lies 17.42° further west, at 4
  // minutes a degree about 70 minutes, so solar noon comes near 13:11. Its elevation is 90 - 37.77
  // + 23.44, about 75.7.
  const auto sf = sp::day(local(la, 2025, 6, 21), 37.77, -122.42, la);
  EXPECT_EQ(clock(la, sf.sunrise), "05:48");
  EXPECT_EQ(clock(la, sf.solarNoon), "13:11");
  EXPECT_EQ(clock(la, sf.sunset), "20:35");
  EXPECT_NEAR(sf.noonElevation, 75.7, 0.1);
  EXPECT_EQ(clocks(la, sf.morningGolden), "05:29-06:26");
  EXPECT_EQ(clocks(la, sf.eveningGolden), "19:57-20:54");

  // Daylight lasts 12 h 6 min rather than 12 h, since refraction and the sun's radius bring
  // sunrise forward and put sunset back.
  const auto equator = sp::day(local("UTC", 2025, 3, 20), 0, 0, "UTC");
  EXPECT_EQ(clock("UTC", equator.sunrise), "06:04");
  EXPECT_EQ(clock("UTC", equator.sunset), "18:10");
  EXPECT_NEAR(equator.noonElevation, 89.9, 0.2);
}

TEST(SolarPosition, PolarDaysAndNightsHaveNoonButNoSunriseOrGoldenHour) {
  struct Case {
    int month;
    double noonLow, noonHigh;
  } cases[] = {{6, 34, 36}, {12, -90, 0}};
  // At 78° N the noon elevation is 90 - 78 + 23.44, about 35.4, in June and 90 - 78 - 23.44, about
  // -11.4, in December.
  for (const auto& c : cases) {
    const auto d = sp::day(local("UTC", 2025, c.month, 21), 78, 0, "UTC");
    EXPECT_FALSE(d.sunrise) << c.month;
    EXPECT_FALSE(d.sunset) << c.month;
    EXPECT_FALSE(d.morningGolden) << c.month;
    EXPECT_FALSE(d.eveningGolden) << c.month;
    EXPECT_GT(d.noonElevation, c.noonLow) << c.month;
    EXPECT_LT(d.noonElevation, c.noonHigh) << c.month;
    EXPECT_LT(std::chrono::abs(d.solarNoon - local("UTC", 2025, c.month, 21, 12)), std::chrono::minutes(5)) << c.month;
    EXPECT_TRUE(sp::sunPath(d, 78, 0, 10).empty()) << c.month;
  }
}

TEST(SolarPosition, SolarNoonFallsOnTheRequestedLocalDay) {
  // Kiritimati keeps UTC+14 though it lies at 157° W.
  const char* zone = "Pacific/Kiritimati";
  // 09:00 on the 15th here is 19:00 UTC on the 14th, and solar noon follows near 22:30 UTC, still
  // the 14th. Taking the local date for a UTC date would land a day late.
  for (int day : {1, 15, 28}) {
    const auto asked = local(zone, 2025, 6, day, 9);
    const auto d = sp::day(asked, 1.87, -157.4, zone);
    const auto noon = *TimeZones::localTime(zone, d.solarNoon);
    EXPECT_EQ(noon.day, day);
    EXPECT_EQ(noon.month, 6);
    EXPECT_EQ(noon.hour, 12) << day;
  }
  // An instant exactly at local midnight belongs to the day that starts there.
  const char* la = "America/Los_Angeles";
  const auto midnight = sp::day(local(la, 2025, 6, 22, 0, 0), 37.77, -122.42, la);
  EXPECT_EQ(TimeZones::localTime(la, midnight.solarNoon)->day, 22);
  // A zone the database does not know reads as the device's zone, never a crash.
  const auto unknown = sp::day(local("UTC", 2025, 3, 20), 0, 0, "Nowhere/Special");
  // The wider tolerance leaves room for the device's zone to pick a neighbouring day; the sun's
  // declination moves about 0.4° a day near the equinox.
  EXPECT_NEAR(unknown.noonElevation, 89.9, 0.5);
}

// Each point covers 22.5° centred on its direction, and a lower edge belongs to the sector it
// opens: 11.25 is already NNE and 348.75 is N again. Negative angles wrap, and values that are not
// finite read as N.
TEST(SolarPosition, CompassPoints) {
  struct Case {
    double azimuth;
    const char* name;
  } cases[] = {{0, "N"},  {11.24, "N"}, {11.25, "NNE"}, {348.74, "NNW"}, {348.75, "N"}, {360, "N"},     {-10, "N"},
               {90, "E"}, {180, "S"},   {270, "W"},     {247.5, "WSW"},  {NAN, "N"},    {INFINITY, "N"}};
  for (const auto& c : cases) EXPECT_EQ(sp::compassPoint(c.azimuth), c.name) << c.azimuth;
}

TEST(SolarPosition, AzimuthBeneathTheSunAndAtThePoles) {
  const auto t = local("UTC", 2025, 6, 21, 12);
  EXPECT_EQ(sp::at(t, 90, 0).azimuth, 180);
  EXPECT_EQ(sp::at(t, -90, 0).azimuth, 0);
  const auto sun = sp::at(t, 37.77, -122.42);
  EXPECT_GE(sun.azimuth, 0);
  EXPECT_LT(sun.azimuth, 360);
  // Morning sun stands in the east, afternoon sun in the west.
  const char* la = "America/Los_Angeles";
  EXPECT_LT(sp::at(local(la, 2025, 6, 21, 8), 37.77, -122.42).azimuth, 180);
  EXPECT_GT(sp::at(local(la, 2025, 6, 21, 17), 37.77, -122.42).azimuth, 180);
}

TEST(SolarPosition, TheDaysPathStepsFromSunriseAndEndsAtSunset) {
  sp::Day d;
  d.sunrise = local("UTC", 2025, 3, 20, 6, 0);
  d.sunset = local("UTC", 2025, 3, 20, 18, 5);
  // From 06:00 to 18:05 is 725 minutes: 73 points at 0, 10, up to 720 minutes, then sunset itself
  // as the 74th.
  const auto path = sp::sunPath(d, 0, 0, 10);
  ASSERT_EQ(path.size(), 74u);
  EXPECT_EQ(clock("UTC", path[0].first), "06:00");
  EXPECT_EQ(clock("UTC", path[72].first), "18:00");
  EXPECT_EQ(clock("UTC", path[73].first), "18:05");
  EXPECT_TRUE(sp::sunPath(d, 0, 0, 0).size() > 700);  // a step below one minute counts as one
  sp::Day backwards = d;
  std::swap(backwards.sunrise, backwards.sunset);
  EXPECT_TRUE(sp::sunPath(backwards, 0, 0, 10).empty());
}

TEST(SolarPosition, RefractionBands) {
  EXPECT_EQ(sp::refraction(86), 0);
  EXPECT_NEAR(sp::refraction(0), 1735.0 / 3600, 1e-12);
  // The tangent of 45° is 1, so the coefficients stand bare. They are arc seconds, and the
  // division by 3600 gives degrees.
  EXPECT_NEAR(sp::refraction(45), (58.1 - 0.07 + 0.000086) / 3600, 1e-9);
  EXPECT_NEAR(sp::refraction(-10), -20.772 / std::tan(-10 * 3.141592653589793 / 180) / 3600, 1e-12);
}

}  // namespace
}  // namespace brevanto
