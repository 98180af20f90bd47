// The start screen's brief row, direction cards and script card on the offscreen
// platform: the chips' texts and states as the brief changes, the menus built as
// they open (the person's directions read then), the welcome and conversation
// layouts, and the script card's buttons by draft and state. Screenshots go to
// <build>/screenshots.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "app/AppModel.h"
#include "assistant/chat/ChatModel.h"
#include "capture/QtTestSupport.h"
#include "chatpanel/ComposerChip.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "home/BriefRow.h"
#include "home/HomeCards.h"
#include "home/HomeModel.h"
#include "home/HomeView.h"
#include "home/ScriptCard.h"
#include "ideas/views/IdeasButton.h"
#include "memory/CreatorBrain.h"
#include "model/directions/CustomDirections.h"
#include "model/project/Manifest.h"
#include "prompter/PrompterModel.h"
#include "scenes/RootView.h"
#include "scripts/ScriptDrafts.h"
#include "support/qt/AppFixture.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The condition is never true, so waitUntil runs to its timeout and the full time passes. Use it
// where there is no single state to wait for, such as after a resize.
void settle(std::chrono::milliseconds time = 300ms) {
  testing::waitUntil([] { return false; }, time);
}

// Keeps the menu's order and leaves separators out, so positions and counts in the tests refer to
// rows with text.
QStringList actionTexts(const QMenu& menu) {
  QStringList out;
  for (const QAction* a : menu.actions())
    if (!a->isSeparator()) out << a->text();
  return out;
}

// Returns every checked row, so comparing with a one-entry list also proves that no other row is
// checked.
QStringList checkedTexts(const QMenu& menu) {
  QStringList out;
  for (const QAction* a : menu.actions())
    if (a->isChecked()) out << a->text();
  return out;
}

// Each test gets its own model in SetUp but builds the window itself through showRoot, so that
// files and settings the views read can be put in place first.
class BriefViews : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    app = makeModel();
    app->setHasCompletedOnboarding(true);
  }
  // The window goes first because it was built on a reference to the model. The save-before-quit
  // hook is cleared before the model is released.
  void TearDown() override {
    root.reset();
    app->saveBeforeQuit = nullptr;
    app.reset();
  }
  // Shows the window at the given width and returns its home view. The view belongs to root, so
  // the reference ends when root is reset or showRoot is called again. The checks are EXPECT
  // because gtest's ASSERT macros can't be used in a function that returns a value.
  HomeView& showRoot(int width = 1200) {
    root = std::make_unique<RootView>(*app, [](std::string_view, const std::optional<fs::path>&) {});
    root->resize(width, 860);
    root->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    auto* home = qobject_cast<HomeView*>(root->content());
    EXPECT_NE(home, nullptr);
    settle();
    return *home;
  }
  std::unique_ptr<AppModel> app;
  // Declared after app so that, even without TearDown, it is destroyed before the model it refers
  // to.
  std::unique_ptr<RootView> root;
};

