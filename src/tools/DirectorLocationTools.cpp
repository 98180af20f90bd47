// suggest_locations and set_location: where to film a shoot. A city with a built-in
// catalogue is answered from it; any other city is asked of the in-app model once,
// and its generated catalogue is kept for the rest of the run, so later calls and
// set_location see the same places and ids. Both tools write the shoot's coach
// (day, crew, drone answer, a place per setup) and answer with place cards.
#include <cmath>
#include <cstdio>

#include "assistant/ToolParameter.h"
#include "director/CallSheet.h"
#include "director/DirectorModel.h"
#include "director/LocationSuggester.h"
#include "foundation/Joined.h"
#include "foundation/Text.h"
#include "foundation/TimeZones.h"
#include "tools/DirectorTools.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace {

// Shared by the declared `role` parameter and the check in setLocation, so a caller who leaves the
// role out reads the same sentence whichever of the two notices it.
constexpr std::string_view kPassRole = "Pass `role`.";

using Clock = std::chrono::system_clock;

// Used when the call names neither a role nor a shoot. With the default limit this gives at most 5
// x 3 = 15 cards.
const std::vector<std::string> kDefaultRoles{"landmark", "rail", "bench", "street", "couch"};
// Decides whether a typed place counts as indoors when `indoor` isn't passed: "desk" gives true,
// "rail" gives false. An explicit value overrides it.
const std::vector<std::string> kIndoorRoles{"couch", "desk", "workplace", "home"};
// The tool's declaration states this default separately as defaultsTo(3), so a change here has to
// be made there too.
constexpr std::int64_t kDefaultLimit = 3;

constexpr std::string_view kSuggestDescription =
    "Location cards for a shoot day. San Francisco is curated (with sources); any other city is suggested by the "
    "in-app model and marked unverified (\"check before you go\"). Each card: type (park, waterfront, rooftop, café, "
    "co-working couch, street, landmark), best time and the sun's direction at the planned time (computed on "
    "device, NOAA algorithm; front-, side- or backlit against the camera), sunrise, sunset, golden hour, wind / "
    "noise / crowd notes and warnings (the SF afternoon sea breeze: talking shots before noon), the land owner's "
    "permit rule with links (Film SF, Rec & Park, NPS / EXPLORE Act, Presidio Trust, Golden Gate Bridge District), "
    "and the drone line (allowed / authorisation / prohibited / check, with B4UFLY and LAANC links and "
    "alternatives). With `shoot`: cards per setup (location role) of that shoot, and `date`, `crew`, `fly_drone` "
    "are saved on it. Then set_location.";

using director::modelOf;

// The zone every day of a catalogue is read in: its first place's, else the device's.
std::string catalogZone(const LocationCatalog& catalog) {
  // The empty test has to come first, because front() on an empty vector is undefined. A zone that
  // TimeZones doesn't know is passed over as well.
  if (!catalog.locations.empty() && TimeZones::isKnown(catalog.locations.front().timeZone))
    return catalog.locations.front().timeZone;
  return TimeZones::currentId();
}

std::string zoneOrDevice(const std::string& zone) { return TimeZones::isKnown(zone) ? zone : TimeZones::currentId(); }

// The 24 hours are added to the instant and the day is read in the zone afterwards, so the same
// moment can give different answers. At 05:00 UTC on 7 November it is still the 6th in Los
// Angeles, and the result there is the 7th, not the 8th.
std::string tomorrow(const std::string& zone) {
  return TimeZones::formatDay(Clock::now() + std::chrono::hours(24), zone);
}

// An integer argument, raised to at least 1.
std::optional<std::int64_t> atLeastOne(const Json& arguments, std::string_view key) {
  // A missing argument stays empty so that the caller can apply its own default, while 0 or -5
  // becomes 1. suggestLocations relies on this when it casts the limit to an unsigned size: a
  // negative value would turn into a huge one.
  const auto value = intArgument(arguments, key);
  if (!value) return std::nullopt;
  return std::max<std::int64_t>(1, *value);
}

// Looks up by lowercased name, so "Lisbon" and "LISBON" share an entry; null means no catalogue
// has been generated under that name. The pointer refers into the shared map, where adding other
// cities doesn't move it, but storing the same city again replaces what it points to.
const LocationCatalog* suggestedFor(const std::string& city) {
  auto& cache = director::suggestedCatalogs();
  const auto found = cache.find(lowercased(city));
  return found == cache.end() ? nullptr : &found->second;
}

