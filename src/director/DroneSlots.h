#pragma once
// Thread: any (pure). Where a drone fits into each shoot format and what each aerial
// shot asks of the pilot: the slots of a format, the planned shot a slot becomes,
// how well a drone clip answers a slot, and the drone lines of the gear checklist.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "director/Shoot.h"
#include "foundation/Dates.h"
#include "model/timeline/DroneMove.h"

namespace brevanto {

// The move's movement word in shot specs ("rise-reveal", "static" for a hover).
std::string_view droneMovementName(DroneMove move);
// "Rise reveal", "Slow push", "Hover".
std::string_view droneMoveLabel(DroneMove move);

namespace DroneSlots {

struct Slot {
  enum class Role { opener, reveal, tracking, closer };
  Role role = Role::opener;
  std::string beat;   // the role of the beat it belongs to
  bool over = false;  // plays over the start of its beat while the voice carries on
  double seconds = 0;
  DroneMove move = DroneMove::still;
  std::vector<double> heightM;  // start to end of the move
  std::string subject;
  bool operator==(const Slot&) const = default;
};

// "opener", "reveal", "tracking", "closer".
std::string_view roleName(Slot::Role role);

struct Candidate {
  std::string id;
  std::optional<DroneMove> move;  // none when the clip's move is unknown
  double seconds = 0;
  InternetDate created{};
  bool operator==(const Candidate&) const = default;
};

// The format's slots in order; none for the drone answer "none" or any answer but
// "own", "stock" and "pilot", and none for a format without slots.
std::vector<Slot> slots(std::string_view formatID, std::string_view drone);
// The aerial shot a slot becomes in the beat at `beat` whose role is `beatRole`.
ShootShot shot(const Slot& slot, std::int64_t beat, std::string_view beatRole, const ShootAnswers& answers);
// How well a clip answers a slot asking for `move` over `seconds`; a clip already
// placed in another slot (its id in `used`) loses 1.
double score(const Candidate& candidate, DroneMove move, double seconds, const std::set<std::string>& used);

// Whether a note asking for footage asks for an aerial: one of its words (lower
// case, runs of letters and digits) is drone, aerial, establishing, overhead,
// skyline, orbit, reveal … .
bool asksForAerial(std::string_view note);
// The move a note asks for: its first word that is a part of a move's name (split
// at "-") picks the first move in kDroneMoves with that part ("in" push-in, "down"
// top-down, "reveal" rise-reveal); none when no word is.
std::optional<DroneMove> requestedMove(std::string_view note);
// The candidates best first for a slot asking for `move` over `seconds` (score):
// scores within 0.0001 of each other newest first, else in the given order.
void rank(std::vector<Candidate>& candidates, DroneMove move, const std::set<std::string>& used, double seconds);
// At most `limit` of the clips, ranked for the move asked for (a still shot when
// none) over 3 seconds with none used.
std::vector<Candidate> libraryCandidates(std::vector<Candidate> clips, std::optional<DroneMove> requested,
                                         std::size_t limit);

}  // namespace DroneSlots

namespace DroneCoach {

// Charged batteries for `moves` drone moves of two takes each: none for no moves.
std::int64_t batteryCount(std::int64_t moves, double minutesPerBattery);
// Free space on the drone's card in GB, doubled for safety, at least 8.
std::int64_t cardGB(std::int64_t moves, double megabitsPerSecond);

struct GearItem {
  std::string id;
  std::string title;
  std::string why;
  bool operator==(const GearItem&) const = default;
};
// The drone lines of the gear checklist, for `moves` moves; `windyPlaces` names the
// places with windy afternoons.
std::vector<GearItem> gearItems(std::int64_t moves, const std::vector<std::string>& windyPlaces);

// The one-line drone rule of a place: "No drones: <note>", what to film instead
// (alternatives naming a catalogue place by its id show its name), and
// " [unverified]" for a rule nobody checked.
std::string ruleLabel(const ShootLocation& location, const LocationCatalog* catalog);
// An alternative as shown: the name of the catalogue place with that id, else as given.
std::string alternativeName(const std::string& alternative, const LocationCatalog* catalog);

}  // namespace DroneCoach

}  // namespace brevanto
