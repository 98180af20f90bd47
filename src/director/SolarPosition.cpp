/*
 * Works out where the sun stands from an instant and a place, and derives the sun times of a local
 * day from that. Both at and day rest on sunGeometry, which gives the declination and the equation
 * of time. day finds the start of the local day, then solar noon, then the two crossings around
 * noon, and last samples at near each crossing for the golden windows. Angles are passed in
 * degrees and turned into radians for the trigonometry.
 */
#include "director/SolarPosition.h"

#include <array>
#include <cmath>

#include "foundation/TimeZones.h"

namespace brevanto::SolarPosition {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kCosSunriseZenith = -0.01453808050249674;  // cos(90.833°)

double rad(double degrees) { return degrees * kPi / 180; }
double deg(double radians) { return radians * 180 / kPi; }

double unixSeconds(Instant t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

// Days since 1970 become a Julian date, then centuries from J2000.0. Unix second 946728000 is
// 10957.5 days, which gives 2451545 and so T = 0.
double julianCenturies(Instant t) { return (unixSeconds(t) / 86400 + 2440587.5 - 2451545) / 36525; }

Geometry geometryAt(Instant t) { return sunGeometry(julianCenturies(t)); }

// A shift that is no number (a place without real coordinates) moves nothing.
Instant addSeconds(Instant t, double seconds) {
  if (!std::isfinite(seconds)) return t;
  return t + std::chrono::duration_cast<Instant::duration>(std::chrono::duration<double>(seconds));
}

// The first instant of the local day that holds `date` in the zone, with its date.
struct LocalDay {
  Instant start;
  TimeZones::LocalTime date;
};

LocalDay localDay(Instant date, const std::string& zone) {
  auto local = TimeZones::localTime(zone, date);
  if (!local) local = TimeZones::localTime("UTC", date);
  TimeZones::LocalTime midnight{local->year, local->month, local->day, 0, 0, 0};
  // Where the day starts inside a skipped hour, it starts at the first hour that exists.
  for (int hour = 0; hour < 24; ++hour) {
    midnight.hour = hour;
    if (auto start = TimeZones::instantOf(zone, midnight)) return {*start, *local};
  }
  midnight.hour = 0;
  // Reached when the zone yields no instant for any hour of that date; the date's UTC midnight
  // stands in.
  return {*TimeZones::instantOf("UTC", midnight), *local};
}

// Sunrise (sign −1) or sunset (sign +1) in three passes from the sun at noon.
std::optional<Instant> crossing(double sign, Instant noon, Instant m0, double a, double latitude) {
  // The first pass uses the sun's geometry at noon, and each later pass uses the geometry at the
  // time just found, since the declination drifts during the day.
  Geometry g = geometryAt(noon);
  Instant t = noon;
  for (int pass = 0; pass < 3; ++pass) {
    const double phi = rad(latitude);
    const double delta = rad(g.declination);
    // x is the cosine of the hour angle at the crossing. On the equator with declination 0 it is
    // about -0.01454, so h0 is 90.833° or 363.3 minutes; at longitude 0 sunrise falls 356.7
    // minutes after UTC midnight, less the equation of time.
    const double x = kCosSunriseZenith / (std::cos(phi) * std::cos(delta)) - std::tan(phi) * std::tan(delta);
    // Beyond 1 the sun stays above or below the sunrise altitude all day. The negated test also
    // catches NaN, which a plain "> 1" would let through.
    if (!(std::fabs(x) <= 1)) return std::nullopt;
    const double h0 = deg(std::acos(x));
    t = addSeconds(m0, (a + sign * 4 * h0 - g.equationOfTime) * 60);
    g = geometryAt(t);
  }
  return t;
}

// The window runs from the first to the last minute sample between -4° and 6°, so it is exact to a
// minute and cannot reach outside the searched span. A single matching sample gives no window.
std::optional<Window> golden(Instant from, Instant to, double latitude, double longitude) {
  std::optional<Instant> first, last;
  for (Instant t = from; t <= to; t += std::chrono::seconds(60)) {
    const double e = at(t, latitude, longitude).elevation;
    if (e >= -4 && e <= 6) {
      if (!first) first = t;
      last = t;
    }
  }
  if (first && last && *last > *first) return Window{*first, *last};
  return std::nullopt;
}

}  // namespace

Geometry sunGeometry(double T) {
  const double l0 = std::fmod(280.46646 + T * (36000.76983 + 0.0003032 * T), 360);
  const double m = 357.52911 + T * (35999.05029 - 0.0001537 * T);
  const double e = 0.016708634 - T * (0.000042037 + 0.0000001267 * T);
  const double c = std::sin(rad(m)) * (1.914602 - T * (0.004817 + 0.000014 * T)) +
                   std::sin(rad(2 * m)) * (0.019993 - 0.000101 * T) + std::sin(rad(3 * m)) * 0.000289;
  const double omega = 125.04 - 1934.136 * T;
  const double lambda = l0 + c - 0.00569 - 0.00478 * std::sin(rad(omega));
  const double eps0 = 23 + (26 + (21.448 - T * (46.815 + T * (0.00059 - 0.001813 * T))) / 60) / 60;
  const double eps = eps0 + 0.00256 * std::cos(rad(omega));
  const double declination = deg(std::asin(std::sin(rad(eps)) * std::sin(rad(lambda))));
  const double y = std::pow(std::tan(rad(eps / 2)), 2);
  const double l0r = rad(l0), mr = rad(m);
  // The bracket is in radians; deg turns it into degrees, and each degree of the sun's turn takes
  // 4 minutes.
  const double eot =
      4 * deg(y * std::sin(2 * l0r) - 2 * e * std::sin(mr) + 4 * e * y * std::sin(mr) * std::cos(2 * l0r) -
              0.5 * y * y * std::sin(4 * l0r) - 1.25 * e * e * std::sin(2 * mr));
  return {declination, eot};
}

// The formulas give arcseconds, hence the division by 3600. The polynomial covers the horizon,
// where dividing by tau would fail: at h = 0 it gives 1735 / 3600, about 0.48°.
double refraction(double h) {
  if (h > 85) return 0;
  const double tau = std::tan(rad(h));
  if (h > 5) return (58.1 / tau - 0.07 / std::pow(tau, 3) + 0.000086 / std::pow(tau, 5)) / 3600;
  if (h > -0.575) return (1735 + h * (-518.2 + h * (103.4 + h * (-12.79 + h * 0.711)))) / 3600;
  return (-20.772 / tau) / 3600;
}

Sun at(Instant date, double latitude, double longitude) {
  const double t = unixSeconds(date);
  const Geometry g = geometryAt(date);
  // fmod keeps the sign of its input, so instants before 1970 need a day added to give the time
  // since UTC midnight.
  double u = std::fmod(t, 86400);
  if (u < 0) u += 86400;
  u /= 60;
  // Solar time in minutes, with 4 minutes for each degree east. At 12:00 UTC, 15° east and no
  // equation of time, this is 780, which makes the hour angle 15°, one hour past noon.
  double s = std::fmod(u + g.equationOfTime + 4 * longitude, 1440);
  if (s < 0) s += 1440;
  const double hour = s / 4 < 0 ? s / 4 + 180 : s / 4 - 180;
  const double phi = rad(latitude), delta = rad(g.declination), h = rad(hour);
  double cosZ = std::sin(phi) * std::sin(delta) + std::cos(phi) * std::cos(delta) * std::cos(h);
  cosZ = std::fmax(-1.0, std::fmin(1.0, cosZ));
  const double z = std::acos(cosZ);
  const double q = std::cos(phi) * std::sin(z);
  double azimuth;
  // At a pole or with the sun straight overhead or underfoot the direction is undefined and the
  // division below would break down, so a fixed azimuth is given.
  if (std::fabs(q) < 1e-9) {
    azimuth = latitude > 0 ? 180 : 0;
  } else {
    double ca = (std::sin(phi) * std::cos(z) - std::sin(delta)) / q;
    ca = std::fmax(-1.0, std::fmin(1.0, ca));
    const double a = deg(std::acos(ca));
    // acos cannot tell east from west, so the sign of the hour angle decides. With a = 90 the
    // afternoon gives 270 and the morning 90.
    azimuth = hour > 0 ? std::fmod(a + 180, 360) : std::fmod(540 - a, 360);
  }
  const double elevation = 90 - deg(z);
  return {azimuth, elevation + refraction(elevation)};
}

Day day(Instant date, double latitude, double longitude, std::string_view timeZone) {
  std::string zone(timeZone);
  if (!TimeZones::isKnown(zone)) zone = TimeZones::currentId();
  const LocalDay local = localDay(date, zone);
  const Instant d0 = local.start;
  const Instant m0 =
      TimeZones::instantOf("UTC", {local.date.year, local.date.month, local.date.day, 0, 0, 0}).value_or(d0);

  const double a = 720 - 4 * longitude;
  // Noon depends on the equation of time, which depends on the instant, so it is estimated first
  // without it and then corrected twice.
  const double e1 = geometryAt(addSeconds(m0, a * 60)).equationOfTime;
  const double e2 = geometryAt(addSeconds(m0, (a - e1) * 60)).equationOfTime;
  const Instant noon = addSeconds(m0, (a - e2) * 60);

  // The minutes count from UTC midnight of the local date, so noon can land outside the local day.
  // At 175° west in a UTC+13 zone it comes 36 h 40 min after the day starts; taking off a day
  // gives 12:40. Sunrise and sunset move by the same amount to stay around that noon.
  double k = 0;
  if (noon < d0)
    k = 86400;
  else if (noon - d0 >= std::chrono::seconds(86400))
    k = -86400;

  Day result;
  if (auto rise = crossing(-1, noon, m0, a, latitude)) result.sunrise = addSeconds(*rise, k);
  if (auto set = crossing(+1, noon, m0, a, latitude)) result.sunset = addSeconds(*set, k);
  result.solarNoon = addSeconds(noon, k);
  result.noonElevation = at(result.solarNoon, latitude, longitude).elevation;
  if (result.sunrise)
    result.morningGolden =
        golden(addSeconds(*result.sunrise, -3600), addSeconds(*result.sunrise, 9000), latitude, longitude);
  if (result.sunset)
    result.eveningGolden =
        golden(addSeconds(*result.sunset, -9000), addSeconds(*result.sunset, 3600), latitude, longitude);
  return result;
}

std::vector<std::pair<Instant, Sun>> sunPath(const Day& day, double latitude, double longitude, int stepMinutes) {
  std::vector<std::pair<Instant, Sun>> out;
  if (!day.sunrise || !day.sunset || !(*day.sunset > *day.sunrise)) return out;
  const auto step = std::chrono::minutes(stepMinutes < 1 ? 1 : stepMinutes);
  for (Instant t = *day.sunrise; t <= *day.sunset; t += step) out.emplace_back(t, at(t, latitude, longitude));
  out.emplace_back(*day.sunset, at(*day.sunset, latitude, longitude));
  return out;
}

std::string compassPoint(double azimuth) {
  static constexpr std::array<const char*, 16> kNames{"N", "NNE", "NE", "ENE", "E", "ESE", "SE", "SSE",
                                                      "S", "SSW", "SW", "WSW", "W", "WNW", "NW", "NNW"};
  if (!std::isfinite(azimuth)) return "N";
  // The second fmod brings negative azimuths into range: -45 becomes 315, index 14, "NW". 350
  // rounds to 16, which the modulo below wraps to "N".
  const double a = std::fmod(std::fmod(azimuth, 360) + 360, 360);
  const long i = std::lround(a / 22.5);
  return kNames[static_cast<std::size_t>(i % 16)];
}

}  // namespace brevanto::SolarPosition
