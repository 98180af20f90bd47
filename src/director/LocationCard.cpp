/*
 * Works out the filming conditions at one place on one day and writes them up as a card.
 * LocationCard::make settles the time zone, then the sun's times, the best window, the planned
 * time and the light at that time, in that order because each step reads earlier ones; the
 * warnings and notes about wind and sun build on these. A single classification of the sun feeds
 * both the lighting label and the score that bestWindow adds up. forPlacement picks owner and day
 * from a coach before calling make, and the text methods format the finished card in its stored
 * zone.
 */
#include "director/LocationCard.h"

#include <chrono>
#include <cmath>

#include "foundation/Text.h"
#include "foundation/TimeZones.h"

namespace brevanto {

namespace {

using Lighting = LocationCard::Lighting;
using Instant = SolarPosition::Instant;

constexpr std::string_view kEnDash = "\u2013";
constexpr std::string_view kEmDash = "\u2014";

// An unknown zone id falls back to the current zone, so the card still has a zone to write its
// clock times in.
std::string zoneOf(const ShootLocation& place) {
  return TimeZones::isKnown(place.timeZone) ? place.timeZone : TimeZones::currentId();
}

// Hour 0 on failure reads as before noon, so a time that cannot be converted brings no afternoon
// wind penalty or warning.
int localHour(Instant t, const std::string& zone) {
  const auto local = TimeZones::localTime(zone, t);
  return local ? local->hour : 0;
}

bool isWeekend(Instant t, const std::string& zone) {
  const auto local = TimeZones::localTime(zone, t);
  if (!local) return false;
  // The weekday is taken from the local date, not from the instant in UTC. Friday 20:00 at UTC-8
  // is already Saturday in UTC, yet it counts as Friday here.
  const std::chrono::year_month_day ymd{std::chrono::year{local->year},
                                        std::chrono::month{static_cast<unsigned>(local->month)},
                                        std::chrono::day{static_cast<unsigned>(local->day)}};
  const std::chrono::weekday weekday{std::chrono::sys_days{ymd}};
  return weekday == std::chrono::Saturday || weekday == std::chrono::Sunday;
}

// Seconds since 1970 as a real, and back.
double seconds(Instant t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }
Instant atSeconds(double s) {
  return Instant{std::chrono::duration_cast<Instant::duration>(std::chrono::duration<double>(s))};
}

// The class of the sun, with "no facing" kept apart from side light.
enum class SunClass { dark, overhead, noFacing, front, side, back };

// Darkness and high sun are tested before the bearing because they hold whichever way the camera
// points; a place without a bearing can therefore still be dark or overhead.
SunClass classify(const ShootLocation& place, const SolarPosition::Sun& sun) {
  if (sun.elevation < -0.5) return SunClass::dark;
  if (sun.elevation > 55) return SunClass::overhead;
  if (!place.cameraFacing) return SunClass::noFacing;
  // The angle between the sun and the point directly behind the camera, where it would light the
  // face. A camera facing 90 has 270 behind it: a sun at 250 is 20 degrees off and so front light,
  // a sun at 90 is 180 off and so back light.
  double d = std::fabs(std::fmod(sun.azimuth - std::fmod(*place.cameraFacing + 180, 360), 360));
  // Takes the shorter way round the circle. Facing 200 puts 20 behind the camera, and a sun at 350
  // differs by 330, which becomes 30 and counts as front light.
  if (d > 180) d = 360 - d;
  if (d <= 65) return SunClass::front;
  if (d <= 110) return SunClass::side;
  return SunClass::back;
}

std::string droneRuleText(ShootLocation::DroneRule rule) {
  switch (rule) {
    case ShootLocation::DroneRule::allowed:
      return "Drones allowed";
    case ShootLocation::DroneRule::authorisation:
      return "Drones need authorisation";
    case ShootLocation::DroneRule::prohibited:
      return "No drones";
    case ShootLocation::DroneRule::check:
      return "Check before flying";
  }
  return "Check before flying";
}

}  // namespace

bool LocationCard::hasRealCoordinates(const ShootLocation& place) {
  return std::isfinite(place.latitude) && std::isfinite(place.longitude) && place.latitude >= -90 &&
         place.latitude <= 90 && place.longitude >= -180 && place.longitude <= 180;
}

// Gives no value only when the sun is neither down nor too high and the place has no bearing; dark
// and overhead are reported even without one.
std::optional<Lighting> LocationCard::lightClass(const ShootLocation& place, const SolarPosition::Sun& sun) {
  switch (classify(place, sun)) {
    case SunClass::dark:
      return Lighting::dark;
    case SunClass::overhead:
      return Lighting::overhead;
    case SunClass::noFacing:
      return std::nullopt;
    case SunClass::front:
      return Lighting::front;
    case SunClass::side:
      return Lighting::side;
    case SunClass::back:
      return Lighting::back;
  }
  return std::nullopt;
}

// Adds a value for the direction of the light to one for the height of the sun. Front light at 20
// degrees scores 1.5 + 2.0 = 3.5, back light at the same height -2.5 + 2.0 = -0.5. Dark and
// overhead have fixed scores and take no height band.
double LocationCard::lightScore(const ShootLocation& place, Instant t, std::string_view zone) {
  const auto sun = SolarPosition::at(t, place.latitude, place.longitude);
  double score = 0;
  const auto cls = classify(place, sun);
  if (cls == SunClass::dark) {
    score = -6.0;
  } else if (cls == SunClass::overhead) {
    score = -1.0;
  } else {
    double top = 0;
    switch (cls) {
      case SunClass::front:
        top = 1.5;
        break;
      case SunClass::side:
        top = 0.3;
        break;
      case SunClass::noFacing:
        top = 0.5;
        break;
      // Only back light gets here, since dark and overhead were handled above.
      default:
        top = -2.5;
        break;
    }
    const double e = sun.elevation;
    // The final 0 applies at exactly 55 degrees, because classify calls the sun overhead only
    // above that.
    const double band = e < 2 ? -0.5 : e < 8 ? 1.7 : e < 35 ? 2.0 : e < 55 ? 0.9 : 0;
    score = top + band;
  }
  // Taken off on top of any class of light: front light at 20 degrees drops from 3.5 to 0.5 from
  // 12:00 on, which moves the best window of a windy place towards the morning.
  if (place.windyAfternoons && localHour(t, std::string(zone)) >= 12) score -= 3;
  return score;
}

// Scores the day in steps of 15 minutes and picks the six steps in a row with the highest sum, a
// window of 90 minutes.
std::optional<SolarPosition::Window> LocationCard::bestWindow(const ShootLocation& place, const SolarPosition::Day& day,
                                                              std::string_view zone) {
  // Near the poles the sun may not rise or set on a given day, and then there is no window.
  if (!day.sunrise || !day.sunset) return std::nullopt;
  std::vector<std::pair<Instant, double>> samples;
  // Starts 20 minutes after sunrise and stops while a full step still fits before sunset. With
  // sunrise at 06:00 and sunset at 18:00 the samples run from 06:20 to 17:35, as 17:50 would leave
  // only 10 minutes.
  for (Instant t = *day.sunrise + std::chrono::seconds(1200); t + std::chrono::seconds(900) <= *day.sunset;
       t += std::chrono::seconds(900))
    samples.emplace_back(t, lightScore(place, t, zone));
  if (samples.empty()) return std::nullopt;
  // Too short a day for a full window: it runs from the first sample to the last, and a single
  // sample gives a window of no length.
  if (samples.size() < 6) return SolarPosition::Window{samples.front().first, samples.back().first};
  std::optional<double> bestSum;
  std::size_t bestAt = 0;
  for (std::size_t i = 0; i + 6 <= samples.size(); ++i) {
    double sum = 0;
    for (std::size_t k = i; k < i + 6; ++k) sum += samples[k].second;
    // The strict comparison keeps the earliest run when sums are equal.
    if (!bestSum || sum > *bestSum) {
      bestSum = sum;
      bestAt = i;
    }
  }
  const Instant first = samples[bestAt].first;
  const double offset = TimeZones::offsetSeconds(zone, first).value_or(0);
  // Rounds to a quarter hour on the local clock, so the offset is added before rounding and taken
  // off after. A local 06:20 becomes 06:15, and the window then ends at 07:45.
  const double start = std::round((seconds(first) + offset) / 900) * 900 - offset;
  return SolarPosition::Window{atSeconds(start), atSeconds(start + 5400)};
}

std::string LocationCard::permitLine(const LandOwner& owner) {
  std::string line = owner.name + ": " + owner.rule;
  if (owner.fee) line += " Fee: " + *owner.fee + ".";
  if (!owner.verified) line += " [unverified]";
  return line;
}

LocationCard LocationCard::make(const ShootLocation& location, const std::optional<LandOwner>& owner, Instant dayArg,
                                const std::optional<std::string>& time, std::optional<std::int64_t> crew) {
  LocationCard card;
  card.location = location;
  card.owner = owner;
  // Set before anything else, since the day, the planned time and the clock texts below all use
  // this zone.
  card.timeZone = zoneOf(location);
  const std::string& zone = card.timeZone;
  const bool real = hasRealCoordinates(location);

  if (real) {
    card.day = SolarPosition::day(dayArg, location.latitude, location.longitude, zone);
  } else {
    // No sun at a place that is nowhere: noon of the local day stands in, at the horizon.
    card.day.solarNoon =
        TimeZones::parseDayAndClock(TimeZones::formatDay(dayArg, zone) + " 12:00", zone).value_or(dayArg);
  }
  if (!location.indoor && real) card.best = bestWindow(location, card.day, zone);

  // The clock time is joined to the shoot day as dated in the place's zone. A time that cannot be
  // parsed leaves planned empty, and the start of the best window then takes over, as it does when
  // no time was given.
  if (time) card.planned = TimeZones::parseDayAndClock(TimeZones::formatDay(dayArg, zone) + " " + *time, zone);
  if (!card.planned && card.best) card.planned = card.best->start;

  // Without a sun the lighting keeps its default of indoor, even for an outdoor place, so readers
  // check sun before lighting. A place without a bearing gets side light.
  if (!location.indoor && card.planned && real) {
    card.sun = SolarPosition::at(*card.planned, location.latitude, location.longitude);
    card.lighting = lightClass(location, *card.sun).value_or(Lighting::side);
  }

  if (location.windyAfternoons && !location.indoor) {
    // 12:00 itself counts as afternoon and 11:59 does not. With no planned time the wind is a
    // general note and not a warning.
    if (card.planned && localHour(*card.planned, zone) >= 12)
      card.warnings.push_back("Afternoon sea breeze at " + location.name +
                              ": shoot talking shots before noon, keep the afternoon for B-roll with no dialogue, "
                              "deadcat on the mic.");
    else
      card.notes.push_back("Wind builds after noon here: finish talking shots by 12:00 and keep the deadcat on.");
  }

  if (card.planned && card.sun) {
    const std::string at = TimeZones::formatPOSIX(*card.planned, zone);
    switch (card.lighting) {
      case Lighting::dark:
        card.warnings.push_back("The sun is down at " + at + ": bring a light or pick an earlier time.");
        break;
      case Lighting::overhead:
        card.warnings.push_back("High sun at " + at + ": hard shadows under the eyes. Find open shade or a scrim.");
        break;
      case Lighting::back: {
        std::string instead;
        if (card.best)
          instead = " or come " + TimeZones::formatPOSIX(card.best->start, zone) + std::string(kEnDash) +
                    TimeZones::formatPOSIX(card.best->end, zone);
        card.warnings.push_back("Backlit at " + at + ": turn so the sun is on your face" + instead + ".");
        break;
      }
      // Front and side light need no warning.
      default:
        break;
    }
  }

  if (location.crowds) {
    // The text is a warning only when the shoot day is a weekend and the text itself mentions one:
    // "Busy on weekends" warns on a Saturday and is a plain note on a Tuesday.
    if (isWeekend(dayArg, zone) && lowercased(location.crowds->text).find("weekend") != std::string::npos)
      card.warnings.push_back("It's a weekend: " + location.crowds->text);
    else
      card.notes.push_back(location.crowds->text);
    if (!location.crowds->verified) card.unverified.push_back("crowds");
  }
  if (location.wind) {
    card.notes.push_back(location.wind->text);
    if (!location.wind->verified) card.unverified.push_back("wind");
  }
  if (location.noise) {
    card.notes.push_back(location.noise->text);
    if (!location.noise->verified) card.unverified.push_back("noise");
  }

  if (crew && owner) {
    // The first crew size over the limit of 8 is 9; the bridge rule below starts at 6 for its
    // limit of 5. Both are skipped when the crew size or the owner is unknown.
    if (owner->id == "nps" && *crew >= 9)
      card.warnings.push_back(std::to_string(*crew) +
                              " people is over the NPS limit of 8 without a permit: apply for an NPS permit or cut "
                              "the crew.");
    if (owner->id == "ggbhtd" && *crew >= 6)
      card.warnings.push_back("Bridge sidewalk crews are 5 or fewer, cast included.");
  }

  if (owner) {
    card.permit = permitLine(*owner);
    if (!owner->verified) card.unverified.push_back("permit");
  } else {
    card.permit = "Land owner unknown: check who owns the ground before you film.";
  }

  card.drone = droneRuleText(location.drone.rule) + ". " + location.drone.note;
  if (!location.drone.verified) {
    card.drone += " [unverified]";
    card.unverified.push_back("drone rule");
  }
  // Goes to the front so that it is read before the single facts, which stay listed after it.
  if (location.generated)
    card.unverified.insert(card.unverified.begin(), "everything on this card (generated: check before you go)");
  return card;
}

LocationCard LocationCard::forPlacement(const ShootCoach& coach, const ShootCoach::Placement& placement,
                                        const LocationCatalog* catalog, Instant now) {
  std::optional<LandOwner> owner = placement.owner;
  if (!owner && catalog) owner = catalog->owner(placement.location.owner);
  if (!owner) owner = LandOwner::privateOwner(placement.location);
  const std::string zone = zoneOf(placement.location);
  Instant day = now;
  // Noon in the place's own zone lies well inside the date, so make reads the same date back from
  // it. A missing or unreadable date leaves the day at now.
  if (coach.date)
    if (auto noon = TimeZones::parseDayAndClock(*coach.date + " 12:00", zone)) day = *noon;
  return make(placement.location, owner, day, placement.time, coach.crew);
}

std::string LocationCard::clock(Instant t) const { return TimeZones::formatPOSIX(t, timeZone); }

// make gives indoor places no best window, so they show sunrise and sunset, with a dash for one
// that is missing. Outdoors the last line also covers a day without sunrise or sunset and a place
// without real coordinates.
std::string LocationCard::bestLight() const {
  if (best) return "Best " + clock(best->start) + std::string(kEnDash) + clock(best->end);
  if (location.indoor) {
    const std::string rise = day.sunrise ? clock(*day.sunrise) : std::string(kEmDash);
    const std::string set = day.sunset ? clock(*day.sunset) : std::string(kEmDash);
    return "Daylight " + rise + std::string(kEnDash) + set;
  }
  return "No good light that day";
}

std::string LocationCard::lightingNote() const {
  // Tested before the switch because an outdoor card without a sun still carries the indoor
  // default; it gets an empty note and not an indoor one.
  if (!sun) return location.indoor ? "Indoors: " + location.light : std::string();
  // lround has no defined result for an infinity or NaN, so such a height is shown as 0.
  const long up = std::isfinite(sun->elevation) ? std::lround(sun->elevation) : 0;
  const std::string s = "sun " + SolarPosition::compassPoint(sun->azimuth) + ", " + std::to_string(up) + "\u00B0 up";
  const std::string t = planned ? clock(*planned) : std::string(kEmDash);
  switch (lighting) {
    case Lighting::front:
      return "Front-lit at " + t + ": " + s;
    case Lighting::side:
      return "Side-lit at " + t + ": " + s;
    case Lighting::back:
      return "Backlit at " + t + ": " + s;
    case Lighting::overhead:
      return "Overhead sun at " + t + ": " + s;
    case Lighting::dark:
      return "The sun is down at " + t;
    case Lighting::indoor:
      return "Indoors: " + location.light;
  }
  return {};
}

}  // namespace brevanto
