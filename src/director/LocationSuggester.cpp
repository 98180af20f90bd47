/*
 * Asks a language model for filming places in a city and turns its JSON reply into a
 * LocationCatalog marked as generated. suggest() tries one model route after another, sends
 * kInstructions, the text of prompt() and kSchema, and passes the reply through decode() and then
 * convert(). A route that fails in any of these steps gives way to the next, and its error is kept
 * until a later one replaces it. convert() takes the owners before the places, since a place is
 * linked to an owner's id, and shares one UsedSlugs between the places so that no two get the same
 * id.
 */
#include "director/LocationSuggester.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>

#include <QUrl>

#include "assistant/llm/StructuredAnswer.h"
#include "foundation/Json.h"
#include "foundation/JsonFields.h"
#include "foundation/Text.h"
#include "foundation/TimeZones.h"

namespace brevanto::LocationSuggester {

namespace {

using Place = Answer::Place;
using Owner = Answer::Owner;

// One table drives both fromJson and toJson, so a member left out here is neither read nor
// written. The keys must also agree with kSchema, which tells the model what to send.
const auto kPlaceFields = std::tuple{
    field("name", &Place::name),
    field("kind", &Place::kind),
    field("latitude", &Place::latitude),
    field("longitude", &Place::longitude),
    field("timeZone", &Place::timeZone),
    field("indoor", &Place::indoor),
    field("background", &Place::background),
    field("roles", &Place::roles),
    field("cameraFacing", &Place::cameraFacing),
    field("light", &Place::light),
    field("wind", &Place::wind),
    field("noise", &Place::noise),
    field("crowds", &Place::crowds),
    field("owner", &Place::owner),
    field("windyAfternoons", &Place::windyAfternoons),
};

// permit and link are read as the model wrote them; convert() narrows the first to three words and
// drops a link that can't be opened.
const auto kOwnerFields = std::tuple{
    field("id", &Owner::id),         field("name", &Owner::name), field("rule", &Owner::rule),
    field("permit", &Owner::permit), field("link", &Owner::link),
};

const auto kAnswerFields = std::tuple{
    field("places", &Answer::places),
    field("owners", &Answer::owners),
    field("airspace", &Answer::airspace),
};

ShootLocation::Link b4ufly() { return {"FAA B4UFLY", std::string(kB4UFLY)}; }

// Only web addresses a person can open: http and https with a host.
bool isWebLink(const std::string& text) {
  // Strict mode makes QUrl refuse a malformed address, where its default mode would repair it.
  // "example.com/film" fails for want of a scheme, and "mailto:someone" for its scheme and its
  // missing host.
  const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

std::string clean(std::string_view text) { return printable(text); }

// What every generated place says of drones: made once, copied to each place.
const ShootLocation::Drone& generatedDrone() {
  // A local static is built on the first call and that step is thread-safe by the language.
  // Callers get a const reference, so convert() copies it into each place and a later change to
  // one place's drone leaves the others alone.
  static const ShootLocation::Drone drone = [] {
    ShootLocation::Drone d;
    d.rule = ShootLocation::DroneRule::check;
    d.note = "Generated place: check the land owner's drone rule and the airspace in B4UFLY before planning a flight.";
    d.links = {b4ufly()};
    d.alternatives = {"licensed stock aerial", "a rooftop or hill wide shot", "a generated establishing shot"};
    d.verified = false;
    return d;
  }();
  return drone;
}

}  // namespace

Place Place::fromJson(const Json& j) { return decodeFields<Place>(j, kPlaceFields); }
Json Place::toJson() const { return encodeFields(*this, kPlaceFields); }
Owner Owner::fromJson(const Json& j) { return decodeFields<Owner>(j, kOwnerFields); }
Json Owner::toJson() const { return encodeFields(*this, kOwnerFields); }
Answer Answer::fromJson(const Json& j) { return decodeFields<Answer>(j, kAnswerFields); }
Json Answer::toJson() const { return encodeFields(*this, kAnswerFields); }

// The detail lands in the middle of a sentence that gets its full stop here, so pass it without
// one: "no usable places", not "No usable places."
SuggestError SuggestError::badAnswer(const std::string& detail) {
  return SuggestError(Kind::badAnswer, "The suggestions came back unreadable: " + detail + ".");
}

// Thrown by suggest() when the routes offered no model at all; when a model was tried and failed,
// that failure is thrown instead.
SuggestError SuggestError::noModel() {
  return SuggestError(Kind::noModel,
                      "Suggesting places in another city needs a cloud model: add an Anthropic key (or another "
                      "provider's) in Settings \u203A AI, or type a place.");
}

// What is asked for here is not relied on later: convert() checks coordinates, zone, kind, permit
// and owner again. Four decimals of a degree of latitude are steps of about 11 metres.
const std::string_view kInstructions =
    "You are a location scout for short founder and launch videos. Name real, public places that exist today. "
    "Never invent a place, an address or a rule. Coordinates must be the place's real latitude and longitude to 4 "
    "decimals. cameraFacing is the compass bearing the camera looks along for the classic shot with the landmark "
    "behind the person (null indoors or when it varies). For permits, describe who owns the ground (city, national "
    "park, port, private) and their filming rule in one line; say \"unknown\" rather than guess. Keep each note "
    "under 20 words.";

// The adjacent literals join into one JSON text, so a comma or brace at a seam belongs to the
// whole. cameraFacing and link may be null yet are still required, which makes the model say
// "null" rather than leave the key out. kind and permit are plain strings here, so a word outside
// the expected set can still arrive and is dealt with in convert().
const std::string_view kSchema =
    R"({"type":"object","additionalProperties":false,"required":["places","owners","airspace"],"properties":{)"
    R"("places":{"type":"array","items":{"type":"object","additionalProperties":false,)"
    R"("required":["name","kind","latitude","longitude","timeZone","indoor","background","roles","cameraFacing",)"
    R"("light","wind","noise","crowds","owner","windyAfternoons"],"properties":{"name":{"type":"string"},)"
    R"("kind":{"type":"string"},"latitude":{"type":"number"},"longitude":{"type":"number"},)"
    R"("timeZone":{"type":"string"},"indoor":{"type":"boolean"},"background":{"type":"string"},)"
    R"("roles":{"type":"array","items":{"type":"string"}},"cameraFacing":{"type":["number","null"]},)"
    R"("light":{"type":"string"},"wind":{"type":"string"},"noise":{"type":"string"},"crowds":{"type":"string"},)"
    R"("owner":{"type":"string"},"windyAfternoons":{"type":"boolean"}}}},)"
    R"("owners":{"type":"array","items":{"type":"object","additionalProperties":false,)"
    R"("required":["id","name","rule","permit","link"],"properties":{"id":{"type":"string"},)"
    R"("name":{"type":"string"},"rule":{"type":"string"},"permit":{"type":"string"},)"
    R"("link":{"type":["string","null"]}}}},"airspace":{"type":"string"}}})";

std::string prompt(std::string_view city, const std::vector<std::string>& roles,
                   const std::optional<std::string>& background, const std::optional<std::string>& date) {
  std::string out = "City: " + std::string(city);
  out += "\nSetups to place (Director location roles): ";
  // The separator goes before each role but the first: "bench" and "street" give "bench, street",
  // and an empty list adds nothing.
  for (std::size_t i = 0; i < roles.size(); ++i) out += (i ? ", " : "") + roles[i];
  out +=
      ". Roles: landmark (a recognisable view behind the person), rail (a waterfront or railing to lean on or walk "
      "along), bench (a park bench or lawn), street (a lively street to walk), couch / desk / workplace (indoors: a "
      "caf\u00E9, a co-working space, an office), home.\n";
  // The line break after this is added with or without a background, and the same holds for the
  // date, so the request keeps the same number of lines either way.
  if (background) out += "Wanted behind the person: " + *background;
  out += "\n";
  if (date) out += "Shoot date: " + *date;
  out += "\nSuggest up to 6 places covering these roles: kind is one of ";
  // The words come from the Kind values themselves through toText(), and convert() reads them back
  // with fromText(), so the prompt and the reader share one spelling.
  const auto kinds = allCases<ShootLocation::Kind>();
  for (std::size_t i = 0; i < kinds.size(); ++i) out += (i ? ", " : "") + std::string(toText(kinds[i]));
  out +=
      ". Mark windyAfternoons true for waterfronts with a known afternoon sea breeze. Give each owner an id "
      "(lowercase, hyphens) used by the places' owner field. airspace: one line on drone airspace near the city's "
      "airports.";
  return out;
}

Answer decode(std::string_view reply) {
  // Tested before any parsing, so an oversized reply costs no more than this comparison. A reply
  // of exactly kReplyLimit bytes still passes.
  if (reply.size() > kReplyLimit) throw SuggestError::badAnswer("the reply is longer than 1 MB");
  // A fence whose "}" comes before its "{" is left whole and fails to read.
  const std::string_view body = answerBody(reply);
  try {
    // A JsonError becomes a SuggestError, so callers see one kind of failure for a reply that
    // can't be parsed. In suggest() that failure moves on to the next route.
    return Answer::fromJson(parseJson(body));
  } catch (const JsonError& e) {
    throw SuggestError::badAnswer(printable(e.what()));
  }
}

namespace {

// The plain slug of `name` (see slug()): its letters and digits, lower-cased, joined
// with "-".
std::string plainSlug(std::string_view name) {
  // Lower-casing comes first because it can change the length of the text: the offsets used below
  // count bytes of `lower`, not of `name`.
  const std::string lower = lowercased(name);
  std::string out;
  std::string piece;
  // An empty piece adds nothing, so a run of separators makes a single hyphen and none is left at
  // either end: "Pier -- 2!" becomes "pier-2".
  const auto flush = [&] {
    if (piece.empty()) return;
    if (!out.empty()) out += "-";
    out += piece;
    piece.clear();
  };
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(lower.data());
  const auto length = static_cast<std::int32_t>(lower.size());
  for (std::int32_t at = 0; at < length;) {
    const std::int32_t start = at;
    UChar32 c = 0;
    // U8_NEXT moves `at` past the character it reads, which is what ends the loop. Malformed bytes
    // give a negative c and act as a separator. Letters beyond ASCII are kept, so "café luna"
    // becomes "café-luna".
    U8_NEXT(bytes, at, length, c);
    if (c < 0 || !(u_isalpha(c) || u_isdigit(c))) {
      flush();
      continue;
    }
    piece.append(lower, static_cast<std::size_t>(start), static_cast<std::size_t>(at - start));
  }
  // The last piece has no separator after it, so without this call "grand pier" would lose "pier".
  flush();
  // A name without a letter or digit, such as "!!!" or an empty one, still needs an id; further
  // ones become "place-2", "place-2-2" and so on.
  if (out.empty()) out = "place";
  return out;
}

// The id of `name` after `prefix` (see slug()), made once at its full length.
std::string prefixedSlug(std::string_view prefix, std::string_view name, UsedSlugs& used) {
  // `met` is true when the name is seen for the first time, as try_emplace reports an insertion.
  // The key is the name as given, so a repeated name skips the slug work, while "Pier 2" and
  // "Pier-2" are two entries that meet again below through their common slug.
  const auto [known, met] = used.names.try_emplace(std::string(name));
  UsedSlugs::Plain& plain = known->second;
  bool fresh = false;
  if (met) {
    plain.slug = plainSlug(name);
    // The plain slug as its root and the "-2"s it already ends in ("pier-2" is "pier"
    // with one): every id has one such form, so ids are compared by it.
    plain.rootLength = plain.slug.size();
    // At least one character is left as the root, because the cut needs a length of 3 or more.
    // "pier-2-2" shrinks from 8 to 6 to 4 characters, which gives the root "pier" with an ending
    // of 2.
    while (plain.rootLength >= 3 && plain.slug.compare(plain.rootLength - 2, 2, "-2") == 0) {
      plain.rootLength -= 2;
      ++plain.ending;
    }
    // Names of one plain slug ("Pier 2", "Pier-2") share its run.
    const auto [left, first] = used.steps.try_emplace(plain.slug, 0);
    fresh = first;
    // These pointers lead into the other containers of the same `used`, so they hold only while it
    // stays where it is; a copy of it would still point into the first one.
    plain.steps = &left->second;
    // Keyed by the root, so "pier" and "pier-2" look at one row of flags. The position in that row
    // is the number of "-2"s in an id.
    plain.given = &used.given[plain.slug.substr(0, plain.rootLength)];
  }
  // Every id on this name's run before the step it was last left at is taken already
  // (nothing is ever given back), so the search goes on from there.
  std::size_t& steps = *plain.steps;
  if (!fresh) ++steps;  // where the run was left is an id given out: one more step at least
  std::vector<bool>& taken = *plain.given;
  while (plain.ending + steps < taken.size() && taken[plain.ending + steps]) ++steps;
  // Three places named "Pier" take 0, 1 and 2 here: "pier", "pier-2" and "pier-2-2". A "Pier 2"
  // after them starts with an ending of 1, finds 1 and 2 taken, steps on to 3 and becomes
  // "pier-2-2-2".
  const std::size_t twos = plain.ending + steps;
  // The flags reach just as far as the highest id given out, which is why the search above may
  // treat a position past the end as free.
  if (twos >= taken.size()) taken.resize(twos + 1);
  taken[twos] = true;
  ++used.count;
  // Written once at its length: the run of "-2"s doubled from the id's own tail, so a
  // long run costs a few block copies rather than a pass per byte.
  const std::size_t run = 2 * twos;
  std::string id;
  id.reserve(prefix.size() + plain.rootLength + run);
  id.append(prefix).append(plain.slug, 0, plain.rootLength);
  const std::size_t tail = id.size();
  // For three "-2"s the run is 6 characters: 2 are written here, then 2 and 2 more are copied. The
  // min() keeps the last copy from going past the run, and the reserve above already covers the
  // full length.
  if (run > 0) id.append("-2");
  while (id.size() - tail < run) id.append(id, tail, std::min(id.size() - tail, run - (id.size() - tail)));
  return id;
}

}  // namespace

// Each call uses up an id, so asking twice for "Pier" gives "pier" and then "pier-2". Ids are
// distinct only among calls that share the same `used`.
std::string slug(std::string_view name, UsedSlugs& used) { return prefixedSlug({}, name, used); }

// A place with unusable coordinates or an unknown time zone is dropped, while most other odd
// values get a fallback and the place stays. Throws badAnswer when no place is left, which also
// covers an answer that listed none.
LocationCatalog convert(const Answer& answer, std::string_view city) {
  LocationCatalog catalog;
  catalog.city = std::string(city);
  catalog.checked = "generated";
  for (const auto& o : answer.owners) {
    LandOwner owner;
    owner.id = clean(o.id);
    owner.name = clean(o.name);
    owner.rule = clean(o.rule);
    // The match is exact, so "Yes", "unknown" or an empty text all become "ask".
    owner.permit = o.permit == "yes" || o.permit == "no" ? o.permit : "ask";
    // An address that fails isWebLink() costs the owner its link, not its entry.
    if (o.link && isWebLink(*o.link)) owner.links.push_back({owner.name, *o.link});
    owner.verified = false;
    catalog.owners.push_back(std::move(owner));
  }
  UsedSlugs used;
  catalog.locations.reserve(answer.places.size());
  for (const auto& p : answer.places) {
    // NaN and infinity have to be ruled out along with values off the globe. A pair of exactly 0
    // and 0 counts as no position, but a place on the equator with another longitude passes.
    const bool located = std::isfinite(p.latitude) && std::isfinite(p.longitude) && std::fabs(p.latitude) <= 90 &&
                         std::fabs(p.longitude) <= 180 && !(p.latitude == 0 && p.longitude == 0);
    // Skipping happens before the id is made, so a dropped place uses up no slug.
    if (!located || !TimeZones::isKnown(p.timeZone)) continue;
    // This reference points into the vector and stays good for the rest of the turn, as nothing
    // else is appended until the next one.
    ShootLocation& place = catalog.locations.emplace_back();
    place.name = clean(p.name);
    // Two places called "Grand Pier" get "gen-grand-pier" and "gen-grand-pier-2".
    place.id = prefixedSlug("gen-", p.name, used);
    place.city = std::string(city);
    // A word that names no Kind is replaced by a guess from the indoor flag, so the place is kept.
    // This must come before the roles, whose defaults depend on the kind.
    place.kind = fromText<ShootLocation::Kind>(p.kind).value_or(p.indoor ? ShootLocation::Kind::cafe
                                                                         : ShootLocation::Kind::landmark);
    place.latitude = p.latitude;
    place.longitude = p.longitude;
    place.timeZone = p.timeZone;
    place.indoor = p.indoor;
    place.background = clean(p.background);
    for (const auto& role : p.roles) place.roles.push_back(clean(role));
    if (place.roles.empty()) place.roles = ShootLocation::defaultRoles(place.kind);
    // Brings any bearing into 0 up to but not including 360. -90 becomes 270, 450 becomes 90, and
    // 720 becomes 0; the first fmod alone would leave -90 negative. An indoor place gets no
    // bearing even when the answer has one.
    if (!p.indoor && p.cameraFacing && std::isfinite(*p.cameraFacing))
      place.cameraFacing = std::fmod(std::fmod(*p.cameraFacing, 360) + 360, 360);
    place.light = clean(p.light);
    // An empty text gives no note at all, so a reader of the catalog can tell "nothing said" from
    // a note.
    const auto note = [](const std::string& text) -> std::optional<ShootLocation::Note> {
      if (text.empty()) return std::nullopt;
      return ShootLocation::Note{clean(text), false};
    };
    place.wind = note(p.wind);
    place.noise = note(p.noise);
    place.crowds = note(p.crowds);
    // Stays "unknown" when the place names an owner that isn't in the catalog. With duplicate
    // owner ids the first one is taken.
    place.owner = "unknown";
    for (const auto& owner : catalog.owners)
      if (owner.id == p.owner) {
        place.owner = owner.id;
        break;
      }
    place.drone = generatedDrone();
    place.windyAfternoons = p.windyAfternoons;
    place.generated = true;
  }
  if (catalog.locations.empty()) throw SuggestError::badAnswer("no usable places");
  catalog.airspace = clean(answer.airspace) + " [unverified]";
  catalog.airspaceLinks = {b4ufly()};
  return catalog;
}

// The arguments are taken by value because a coroutine can outlive the caller's own variables
// while it waits for a reply; references could dangle after the first co_await.
QCoro::Task<Suggested> suggest(std::string city, std::vector<std::string> roles, std::optional<std::string> background,
                               std::optional<std::string> date, CloudRoutes::ClientSettingsFor settings,
                               std::stop_token stop) {
  CloudRoutes::Routes routes(std::move(settings), kFirstModel);
  std::exception_ptr last;
  while (true) {
    // Checked before each route, so a stop between two attempts starts no further request.
    if (stop.stop_requested()) throw Cancelled();
    const auto route = routes.next();
    if (!route) break;
    // Built anew on each turn, because the messages are moved into the request and are gone after
    // it.
    std::vector<LLMMessage> messages(2);
    messages[0].role = LLMRole::system;
    messages[0].content = std::string(kInstructions);
    messages[1].role = LLMRole::user;
    messages[1].content = prompt(city, roles, background, date);
    // askJSON is handed the client by reference, so this copy of the shared pointer keeps it alive
    // across the wait.
    const std::shared_ptr<LLMToolClient> client = route->client;
    try {
      const std::string reply =
          co_await askJSON(*client, route->model, std::move(messages), std::string(kSchemaName), std::string(kSchema));
      // A reply that arrives after the stop is dropped without being read.
      if (stop.stop_requested()) throw Cancelled();
      // Decoding and converting sit inside the try, so a reply that can't be used is handled like
      // a failed request and the next route gets its turn.
      co_return Suggested{convert(decode(reply), city), route->model};
    } catch (const Cancelled&) {
      throw;
    } catch (...) {
      // Stopping may surface as some other error from the request. Turning it into Cancelled here
      // ends the loop instead of trying another model.
      if (stop.stop_requested()) throw Cancelled();
      last = std::current_exception();
    }
  }
  // Only the latest failure is reported; those of earlier routes have been overwritten.
  if (last) std::rethrow_exception(last);
  throw SuggestError::noModel();
}

// Overwrites light, owner and the drone advice whatever they held, and leaves name, position, zone
// and roles alone. `indoor` must be set before the call because the light hint depends on it.
void giveUncheckedDefaults(ShootLocation& place) {
  place.light = place.indoor ? "Sit side-on to a window for the key light." : "";
  place.owner = "unknown";
  place.drone.rule = ShootLocation::DroneRule::check;
  place.drone.note = "Check who owns the ground and the airspace in B4UFLY before planning a flight.";
  place.drone.links = {{"FAA B4UFLY", std::string(kB4UFLY)}};
  place.drone.alternatives = {"licensed stock aerial", "a rooftop or hill wide shot"};
  place.drone.verified = false;
  place.generated = true;
}

}  // namespace brevanto::LocationSuggester
