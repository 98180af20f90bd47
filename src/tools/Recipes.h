#pragma once
// Thread: main. Stored recipes of tool steps, the recording recipe that runs and the
// assistant's skill library, as the application model makes them at start-up.
// Their content comes with the recipes and skills.

#include <filesystem>

#include "generate/RecipeKitchen.h"
#include "tools/skills/SkillLibrary.h"

namespace brevanto {

class RecipeStore {
 public:
  RecipeStore();
};

}  // namespace brevanto
