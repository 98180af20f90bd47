/*
 * Reads and writes the small JSON file that marks a project as a draft. Reading goes from file to
 * JSON to decode, and every failure on the way ends as none, so callers need no error handling;
 * writing goes through encoded() and replaces the file in one step.
 */
#include "model/project/DraftInfo.h"

#include <nlohmann/json.hpp>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "model/project/ProjectBundle.h"

namespace brevanto {

std::string DraftInfo::stageNamed(std::string_view requested) { return requested == "light" ? "light" : "dark"; }

std::optional<DraftInfo> DraftInfo::decode(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  DraftInfo info;
  for (auto [key, field] : {std::pair{"stage", &info.stage}, {"shape", &info.shape}}) {
    const auto found = j.find(key);
    // Only the type is checked: a stage or shape with an unfamiliar name is kept as it stands.
    if (found == j.end() || !found->is_string()) return std::nullopt;
    *field = found->get<std::string>();
  }
  const auto placeholder = j.find("placeholder");
  if (placeholder == j.end() || !placeholder->is_boolean()) return std::nullopt;
  info.placeholder = placeholder->get<bool>();
  return info;
}

std::optional<DraftInfo> DraftInfo::read(const std::filesystem::path& bundleFolder) {
  try {
    return decode(parseJsonFile(bundleFolder / ProjectBundle::draftFile));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string DraftInfo::encoded() const {
  // An ordered object keeps the keys as inserted; the library's default one sorts them and would
  // put "placeholder" first.
  nlohmann::ordered_json j;
  j["stage"] = stage;
  j["shape"] = shape;
  j["placeholder"] = placeholder;
  return j.dump();
}

void DraftInfo::write(const std::filesystem::path& bundleFolder) const {
  writeFileAtomically(bundleFolder / ProjectBundle::draftFile, encoded());
}

}  // namespace brevanto
