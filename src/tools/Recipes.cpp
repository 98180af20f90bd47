#include "tools/Recipes.h"

namespace brevanto {

RecipeStore::RecipeStore() = default;

}  // namespace brevanto