// ---- suggest_locations ----------------------------------------------------------------

QCoro::Task<ToolValue> suggestLocations(ToolHost& host, Json arguments, ToolCallContext call) {
  // The arguments and the call context are taken by value because this coroutine suspends while
  // the model answers, and its frame must own them. The host is only a reference, so it has to
  // outlive the task.
  DirectorModel& model = modelOf(host);
  std::optional<Shoot> shoot;
  // A shoot is used only when one is named. Without it the tool still returns cards but saves no
  // coach.
  if (stringArgument(arguments, "shoot")) shoot = director::resolveShoot(model, arguments);

  std::string city = "San Francisco";
  if (const auto given = stringArgument(arguments, "city"))
    city = *given;
  else if (shoot && !shoot->answers.city.empty())
    city = shoot->answers.city;

  // The noon clock time and the device's zone only complete the text for this early check. The day
  // is parsed again below in the catalogue's own zone, which isn't known yet.
  const auto date = stringArgument(arguments, "date");
  // A malformed day never reaches the model.
  if (date && !TimeZones::parseDayAndClock(*date + " 12:00", TimeZones::currentId()))
    throw ToolError("date is yyyy-MM-dd, e.g. 2026-11-07.");

  std::vector<std::string> roles;
  if (const auto role = stringArgument(arguments, "role"))
    roles = {*role};
  else if (shoot)
    roles = shoot->setupRoles();
  else
    roles = kDefaultRoles;
  const auto background = stringArgument(arguments, "background");

  // The built-in catalogue wins over a generated one. The cached entry is copied, so the rest of
  // the call works on its own catalogue and not on the shared map.
  std::optional<LocationCatalog> catalog = LocationCatalog::named(city);
  if (!catalog)
    if (const LocationCatalog* cached = suggestedFor(city)) catalog = *cached;
  // Filled only when this call asks the model, so generated_by and the note are left out when the
  // catalogue was built in or came from the cache.
  std::optional<std::string> generatedBy;
  if (!catalog) {
    LocationSuggester::Suggested suggested;
    try {
      suggested = co_await LocationSuggester::suggest(city, roles, background, date, model.modelSettings(), call.stop);
    } catch (const LocationSuggester::Cancelled&) {
      // Handlers are tried in order, so this one stands before the general one: a cancelled call
      // must reach the caller as cancelled, not as a failed suggestion.
      throw;
    } catch (const std::exception& e) {
      // Nothing has been cached at this point, so a later call for the same city asks the model
      // again.
      throw ToolError("No curated places for " + printable(city) +
                      ", and the model couldn't suggest any: " + DirectorModel::linesFailureMessage(e) +
                      " Type a place with set_location (name, latitude, longitude).");
    }
    // The map takes its copy before the catalogue is moved out on the next line; swapping the two
    // would cache a moved-from object. The key is the city as asked for, lowercased the way
    // suggestedFor looks it up.
    director::suggestedCatalogs()[lowercased(city)] = suggested.catalog;
    catalog = std::move(suggested.catalog);
    generatedBy = std::move(suggested.model);
    // Another tool or the person may have changed the shoot while the model
    // answered: what is changed below is the shoot as it is stored now.
    if (shoot) shoot = director::resolveShoot(model, Json{{"shoot", shoot->id}});
  }
  const std::string zone = catalogZone(*catalog);

  const auto crew = intArgument(arguments, "crew");
  if (shoot) {
    // Starts from the stored coach, so places already chosen and fields this call doesn't mention
    // survive the save.
    ShootCoach coach = shoot->coach.value_or(ShootCoach{});
    if (date)
      coach.date = *date;
    else if (!coach.date)
      coach.date = tomorrow(zone);
    if (crew) coach.crew = std::max<std::int64_t>(1, *crew);
    // Only a passed value changes the stored answer, and false counts as an answer too. Without a
    // shoot the argument isn't read.
    if (const auto fly = boolArgument(arguments, "fly_drone")) coach.flyDrone = *fly;
    // A city is filled in only where the shoot has none. setLocation later finds the generated
    // catalogue through this field, and browsing another city must not replace the shoot's own.
    if (shoot->answers.city.empty()) shoot->answers.city = catalog->city;
    shoot->coach = std::move(coach);
    // The saved shoot replaces the local one, so the day, crew and chosen places below are read
    // from what was stored.
    shoot = model.saveKeepingProgress(*shoot);
  }

  const std::string day = date                                          ? *date
                          : shoot && shoot->coach && shoot->coach->date ? *shoot->coach->date
                                                                        : tomorrow(zone);
  // This check also covers a day that came from the stored coach, which the check at the top never
  // saw. Noon in the catalogue's zone is the moment passed to the cards.
  const auto noon = TimeZones::parseDayAndClock(day + " 12:00", zone);
  if (!noon) throw ToolError("date is yyyy-MM-dd.");
  const std::int64_t limit = atLeastOne(arguments, "limit").value_or(kDefaultLimit);
  std::optional<std::int64_t> cardCrew = crew;
  if (!cardCrew && shoot && shoot->coach) cardCrew = shoot->coach->crew;

  Json setups = Json::array();
  for (const auto& role : roles) {
    Json places = Json::array();
    auto ranked = ShootCoach::rankedPlaces(role, *catalog, background);
    // The size test is needed because resize can also grow a vector: two ranked places with a
    // limit of 3 would otherwise gain an empty third one.
    if (ranked.size() > static_cast<std::size_t>(limit)) ranked.resize(static_cast<std::size_t>(limit));
    for (const auto& place : ranked) {
      const auto card = LocationCard::make(place, catalog->owner(place.owner), *noon, std::nullopt, cardCrew);
      places.push_back(director::locationCardRecord(card, &*catalog));
    }
    Json entry{{"role", role}, {"places", std::move(places)}};
    // The place already set for this role is reported apart from the suggestions, so it shows even
    // when the limit cut it from the list.
    if (shoot && shoot->coach)
      if (const auto chosen = shoot->coach->places.find(role); chosen != shoot->coach->places.end()) {
        const auto& placement = chosen->second;
        // The owner stored with the placement comes first, because the place may have been picked
        // from a different catalogue than the one loaded here.
        const auto owner = placement.owner ? placement.owner : catalog->owner(placement.location.owner);
        const auto card = LocationCard::make(placement.location, owner, *noon, placement.time, cardCrew);
        entry["chosen"] = director::locationCardRecord(card, &*catalog);
      }
    setups.push_back(std::move(entry));
  }

  Json links = Json::array();
  for (const auto& link : catalog->airspaceLinks) links.push_back(link.url);
  Json out{{"city", catalog->city},
           {"date", day},
           {"curated", catalog->checked != "generated"},
           {"setups", setups},
           {"airspace", catalog->airspace},
           {"airspace_links", links}};
  // The value "generated" in this field marks a model-made catalogue. It turns `curated` false
  // above and keeps `checked` out of the answer.
  if (catalog->checked != "generated") out["checked"] = catalog->checked;
  if (generatedBy) {
    out["generated_by"] = *generatedBy;
    out["note"] = "Generated places: every fact is unverified. Check before you go.";
  }
  if (shoot) {
    out["shoot"] = shoot->id;
    if (shoot->usesDrone()) {
      const auto& commercial = CallSheet::DroneCard::commercial();
      std::vector<std::string> commercialLinks;
      for (const auto& link : commercial.links) commercialLinks.push_back(link.url);
      out["is_this_commercial"] =
          Json{{"question", commercial.title}, {"answer", commercial.answer}, {"links", commercialLinks}};
    }
  }
  out["next"] = "set_location with shoot, role and a place id (or a typed place), then gear_plan and call_sheet.";
  co_return out;
}

