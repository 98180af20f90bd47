#pragma once
// Thread: main. Stored recipes of tool steps, the recording recipe that runs, the
// assistant's skill library and video plans, as the application model makes them
// at start-up. Their content comes with the recipes and skills.

#include <filesystem>
#include <optional>
#include <string_view>

#include "foundation/JsonStandIn.h"
#include "generate/RecipeKitchen.h"

namespace brevanto {

class RecipeStore {
 public:
  RecipeStore();
};

class SkillLibrary {
 public:
  static constexpr std::string_view kFolderName = "skills";

  // "skills" in the program's application-support folder.
  static std::filesystem::path defaultRoot(const std::filesystem::path& supportFolder);

  // `root`: the person's skills; `bundled`: the program's resource folder, when
  // it has one.
  SkillLibrary(std::filesystem::path root, std::optional<std::filesystem::path> bundled);

  const std::filesystem::path& root() const { return root_; }
  const std::optional<std::filesystem::path>& bundled() const { return bundled_; }

 private:
  std::filesystem::path root_;
  std::optional<std::filesystem::path> bundled_;
};

struct VideoPlanTag;
using VideoPlan = JsonStandIn<VideoPlanTag>;

}  // namespace brevanto
