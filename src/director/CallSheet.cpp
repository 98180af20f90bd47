/*
 * Builds the call sheet of one shoot day and writes it as CSV. make() groups the setups into
 * pending stops, plans a start for each, sorts them by it and then schedules them one after
 * another, handing each stop's place and wrap to the next so that a late finish pushes the
 * following call. That order is needed, as each step reads what the one before it filled in. Sun
 * times, gear, permits and drone advice are added afterwards. Pending stops point into the shoot's
 * coach, which must stay unchanged while the sheet is made.
 */
#include "director/CallSheet.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "director/DroneSlots.h"
#include "director/LocationSuggester.h"
#include "foundation/Text.h"
#include "foundation/TimeZones.h"

namespace brevanto {

namespace {

using Instant = std::chrono::system_clock::time_point;
using Placement = ShootCoach::Placement;

// Used twice: groupStops() recognises groups with nothing to film by this location, and csv()
// writes it as their location.
constexpr std::string_view kMadeHere = "made in Brevanto";
constexpr std::string_view kRoleJoin = " \u00B7 ";
constexpr std::string_view kDash = "\u2014";

// A stop before it has clock times. `key` decides which setup groups join it. `first` is the role
// that opened it and serves to look up coach.places, which `role` cannot do once other roles are
// joined to it. `placement` points into the coach and stays null, with `card` and `planned` empty,
// for a role without a place.
struct Pending {
  std::string key;
  std::string first;
  std::string role;
  std::vector<Shoot::SetupGroup> groups;
  const Placement* placement = nullptr;
  std::optional<LocationCard> card;
  std::optional<Instant> planned;
};

struct Previous {
  ShootLocation place;
  Instant wrap;
};

std::string clockOrDash(const std::optional<Instant>& t, std::string_view zone) {
  return t ? TimeZones::formatPOSIX(*t, zone) : std::string(kDash);
}

// Compares whole parts, not substrings: "bar" is not found in "rooftop bar · kitchen", so it would
// still be added to that label.
bool hasPart(std::string_view joined, std::string_view part) {
  std::size_t start = 0;
  while (true) {
    const auto at = joined.find(kRoleJoin, start);
    if (joined.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start) == part) return true;
    if (at == std::string_view::npos) return false;
    start = at + kRoleJoin.size();
  }
}

// Each blank-separated word with its first character upper case and the rest lower
// case: "rooftop-bar" reads "Rooftop-bar", not "Rooftop-Bar".
std::string capitalizedAtBlanks(std::string_view utf8) {
  std::string out;
  std::size_t from = 0;
  // After a trailing blank `from` equals the size; the last word is then empty and the loop ends.
  // Blanks are copied one for one, so repeated ones survive.
  while (from <= utf8.size()) {
    const std::size_t at = utf8.find(' ', from);
    const std::string_view word = utf8.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from);
    if (!word.empty()) {
      icu::UnicodeString u = toUnicode(word);
      // Steps over a whole code point, so a first character stored as two UTF-16 units is not
      // split.
      const int32_t first = u.moveIndex32(0, 1);
      icu::UnicodeString head(u, 0, first), rest(u, first);
      // The root locale keeps the result the same whatever the computer's language; Turkish rules,
      // for one, would change "i" differently.
      head.toUpper(icu::Locale::getRoot());
      rest.toLower(icu::Locale::getRoot());
      out += toUtf8(head.append(rest));
    }
    if (at == std::string_view::npos) break;
    out += ' ';
    from = at + 1;
  }
  return out;
}

std::string uppercased(std::string_view ascii) {
  std::string out(ascii);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string seconds1(double s) { return fmt::format("{:.1f}", s); }

}  // namespace

CallSheet::MakeError CallSheet::MakeError::noDate() {
  return MakeError("The shoot has no day yet: pick one in Locations (or pass `date` to suggest_locations).");
}

