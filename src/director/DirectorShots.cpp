/*
 * Both calls check the JSON arguments in turn, the shoot first and then the shot, and the first
 * check that fails throws Error with its sentence. Arguments that pass them all end in
 * notFilmedHere, which throws as well. The references passed between the helpers point into the
 * caller's vector of shoots, so nothing is copied.
 */
#include "director/DirectorShots.h"

#include <algorithm>
#include <optional>
#include <string>

#include "foundation/Error.h"
#include "foundation/Json.h"
#include "foundation/Text.h"

namespace brevanto::DirectorShots {

namespace {

// A string argument trimmed; none when missing, of another kind or blank.
std::optional<std::string> textArgument(const Json& arguments, const char* key) {
  if (!arguments.is_object()) return std::nullopt;
  const auto it = arguments.find(key);
  if (it == arguments.end() || !it->is_string()) return std::nullopt;
  const std::string value(trimWhitespace(it->get_ref<const std::string&>()));
  if (value.empty()) return std::nullopt;
  return value;
}

const ShootShot& shotOf(const Shoot& shoot, const Json& arguments) {
  const auto id = textArgument(arguments, "shot");
  if (!id) throw Error("Pass `shot` (an id of this shoot's shots).");
  const auto it = std::ranges::find(shoot.shots, *id, &ShootShot::id);
  if (it == shoot.shots.end()) throw Error("No shot " + *id + " in this shoot.");
  return *it;
}

// Guided filming of a shoot needs the shooting view, which this program does not
// have yet.
[[noreturn]] void notFilmedHere() {
  throw Error("Guided filming of a Director shoot isn't available in this version of Brevanto.");
}

}  // namespace

const Shoot& resolve(const std::vector<Shoot>& shoots, const Json& arguments) {
  const auto id = textArgument(arguments, "shoot");
  // A blank or non-string `shoot` counts as no id and also takes the front, which is the newest
  // only because the caller passes the list in that order.
  if (!id || *id == "latest") {
    if (shoots.empty()) throw Error("No shoots yet.");
    return shoots.front();
  }
  const auto it = std::ranges::find(shoots, *id, &Shoot::id);
  if (it == shoots.end()) throw Error("No shoot " + *id + ".");
  return *it;
}

Json nextShot(const std::vector<Shoot>& shoots, const Json& arguments) {
  const Shoot& shoot = resolve(shoots, arguments);
  // shotOf is called just for its throw: a shot may be left out here, but one that is named must
  // exist.
  if (textArgument(arguments, "shot")) shotOf(shoot, arguments);
  notFilmedHere();
}

Json shotDone(const std::vector<Shoot>& shoots, const Json& arguments) {
  shotOf(resolve(shoots, arguments), arguments);
  notFilmedHere();
}

}  // namespace brevanto::DirectorShots
