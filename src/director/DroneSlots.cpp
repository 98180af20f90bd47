/*
 * Plans a video's aerial shots and the flying behind them. A format and the answer about the drone
 * give a list of slots, and each slot, once paired with a beat, becomes a shoot shot with its spec
 * and flying note. A second group of functions scores existing clips against a wanted move and
 * sorts them, and reads free-text notes for aerial words or a move. The last group turns a number
 * of moves into batteries, card space and a gear list, and words a location's drone rule. The
 * functions keep no changing state between calls, so results depend on the arguments and the
 * tables they look up.
 */
#include "director/DroneSlots.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "foundation/Numbers.h"
#include "foundation/Text.h"
#include "model/analysis/LowercasedWords.h"
#include "model/directions/Direction.h"

namespace brevanto {

std::string_view droneMovementName(DroneMove move) { return droneMoveValue(move); }

std::string_view droneMoveLabel(DroneMove move) {
  switch (move) {
    case DroneMove::riseReveal:
      return "Rise reveal";
    case DroneMove::pushReveal:
      return "Push reveal";
    case DroneMove::orbit:
      return "Orbit";
    case DroneMove::topDown:
      return "Top-down";
    case DroneMove::tracking:
      return "Tracking";
    case DroneMove::dronie:
      return "Dronie";
    case DroneMove::pullOut:
      return "Pull-out";
    case DroneMove::pushIn:
      return "Slow push";
    case DroneMove::still:
      return "Hover";
  }
  // Reached only by a value outside the enumerators, since each case above returns.
  return "Hover";
}

namespace DroneSlots {

namespace {

using Role = Slot::Role;
using M = DroneMove;

Slot slot(Role role, std::string beat, bool over, double seconds, DroneMove move, std::vector<double> heights,
          std::string subject) {
  return {role, std::move(beat), over, seconds, move, std::move(heights), std::move(subject)};
}

// The first and last beat roles of a start-screen format; "hook" and "cta" without one.
std::pair<std::string, std::string> endBeats(std::string_view formatID) {
  const auto format = Direction::find(formatID);
  if (!format || format->beatTemplate.empty()) return {"hook", "cta"};
  return {format->beatTemplate.front().role, format->beatTemplate.back().role};
}

}  // namespace

// The text becomes part of the shot's id in shot(), so changing a name here changes the ids built
// from it.
std::string_view roleName(Slot::Role role) {
  switch (role) {
    case Role::opener:
      return "opener";
    case Role::reveal:
      return "reveal";
    case Role::tracking:
      return "tracking";
    case Role::closer:
      return "closer";
  }
  return "opener";
}

// The flying plan for a format, in the order opener to closer. An unknown format gives an empty
// list, and so does a drone answer other than own, stock or pilot, which is checked first. The
// three accepted answers give the same slots; the difference between them shows up later, in
// shot().
std::vector<Slot> slots(std::string_view formatID, std::string_view drone) {
  if (drone != "own" && drone != "stock" && drone != "pilot") return {};
  if (formatID == "yc-launch")
    return {slot(Role::opener, "hook", true, 3.5, M::pushReveal, {40, 25}, "the city, then your office"),
            slot(Role::closer, "cta", false, 3, M::pullOut, {20, 60}, "pull away from the building")};
  if (formatID == "walk-talk")
    return {slot(Role::opener, "hook", true, 3, M::pushReveal, {30, 15}, "over the rail to you walking"),
            slot(Role::tracking, "breather", true, 3, M::tracking, {10, 10}, "alongside you walking"),
            slot(Role::reveal, "show", false, 2.5, M::riseReveal, {5, 40}, "rise to show where you are"),
            slot(Role::closer, "cta", false, 3, M::dronie, {5, 50}, "back and up from you")};
  if (formatID == "couch-interview")
    return {slot(Role::opener, "hook", false, 3.5, M::pushIn, {30, 25}, "the building you're in"),
            slot(Role::closer, "cta", false, 3, M::pullOut, {25, 60}, "pull away from the building")};
  if (formatID == "problem-solution")
    return {slot(Role::reveal, "solution", false, 2.5, M::pushReveal, {30, 15}, "over an edge to the answer"),
            slot(Role::closer, "cta", false, 3, M::pullOut, {20, 60}, "pull away")};
  if (formatID == "testimonial")
    return {slot(Role::opener, "hook", true, 3, M::pushIn, {30, 20}, "their workplace"),
            slot(Role::closer, "cta", false, 3, M::pullOut, {20, 50}, "pull away from their workplace")};
  if (formatID == "feature-tour") {
    // The beat names are read from the format's template here, so these slots follow it when its
    // first or last beat is renamed. The formats above spell their beat names out and have to be
    // kept in step by hand.
    const auto [first, last] = endBeats(formatID);
    return {slot(Role::opener, first, true, 3, M::topDown, {40, 60}, "straight down on your street"),
            slot(Role::closer, last, false, 3, M::pullOut, {20, 60}, "pull away")};
  }
  if (formatID == "founder-story") {
    const auto [first, last] = endBeats(formatID);
    return {slot(Role::opener, first, true, 6, M::riseReveal, {3, 40}, "rise past a foreground to your city"),
            slot(Role::closer, last, false, 5, M::dronie, {3, 50}, "back and up from you")};
  }
  return {};
}

// Joins a slot to the beat it landed on. The beat role comes from the caller and is used as given,
// in place of the slot's own beat name. The same id, seconds and source go into both the shot and
// its spec, so a change to one belongs in the other too.
ShootShot shot(const Slot& slot, std::int64_t beat, std::string_view beatRole, const ShootAnswers& answers) {
  std::string id = "d-" + std::string(roleName(slot.role));
  // Reveals and trackings carry their beat in the id, as in "d-reveal-solution", while openers and
  // closers stay "d-opener" and "d-closer". Two openers in one plan would therefore share an id.
  if (slot.role == Role::reveal || slot.role == Role::tracking) id += "-" + std::string(beatRole);

  std::string role(beatRole);
  std::ranges::replace(role, '-', ' ');
  const std::string label(droneMoveLabel(slot.move));

  std::string heights;
  // Start and end heights are joined by arrows: {40, 25} reads "40 m → 25 m".
  for (const double h : slot.heightM)
    heights += (heights.empty() ? "" : " \u2192 ") + fmt::format("{} m", clampedInt64(h));
  std::string note;
  if (answers.drone == "stock") {
    note = "Stock aerial (" + label + ", " + slot.subject + "), licensed; no flying needed.";
  } else {
    // The pilot is told to fly two and a half times the length the edit needs, rounded to whole
    // seconds: a 3.5 s slot gives 8.75, so "about 9 s", and "the edit uses 3.5 s".
    note = label + ": " + slot.subject + ". " + heights +
           fmt::format(", about {} s at slow speed, 4K/60 (D-Log M if you grade). Fly two takes; the edit uses {:g} s.",
                       clampedInt64(std::round(2.5 * slot.seconds)), slot.seconds);
    if (slot.over) note += " Plays over the start of this beat while the voice carries on.";
    note += " A video for your company is commercial: Part 107 (or a hired Part 107 pilot) and a LAANC check.";
  }

  ShootShot s;
  s.id = id;
  s.title = capitalizedWords(role) + " \u00B7 Drone " + lowercased(label);
  s.source = "drone";
  s.beat = beat;
  s.beatRole = std::string(beatRole);
  s.seconds = slot.seconds;

  ShotSpec spec;
  spec.id = id;
  spec.seconds = slot.seconds;
  spec.source = "drone";
  spec.size = ShotSize::ews;
  spec.angle = slot.move == DroneMove::topDown ? "top-down" : "high";
  spec.movement = std::string(droneMovementName(slot.move));
  spec.support = "drone";
  spec.camera = "D";
  spec.layout = "camera";
  spec.locationRole = "aerial";
  spec.note = std::move(note);
  // Left unset, not set to false, when the shot doesn't play over its beat.
  if (slot.over) spec.over = true;
  spec.heightM = slot.heightM;
  spec.pace = "slow";
  spec.subject = slot.subject;
  spec.fps = 60;
  // An answer other than stock or pilot falls back to "own", because shot() doesn't check the
  // answer as slots() does.
  spec.fill = answers.drone == "stock" || answers.drone == "pilot" ? answers.drone : "own";
  s.spec = std::move(spec);
  return s;
}

// Higher is better. A clip whose move is unknown starts at 0.3, and one at least half the wanted
// length gains 0.2. A clip already used loses 1 but stays in the running, so it can still be
// picked when nothing better is left: an unknown move, long enough and used, comes to -0.5.
double score(const Candidate& candidate, DroneMove move, double seconds, const std::set<std::string>& used) {
  double value = candidate.move ? droneMoveMatchScore(droneMovementName(move), *candidate.move) : 0.3;
  if (candidate.seconds >= seconds / 2) value += 0.2;
  if (used.contains(candidate.id)) value -= 1;
  return value;
}

// Whole words are compared, so "drone" counts but "drones" doesn't.
bool asksForAerial(std::string_view note) {
  static const std::set<std::string, std::less<>> kAerialWords{
      "drone",  "aerial", "aerials", "establishing", "overhead", "skyline", "flyover",
      "opener", "closer", "reveal",  "birdseye",     "above",    "orbit",   "dronie"};
  return std::ranges::any_of(lowercasedWords(note), [](const std::string& w) { return kAerialWords.contains(w); });
}

// The first word of the note that equals a hyphen-separated piece of a move's name decides. When
// several moves share that piece, the one earliest in kDroneMoves wins, so the order of that list
// matters.
std::optional<DroneMove> requestedMove(std::string_view note) {
  for (const std::string& word : lowercasedWords(note)) {
    for (DroneMove move : kDroneMoves) {
      const std::string_view name = droneMoveValue(move);
      for (std::size_t at = 0; at <= name.size();) {
        const std::size_t end = std::min(name.find('-', at), name.size());
        if (name.substr(at, end - at) == word) return move;
        at = end + 1;
      }
    }
  }
  return std::nullopt;
}

void rank(std::vector<Candidate>& candidates, DroneMove move, const std::set<std::string>& used, double seconds) {
  constexpr double kSameScore = 0.0001;
  std::vector<std::pair<double, Candidate>> scored;
  // std::move is only a cast here: the clip is moved when the pair is built, after score() has
  // returned, so the score reads an intact clip.
  for (Candidate& c : candidates) scored.emplace_back(score(c, move, seconds, used), std::move(c));
  // Scores this close count as equal, which no strict ordering allows: an insertion
  // sort, stable, over lists of a library's size.
  const auto before = [](const std::pair<double, Candidate>& a, const std::pair<double, Candidate>& b) {
    // Scores of 0.50000 and 0.50005 tie, and the clip with the greater creation value goes first.
    if (std::fabs(a.first - b.first) > kSameScore) return a.first > b.first;
    return a.second.created > b.second.created;
  };
  for (std::size_t i = 1; i < scored.size(); ++i)
    for (std::size_t j = i; j > 0 && before(scored[j], scored[j - 1]); --j) std::swap(scored[j], scored[j - 1]);
  candidates.clear();
  for (auto& [value, c] : scored) candidates.push_back(std::move(c));
}

std::vector<Candidate> libraryCandidates(std::vector<Candidate> clips, std::optional<DroneMove> requested,
                                         std::size_t limit) {
  // Without a requested move the clips are ranked as if for a hover, with 3 s wanted and none
  // counted as used. Ranking comes before the cut, so the best ones survive the limit.
  rank(clips, requested.value_or(DroneMove::still), {}, 3);
  if (clips.size() > limit) clips.resize(limit);
  return clips;
}

}  // namespace DroneSlots

namespace DroneCoach {

namespace {

// Two takes of about two minutes a move.
constexpr double kMinutesPerMove = 2 * 2;

std::int64_t ceilingHeld(double value) { return clampedInt64(std::ceil(value)); }

}  // namespace

// Flying time plus 30 %, in whole batteries, plus one spare, and at least two when there is a move
// to fly. Seven moves on 30-minute batteries: 7 × 4 × 1.3 / 30 is 1.21, so 2, and 3 with the
// spare. A battery life under 5 minutes, or one that isn't finite, counts as 5, which also keeps
// the division away from zero.
std::int64_t batteryCount(std::int64_t moves, double minutesPerBattery) {
  if (moves <= 0) return 0;
  const double minutes = std::isfinite(minutesPerBattery) ? std::max(minutesPerBattery, 5.0) : 5.0;
  const std::int64_t n = ceilingHeld(static_cast<double>(moves) * kMinutesPerMove * 1.3 / minutes);
  // The spare is skipped at the largest integer, where adding one would overflow.
  return std::max<std::int64_t>(n < std::numeric_limits<std::int64_t>::max() ? n + 1 : n, 2);
}

// Minutes to seconds, megabits to megabytes (× 0.125), then gigabytes, doubled. Seven moves at 130
// Mbps give 54.6, so 55. Small, zero or non-finite results become 8.
std::int64_t cardGB(std::int64_t moves, double megabitsPerSecond) {
  const double gigabytes = static_cast<double>(moves) * kMinutesPerMove * 60 * megabitsPerSecond * 0.125 / 1000 * 2;
  return std::max<std::int64_t>(std::isfinite(gigabytes) ? ceilingHeld(gigabytes) : 8, 8);
}

std::vector<GearItem> gearItems(std::int64_t moves, const std::vector<std::string>& windyPlaces) {
  std::string places;
  for (const auto& place : windyPlaces) places += (places.empty() ? "" : ", ") + place;
  return {
      {"drone-part107", "Part 107 certificate on you (or your hired pilot's)",
       "A launch video is commercial: the recreational rules don't cover it."},
      {"drone-laanc", "LAANC authorisation for each launch spot",
       "Most of SF is under SFO's Class B; B4UFLY shows the grid ceiling."},
      {"drone-remote-id", "Remote ID on (built in or a module)",
       "Required for every drone that must be registered, since 16 Sep 2023."},
      {"drone-batteries", fmt::format("{} charged batteries", batteryCount(moves, 30)),
       fmt::format("{} move{} \u00D7 2 takes \u00D7 ~2 min, plus a 30 % reserve.", moves, moves == 1 ? "" : "s")},
      {"drone-card", fmt::format("{} GB free on the drone's card", cardGB(moves, 130)),
       "130 Mbps is about 1 GB a minute; doubled for safety."},
      {"drone-captions", "Video captions ON",
       "So the drone writes its .SRT flight log (place, height, speed) for the overlays."},
      {"drone-profile", "D-Log M at 4K/60 for anything you'll slow down",
       "60 fps plays back at half speed cleanly in a 30 fps cut."},
      {"drone-nd", "ND filter for 1/120 s at 60 fps",
       "The 180\u00B0 shutter rule keeps motion smooth. [common advice]"},
      {"drone-wind", "Wind under the drone's rating",
       windyPlaces.empty() ? std::string("Check the forecast against your drone's wind rating (Mini class \u2248 level "
                                         "5, about 21 kt). [unverified per model]")
                           : places + ": the afternoon sea breeze can pass 20 kt. Fly in the morning."},
  };
}

// An alternative may be a catalog id or plain text; what the catalog doesn't know is shown as
// written.
std::string alternativeName(const std::string& alternative, const LocationCatalog* catalog) {
  if (catalog)
    if (const auto place = catalog->location(alternative)) return place->name;
  return alternative;
}

std::string ruleLabel(const ShootLocation& location, const LocationCatalog* catalog) {
  const auto& drone = location.drone;
  std::string title;
  switch (drone.rule) {
    case ShootLocation::DroneRule::allowed:
      title = "Drones allowed";
      break;
    case ShootLocation::DroneRule::authorisation:
      title = "Drones need authorisation";
      break;
    case ShootLocation::DroneRule::prohibited:
      title = "No drones";
      break;
    case ShootLocation::DroneRule::check:
      title = "Check before flying";
      break;
  }
  std::string label = title + ": " + drone.note;
  // Alternatives are offered only where flying is limited in some way, joined by semicolons; an
  // allowed place omits them even if it lists some.
  if (drone.rule != ShootLocation::DroneRule::allowed && !drone.alternatives.empty()) {
    label += " Instead: ";
    for (std::size_t i = 0; i < drone.alternatives.size(); ++i)
      label += (i ? "; " : "") + alternativeName(drone.alternatives[i], catalog);
    label += ".";
  }
  if (!drone.verified) label += " [unverified]";
  return label;
}

}  // namespace DroneCoach

}  // namespace brevanto
