#include "tools/Recipes.h"

namespace brevanto {

RecipeStore::RecipeStore() = default;

std::filesystem::path SkillLibrary::defaultRoot(const std::filesystem::path& supportFolder) {
  return supportFolder / kFolderName;
}

SkillLibrary::SkillLibrary(std::filesystem::path root, std::optional<std::filesystem::path> bundled)
    : root_(std::move(root)), bundled_(std::move(bundled)) {}

}  // namespace brevanto
