/*
 * Applies one requested change to one shot of a shoot, and builds the errors for changes that are
 * refused. The checks in editShot all come before its first write, so a refused edit leaves the
 * shoot as it was. The edit is then made on copies of the shot and its spec, which go back into
 * the list at the end. A new length can also reach past the shot, into a later shot of the same
 * beat or into the beat and shoot totals.
 */
#include "director/ShotEdit.h"

#include <algorithm>
#include <cmath>

#include "director/DirectorModel.h"
#include "foundation/Joined.h"
#include "foundation/Text.h"

namespace brevanto {

namespace {

template <std::size_t N>
std::vector<std::string> texts(const std::array<std::string_view, N>& values) {
  return {values.begin(), values.end()};
}

// An unset value passes; a set one must match an accepted text exactly, so an empty string is
// refused unless it is listed.
void check(const std::optional<std::string>& value, const char* field, const std::vector<std::string>& accepted) {
  if (value && std::ranges::find(accepted, *value) == accepted.end())
    throw ShootEditError::invalid(field, *value, accepted);
}

// A length as the person reads it: "nan", "inf", "-inf" for those that are not finite.
std::string numberText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  return std::to_string(value);
}

}  // namespace

// An edit whose note is "" is not empty: the field is set, and it clears the note.
bool ShotEdit::isEmpty() const { return *this == ShotEdit{}; }

ShootEditError ShootEditError::noShoot(const std::string& shootID) {
  return {Kind::noShoot, {shootID}, "No shoot " + printable(shootID) + "; see list_shoot."};
}

ShootEditError ShootEditError::noShot(const std::string& shotID) {
  return {Kind::noShot, {shotID}, "No shot " + printable(shotID) + " in this shoot; see list_shoot."};
}

ShootEditError ShootEditError::invalid(const std::string& field, const std::string& value,
                                       const std::vector<std::string>& accepted) {
  std::vector<std::string> payload{field, value};
  payload.insert(payload.end(), accepted.begin(), accepted.end());
  return {Kind::invalid, std::move(payload),
          printable(value) + " isn't a " + field + ". Use one of: " + joinedTexts(accepted, ", ") + "."};
}

void DirectorModel::editShot(Shoot& shoot, const std::string& shotID, const ShotEdit& edit) {
  const auto found = std::ranges::find(shoot.shots, shotID, &ShootShot::id);
  if (found == shoot.shots.end()) throw ShootEditError::noShot(shotID);
  check(edit.angle, "angle", texts(ShotSpec::kAngles));
  check(edit.eyeline, "eyeline", texts(ShotSpec::kEyelines));
  check(edit.movement, "movement", texts(ShotSpec::kMovements));
  check(edit.support, "support", texts(ShotSpec::kSupports));
  check(edit.camera, "camera", texts(ShotSpec::kCameraLetters));
  // A length that is no number would make the whole shoot unwritable.
  if (edit.seconds && !std::isfinite(*edit.seconds))
    throw ShootEditError::invalid("seconds", numberText(*edit.seconds), {"a number from 0.5 to 3600"});

  ShootShot shot = *found;
  // A shot without a spec gets one built from its own id, length and source, so after an edit the
  // shot has a spec in every case.
  ShotSpec spec =
      shot.spec.value_or(ShotSpec{.id = shot.id, .seconds = shot.seconds.value_or(0), .source = shot.source});
  if (edit.size) spec.size = edit.size;
  if (edit.angle) spec.angle = edit.angle;
  if (edit.eyeline) spec.eyeline = edit.eyeline;
  if (edit.movement) spec.movement = edit.movement;
  if (edit.support) spec.support = edit.support;
  if (edit.camera) spec.camera = edit.camera;
  if (edit.layout) spec.layout = edit.layout;
  if (edit.location) spec.locationRole = edit.location;
  if (edit.words) spec.words = std::clamp<std::int64_t>(*edit.words, 0, ShotEdit::kMostWords);
  if (edit.lines) {
    shot.lines = *edit.lines;
    if (!shoot.linesBy) shoot.linesBy = "person";
  }
  if (edit.note) {
    if (edit.note->empty())
      shot.note.reset();
    else
      shot.note = edit.note;
  }

  if (edit.seconds) {
    // The change is measured from the clamped length, and an unset old length counts as 0. Going
    // from 4 to 6 seconds gives a delta of 2.
    const double length = std::clamp(*edit.seconds, ShotEdit::kShortestSeconds, ShotEdit::kLongestSeconds);
    const double delta = length - shot.seconds.value_or(0);
    const auto here = found - shoot.shots.begin();
    bool balanced = false;
    if (shot.beat) {
      // Only the nearest later shot of the same beat can give or take the time. With a delta of 2,
      // a 5 second neighbour drops to 3 and the totals stay; a 2 second one would fall to 0, below
      // the shortest length, so the beat and the shoot each grow by 2 instead.
      const auto next = std::find_if(shoot.shots.begin() + here + 1, shoot.shots.end(),
                                     [&](const ShootShot& other) { return other.beat == shot.beat; });
      if (next != shoot.shots.end() && next->seconds && *next->seconds - delta >= ShotEdit::kShortestSeconds) {
        next->seconds = *next->seconds - delta;
        if (next->spec) next->spec->seconds = *next->seconds;
        balanced = true;
      }
      if (!balanced && *shot.beat >= 0 && static_cast<std::size_t>(*shot.beat) < shoot.beats.size()) {
        shoot.beats[static_cast<std::size_t>(*shot.beat)].seconds += delta;
        shoot.seconds += delta;
      }
    }
    shot.seconds = length;
    spec.seconds = length;
  }

  // The title is built while spec still holds its values, before the move below empties it into
  // the shot.
  if (spec.source == "camera" || edit.camera || edit.size)
    shot.title = Shoot::shotTitle(spec, shot.beatRole.value_or("shot"));
  shot.spec = std::move(spec);
  // The list may have been changed above (the next shot of the beat); the shot is
  // found again by its place.
  shoot.shots[static_cast<std::size_t>(found - shoot.shots.begin())] = std::move(shot);
}

}  // namespace brevanto
