#pragma once
// Thread: any (reads files). A project's dub into one language as the dubbing
// stores it, dub/<base code>/dub.json inside the project: what the rest of the
// program reads of it so far, the language and the edit version made from it.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brevanto {

struct DubScript {
  static constexpr std::string_view kFile = "dub.json";
  // The folder of cached takes, not a language.
  static constexpr std::string_view kCacheFolder = "cache";

  int version = 1;
  std::string sourceLanguage;
  std::string targetLanguage;
  // The id of the edit version made from this dub, once it has been made.
  std::optional<std::string> versionID;

  // The scripts saved in the project's dub folder, one per language folder, in
  // the folders' name order; a folder without a readable script is left out, and
  // a dub folder that cannot be read gives none.
  static std::vector<DubScript> savedLanguages(const std::filesystem::path& bundle);
};

}  // namespace brevanto
