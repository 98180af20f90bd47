// The toolbar's Recipes menu, offscreen: what it lists and in which order, with and
// without recording recipes to suggest; what a pick does; that it follows the
// recipes while open; and that the window's menu cannot be opened during a run.
#include <gtest/gtest.h>

#include <QAction>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

#include <qcoro/qcorotimer.h>

#include "editor/EditorEnvironment.h"
#include "editor/EditorModel.h"
#include "editor/EditorView.h"
#include "editor/RecipeHUD.h"
#include "editor/RecipesMenu.h"
#include "player/PlayerFixtures.h"
#include "support/ScratchFolder.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using Entry = RecipesMenuContent::Entry;
using Kind = Entry::Kind;

// A stored recipe with one step tool and nothing to run. That is enough where the test merely
// records which recipe was picked; a test that lets a recipe run fills in its step tools and its
// run function itself.
RecipeEntry recipe(std::string id, std::string name, std::string summary) {
  return {std::move(id), std::move(name), std::move(summary), {"clean_up"}, {}};
}

// The menu is expected to keep this order. The ids matter too: the menu names a recipe's action
// "recipe:" followed by its id, which is how the tests below find it.
const std::vector<RecipeEntry> kRecipes = {recipe("usual", "My usual cut", "Clean up"),
                                           recipe("polished", "Polished demo", "Clean up, J-cuts, zooms on clicks")};

// When what it needs is set, the menu shows that text in place of the reason; left out, the reason
// is shown.
RecipeSuggestion suggestion(RecordingRecipe which, std::string reason, std::optional<std::string> needs = {}) {
  return {which, std::move(reason), 0.5, std::move(needs)};
}

// Reduces a list to its kinds, so the order of a whole menu can be compared without spelling out
// its texts.
std::vector<Kind> kinds(const std::vector<Entry>& entries) {
  std::vector<Kind> out;
  for (const Entry& entry : entries) out.push_back(entry.kind);
  return out;
}