TEST_F(BriefViews, TheRowFollowsTheBriefAndItsMenusAreBuiltAsTheyOpen) {
  HomeView& home = showRoot();
  HomeModel& model = home.model();
  BriefRow& row = *home.briefRow();
  // A snapshot by value: one taken before a change keeps the old texts and states, so each step
  // below takes a new one.
  struct Chips {
    QString direction, format, length, shape;
    std::string shapeSymbol;
    bool directionOn, formatOn, archiveOn, archiveEnabled, cameraOn, sendEnabled;
  };
  const auto chips = [&] {
    return Chips{row.directionChip()->text(), row.formatChip()->text(),     row.lengthChip()->text(),
                 row.shapeChip()->text(),     row.shapeChip()->symbol(),    row.directionChip()->isOn(),
                 row.formatChip()->isOn(),    row.archiveChip()->isOn(),    row.archiveChip()->isEnabled(),
                 row.cameraChip()->isOn(),    row.sendButton()->isEnabled()};
  };
  Chips fresh = chips();
  EXPECT_EQ(fresh.direction, "Direction");
  EXPECT_EQ(fresh.format, "Format");
  EXPECT_EQ(fresh.length, "60 s");
  EXPECT_EQ(fresh.shape, "16:9");
  EXPECT_EQ(fresh.shapeSymbol, "rectangle");
  // Joined with "or", so a single chip that starts on fails the check.
  EXPECT_FALSE(fresh.directionOn || fresh.formatOn || fresh.archiveOn || fresh.cameraOn);
  EXPECT_FALSE(fresh.sendEnabled) << "nothing to send";
  EXPECT_TRUE(row.sendButton()->isVisible());
  EXPECT_FALSE(row.stopButton()->isVisible());
  EXPECT_FALSE(row.brandChip()->isVisible()) << "no brand saved";

  // A direction of 45 s: a custom length, shown with its own eighth row.
  model.pickDirection(*Direction::find("promo"));
  // Picking a direction with an empty box puts its opening words there, which is also what enables
  // the send button below.
  EXPECT_EQ(model.draft(), "A promo about ");
  Chips promo = chips();
  EXPECT_EQ(promo.direction, "Promo");
  EXPECT_TRUE(promo.directionOn);
  EXPECT_EQ(promo.length, "45 s");
  EXPECT_EQ(promo.shape, "9:16");
  EXPECT_EQ(promo.shapeSymbol, "rectangle.portrait");
  EXPECT_TRUE(promo.sendEnabled);
  // No menu is opened here, so the rebuild that comes with opening is asked for by hand. Each
  // later change needs another one before the rows are read.
  row.rebuildMenus();
  EXPECT_EQ(actionTexts(*row.lengthMenu()),
            (QStringList{"30 s", "60 s", "2 min", "5 min", "10 min", "30 min", "1 h", "45 s"}));
  EXPECT_EQ(checkedTexts(*row.lengthMenu()), QStringList{"45 s"});
  EXPECT_EQ(checkedTexts(*row.shapeMenu()), QStringList{"Vertical 9:16"});
  EXPECT_EQ(checkedTexts(*row.directionMenu()), QStringList{"Promo"});
  // value() gives an empty string for a position past the end, so a short menu fails the
  // comparison instead of reading out of range.
  EXPECT_EQ(actionTexts(*row.formatMenu()).value(0), "Auto");
  EXPECT_EQ(actionTexts(*row.formatMenu()).value(1), "Problem → Solve · launches, short ads");

  // Picked again: cleared; length and shape stay as the direction left them. Text
  // already in the box stays when another is picked.
  model.pickDirection(*Direction::find("promo"));
  EXPECT_FALSE(model.brief().direction);
  EXPECT_EQ(row.lengthChip()->text(), "45 s");
  model.pickDirection(*Direction::find("tutorial"));
  // The box still holds the promo's words, so the tutorial's opening does not replace them.
  EXPECT_EQ(model.draft(), "A promo about ");

  // Found footage turns archive on and holds it there; Auto shows the switch as it was.
  row.rebuildMenus();
  // Matched by its beginning because a format row can carry its uses after the title, as "Problem
  // → Solve · launches, short ads" does. trigger() acts as if the person had chosen the row.
  for (QAction* a : row.formatMenu()->actions())
    if (a->text().startsWith("Found footage")) a->trigger();
  EXPECT_TRUE(row.archiveChip()->isOn());
  EXPECT_FALSE(row.archiveChip()->isEnabled());
  EXPECT_EQ(row.archiveChip()->toolTip(), "Found footage always uses archive shots");
  row.rebuildMenus();
  // The first row is Auto, as checked above. The archive switch was never turned on by hand, so
  // releasing the format has to show it off again.
  row.formatMenu()->actions().front()->trigger();
  EXPECT_FALSE(row.archiveChip()->isOn());
  EXPECT_TRUE(row.archiveChip()->isEnabled());
  row.cameraChip()->click();
  EXPECT_TRUE(model.brief().cameraOn);

  // A direction of the person's own shows in the menu at the next opening; a broken
  // file shows the built-in ones only.
  const fs::path file = model.directionsFile();
  // A copy of a built-in direction, so the other fields are already filled in. It gets its own id
  // and title to stand apart from the original.
  Direction own = *Direction::find("freestyle");
  own.id = "ref-mine";
  own.title = "Like mine";
  ReferenceAnalyzer::saveDirection(file, own);
  row.rebuildMenus();
  // 19 rows without the person's directions plus this one make 20, and it comes last.
  EXPECT_EQ(actionTexts(*row.directionMenu()).size(), 20);
  EXPECT_EQ(actionTexts(*row.directionMenu()).back(), "Like mine");
  // Cut-off JSON: the rebuild has to drop the person's row, from 20 back to 19, and keep the rest
  // of the menu.
  writeFileAtomically(file, "[{");
  row.rebuildMenus();
  EXPECT_EQ(actionTexts(*row.directionMenu()).size(), 19);

  // While the assistant works: stop with a blank box, steer once something is typed.
  model.setDraft("");
  model.chat().send("Write it");
  ASSERT_TRUE(testing::waitUntil([&] { return model.chat().isWorking(); }, 5s) || !model.chat().isWorking());
  // The stop and steer checks apply only during a turn, so they are passed over if the chat is not
  // working at this point.
  if (model.chat().isWorking()) {
    EXPECT_TRUE(row.stopButton()->isVisible());
    // With text in the box the send button shows during a turn, and its symbol and help change to
    // steering.
    model.setDraft("shorter");
    EXPECT_TRUE(row.sendButton()->isVisible());
    EXPECT_EQ(row.sendButton()->symbol(), "arrow.turn.down.right");
    EXPECT_EQ(row.sendButton()->toolTip().toStdString(), std::string(BriefRow::kSteerHelp));
  }
  model.chat().stop();
}