const CallSheet::DroneCard& CallSheet::DroneCard::commercial() {
  // Built on the first call and shared from then on; make() copies it into the sheet.
  static const DroneCard card{
      "Is this commercial?",
      "Yes. A video for your company or product is commercial in the FAA's eyes, even if nobody is paid: "
      "recreational flying is only for fun (AC 91-57C), and one flight can't mix the two. You need a Part 107 "
      "Remote Pilot Certificate (a knowledge test), or hire a Part 107 pilot. Fly with Remote ID on, below 400 ft, in "
      "sight, and get LAANC authorisation in controlled airspace.",
      {
          {"FAA AC 91-57C (recreational vs commercial)",
           "https://www.faa.gov/documentLibrary/media/Advisory_Circular/AC_91-57C.pdf"},
          {"FAA: Part 107 certification", "https://www.faa.gov/uas/commercial_operators/become_a_drone_pilot"},
          {"FAA: recreational flyers and TRUST", "https://www.faa.gov/uas/recreational_flyers"},
          {"FAA B4UFLY", std::string(LocationSuggester::kB4UFLY)},
          {"FAA: LAANC near airports", "https://www.faa.gov/uas/getting_started/laanc"},
          {"FAA: Remote ID", "https://www.faa.gov/uas/getting_started/remote_id"},
      }};
  return card;
}

// Equal sheets can still print differently: ticked gear, a permit's rule text, people, cameras,
// sun times and drone advice do not count. The order of stops, gear groups and permits does.
bool CallSheet::operator==(const CallSheet& other) const {
  const auto groupNames = [](const CallSheet& s) {
    std::vector<std::string> out;
    for (const auto& g : s.gear) out.push_back(g.group);
    return out;
  };
  const auto permitNames = [](const CallSheet& s) {
    std::vector<std::string> out;
    for (const auto& p : s.permits) out.push_back(p.name);
    return out;
  };
  return title == other.title && date == other.date && stops == other.stops && madeInApp == other.madeInApp &&
         groupNames(*this) == groupNames(other) && permitNames(*this) == permitNames(other);
}

CallSheet::Shot CallSheet::Shot::of(const ShootShot& shot, std::string at) {
  Shot line;
  line.id = shot.id;
  line.title = shot.title;
  const auto& spec = shot.spec;
  line.size = spec && spec->size ? uppercased(shotSizeName(*spec->size)) : shotSourceLabel(shot.source);
  if (spec && spec->angle) line.angle = shotCodeLabel(*spec->angle);
  if (spec && spec->movement) line.movement = shotCodeLabel(*spec->movement);
  if (spec && spec->camera) line.camera = *spec->camera;
  // A shot without a length counts as 0 and appears as "0.0" in the CSV.
  line.seconds = shot.seconds.value_or(0);
  line.lines = std::string(trimWhitespace(shot.lines));
  line.at = std::move(at);
  return line;
}

std::optional<LandOwner> CallSheet::owner(const Placement& placement, const LocationCatalog* catalog) {
  if (placement.owner) return placement.owner;
  if (catalog)
    if (auto found = catalog->owner(placement.location.owner)) return found;
  return LandOwner::privateOwner(placement.location);
}

// Haversine distance on a sphere 12742 km across, turned into road time. For 5 km: 5 × 1.4 = 7 km,
// 16.8 minutes at 25 km/h, 26.8 with the fixed 10, rounded up to 30. Two places with different ids
// at the same spot still cost 10 minutes.
double CallSheet::travelMinutes(const ShootLocation& from, const ShootLocation& to) {
  if (from.id == to.id) return 0;
  constexpr double kRadians = 0.017453292519943295;
  const double p1 = from.latitude * kRadians, p2 = to.latitude * kRadians;
  const double l1 = from.longitude * kRadians, l2 = to.longitude * kRadians;
  const double a =
      std::pow(std::sin((p2 - p1) / 2), 2) + std::cos(p1) * std::cos(p2) * std::pow(std::sin((l2 - l1) / 2), 2);
  // Rounding can push the root slightly above 1 for points on opposite sides of the globe, where
  // asin would give NaN.
  const double km = 12742 * std::asin(std::min(std::sqrt(a), 1.0));
  return std::ceil((km * 1.4 / 25 * 60 + 10) / 5) * 5;
}

