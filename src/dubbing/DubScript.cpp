#include "dubbing/DubScript.h"

#include <algorithm>
#include <system_error>

#include "foundation/Json.h"

namespace brevanto {

namespace fs = std::filesystem;

std::vector<DubScript> DubScript::savedLanguages(const fs::path& bundle) {
  std::vector<fs::path> folders;
  std::error_code ec;
  for (fs::directory_iterator it(bundle / "dub", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (it->is_directory(kind) && it->path().filename() != kCacheFolder) folders.push_back(it->path());
  }
  if (ec) return {};
  std::sort(folders.begin(), folders.end());
  std::vector<DubScript> scripts;
  for (const auto& folder : folders) {
    try {
      const Json j = parseJsonFile(folder / kFile);
      DubScript s;
      s.targetLanguage = readRequired<std::string>(j, "targetLanguage");
      s.version = readOptionalOr<int>(j, "version", 1);
      s.sourceLanguage = readOptionalOr<std::string>(j, "sourceLanguage", {});
      s.versionID = readOptional<std::string>(j, "versionID");
      if (s.versionID && s.versionID->empty()) s.versionID.reset();
      scripts.push_back(std::move(s));
    } catch (const Error&) {
      // Not a script (missing, unreadable or not JSON): not a saved dub.
    }
  }
  return scripts;
}

}  // namespace brevanto