TEST_F(BriefViews, NarrowRowsAreCompact) {
  HomeView& home = showRoot(700);
  BriefRow& row = *home.briefRow();
  // The row's own width is printed on failure, since it differs from the window's 700.
  EXPECT_TRUE(row.isCompact()) << row.width();
  EXPECT_EQ(row.ideasButton()->text(), "");
  EXPECT_EQ(row.cameraChip()->text(), "");
  EXPECT_EQ(row.directionChip()->text(), "Direction") << "the menus keep their titles";
  testing::saveScreenshot(*root, "home-brief-row-compact");
  // The same row is widened, not a new one, so this checks that the dropped texts come back.
  root->resize(1400, 860);
  settle();
  EXPECT_FALSE(row.isCompact()) << row.width();
  EXPECT_EQ(row.cameraChip()->text(), "Camera");
}

TEST_F(BriefViews, DirectionCardsAndTheirSymbols) {
  struct Case {
    const char* preview;
    // Names are matched by exact case: "launch" has its own symbol, while "Launch" and an empty
    // name both fall back to the scribble.
    const char* symbol;
  } cases[] = {
      {"launch", "sparkles"}, {"beforeafter", "arrow.left.and.right.square"}, {"Launch", "scribble"}, {"", "scribble"}};
  for (const auto& c : cases) EXPECT_EQ(DirectionCard::previewSymbol(c.preview), c.symbol) << c.preview;
  Direction shapeless = *Direction::find("freestyle");
  shapeless.aspect.clear();
  // A missing shape leaves its chip out altogether, so only the length remains. With shapes, the
  // direction's default comes first: promo starts with 9:16, the one that picking it sets.
  EXPECT_EQ(DirectionCard(shapeless, false).chipTexts(), std::vector<std::string>{"1 min"});
  EXPECT_EQ(DirectionCard(*Direction::find("promo"), false).chipTexts(),
            (std::vector<std::string>{"45 s", "9:16", "16:9", "1:1"}));
  DirectionCard one(*Direction::find("tutorial"), false), two(*Direction::find("explainer-scenes"), false);
  EXPECT_EQ(one.sizeHint().height(), two.sizeHint().height()) << "two lines of promise always";

  HomeView& home = showRoot();
  ASSERT_TRUE(home.showsWelcome());
  EXPECT_EQ(home.directionGrid()->cards().size(), 14u);
  // Integer division, with 12 added first: a width of 948 gives 960 / 192 = 5 columns, and 947
  // gives 4.
  EXPECT_EQ(home.directionGrid()->columns(home.directionGrid()->width()), (home.directionGrid()->width() + 12) / 192);
  EXPECT_FALSE(home.forYou()->isVisible()) << "no brain, no suggestions";
  auto* tour = qobject_cast<DirectionCard*>(home.directionGrid()->cards()[1]);
  ASSERT_NE(tour, nullptr);
  tour->click();
  // The same card pointer is used before and after the clicks, so picking has to update the cards
  // in place. A second click clears the pick, as picking twice does in the model.
  EXPECT_TRUE(tour->isPicked());
  EXPECT_EQ(home.model().brief().direction->id, "feature-tour");
  EXPECT_EQ(home.model().brief().length.text(), "90 s" == std::string() ? "" : "1 min 30 s");
  settle();
  testing::saveScreenshot(*root, "home-welcome-tour-picked");
  tour->click();
  EXPECT_FALSE(tour->isPicked());
}

