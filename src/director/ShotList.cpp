#include "director/ShotList.h"

#include <algorithm>

#include "foundation/Dates.h"
#include "foundation/Files.h"
#include "foundation/Json.h"

namespace brevanto {

namespace {

// The text of a list with every "/" written "\/", as the list has always been
// stored; a slash stands only inside strings in JSON text, so this changes no value.
std::string escapedSlashes(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '/') out += '\\';
    out += c;
  }
  return out;
}

// A take's moment in a shot list is a number of seconds since 1 January 2001 UTC,
// not the internet date-time of a shoot file; a list written with those dates still
// reads.
Json shotWithListDates(const ShootShot& shot) {
  Json j = shot.toJson();
  Json* takes = j.contains("takes") ? &j["takes"] : nullptr;
  for (std::size_t i = 0; takes && i < shot.takes.size() && i < takes->size(); ++i)
    if (shot.takes[i].recorded) (*takes)[i]["recorded"] = secondsSince2001(*shot.takes[i].recorded);
  return j;
}

ShootShot shotFromList(Json element) {
  std::vector<std::pair<std::size_t, double>> moments;
  if (element.is_object() && element.contains("takes") && element["takes"].is_array()) {
    Json& takes = element["takes"];
    for (std::size_t i = 0; i < takes.size(); ++i) {
      if (!takes[i].is_object() || !takes[i].contains("recorded") || !takes[i]["recorded"].is_number()) continue;
      moments.emplace_back(i, takes[i]["recorded"].get<double>());
      takes[i].erase("recorded");
    }
  }
  ShootShot shot = ShootShot::fromJson(element);
  for (const auto& [index, seconds] : moments) {
    const auto moment = timeFromSecondsSince2001(seconds);
    if (!moment) throw DecodingError::described("a take's moment in shots.json lies outside the clock's range");
    if (index < shot.takes.size()) shot.takes[index].recorded = *moment;
  }
  return shot;
}

std::vector<ShootShot> decodeShots(const std::string& bytes) {
  const Json j = parseJson(bytes);
  if (!j.is_array()) throw DecodingError::described("shots.json is not a list of shots");
  std::vector<ShootShot> shots;
  shots.reserve(j.size());
  for (const auto& element : j) shots.push_back(shotFromList(element));
  return shots;
}

OwnFileReading inside(const std::filesystem::path& folder) {
  OwnFileReading how;
  how.within = folder;
  return how;
}

}  // namespace

namespace ShotList {

OwnFile<std::vector<ShootShot>> read(const std::filesystem::path& folder) {
  return readOwnFile<std::vector<ShootShot>>(folder / fileName, ownFile, decodeShots, inside(folder));
}

std::vector<ShootShot> load(const std::filesystem::path& folder) {
  try {
    return read(folder).content.value_or(std::vector<ShootShot>{});
  } catch (const Error&) {
    return {};
  }
}

OwnFileState save(const std::vector<ShootShot>& shots, const std::filesystem::path& folder) {
  Json j = Json::array();
  for (const auto& shot : shots) j.push_back(shotWithListDates(shot));
  return writeOwnFile(folder / fileName, ownFile, decodeShots, escapedSlashes(dumpPretty(j)) + "\n", inside(folder));
}

std::optional<std::size_t> next(const std::vector<ShootShot>& shots) {
  const auto it = std::ranges::find(shots, ShootShot::Status::pending, &ShootShot::status);
  if (it == shots.end()) return std::nullopt;
  return static_cast<std::size_t>(it - shots.begin());
}

std::size_t remaining(const std::vector<ShootShot>& shots) {
  return static_cast<std::size_t>(std::ranges::count(shots, ShootShot::Status::pending, &ShootShot::status));
}

}  // namespace ShotList

}  // namespace brevanto