TEST(RecipesMenuContent, SuggestionsComeFirstOnlyWhenTheirSheetCanOpen) {
  const std::vector<RecipeSuggestion> two = {suggestion(RecordingRecipe::podcastMulticam, "Two speakers talk.",
                                                        "Label speakers first (Transcript \u203a Speakers)."),
                                             suggestion(RecordingRecipe::deviceMockup, "A screen recording.")};
  // The second case passes the same suggestions as the third and differs in the flag alone.
  // Without a sheet to open, the heading and the divider under the suggestions go too, not just
  // the suggestions.
  const struct {
    const char* name;
    std::vector<RecipeSuggestion> suggestions;
    bool opens;
    std::vector<Kind> expected;
  } cases[] = {
      {"no suggestions", {}, true, {Kind::recipe, Kind::recipe, Kind::divider, Kind::note}},
      {"no sheet to open", two, false, {Kind::recipe, Kind::recipe, Kind::divider, Kind::note}},
      {"both",
       two,
       true,
       {Kind::heading, Kind::suggestion, Kind::suggestion, Kind::divider, Kind::recipe, Kind::recipe, Kind::divider,
        Kind::note}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto entries = RecipesMenuContent::entries(c.suggestions, c.opens, kRecipes);
    EXPECT_EQ(kinds(entries), c.expected);
    // The closing note is expected last in each case, with or without suggestions.
    EXPECT_EQ(entries.back().title, "Agents can save new recipes (save_recipe).");
  }

  // With two suggestions and two recipes the positions are 0 heading, 1 and 2 suggestions, 3
  // divider, 4 and 5 recipes, 6 divider, 7 note. The checks below rely on these indices.
  const auto entries = RecipesMenuContent::entries(two, true, kRecipes);
  EXPECT_EQ(entries[0].title, QStringLiteral("For this recording \u00b7 on your GPU"));
  // Whole entries are compared, so this also holds a suggestion to carrying its recording recipe
  // and an empty recipe id. A stored recipe, further down, is the reverse: an id, but neither
  // symbol nor recording recipe.
  EXPECT_EQ(entries[1], (Entry{Kind::suggestion,
                               "Podcast multicam",
                               "Label speakers first (Transcript \u203a Speakers).",
                               "person.2.wave.2",
                               RecordingRecipe::podcastMulticam,
                               {}}))
      << "what it needs, in place of why it fits";
  EXPECT_EQ(entries[2], (Entry{Kind::suggestion,
                               "Device mockup",
                               "A screen recording.",
                               "laptopcomputer.and.iphone",
                               RecordingRecipe::deviceMockup,
                               {}}));
  EXPECT_EQ(entries[4], (Entry{Kind::recipe, "My usual cut", "Clean up", {}, {}, "usual"}));
  EXPECT_EQ(entries[5],
            (Entry{Kind::recipe, "Polished demo", "Clean up, J-cuts, zooms on clicks", {}, {}, "polished"}));
}

class RecipesMenuTest : public ::testing::Test {
 protected:
  // Widgets and popups need the application before the first test of the suite builds one.
  static void SetUpTestSuite() { testing::ensureOffscreenApplication(); }
};

TEST_F(RecipesMenuTest, APickOpensTheSheetOrRunsTheRecipeAndTheListFollowsTheStore) {
  std::vector<RecordingRecipe> opened;
  std::vector<std::string> ran;
  std::vector<RecipeEntry> stored = kRecipes;
  // The menu gets its content and its effects through these four callbacks. The lambdas hold the
  // lists by reference, so those must outlive the menu, and a recipe added to the store later can
  // be seen the next time the menu asks.
  RecipesMenu::Sources sources;
  sources.suggestions = [] {
    return std::vector<RecipeSuggestion>{suggestion(RecordingRecipe::hookIntro, "A talk to the camera."),
                                         suggestion(RecordingRecipe::unboxingPolish, "Words of an unboxing.")};
  };
  sources.openRecordingRecipe = [&](RecordingRecipe which) { opened.push_back(which); };
  sources.recipes = [&] { return stored; };
  sources.run = [&](const RecipeEntry& picked) { ran.push_back(picked.id); };
  QWidget window;
  window.resize(700, 500);
  window.show();
  RecipesMenu menu(sources, &window);
  menu.popup(window.mapToGlobal(QPoint(40, 20)));
  // Opening is not assumed to be finished when popup returns; both the visible menu and its
  // actions are waited for before anything is looked up.
  ASSERT_TRUE(testing::waitUntil([&] { return menu.isVisible() && !menu.actions().isEmpty(); }));
  auto* note = menu.findChild<QAction*>(QStringLiteral("recipesNote"));
  ASSERT_NE(note, nullptr);
  EXPECT_FALSE(note->isEnabled()) << "plain text, not a command";
  testing::saveScreenshot(menu, "editor-recipes-menu");

  // A click on a recipe's two lines runs it and closes the menu.
  auto* polished = qobject_cast<QWidgetAction*>(menu.findChild<QAction*>(QStringLiteral("recipe:polished")));
  ASSERT_NE(polished, nullptr);
  QWidget* row = polished->defaultWidget();
  ASSERT_NE(row, nullptr);
  // The click is aimed at the middle of the row, so the row must have been shown and laid out
  // first.
  ASSERT_TRUE(testing::waitUntil([&] { return row->isVisible(); }));
  QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
  // The recipe has run by the time the click returns, while the closing of the menu may take
  // further turns of the event loop and is waited for.
  EXPECT_EQ(ran, std::vector<std::string>{"polished"});
  EXPECT_TRUE(testing::waitUntil([&] { return !menu.isVisible(); }));

  // A suggestion opens its sheet.
  menu.popup(window.mapToGlobal(QPoint(40, 20)));
  ASSERT_TRUE(testing::waitUntil([&] { return menu.isVisible(); }));
  // A suggestion's action is named for the recording recipe alone, without the "recipe:" prefix of
  // the stored ones. Triggering it skips the mouse, which the part above covers.
  menu.findChild<QAction*>(QStringLiteral("unboxingPolish"))->trigger();
  EXPECT_EQ(opened, std::vector<RecordingRecipe>{RecordingRecipe::unboxingPolish});

  // A recipe saved while the menu is open shows once the menu is told.
  stored.push_back(recipe("mine", "Mine", "Clean up tight"));
  // Adding to the store changes nothing in the open menu by itself; whoever saves a recipe has to
  // call refill.
  EXPECT_EQ(menu.findChild<QAction*>(QStringLiteral("recipe:mine")), nullptr);
  menu.refill();
  ASSERT_NE(menu.findChild<QAction*>(QStringLiteral("recipe:mine")), nullptr);
  // One heading, two suggestions, a divider, three recipes, then the last divider and the note:
  // nine entries.
  EXPECT_EQ(menu.entries().size(), 1u + 2u + 1u + 3u + 2u);
  menu.close();
}

// The window's menu: its button, and no opening while a run is under way.
TEST_F(RecipesMenuTest, TheWindowsMenuRunsThroughItsRunnerAndIsShutWhileARunIsUnderWay) {
  testing::ScratchFolder folder;
  testing::makeCountingTake(folder.path());
  const fs::path url = folder.path() / "Counting.brevn";
  // The recipe below waits on this timer between its two steps, which lets the test hold the run
  // half-way and look at the window for as long as it needs.
  QTimer gate;
  gate.setSingleShot(true);
  std::vector<fs::path> ranOn;
  RecipeEntry held = recipe("held", "Held", "Waits");
  held.stepTools = {"clean_up", "set_captions"};
  // A coroutine's lambda keeps its captures in the closure, not in the coroutine's frame, so the
  // closure has to live until the run ends. The captured list and timer are declared ahead of the
  // window and so outlive it.
  held.run = [&](fs::path project, std::function<void(int)> stepStarted,
                 std::stop_token) -> QCoro::Task<RecipeStepsOutcome> {
    ranOn.push_back(project);
    // Steps are reported by their index from 0; the runner's state shows them counted from 1.
    stepStarted(0);
    co_await &gate;
    stepStarted(1);
    co_return RecipeStepsOutcome{{{"clean_up", true, "Done."}, {"set_captions", true, "Done."}}, {}, ""};
  };
  EditorModel::Environment model;
  model.player = Player::Environment{std::make_shared<ManualTimeSource>(), false};
  EditorView::Environment environment;
  // Settings read as empty and writes are dropped, so the test neither depends on stored settings
  // nor changes them.
  environment.settings = {[](std::string_view) { return QVariant(); }, [](std::string_view, const QVariant&) {}};
  environment.recipes.all = [&] { return std::vector<RecipeEntry>{held}; };
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
  // Timers asked for by the runner are kept, not started. The finished state then stays until the
  // test calls the stored function, with no real waiting.
  environment.recipeTimers = [&](std::chrono::milliseconds delay, QObject*, std::function<void()> run) {
    timers.emplace_back(delay, std::move(run));
  };
  // The window comes after all that its callbacks refer to, so it is destroyed first.
  EditorView window(std::make_unique<EditorModel>(ProjectBundle{url}, model), environment);
  window.resize(1180, 760);
  window.show();
  // The document loads after the window is made; the toolbar is examined once it is there.
  ASSERT_TRUE(testing::waitUntil([&] { return window.model().document().has_value(); }));

  QAction* button = window.action(QStringLiteral("recipes"));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), "Recipes");
  EXPECT_EQ(button->toolTip(), "Run a saved workflow in one go");
  EXPECT_EQ(button->menu(), window.recipesMenu());
  window.recipesMenu()->popup(window.mapToGlobal(QPoint(100, 40)));
  ASSERT_TRUE(testing::waitUntil([&] { return window.recipesMenu()->isVisible(); }));
  EXPECT_EQ(kinds(window.recipesMenu()->entries()), (std::vector<Kind>{Kind::recipe, Kind::divider, Kind::note}))
      << "no sheet to open: no suggestions";
  // The timer has to be running before the recipe starts: awaiting a timer that is not active
  // continues at once, and the run would be over before it could be observed.
  gate.start(std::chrono::hours(1));  // fired by hand below
  window.recipesMenu()->findChild<QAction*>(QStringLiteral("recipe:held"))->trigger();
  window.recipesMenu()->close();
  // No wait is needed here: the recipe runs up to its first suspension while the action is being
  // triggered.
  ASSERT_EQ(ranOn, std::vector<fs::path>{url});
  // Step 1 of 2 under the name of its tool, taken from the step tools set above.
  EXPECT_EQ(window.recipeRunner().state(), RecipeRunner::State(RecipeRunner::Running{"Held", 1, 2, "clean_up"}));
  EXPECT_FALSE(button->isEnabled()) << "shut while the recipe runs";
  // The toolbar makes its own button for the action, so the button the user sees is checked as
  // well as the action.
  auto* toolButton = qobject_cast<QToolButton*>(window.findChild<QToolBar*>()->widgetForAction(button));
  ASSERT_NE(toolButton, nullptr);
  EXPECT_FALSE(toolButton->isEnabled());
  // The capsule over the window, centred at the top of its content, under the
  // toolbar (whose buttons stay in sight).
  RecipeHUD* hud = window.recipeHUD();
  // The position is measured after the capsule's graphics effect has gone, so that it is not read
  // half-way through its appearance.
  ASSERT_TRUE(testing::waitUntil([&] { return hud->isVisible() && !hud->graphicsEffect(); }));
  // The card's rectangle is in the capsule's own coordinates; moving it by the capsule's position
  // makes it comparable with the window's.
  const QRectF card = hud->cardRect().translated(hud->pos());
  const QToolBar* toolbar = window.findChild<QToolBar*>();
  EXPECT_NEAR(card.center().x(), window.width() / 2.0, 1.0);
  EXPECT_NEAR(card.top(), toolbar->mapTo(&window, QPoint(0, toolbar->height())).y() + RecipeHUD::kTopGap, 1.0);
  testing::saveScreenshot(window, "editor-recipe-running");

  // Restarting replaces the hour with zero, so the recipe resumes on a coming turn of the event
  // loop, not inside this call.
  gate.start(0);
  ASSERT_TRUE(
      testing::waitUntil([&] { return std::holds_alternative<RecipeRunner::Done>(window.recipeRunner().state()); }));
  EXPECT_TRUE(button->isEnabled()) << "open again once done";
  // The run as a whole asked for one timer, the one that ends the display of the result.
  ASSERT_EQ(timers.size(), 1u);
  EXPECT_EQ(timers.front().first, RecipeRunner::kShortStay);
  testing::saveScreenshot(window, "editor-recipe-done");
  // Calling the stored function stands for the time having passed; the state goes back to empty.
  timers.front().second();
  EXPECT_TRUE(std::holds_alternative<std::monostate>(window.recipeRunner().state()));
}

}  // namespace
}  // namespace brevanto