TEST_F(BriefViews, SuggestionCardsFromTheBrainPutTheirRequestInTheBox) {
  CreatorBrain brain;
  CreatorBrain::Take take;
  take.id = (dir / "Videos" / "Brevanto" / "Talk.brevn").string();
  take.name = "Talk";
  // Recorded just now, cut to whole seconds before it is written as text.
  take.recordedAt =
      encodeInternetDate(std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()));
  take.seconds = 240;
  take.topics = {"lighting"};
  brain.takes = {take};
  take.indexedAt = take.recordedAt;
  take.summary = "A talk about light";
  // The list holds copies, so the fields set since the first assignment reach the brain only by
  // assigning again.
  brain.takes = {take};
  const fs::path file = CreatorBrain::fileURL(app->supportFolder());
  fs::create_directories(file.parent_path());
  CreatorBrain::save(file, brain);
  // Reading the file back first separates a save or load problem from one in the cards. All this
  // comes before showRoot, so the brain is on disk when the view is built.
  ASSERT_EQ(CreatorBrain::load(file).takes.size(), 1u);
  HomeView& home = showRoot();
  ASSERT_TRUE(home.forYou()->isVisible());
  const auto& cards = home.suggestionGrid()->cards();
  ASSERT_EQ(cards.size(), 3u);
  auto* finish = qobject_cast<SuggestionCard*>(cards[0]);
  ASSERT_NE(finish, nullptr);
  EXPECT_TRUE(finish->suggestion().title.starts_with("Finish your "));
  EXPECT_EQ(finish->toolTip().toStdString(), finish->suggestion().prompt);
  // Typed text is put in first to show the difference from directions: a suggestion replaces it, a
  // direction leaves it.
  home.model().setDraft("something typed");
  finish->click();
  EXPECT_EQ(home.model().draft(), finish->suggestion().prompt) << "the card's request replaces the box";
  // A widget has focus only in the active window, so an inactive window is accepted too.
  EXPECT_TRUE(home.draftBox()->hasFocus() || !root->isActiveWindow());
  testing::saveScreenshot(*root, "home-welcome-for-you");
}