// ---- set_location ----------------------------------------------------------------------

// A place typed by name and coordinates: generated, its owner and drone rule unknown.
ShootLocation typedPlace(const std::string& name, double latitude, double longitude, const std::string& zone,
                         bool indoor, const std::string& city) {
  // The range check in setLocation bounds the text: the longest, "typed--90.0000,-180.0000", is 24
  // characters plus the terminator. Equal coordinates give the same id each time.
  char id[64];
  std::snprintf(id, sizeof id, "typed-%.4f,%.4f", latitude, longitude);
  ShootLocation place;
  place.id = id;
  place.name = name;
  place.city = city;
  place.kind = indoor ? ShootLocation::Kind::cafe : ShootLocation::Kind::landmark;
  place.latitude = latitude;
  place.longitude = longitude;
  place.timeZone = zone;
  place.indoor = indoor;
  place.roles =
      indoor ? std::vector<std::string>{"couch", "desk", "workplace"} : std::vector<std::string>{"landmark", "rail"};
  LocationSuggester::giveUncheckedDefaults(place);
  return place;
}

Json setLocation(ToolHost& host, const Json& arguments) {
  DirectorModel& model = modelOf(host);
  Shoot shoot = director::resolveShoot(model, arguments);
  const auto role = stringArgument(arguments, "role");
  if (!role) throw ToolError(std::string(kPassRole));
  const auto roles = shoot.setupRoles();
  // Runs before anything is changed, and before `clear` too, so a place can't be stored under a
  // role the shoot doesn't have.
  if (std::ranges::find(roles, *role) == roles.end())
    throw ToolError(printable(shoot.title) + " has no setup " + printable(*role) +
                    ". Setups: " + joinedTexts(roles, ", ") + ".");
  ShootCoach coach = shoot.coach.value_or(ShootCoach{});

  if (boolArgument(arguments, "clear").value_or(false)) {
    // Erasing a role that has no place does nothing, so clearing twice gives the same answer. The
    // other place arguments aren't read on this path.
    coach.places.erase(*role);
    shoot.coach = std::move(coach);
    const Shoot saved = model.saveKeepingProgress(shoot);
    return {{"shoot", saved.id}, {"role", *role}, {"cleared", true}};
  }

  const std::optional<LocationCatalog> builtIn = LocationCatalog::forCity(shoot);
  // Points either into the local built-in catalogue or into the shared map, so `builtIn` must stay
  // alive until the card is made. It is null when the city has neither.
  const LocationCatalog* catalog = builtIn ? &*builtIn : suggestedFor(shoot.answers.city);

  ShootCoach::Placement placement;
  if (const auto id = stringArgument(arguments, "location")) {
    // The order settles which place wins if an id occurs in more than one catalogue: built-in,
    // then the shoot's own city, then the other generated cities. The own city can appear twice,
    // which changes nothing because the search stops at the first hit.
    std::vector<const LocationCatalog*> searched;
    if (builtIn) searched.push_back(&*builtIn);
    if (const LocationCatalog* own = suggestedFor(shoot.answers.city)) searched.push_back(own);
    for (const auto& [city, suggested] : director::suggestedCatalogs()) searched.push_back(&suggested);
    const LocationCatalog* holder = nullptr;
    for (const LocationCatalog* c : searched)
      if (const auto place = c->location(*id)) {
        placement.location = *place;
        placement.owner = c->owner(place->owner);
        holder = c;
        break;
      }
    if (!holder) throw ToolError("No place " + printable(*id) + "; see suggest_locations.");
  } else {
    const auto name = stringArgument(arguments, "name");
    const auto latitude = doubleArgument(arguments, "latitude");
    const auto longitude = doubleArgument(arguments, "longitude");
    if (!name || !latitude || !longitude)
      throw ToolError("Pass `location` (an id from suggest_locations) or a typed place: name, latitude, longitude.");
    // Written as "not within range" so that NaN is refused as well: every comparison with NaN is
    // false, and a plain "greater than 90" test would let it through.
    if (!(std::fabs(*latitude) <= 90) || !(std::fabs(*longitude) <= 180))
      throw ToolError("latitude/longitude out of range.");
    std::string zone;
    if (const auto given = stringArgument(arguments, "time_zone"))
      zone = *given;
    else if (catalog && !catalog->locations.empty())
      zone = catalog->locations.front().timeZone;
    else
      zone = TimeZones::currentId();
    if (!TimeZones::isKnown(zone)) throw ToolError("time_zone is an IANA name, e.g. America/Los_Angeles.");
    const bool indoor =
        boolArgument(arguments, "indoor").value_or(std::ranges::find(kIndoorRoles, *role) != kIndoorRoles.end());
    placement.location = typedPlace(*name, *latitude, *longitude, zone, indoor, shoot.answers.city);
  }

  if (const auto time = stringArgument(arguments, "time")) {
    // The fixed date only completes the text so that the clock time can be parsed; the date itself
    // isn't kept.
    if (!TimeZones::parseDayAndClock("2026-01-01 " + *time, TimeZones::currentId()))
      throw ToolError("time is HH:mm, e.g. 09:30.");
    placement.time = *time;
  }
  // Replaces the whole placement. If the role had a place at 09:30 and this call passes no time,
  // the old time is gone.
  coach.places[*role] = placement;
  if (!coach.date) coach.date = tomorrow(zoneOrDevice(placement.location.timeZone));
  shoot.coach = coach;
  const Shoot saved = model.saveKeepingProgress(shoot);

  const auto card = LocationCard::forPlacement(coach, placement, catalog, Clock::now());
  return {{"shoot", saved.id},
          {"role", *role},
          {"card", director::locationCardRecord(card, catalog)},
          {"unplaced", director::unplacedRoles(roles, coach)}};
}

}  // namespace