namespace {

// The sheet's clock is the first place's zone when it is known, else this computer's.
std::string sheetZoneOf(const ShootCoach& coach) {
  // The first place in the order of the coach's container, which need not be the first one filmed.
  if (!coach.places.empty() && TimeZones::isKnown(coach.places.begin()->second.location.timeZone))
    return coach.places.begin()->second.location.timeZone;
  return TimeZones::currentId();
}

// A stop per place (or per role without one), holding the setup groups filmed there;
// what is made in the program goes to `madeInApp` instead.
std::vector<Pending> groupStops(const Shoot& shoot, const ShootCoach& coach, std::vector<CallSheet::Shot>& madeInApp) {
  std::vector<Pending> pending;
  for (auto& group : shoot.setupGroups()) {
    if (group.location == kMadeHere) {
      for (const auto& shot : group.shots) madeInApp.push_back(CallSheet::Shot::of(shot, ""));
      continue;
    }
    const auto placed = coach.places.find(group.location);
    // Two roles at the same place get the same key and so share a stop. The prefixes keep a place
    // id apart from a role with the same text.
    const std::string key =
        placed != coach.places.end() ? "place:" + placed->second.location.id : "role:" + group.location;
    const auto same = std::ranges::find(pending, key, &Pending::key);
    if (same != pending.end()) {
      // A role can come back with another setup group, so it is added to the label only when it is
      // not there yet.
      if (!hasPart(same->role, group.location)) same->role += std::string(kRoleJoin) + group.location;
      same->groups.push_back(std::move(group));
    } else {
      Pending stop;
      stop.key = key;
      stop.first = group.location;
      stop.role = group.location;
      // Moved last, because the lines above still read the group's location.
      stop.groups.push_back(std::move(group));
      pending.push_back(std::move(stop));
    }
  }
  return pending;
}

// Each placed stop's card and its planned start (its own time, else 09:00 there).
void planStops(std::vector<Pending>& pending, const ShootCoach& coach, const LocationCatalog* catalog, Instant noon) {
  // Requires a date; make() has checked it before calling.
  const std::string& date = *coach.date;
  for (auto& stop : pending) {
    const auto placed = coach.places.find(stop.first);
    if (placed == coach.places.end()) continue;
    stop.placement = &placed->second;
    stop.card = LocationCard::make(placed->second.location, CallSheet::owner(placed->second, catalog), noon,
                                   placed->second.time, coach.crew);
    // 09:00 is read in the place's own zone, not the sheet's. If it cannot be parsed, `planned`
    // stays empty, and the stop is sorted last and printed as not chosen.
    stop.planned =
        stop.card->planned ? stop.card->planned : TimeZones::parseDayAndClock(date + " 09:00", stop.card->timeZone);
  }
}

// One stop of the day: its call (pushed when the last stop and the move end later),
// its light and permit, and each shot's time from the call on. `previous` is the
// place and wrap of the last chosen stop, and becomes this one's.
CallSheet::Stop scheduleStop(const Pending& stop, std::optional<Previous>& previous, const std::string& sheetZone,
                             Instant noon, const ShootCoach& coach, const LocationCatalog* catalog) {
  CallSheet::Stop out;
  out.role = stop.role;
  std::string zone = sheetZone;
  std::optional<Instant> clock;
  const bool chosen = stop.placement && stop.card && stop.planned;
  std::optional<Instant> start;
  if (chosen) {
    const ShootLocation& place = stop.placement->location;
    zone = stop.card->timeZone;
    start = *stop.planned;
    const LocationCard* card = &*stop.card;
    // Declared outside the block that fills it, because `card` may point at it until the end of
    // this branch.
    std::optional<LocationCard> pushedCard;
    std::optional<std::string> pushed;
    if (previous) {
      const double m = CallSheet::travelMinutes(previous->place, place);
      const Instant arrival = previous->wrap + std::chrono::seconds(static_cast<std::int64_t>(std::llround(m * 60)));
      // Only a late arrival moves the call; an early one leaves the planned start. With a wrap at
      // 10:50 and a 30 minute move, a stop planned for 11:00 is called at 11:20.
      if (arrival > *start) {
        start = arrival;
        // A card is made for a given clock time, so the pushed start needs its own for the light
        // and warnings printed below. The card in `stop` keeps the planned time.
        pushedCard = LocationCard::make(place, CallSheet::owner(*stop.placement, catalog), noon,
                                        TimeZones::formatClock(arrival, zone), coach.crew);
        card = &*pushedCard;
        pushed =
            "Pushed from " + TimeZones::formatPOSIX(*stop.planned, zone) + ": " + previous->place.name + " wraps at " +
            TimeZones::formatPOSIX(previous->wrap, zone) +
            (m > 0 ? fmt::format(" and the move takes about {} min.", static_cast<std::int64_t>(m)) : std::string("."));
      }
    }
    out.place = place.name;
    out.kind = std::string(ShootLocation::label(place.kind));
    out.coordinates = fmt::format("{:.4f}, {:.4f}", place.latitude, place.longitude);
    out.call = TimeZones::formatPOSIX(*start, zone);
    out.best = card->bestLight();
    out.lighting = card->lightingNote();
    if (pushed) out.warnings.push_back(*pushed);
    out.warnings.insert(out.warnings.end(), card->warnings.begin(), card->warnings.end());
    out.permit = card->permit;
    out.drone = DroneCoach::ruleLabel(place, catalog);
    out.unverified = card->unverified;
    out.chosen = true;
    // Set only for a chosen place; without it the shots below get an empty time.
    clock = start;
  } else {
    out.place = capitalizedAtBlanks(stop.role) + ": place not chosen";
    out.call = std::string(kDash);
    out.permit = "Choose a place to see its permit rule.";
  }
  for (const auto& group : stop.groups) {
    // Each setup gets 15 minutes before its first shot and each shot 4 minutes, whatever its own
    // length. From a 09:00 call, a setup of three shots has them at 09:15, 09:19 and 09:23, and
    // the next setup's first shot is at 09:42.
    if (clock) *clock += std::chrono::seconds(900);
    CallSheet::Setup setup{group.setup, {}};
    for (const auto& shot : group.shots) {
      setup.shots.push_back(CallSheet::Shot::of(shot, clock ? TimeZones::formatPOSIX(*clock, zone) : std::string()));
      if (clock) *clock += std::chrono::seconds(240);
    }
    out.setups.push_back(std::move(setup));
  }
  if (chosen) {
    // The clock now stands 4 minutes after the start of the last shot: 09:27 for a single setup of
    // three shots called at 09:00.
    out.wrap = TimeZones::formatPOSIX(*clock, zone);
    const auto& best = stop.card->best;
    // Warns only when the stop starts before the best light is over and runs past its end. A stop
    // called after that end gets no warning here, and an indoor one never does.
    if (!stop.placement->location.indoor && best && *start <= best->end && *clock > best->end)
      out.warnings.push_back("The shots here run to " + out.wrap + ", past the best light (to " +
                             TimeZones::formatPOSIX(best->end, zone) +
                             "): film the wide and sunlit shots first, or start earlier.");
    // Stored once every shot is timed, because the next stop's earliest arrival counts from this
    // wrap.
    previous = Previous{stop.placement->location, *clock};
  }
  return out;
}

// Sunrise, sunset and the evening's golden hour at `place`, on the sheet's clock.
void addSunTimes(CallSheet& sheet, const ShootLocation* place, Instant noon, const std::string& sheetZone) {
  // Dashes come first, so that a sheet without a place, or a day without an evening golden hour,
  // still has text to print.
  sheet.sunrise = sheet.sunset = sheet.golden = std::string(kDash);
  if (!place) return;
  // The sun is worked out with the place's own zone, but the results are written in the sheet's,
  // so all three times read on one clock.
  const std::string zone = TimeZones::isKnown(place->timeZone) ? place->timeZone : sheetZone;
  const auto day = SolarPosition::day(noon, place->latitude, place->longitude, zone);
  sheet.sunrise = clockOrDash(day.sunrise, sheetZone);
  sheet.sunset = clockOrDash(day.sunset, sheetZone);
  if (day.eveningGolden)
    sheet.golden = TimeZones::formatPOSIX(day.eveningGolden->start, sheetZone) + "\u2013" +
                   TimeZones::formatPOSIX(day.eveningGolden->end, sheetZone);
}

// Each owner's permit rule once, the places taken by name.
std::vector<CallSheet::Permit> permitsOf(const ShootCoach& coach, const LocationCatalog* catalog) {
  std::vector<CallSheet::Permit> permits;
  std::vector<const Placement*> byName;
  for (const auto& [role, placement] : coach.places) byName.push_back(&placement);
  // Sorts pointers, so no placement is copied; places with equal names keep the coach's order.
  std::ranges::stable_sort(byName,
                           [](const Placement* a, const Placement* b) { return a->location.name < b->location.name; });
  std::vector<std::string> listed;
  for (const Placement* placement : byName) {
    // Unlike CallSheet::owner(), this has no private-ground fallback: a place whose owner is
    // neither on the placement nor in the catalogue gets no permit entry.
    std::optional<LandOwner> owner = placement->owner;
    if (!owner && catalog) owner = catalog->owner(placement->location.owner);
    // Compared by owner id, so two places of one owner give a single permit, listed where the
    // first of them falls by name.
    if (!owner || std::ranges::find(listed, owner->id) != listed.end()) continue;
    listed.push_back(owner->id);
    CallSheet::Permit permit{owner->name, owner->rule + (owner->verified ? "" : " [unverified]"), {}};
    for (const auto& link : owner->links) permit.links.push_back(link.url);
    permits.push_back(std::move(permit));
  }
  return permits;
}

}  // namespace

