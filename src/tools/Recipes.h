#pragma once
// Thread: main. Stored recipes of tool steps, the recording recipe that runs, the
// assistant's skill library and video plans, as the application model makes them
// at start-up. Their content comes with the recipes and skills.

#include <filesystem>
#include <optional>
#include <string_view>

#include "foundation/JsonStandIn.h"

namespace brevanto {

class RecipeStore {
 public:
  RecipeStore();
};

// The recording recipe that runs: made idle, with no recipe, project, detail or task.
class RecipeKitchen {
 public:
  enum class Phase { running, done, failed, idle, placing };
  Phase phase() const { return phase_; }

 private:
  Phase phase_ = Phase::idle;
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
