#include "director/ShotList.h"

#include <algorithm>
#include <cmath>

#include "foundation/Files.h"
#include "foundation/Json.h"

namespace brevanto {

namespace {

// A member that may be missing or null (then absent); one of another kind fails.
const Json* member(const Json& j, const char* key) {
  const auto it = j.find(key);
  if (it == j.end() || it->is_null()) return nullptr;
  return &*it;
}

template <class Read>
auto readMember(const Json& j, const char* key, Read read) -> std::optional<decltype(read(j))> {
  const Json* value = member(j, key);
  if (!value) return std::nullopt;
  try {
    return read(*value);
  } catch (DecodingError& e) {
    e.prependKey(key);
    throw;
  }
}

std::string text(const Json& j) {
  if (!j.is_string()) throw DecodingError::typeMismatch("a string");
  return j.get<std::string>();
}

int whole(const Json& j) {
  if (!j.is_number_integer() && !(j.is_number() && std::trunc(j.get<double>()) == j.get<double>()))
    throw DecodingError::typeMismatch("a whole number");
  const double v = j.get<double>();
  if (v < -2147483648.0 || v > 2147483647.0) throw DecodingError::typeMismatch("a whole number");
  return static_cast<int>(v);
}

double number(const Json& j) {
  if (!j.is_number()) throw DecodingError::typeMismatch("a number");
  const double v = j.get<double>();
  if (!std::isfinite(v)) throw DecodingError::typeMismatch("a finite number");
  return v;
}

std::vector<std::string> texts(const Json& j) {
  if (!j.is_array()) throw DecodingError::typeMismatch("a list of strings");
  std::vector<std::string> out;
  for (const auto& element : j) out.push_back(text(element));
  return out;
}

std::optional<ShotSize> sizeNamed(std::string_view word) {
  for (const auto size :
       {ShotSize::ecu, ShotSize::cu, ShotSize::mcu, ShotSize::ms, ShotSize::mws, ShotSize::ws, ShotSize::ews})
    if (shotSizeName(size) == word) return size;
  return std::nullopt;
}

Json specJson(const ShotSpec& spec) {
  Json j = Json::object();
  if (spec.size) j["size"] = std::string(shotSizeName(*spec.size));
  if (spec.angle) j["angle"] = *spec.angle;
  if (spec.eyeline) j["eyeline"] = *spec.eyeline;
  if (spec.movement) j["movement"] = *spec.movement;
  if (spec.camera) j["camera"] = *spec.camera;
  return j;
}

ShotSpec specFromJson(const Json& j) {
  if (!j.is_object()) throw DecodingError::typeMismatch("an object");
  ShotSpec spec;
  if (const auto word = readMember(j, "size", text)) {
    spec.size = sizeNamed(*word);
    if (!spec.size) {
      auto e = DecodingError::unknownValue(*word);
      e.prependKey("size");
      throw e;
    }
  }
  spec.angle = readMember(j, "angle", text);
  spec.eyeline = readMember(j, "eyeline", text);
  spec.movement = readMember(j, "movement", text);
  spec.camera = readMember(j, "camera", text);
  return spec;
}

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

}  // namespace

Json shotJson(const ShootShot& shot) {
  Json j{{"id", shot.id},         {"title", shot.title},     {"source", shot.source},
         {"lines", shot.lines},   {"actions", shot.actions}, {"status", std::string(shotStatusName(shot.status))},
         {"takes", Json::array()}};
  for (const auto& take : shot.takes) j["takes"].push_back(take.get());
  if (shot.beat) j["beat"] = *shot.beat;
  if (shot.beatRole) j["beatRole"] = *shot.beatRole;
  if (shot.spec) j["spec"] = specJson(*shot.spec);
  if (shot.app) j["app"] = *shot.app;
  if (shot.seconds) j["seconds"] = *shot.seconds;
  if (shot.recording) j["recording"] = *shot.recording;
  if (shot.note) j["note"] = *shot.note;
  if (shot.picked) j["picked"] = *shot.picked;
  if (shot.slate) j["slate"] = *shot.slate;
  return j;
}

ShootShot shotFromJson(const Json& j) {
  if (!j.is_object()) throw DecodingError::typeMismatch("an object");
  ShootShot shot;
  const auto id = readMember(j, "id", text);
  if (!id) {
    auto e = DecodingError::missing();
    e.prependKey("id");
    throw e;
  }
  shot.id = *id;
  shot.title = readMember(j, "title", text).value_or("");
  shot.source = readMember(j, "source", text).value_or("screen");
  shot.beat = readMember(j, "beat", whole);
  shot.beatRole = readMember(j, "beatRole", text);
  shot.spec = readMember(j, "spec", specFromJson);
  shot.lines = readMember(j, "lines", text).value_or("");
  shot.app = readMember(j, "app", text);
  shot.actions = readMember(j, "actions", texts).value_or(std::vector<std::string>{});
  shot.seconds = readMember(j, "seconds", number);
  if (const auto word = readMember(j, "status", text)) {
    const auto status = shotStatusNamed(*word);
    if (!status) {
      auto e = DecodingError::unknownValue(*word);
      e.prependKey("status");
      throw e;
    }
    shot.status = *status;
  }
  shot.recording = readMember(j, "recording", text);
  shot.note = readMember(j, "note", text);
  if (const Json* takes = member(j, "takes")) {
    if (!takes->is_array()) {
      auto e = DecodingError::typeMismatch("a list");
      e.prependKey("takes");
      throw e;
    }
    for (const auto& take : *takes) shot.takes.emplace_back(take);
  }
  shot.picked = readMember(j, "picked", whole);
  shot.slate = readMember(j, "slate", whole);
  return shot;
}

namespace ShotList {

std::vector<ShootShot> load(const std::filesystem::path& folder) {
  try {
    const Json j = parseJsonFile(folder / fileName);
    if (!j.is_array()) return {};
    std::vector<ShootShot> shots;
    shots.reserve(j.size());
    for (const auto& element : j) shots.push_back(shotFromJson(element));
    return shots;
  } catch (const Error&) {
    return {};
  }
}

void save(const std::vector<ShootShot>& shots, const std::filesystem::path& folder) {
  Json j = Json::array();
  for (const auto& shot : shots) j.push_back(shotJson(shot));
  writeFileAtomically(folder / fileName, escapedSlashes(dumpPretty(j)) + "\n");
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