CallSheet CallSheet::make(const Shoot& shoot, const LocationCatalog* catalog) {
  if (!shoot.coach || !shoot.coach->date) throw MakeError::noDate();
  const ShootCoach& coach = *shoot.coach;
  const std::string& date = *coach.date;
  const std::string sheetZone = sheetZoneOf(coach);
  // Also the test that the date is readable: text that does not parse throws the same error as a
  // missing day.
  const auto noon = TimeZones::parseDayAndClock(date + " 12:00", sheetZone);
  if (!noon) throw MakeError::noDate();

  CallSheet sheet;
  std::vector<Pending> pending = groupStops(shoot, coach, sheet.madeInApp);
  planStops(pending, coach, catalog, *noon);
  // The sun is the first outdoor stop's, kept before the stops are put in the order
  // they are filmed.
  std::optional<ShootLocation> sunLocation;
  // planStops() sets `placement` before `card`, so a stop with a card has a placement to read.
  for (const auto& stop : pending)
    if (stop.card && !stop.placement->location.indoor) {
      // A copy, because the sort below moves the Pending values and a pointer into one could end
      // up at another stop.
      sunLocation = stop.card->location;
      break;
    }
  // Stops without a planned start go last. Testing `a` first also answers false when both lack
  // one, which the sort needs for a consistent order; being stable, it leaves ties in the order of
  // the shoot.
  std::ranges::stable_sort(pending, [](const Pending& a, const Pending& b) {
    if (!a.planned) return false;
    if (!b.planned) return true;
    return *a.planned < *b.planned;
  });

  std::optional<Previous> previous;
  for (const auto& stop : pending)
    sheet.stops.push_back(scheduleStop(stop, previous, sheetZone, *noon, coach, catalog));

  sheet.title = shoot.title;
  const auto format = Direction::find(shoot.formatID);
  // An id that Direction does not know is shown as it stands.
  sheet.format = format ? format->title : shoot.formatID;
  sheet.date = date;
  sheet.dateLine = TimeZones::formatTime(*noon, sheetZone, "EEEE d MMMM yyyy");
  if (!shoot.answers.names.empty())
    sheet.people = shoot.answers.names;
  else
    sheet.people = {fmt::format("{} on camera", shoot.answers.people)};
  for (const auto& device : shoot.answers.devices) sheet.cameras.push_back(ShootAnswers::deviceLabel(device));

  // With no outdoor stop, the sun is taken at the coach's first place, even an indoor one; with no
  // places at all, the sun times stay dashes.
  const ShootLocation* sunPlace = sunLocation            ? &*sunLocation
                                  : coach.places.empty() ? nullptr
                                                         : &coach.places.begin()->second.location;
  addSunTimes(sheet, sunPlace, *noon, sheetZone);

  for (const auto& [group, items] : GearPlan::make(shoot, catalog).grouped()) {
    GearGroup out{std::string(GearPlan::groupTitle(group)), {}};
    for (const auto& item : items) out.items.push_back({item.title, item.ticked});
    sheet.gear.push_back(std::move(out));
  }
  sheet.permits = permitsOf(coach, catalog);

  if (shoot.usesDrone()) {
    sheet.drone = DroneCard::commercial();
    if (catalog) sheet.airspace = catalog->airspace;
  }
  return sheet;
}