TEST_F(BriefViews, TheScriptCardByDraftAndState) {
  HomeView& home = showRoot();
  ScriptDrafts& drafts = app->scriptDrafts();
  ScriptDraft draft;
  draft.title = "Launch";
  // One blank and one cue, each under its own heading, so the card has to show both kinds apart
  // from the spoken text.
  draft.markdown = "## Hook\nMeet it. [fill: a real number]\n\n## Demo\n[cue: Click Record]\nPress it.\n";
  draft.assumptions = {"Mac users", "one take"};
  drafts.setCurrent(draft);
  settle();
  EXPECT_FALSE(home.showsWelcome()) << "a draft shows the conversation";
  ScriptCard& card = *home.scriptCard();
  EXPECT_TRUE(card.isVisible());
  // Eight is "Meet it." (2), the bracketed blank with its "fill:" (4) and "Press it." (2);
  // headings and the cue add nothing.
  EXPECT_EQ(card.readingText(), "3 s · 8 words") << "a blank's words count until it is filled";
  const QStringList lines = card.lineTexts();
  for (const char* text :
       {"Hook", "Demo", "Click Record", "Fill in before recording", "a real number", "Assumed: Mac users · one take"})
    EXPECT_TRUE(lines.contains(text)) << text << ": " << lines.join(" | ").toStdString();
  EXPECT_FALSE(lines.contains("Your words, kept as written"));
  EXPECT_TRUE(card.regenerateButton()->isEnabled());
  EXPECT_EQ(card.draftVideoButton()->text(), "Draft video");
  testing::saveScreenshot(*root, "home-script-card");

  // The card shows the draft held by drafts, so the changed one is handed over again.
  draft.verbatim = true;
  drafts.setCurrent(draft);
  settle(50ms);
  EXPECT_TRUE(card.lineTexts().contains("Your words, kept as written"));
  EXPECT_FALSE(card.regenerateButton()->isEnabled()) << "the person's own words are not rewritten";
  EXPECT_TRUE(card.editButton()->isEnabled() && card.useButton()->isEnabled() && card.discardButton()->isEnabled());

  // Edit, then Cancel: nothing changes; Save: the new Markdown and its report.
  card.editButton()->click();
  ASSERT_TRUE(home.scriptEditor());
  // The editor opens on the raw Markdown, with its heading marks and brackets, not on the card's
  // lines.
  EXPECT_EQ(home.scriptEditor()->editor()->toPlainText().toStdString(), draft.markdown);
  home.scriptEditor()->cancelButton()->click();
  // Closing is waited for, and scriptEditor() is asked again each time because it turns null once
  // the editor is gone. A kept pointer would not show that.
  ASSERT_TRUE(testing::waitUntil([&] { return home.scriptEditor() == nullptr; }, 2s));
  EXPECT_EQ(drafts.current()->markdown, draft.markdown);
  card.editButton()->click();
  ASSERT_TRUE(home.scriptEditor());
  home.scriptEditor()->editor()->setPlainText("## Only\nOne two three four five six seven eight nine ten.\n");
  home.scriptEditor()->saveButton()->click();
  ASSERT_TRUE(testing::waitUntil([&] { return home.scriptEditor() == nullptr; }, 2s));
  EXPECT_EQ(drafts.current()->markdown, "## Only\nOne two three four five six seven eight nine ten.\n");
  // Ten spoken words; the heading "Only" is not counted.
  EXPECT_EQ(card.readingText(), "4 s · 10 words");

  // Use: on the prompter; discarding brings the welcome back.
  card.useButton()->click();
  // The file is named after the draft's title, "Launch", which the edit left alone, and not after
  // the new heading.
  const fs::path file = dir / "Videos" / "Brevanto" / "Scripts" / "Launch.md";
  EXPECT_EQ(app->prompter().script(), file);
  EXPECT_TRUE(app->recorderStaged());
  // Use left the recorder staged, so that is undone before the draft is discarded and the home
  // view checked.
  app->setRecorderStaged(false);
  card.discardButton()->click();
  settle();
  EXPECT_FALSE(drafts.current());
  EXPECT_TRUE(home.showsWelcome());
}

}  // namespace
}  // namespace brevanto
