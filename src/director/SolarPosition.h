#pragma once
// Thread: any. Where the sun stands for an instant and a place, and the sun times of
// one local day there (sunrise, sunset, solar noon, the golden hours), by the NOAA
// solar calculator's equations. Pure arithmetic; nothing here fails.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevanto::SolarPosition {

using Instant = std::chrono::system_clock::time_point;

struct Sun {
  double azimuth = 0;    // degrees clockwise from true north, in [0, 360)
  double elevation = 0;  // degrees above the horizon, refraction included
  bool operator==(const Sun&) const = default;
};

// A closed range of instants.
struct Window {
  Instant start;
  Instant end;
  bool operator==(const Window&) const = default;
};

// No sunrise or sunset: the sun does not cross the sunrise altitude that day (polar
// day or night); solar noon and its elevation are always there.
struct Day {
  std::optional<Instant> sunrise;
  std::optional<Instant> sunset;
  Instant solarNoon;
  double noonElevation = 0;
  std::optional<Window> morningGolden;
  std::optional<Window> eveningGolden;
  bool operator==(const Day&) const = default;
};

// Latitude in degrees north, longitude in degrees east.
Sun at(Instant date, double latitude, double longitude);

// The sun times of the local calendar day that holds the instant in the zone (an id
// of the tz database; one it does not know reads as the device's zone).
Day day(Instant date, double latitude, double longitude, std::string_view timeZone);

// The sun across the day's daylight, every step minutes from sunrise and at sunset;
// empty without a sunrise and a sunset. A step below one minute counts as one.
std::vector<std::pair<Instant, Sun>> sunPath(const Day& day, double latitude, double longitude, int stepMinutes);

// One of the 16 points "N", "NNE", … "NNW"; "N" for an azimuth that is no number.
std::string compassPoint(double azimuth);

// Declination (degrees) and the equation of time (minutes) at T Julian centuries
// from J2000.0.
struct Geometry {
  double declination = 0;
  double equationOfTime = 0;
};
Geometry sunGeometry(double julianCenturies);

// The refraction correction in degrees for an elevation in degrees.
double refraction(double elevation);

}  // namespace brevanto::SolarPosition