std::string CallSheet::csvField(std::string_view text) {
  std::string cell;
  cell.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      cell += ' ';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;  // CRLF is one break
    } else if (text[i] == '\n') {
      cell += ' ';
    } else {
      cell += text[i];
    }
  }
  // A spreadsheet reads a cell starting with one of these as a formula: a leading
  // apostrophe keeps it text, and the quotes keep the apostrophe in the cell.
  const bool formula = !cell.empty() && (cell[0] == '=' || cell[0] == '+' || cell[0] == '-' || cell[0] == '@');
  if (formula) cell.insert(0, 1, '\'');
  // Line breaks are already blanks here, so only a comma or a quote calls for quoting. A cell that
  // got the apostrophe is quoted in every case: -3 dB becomes "'-3 dB".
  if (!formula && cell.find_first_of(",\"") == std::string::npos) return cell;
  std::string quoted = "\"";
  for (const char c : cell) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string CallSheet::fileName(std::string_view extension) const {
  std::string name;
  for (const char c : title) {
    const auto byte = static_cast<unsigned char>(c);
    // Testing single bytes is enough, since every byte of a multi-byte UTF-8 character is 0x80 or
    // above and cannot match one of these.
    name += (c == '/' || c == ':' || byte < 0x20 || byte == 0x7f) ? '-' : c;
  }
  // Done before the length is measured, because the cut below relies on well-formed UTF-8 to find
  // where a character begins.
  if (!wellFormedUtf8(name)) name = fileSafe(name, 200, " .,'()&+-");
  const std::string before = "Call sheet \u00B7 ";
  const std::string after = " \u00B7 " + date + "." + std::string(extension);
  // The blank in the literal stands for the name itself and is given back by the + 1: 255 - 13 + 1
  // = 243 bytes.
  constexpr std::size_t kLongestName = 255 - std::string_view(". .tmp-XXXXXX").size() + 1;
  // A ten-character date and "csv" make `before` 14 bytes and `after` 18, leaving 211 for the
  // title. The comparison comes first because an unsigned subtraction would wrap round when a long
  // extension uses up the space.
  const std::size_t room =
      kLongestName > before.size() + after.size() ? kLongestName - before.size() - after.size() : 0;
  if (name.size() > room) {
    // name[cut] is the first byte to go. With room for 211 bytes and a two-byte character at
    // offsets 210 and 211, the cut steps back to 210 and drops the whole character.
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
    name.resize(cut);
  }
  return before + name + after;
}

std::string CallSheet::csv() const {
  // Both kinds of row below must give these fourteen fields in this order, empty ones included;
  // nothing checks the count.
  std::string out = "date,time,location,setup,shot,title,size,angle,movement,camera,seconds,lines,permit,drone\n";
  // The fields are views, some of them into temporaries such as the text from seconds1(), which
  // live only until the call ends; they must be copied out before it returns.
  const auto row = [&out](std::initializer_list<std::string_view> fields) {
    bool first = true;
    for (const auto field : fields) {
      if (!first) out += ',';
      first = false;
      out += csvField(field);
    }
    out += '\n';
  };
  for (const auto& stop : stops)
    for (const auto& setup : stop.setups)
      for (const auto& shot : setup.shots)
        row({date, shot.at, stop.place, setup.title, shot.id, shot.title, shot.size, shot.angle, shot.movement,
             shot.camera, seconds1(shot.seconds), shot.lines, stop.permit, stop.drone});
  // These come after all the filmed shots and have no time, as they belong to no stop.
  for (const auto& shot : madeInApp)
    row({date, "", kMadeHere, "Graphics", shot.id, shot.title, shot.size, "", "", "", seconds1(shot.seconds),
         shot.lines, "", ""});
  return out;
}

}  // namespace brevanto
