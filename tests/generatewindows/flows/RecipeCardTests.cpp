// The recording recipes' card and the shelf of all four: what a card says, how tall
// it grows, that a click picks without ticking it, and the shelf's cards with and
// without a recording to open them on.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "design/DesignTokens.h"
#include "generatewindows/flows/RecipeCard.h"
#include "generatewindows/flows/RecipesShelf.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

// Checks the recipe cards through what a user would see and do: their texts, heights for a given
// width, checked state and clicks. Cards are built straight from a RecipeSuggestion, or found by
// object name inside a RecipesShelf that was given a handler. A click goes from the card to its
// clicked signal, and in the shelf on to the handler with that card's recipe. The suite sets up
// the offscreen application once, before any widget is built, since Qt cannot create widgets
// without one.
class RecipeCardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensureOffscreenApplication(); }
};

RecipeSuggestion suggestionOf(RecordingRecipe recipe, std::string reason, std::optional<std::string> needs = {}) {
  RecipeSuggestion s;
  s.recipe = recipe;
  s.reason = std::move(reason);
  s.needs = std::move(needs);
  return s;
}

TEST_F(RecipeCardTest, ACardSaysWhatTheRecordingNeedsElseWhyItFitsAndGrowsToThreeLines) {
  const RecipeCard fits(suggestionOf(RecordingRecipe::podcastMulticam, "Two speakers on camera"));
  EXPECT_EQ(fits.title(), QStringLiteral("Podcast multicam"));
  EXPECT_EQ(fits.detail(), QStringLiteral("Two speakers on camera"));
  EXPECT_EQ(fits.heightForWidth(240), RecipeCard::kShortest) << "never shorter than 104";
  const RecipeCard needs(
      suggestionOf(RecordingRecipe::podcastMulticam, "Two speakers on camera", "Label the speakers first"));
  EXPECT_EQ(needs.detail(), QStringLiteral("Label the speakers first"));

  // A long reason takes three lines, no more, and the card grows to hold them.
  std::string words;
  // Sixty repeats of 14 characters make 840, far more than three caption lines can hold at either
  // width tried below.
  for (int i = 0; i < 60; ++i) words += "several words ";
  const RecipeCard many(suggestionOf(RecordingRecipe::hookIntro, words));
  const int lines = QFontMetrics(DesignFont::caption()).lineSpacing();
  // The fixed parts add up to 54, plus one line of the semibold font. Font heights are measured
  // here rather than written down, because they vary with the fonts installed.
  const int around = 12 + 22 + 4 + QFontMetrics(DesignFont::system(13, QFont::DemiBold)).height() + 4 + 12;
  EXPECT_EQ(many.heightForWidth(160), std::max(RecipeCard::kShortest, around + 3 * lines));
  EXPECT_EQ(many.heightForWidth(80), many.heightForWidth(160)) << "the third line is cut short, no fourth is added";
  // Without this, the check against std::max could pass on the minimum height alone and say
  // nothing about the three lines.
  EXPECT_GT(many.heightForWidth(160), RecipeCard::kShortest);
}

TEST_F(RecipeCardTest, AClickPicksAndThePickedCardIsTheHostsToShow) {
  RecipeCard card(suggestionOf(RecordingRecipe::deviceMockup, "A screen recording"));
  card.resize(200, card.heightForWidth(200));
  card.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
  int picked = 0;
  QObject::connect(&card, &QAbstractButton::clicked, [&] { ++picked; });
  // The point lies inside the card, which is 200 wide and at least kShortest high.
  QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(100, 50));
  EXPECT_EQ(picked, 1);
  // A checkable Qt button normally toggles on each click, so this and the second click pin down
  // that the card leaves its state to the host.
  EXPECT_FALSE(card.isChecked()) << "a click does not tick the card by itself";
  card.setChecked(true);
  QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(100, 50));
  EXPECT_EQ(picked, 2);
  EXPECT_TRUE(card.isChecked()) << "picking the picked card keeps it picked";
}

TEST_F(RecipeCardTest, TheShelfOffersEveryRecipeWithItsBlurbAndOpensOnlyWithARecording) {
  std::vector<RecordingRecipe> opened;
  RecipesShelf shelf([&](RecordingRecipe r) { opened.push_back(r); });
  shelf.resize(900, 200);
  shelf.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&shelf));
  const struct {
    RecordingRecipe recipe;
    const char *name, *blurb;
  } rows[] = {
      {RecordingRecipe::deviceMockup, "recipe-deviceMockup",
       "Your screen recording on a laptop or phone in a scene, every pixel your own"},
      {RecordingRecipe::unboxingPolish, "recipe-unboxingPolish",
       "A slow-motion replay of the reveal, a hero shot and a crisp unboxing sound"},
      {RecordingRecipe::podcastMulticam, "recipe-podcastMulticam",
       "Close-ups of whoever is speaking, and B-roll for the main topics"},
      {RecordingRecipe::hookIntro, "recipe-hookIntro", "A five-second opening shot about what your video is about"},
  };
  for (const auto& row : rows) {
    auto* card = shelf.findChild<RecipeCard*>(QString::fromUtf8(row.name));
    // Stops the test at the first missing card, before the pointer is used.
    ASSERT_NE(card, nullptr) << row.name;
    EXPECT_EQ(card->detail(), QString::fromUtf8(row.blurb)) << row.name;
    EXPECT_TRUE(card->isEnabled()) << row.name;
    EXPECT_GE(card->height(), RecipeCard::kShortest) << row.name;
    card->click();
    EXPECT_FALSE(card->isChecked()) << row.name;
  }
  // The handler appends on each click, so the order follows the rows, and a doubled or lost call
  // would show up as well.
  EXPECT_EQ(opened, (std::vector<RecordingRecipe>{RecordingRecipe::deviceMockup, RecordingRecipe::unboxingPolish,
                                                  RecordingRecipe::podcastMulticam, RecordingRecipe::hookIntro}));
  EXPECT_EQ(shelf.findChild<QLabel*>(QStringLiteral("recipesNote"))->text(),
            QString::fromUtf8(RecipesShelf::kOpenNote));
  testing::saveScreenshot(shelf, "recipes-shelf");

  const RecipesShelf closed({});
  for (const RecipeCard* card : closed.findChildren<RecipeCard*>())
    EXPECT_FALSE(card->isEnabled()) << card->title().toStdString();
  // The loop above would pass with no cards at all, so the count is what gives it meaning.
  EXPECT_EQ(closed.findChildren<RecipeCard*>().size(), 4);
  EXPECT_EQ(closed.findChild<QLabel*>(QStringLiteral("recipesNote"))->text(),
            QString::fromUtf8(RecipesShelf::kClosedNote));
}

}  // namespace
}  // namespace brevanto
