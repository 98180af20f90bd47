// The graphics the program names for the person: every template a shoot format, a
// direction or a recipe names is one of the built-in templates, and every word a
// shoot fills into a graphic, or lets the writer fill, is one its page shows.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "compositor/BuiltInTemplates.h"
#include "director/Shoot.h"
#include "director/ShootWriter.h"
#include "foundation/Json.h"
#include "memory/CreatorMemory.h"
#include "model/composition/LookRules.h"
#include "model/directions/Direction.h"
#include "tools/Recipes.h"

namespace brevanto {
namespace {

// Each name with where it was found, for the failure's message.
using Named = std::map<std::string, std::string>;

// Hyphenated words of prose that hand graphics to add_composition ("accent-title for
// each beat's headline"); b-roll is footage, not a graphic.
void addFromProse(Named& named, const std::string& text, const std::string& where) {
  if (text.find("add_composition") == std::string::npos) return;
  static const std::regex word("\\b[a-z]+(?:-[a-z0-9]+)+\\b");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it)
    if (it->str() != "b-roll") named.emplace(it->str(), where);
}

void addFromDirection(Named& named, const Direction& d) {
  for (const auto& beat : d.beatTemplate)
    if (beat.graphic) named.emplace(beat.graphic->templateName, d.id + " beat " + beat.role);
  if (!d.graphicsKit) return;
  const std::string& kit = *d.graphicsKit;
  if (kit.find("add_composition") != std::string::npos) {
    addFromProse(named, kit, d.id + " graphics kit");
    return;
  }
  // A format's kit is the list of its graphics.
  std::size_t from = 0;
  while (from <= kit.size()) {
    const std::size_t comma = std::min(kit.find(',', from), kit.size());
    std::string entry = kit.substr(from, comma - from);
    entry.erase(0, entry.find_first_not_of(' '));
    entry.erase(entry.find_last_not_of(' ') + 1);
    if (!entry.empty()) named.emplace(entry, d.id + " graphics kit");
    from = comma + 1;
  }
}

Named namedGraphics() {
  Named named;
  for (const auto* list : {&Direction::presets(), &Direction::directorFormats()})
    for (const Direction& d : *list) addFromDirection(named, d);
  for (const Direction& d : DirectorInfo::catalog()) addFromDirection(named, d);
  std::vector<Recipe> recipes = Recipe::builtIns();
  recipes.push_back(Recipe::usual(CreatorMemory{}));
  for (const Recipe& recipe : recipes)
    for (const auto& step : recipe.steps) {
      if (step.tool == RecipeText::assistantTool && step.arguments.contains("prompt"))
        addFromProse(named, step.arguments.at("prompt").get<std::string>(), "recipe " + recipe.id);
      if (step.tool == "add_composition" && step.arguments.contains("template"))
        named.emplace(step.arguments.at("template").get<std::string>(), "recipe " + recipe.id);
    }
  return named;
}

std::set<std::string> declared(const CompositionTemplate& t) {
  std::set<std::string> ids;
  for (const auto& v : t.variables) ids.insert(v.id);
  return ids;
}

TEST(NamedGraphics, EveryGraphicAFormatADirectionOrARecipeNamesIsABuiltInTemplate) {
  const Named named = namedGraphics();
  // The launch formats' own graphics are among those looked for.
  for (const char* id : {"backed-lockup", "problem-frame", "feature-callout", "end-card", "accent-title"})
    EXPECT_TRUE(named.contains(id)) << id;
  for (const auto& [id, where] : named) {
    SCOPED_TRACE(where);
    const CompositionTemplate* t = builtInTemplate(id);
    ASSERT_NE(t, nullptr) << "no template \"" << id << "\"";
    ASSERT_TRUE(templatePage(*t)) << id;
    EXPECT_FALSE(t->variables.empty()) << id;
  }
}

TEST(NamedGraphics, EveryWordAShootFillsIntoItsGraphicsIsOneTheirPagesShow) {
  ShootAnswers answers;
  answers.product = "Loop";
  answers.oneLine = "Shared notes for teams";
  answers.logo = "/logos/loop.png";
  answers.backers = {{"Acme Ventures", "/logos/acme.png"}, {"Jo Park", std::nullopt}};
  answers.url = "loop.app";
  answers.names = {"Ada"};
  CreatorBrand brand;
  brand.handle = "@loop";
  std::set<std::string> cued;
  for (const Direction& format : DirectorInfo::catalog()) {
    SCOPED_TRACE(format.id);
    const Shoot shoot = Shoot::plan(format.id, answers, &brand, "s1");
    for (const Shoot::Beat& beat : shoot.beats) {
      if (!beat.graphic) continue;
      SCOPED_TRACE(beat.role);
      const CompositionTemplate* t = builtInTemplate(beat.graphic->templateName);
      ASSERT_NE(t, nullptr) << beat.graphic->templateName;
      const auto shown = declared(*t);
      cued.insert(t->id);
      for (const auto& [key, value] : beat.graphic->vars)
        EXPECT_TRUE(shown.contains(key)) << t->id << " shows no \"" << key << "\" (" << value << ")";
      // The words the writer may fill in.
      for (const auto& [key, hint] : ShootWriter::templateKeys(t->id))
        EXPECT_TRUE(shown.contains(key)) << t->id << " shows no \"" << key << "\" (" << hint << ")";
    }
  }
  for (const char* id : {"backed-lockup", "problem-frame", "feature-callout", "end-card", "lower-third", "steps",
                         "accent-title", "big-number"})
    EXPECT_TRUE(cued.contains(id)) << id << " is cued by a format";
}

}  // namespace
}  // namespace brevanto
