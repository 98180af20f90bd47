#pragma once
// Thread: main. Stored recipes of tool steps, the recording recipe that runs, the
// assistant's skill library and video plans, as the application model makes them
// at start-up. Their content comes with the recipes and skills.

#include <filesystem>

#include "foundation/JsonStandIn.h"
#include "generate/RecipeKitchen.h"
#include "tools/skills/SkillLibrary.h"

namespace brevanto {

class RecipeStore {
 public:
  RecipeStore();
};

struct VideoPlanTag;
using VideoPlan = JsonStandIn<VideoPlanTag>;

}  // namespace brevanto
