#pragma once
// Thread: main. The toolbar's Recipes menu: above, the recording recipes suggested
// for this take (only where the window can open their sheet), then every recipe of
// tool steps the person can run on the project, each entry with a second line, and
// a closing note on how agents add recipes. Picking a suggestion opens its sheet;
// picking a recipe runs it. The entries are made afresh each time the menu opens,
// and again while it is open when the recipes or the memory change.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QMenu>
#include <QString>

#include "editor/RecipeRunner.h"
#include "model/recipes/RecipePlan.h"
#include "model/recipes/RecipeSuggestion.h"

namespace brevanto {

namespace RecipesMenuContent {

inline constexpr const char* kSuggestionsHeading = "For this recording \u00b7 on your GPU";
inline constexpr const char* kAgentsNote = "Agents can save new recipes (save_recipe).";

struct Entry {
  enum class Kind { heading, suggestion, recipe, divider, note };
  Kind kind = Kind::note;
  QString title;
  QString detail;      // the second line
  std::string symbol;  // a suggestion's
  std::optional<RecordingRecipe> recordingRecipe;
  std::string recipeId;  // a recipe's
  bool operator==(const Entry&) const = default;
};

// The entries in the menu's order. Without `opensRecordingRecipes`, or without
// suggestions, the menu starts with the recipes: no heading, no divider.
std::vector<Entry> entries(const std::vector<RecipeSuggestion>& suggestions, bool opensRecordingRecipes,
                           const std::vector<RecipeEntry>& recipes);

}  // namespace RecipesMenuContent

class RecipesMenu : public QMenu {
  Q_OBJECT
 public:
  struct Sources {
    std::function<std::vector<RecipeSuggestion>()> suggestions;
    // Opens the recording-recipe sheet; empty: no suggestions are offered.
    std::function<void(RecordingRecipe)> openRecordingRecipe;
    // The recipes as they are now: the usual cut, the built-ins, the saved.
    std::function<std::vector<RecipeEntry>()> recipes;
    std::function<void(const RecipeEntry&)> run;
  };

  explicit RecipesMenu(Sources sources, QWidget* parent = nullptr);

  // Makes the entries again (at once while the menu is open).
  void refill();
  // What the menu lists now, as the last fill made it.
  const std::vector<RecipesMenuContent::Entry>& entries() const { return entries_; }

 private:
  Sources sources_;
  std::vector<RecipesMenuContent::Entry> entries_;
  std::vector<RecipeEntry> recipes_;  // those of the last fill, by id
};

}  // namespace brevanto