namespace director {

// A function-local static: created on first use and kept until the program ends. Both tools share
// it and nothing here locks it, so access must stay on one thread. Keys are lowercased city names.
std::map<std::string, LocationCatalog>& suggestedCatalogs() {
  static std::map<std::string, LocationCatalog> catalogs;
  return catalogs;
}

// Keeps the order of `roles`: with rail, bench and couch, and a place only for bench, the result
// is rail, couch.
std::vector<std::string> unplacedRoles(const std::vector<std::string>& roles, const ShootCoach& coach) {
  std::vector<std::string> out;
  for (const auto& role : roles)
    if (!coach.places.contains(role)) out.push_back(role);
  return out;
}

}  // namespace director

std::vector<AgentTool> directorCoachTools(ToolHost& host) {
  // The tools capture this pointer, so the host must outlive every tool returned from here.
  ToolHost* h = &host;

  AgentTool suggest = coreFamilyTool("suggest_locations", "Suggest locations", std::string(kSuggestDescription), false);
  suggest.declare({param::string("shoot", "Shoot id or \"latest\" (its setups are matched to places)"),
                   param::string("city", "City (default: the shoot's, else San Francisco)"),
                   param::string("date", "Shoot day, yyyy-MM-dd (default: the shoot's, else tomorrow)"),
                   param::string("role",
                                 "One setup role only (landmark, rail, bench, street, couch, desk, workplace, "
                                 "home)"),
                   param::string("background",
                                 "What should be behind the person (\"the Golden Gate Bridge\", "
                                 "\"skyline\")"),
                   param::integer("crew", "People on the day, the founder included (permit limits)"),
                   param::boolean("fly_drone", "The person will fly a drone or hire a pilot"),
                   param::integer("limit", "Places per setup").defaultsTo(3)});
  suggest.run = [h](Json arguments, ToolCallContext call) {
    return suggestLocations(*h, std::move(arguments), std::move(call));
  };

  AgentTool set = coreFamilyTool(
      "set_location", "Set a location",
      "Put a place on one setup of a shoot: `location` (an id from suggest_locations) or a typed place (`name`, "
      "`latitude`, `longitude`, `time_zone`, `indoor`), at `time` (HH:mm, local) or its best time. `clear` true "
      "removes it. Returns the location card.",
      false);
  // Holds because a placement is overwritten and not added, and because clearing an empty role
  // changes nothing.
  set.idempotent = true;
  set.declare({param::string("shoot", "Shoot id or \"latest\""),
               param::string("role", "The setup's location role").needed().whenMissing(std::string(kPassRole)),
               param::string("location", "A location id from suggest_locations"),
               param::string("name", "A typed place's name"), param::number("latitude", "Typed place latitude"),
               param::number("longitude", "Typed place longitude"),
               param::string("time_zone", "Typed place IANA time zone (default the shoot's)"),
               param::boolean("indoor", "Typed place is indoors"),
               param::string("time", "Local time HH:mm (default: the best time)"),
               param::boolean("clear", "Remove the place")});
  set.run = [h](Json arguments) -> QCoro::Task<ToolValue> { co_return setLocation(*h, arguments); };

  std::vector<AgentTool> tools{std::move(suggest), std::move(set)};
  for (auto& tool : director::gearTools(host)) tools.push_back(std::move(tool));
  return tools;
}

}  // namespace brevanto
