/*
 * Checks the ideas panel at two levels: the model's rules for sections, technique categories and
 * footers, and the widgets that show that model and pass clicks back to it. Host records what the
 * model's two callbacks deliver, so a test can follow a click from a widget through the model to a
 * pick or a close. The view tests show the panel, wait for its window, act, then let the event
 * loop run before reading its widgets again. The last test covers the chip that asks its host to
 * open or close the ideas.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

#include "chatpanel/ComposerChip.h"
#include "design/Symbols.h"
#include "ideas/IdeaCatalog.h"
#include "ideas/views/IdeasButton.h"
#include "ideas/views/IdeasPanel.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

// What the host was asked to do.
struct Host {
  std::vector<std::string> picks;
  int closes = 0;
  // Both callbacks capture this Host by address, so it has to outlive the model made here and must
  // not be moved meanwhile. Picks are appended in order, which lets a test compare the whole list
  // and so notice a second, unwanted pick.
  IdeasPanelModel model(std::vector<IdeaSection> sections, bool techniques) {
    return IdeasPanelModel(
        std::move(sections), techniques, [this](const std::string& text) { picks.push_back(text); },
        [this] { ++closes; });
  }
};

TEST(IdeasPanelModel, ShowsTheSelectedSectionOrTheFirst) {
  Host host;
  auto model = host.model(homeIdeaSections(), false);
  ASSERT_EQ(model.sections().size(), 7U);
  EXPECT_EQ(model.shownSection()->title, "Start a video") << "nothing selected: the first";
  model.select("Songs");
  EXPECT_EQ(model.shownSection()->title, "Songs");
  // A title that matches no section falls back to the first one, just as no selection does.
  model.select("No such section");
  EXPECT_EQ(model.shownSection()->title, "Start a video");

  // With no sections there is nothing to fall back to, so the answer is null; the checks above
  // dereference it only because their list has seven.
  auto empty = host.model({}, false);
  EXPECT_EQ(empty.shownSection(), nullptr);
}

TEST(IdeasPanelModel, TheTechniquesPageOnlyWhenOffered) {
  Host host;
  auto without = host.model(homeIdeaSections(), false);
  // Asking for the page is ignored rather than remembered when the model was made without
  // techniques, and the footer stays that of the requests.
  without.setShowingTechniques(true);
  EXPECT_FALSE(without.showingTechniques()) << "never reachable without the page";
  EXPECT_EQ(without.footer(), IdeasPanelModel::kRequestsFooter);

  auto with = host.model(homeIdeaSections(), true);
  with.select("Record");
  with.chooseCategory("Story");
  with.setShowingTechniques(true);
  EXPECT_EQ(with.footer(), "Use puts the request in the chat box; fill in … with your moment.");
  with.setShowingTechniques(false);
  EXPECT_EQ(with.shownSection()->title, "Record") << "switching pages keeps the choices";
  EXPECT_EQ(with.techniqueCategory(), "Story");
}

TEST(IdeasPanelModel, CataloguesOfTechniques) {
  Host host;
  auto model = host.model({}, true);
  // "Cuts" is the category before one has been chosen, even in a model without sections.
  EXPECT_EQ(model.techniqueCategory(), "Cuts");
  ASSERT_EQ(filmTechniques().size(), 38U);
  // The counts add up to the whole catalogue, 12 + 8 + 8 + 5 + 5 = 38, so a technique filed under
  // a sixth category, or an added one, breaks a check here.
  const std::pair<const char*, std::size_t> counts[] = {
      {"Cuts", 12}, {"Camera", 8}, {"Look", 8}, {"Sound", 5}, {"Story", 5}};
  for (const auto& [category, count] : counts) {
    SCOPED_TRACE(category);
    model.chooseCategory(category);
    EXPECT_EQ(model.shownTechniques().size(), count);
  }
  model.chooseCategory("Camera");
  EXPECT_EQ(model.shownTechniques().front().name, "Push in") << "catalogue order";
}

TEST(IdeasPanelModel, EverySectionHasItsSymbol) {
  // This test does not use the IdeasPanelView fixture, so it has to make the application itself.
  testing::ensureOffscreenApplication();
  for (const auto* set : {&editorIdeaSections(), &homeIdeaSections()}) {
    for (const auto& section : *set) {
      SCOPED_TRACE(section.title);
      EXPECT_TRUE(Symbols::exists(section.symbol)) << section.symbol;
    }
  }
  const auto sections = homeIdeaSections();
  // Found by position: the second phrase of the sixth home section, so reordering either list
  // breaks this. Searching backwards from position 0 can match only at the start, which makes it a
  // prefix test.
  EXPECT_EQ(sections[5].phrases[1].rfind("Make me a flow for this model: https://huggingface.co/", 0), 0U);
  EXPECT_TRUE(sections[5].phrases[1].ends_with("…"));
}

// The fixture owns the Host, so it outlives the model and panel that each test body keeps as
// locals. Each test gets a new fixture, and with it an empty list of picks and a close count of 0.
class IdeasPanelView : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureOffscreenApplication(); }
  Host host;
};

TEST_F(IdeasPanelView, ListsTheSectionsAndPicksARequest) {
  auto model = host.model(homeIdeaSections(), false);
  // The panel works on this same model rather than a private copy: a click below is read back from
  // model. Declared after it, the panel is also destroyed first.
  IdeasPanel panel(model);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  auto tabs = panel.tabs();
  ASSERT_EQ(tabs.size(), 7);
  EXPECT_TRUE(tabs[0]->isOn()) << "nothing selected: the first tab is on";
  EXPECT_FALSE(tabs[1]->isOn());
  EXPECT_EQ(panel.phrases().size(), 8);
  EXPECT_EQ(panel.footer()->text().toStdString(), IdeasPanelModel::kRequestsFooter);
  EXPECT_EQ(panel.closeButton()->toolTip(), "Close (Esc)");
  testing::saveScreenshot(panel, "ideas-panel-requests");

  QTest::mouseClick(tabs[2], Qt::LeftButton);
  EXPECT_EQ(model.selected(), "Record");
  // The model has the new selection straight after the click, but the widgets are read only after
  // a turn of the event loop. Tabs and phrases are then fetched afresh, not reused from before the
  // click.
  QTest::qWait(0);
  ASSERT_EQ(panel.phrases().size(), 3);
  EXPECT_TRUE(panel.tabs()[2]->isOn());
  QTest::mouseClick(panel.phrases()[1], Qt::LeftButton);
  EXPECT_EQ(host.picks, std::vector<std::string>{"How long will this take to read?"});
  EXPECT_EQ(host.closes, 0) << "a pick does not close the panel";
}

TEST_F(IdeasPanelView, TheEditorsSections) {
  auto model = host.model(editorIdeaSections(), false);
  IdeasPanel panel(model);
  panel.resize(IdeasPanel::kPreferredWidth, panel.sizeHint().height());
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  ASSERT_EQ(panel.tabs().size(), 10) << "the strip of tabs scrolls";
  model.select("Layout");
  QTest::qWait(0);
  EXPECT_EQ(panel.phrases().size(), 7);
  testing::saveScreenshot(panel, "ideas-panel-editor");
}

TEST_F(IdeasPanelView, WhereRoomIsShortTheListGivesUpHeight) {
  auto model = host.model(editorIdeaSections(), false);
  IdeasPanel panel(model);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  model.select("Layout");
  QTest::qWait(0);
  const int full = panel.sizeHint().height();
  ASSERT_EQ(panel.list()->height(), IdeasPanel::kListHeightLimit) << "seven phrases fill the list";
  // The whole shortage comes out of the list: a limit 100 pixels under the full height makes the
  // list exactly 100 pixels shorter. The two limits after it go beyond the range at either end,
  // where the list stops at its smallest and its usual height.
  panel.setHeightLimit(full - 100);
  EXPECT_EQ(panel.list()->height(), IdeasPanel::kListHeightLimit - 100);
  panel.setHeightLimit(10);
  EXPECT_EQ(panel.list()->height(), IdeasPanel::kSmallestList) << "never less than a couple of rows";
  panel.setHeightLimit(10000);
  EXPECT_EQ(panel.list()->height(), IdeasPanel::kListHeightLimit) << "never more than its usual height";
}

TEST_F(IdeasPanelView, EscapeClosesOnce) {
  auto model = host.model(homeIdeaSections(), false);
  IdeasPanel panel(model);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  panel.activateWindow();
  panel.phrases()[0]->setFocus();
  // The key is sent to the focused widget, so the wait makes sure that widget lies inside the
  // panel. Escape therefore starts at a child and must still be counted once.
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel.isAncestorOf(QApplication::focusWidget()); }));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_EQ(host.closes, 1);
  // The host's callback only counts, so the panel is still there after Escape and its button can
  // ask a second time.
  QTest::mouseClick(panel.closeButton(), Qt::LeftButton);
  EXPECT_EQ(host.closes, 2);
}

TEST_F(IdeasPanelView, TechniquesScrollInsideTheCard) {
  auto model = host.model(homeIdeaSections(), true);
  IdeasPanel panel(model);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  // Measured before the switch, as the height that the techniques page is compared with; that page
  // may add at most 120 pixels.
  const int requestsHeight = panel.sizeHint().height();
  model.setShowingTechniques(true);
  QTest::qWait(0);
  panel.adjustSize();
  ASSERT_EQ(panel.useButtons().size(), 12) << "Cuts";
  EXPECT_EQ(panel.list()->height(), IdeasPanel::kListHeightLimit) << "twelve rows scroll inside 220 pixels";
  EXPECT_LE(panel.sizeHint().height(), requestsHeight + 120) << "the card does not grow with the list";
  testing::saveScreenshot(panel, "ideas-panel-techniques");

  model.chooseCategory("Camera");
  QTest::qWait(0);
  // Fetched again after the category change, since the earlier buttons belonged to Cuts. Index 6
  // relies on the catalogue order within Camera.
  const auto uses = panel.useButtons();
  ASSERT_EQ(uses.size(), 8);
  QTest::mouseClick(uses[6], Qt::LeftButton);  // Time-lapse
  EXPECT_EQ(host.picks, std::vector<std::string>{"Speed up the long setup part 4×"});
  EXPECT_EQ(uses[6]->toolTip().toStdString(), "Speed up the long setup part 4×");
}

TEST_F(IdeasPanelView, TheIdeasChipAsksToToggle) {
  IdeasButton chip(true);
  EXPECT_EQ(chip.text(), "Ideas");
  EXPECT_EQ(chip.toolTip(), "Things you can ask the assistant");
  QSignalSpy toggles(&chip, &IdeasButton::toggleRequested);
  chip.show();
  QTest::mouseClick(&chip, Qt::LeftButton);
  ASSERT_EQ(toggles.count(), 1);
  // The signal carries the state being asked for, not the present one: true from a closed chip,
  // false from an open one.
  EXPECT_TRUE(toggles.at(0).at(0).toBool()) << "closed: asks to open";
  EXPECT_FALSE(chip.isOpen()) << "the host decides";
  // Plays the host's part: a click leaves the chip as it was, so without this call the second
  // click would ask to open again.
  chip.setOpen(true);
  QTest::mouseClick(&chip, Qt::LeftButton);
  EXPECT_FALSE(toggles.at(1).at(0).toBool());
  EXPECT_TRUE(IdeasButton(false).text().isEmpty()) << "the symbol alone";
}

}  // namespace
}  // namespace brevanto
