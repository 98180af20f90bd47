#include "model/project/DraftInfo.h"

#include "foundation/Json.h"
#include "model/project/ProjectBundle.h"

namespace brevanto {

std::optional<DraftInfo> DraftInfo::decode(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  DraftInfo info;
  for (auto [key, field] :
       {std::pair{"stage", &info.stage}, {"shape", &info.shape}, {"placeholder", &info.placeholder}}) {
    const auto found = j.find(key);
    if (found == j.end() || !found->is_string()) return std::nullopt;
    *field = found->get<std::string>();
  }
  return info;
}

std::optional<DraftInfo> DraftInfo::read(const std::filesystem::path& bundleFolder) {
  try {
    return decode(parseJsonFile(bundleFolder / ProjectBundle::draftFile));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace brevanto
