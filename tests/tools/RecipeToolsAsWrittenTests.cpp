// The recipe tools held to their own words: a name, steps or recipe left out are asked
// for in the tools' sentences, not the dispatch's, and their descriptions end as the
// agent reads them.
#include "AsWrittenTesting.h"

namespace brevanto {
namespace {

using RecipeToolsAsWritten = testing::AsWrittenTest;

TEST_F(RecipeToolsAsWritten, RefusalsAreTheToolsOwnSentences) {
  const Json clean{{"tool", "clean_up"}, {"arguments", Json::object()}};
  const std::string passNameAndSteps = "Pass `name` and a non-empty `steps` array.";
  expectRefusals({
      {"save_recipe", {{"steps", Json::array({clean})}}, passNameAndSteps},
      {"save_recipe", {{"name", "Mine"}}, passNameAndSteps},
      {"save_recipe", Json::object(), passNameAndSteps},
      {"delete_recipe", Json::object(), "No saved recipe with that id."},
      {"run_recipe", Json::object(), "No recipe \"\". See list_recipes."},
  });
}

TEST_F(RecipeToolsAsWritten, DescriptionsEndAsWritten) {
  const std::string& run = listed("run_recipe").description;
  EXPECT_TRUE(run.ends_with("for hook and B-roll. Follow a run with recipe_status.")) << run;
}

}  // namespace
}  // namespace brevanto
