// The strip's widgets on the offscreen platform: the entries' looks, each button and
// menu driven by its click, the status line, and the three width arrangements with
// a screenshot of each.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QActionGroup>
#include <QApplication>
#include <QDialog>
#include <QEnterEvent>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

#include "design/BVButton.h"
#include "design/BVIconToggle.h"
#include "design/DesignTokens.h"
#include "editor/toolstrip/EditToolStrip.h"
#include "editor/toolstrip/ToolButtons.h"
#include "editor/toolstrip/ToolStripFixture.h"
#include "editor/toolstrip/TransitionGallery.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using testing::cameraInfo;
using testing::editOf;
using testing::FakeHost;
using testing::ManualScheduler;

// Each test changes the host, calls refresh so the strip reads the new state, then drives a button
// or menu and reads back what the host recorded. Host changes are not picked up by the buttons
// until that refresh, while the menus read the host when they open.
class EditToolStripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureOffscreenApplication();
    // Three segments, s1 to s3, of 4000, 3000 and 5000 ms, so the cuts fall at 4000 and 7000 and
    // the edit ends at 12000. The playhead at 5300, set below, is therefore inside s2, which is
    // why the tests expect s2 as the target when nothing is selected.
    host.edit = editOf({4000, 3000, 5000});
    host.take = Manifest{};
    host.take->tracks = {ProjectBundle::Track::screen, ProjectBundle::Track::camera, ProjectBundle::Track::microphone};
    // Two cameras are needed for the angle entry to show; the test that removes one relies on this
    // starting point.
    host.take->cameras = std::vector{cameraInfo("camera.mov", "Face", true), cameraInfo("camera-2.mov", "Desk", false)};
    host.now = 5300;
    const auto listed = [](std::string id, std::string name, std::string category) {
      CompositionTemplate t;
      t.id = std::move(id), t.name = std::move(name), t.category = std::move(category);
      return t;
    };
    // The order matters: Titles comes before Callouts here, and the text menu test expects its
    // sections in this order, not the alphabetical one.
    host.builtIn = {listed("title-card", "Title card", "Titles"), listed("lower-third", "Lower third", "Titles"),
                    listed("arrow", "Arrow callout", "Callouts")};
    strip = std::make_unique<EditToolStrip>(host, clock.scheduler());
    strip->refresh();
  }
  void TearDown() override {
    // The strip goes first, and events still queued are then delivered while the host and the
    // scheduler are alive.
    strip.reset();
    QApplication::processEvents();
  }

  ToolEntryButton& entry(ToolEntryID id) {
    ToolEntryButton* b = strip->button(id);
    EXPECT_TRUE(b);
    return *b;
  }
  // The menu of an entry as it opens now.
  QMenu& opened(ToolEntryID id) {
    // The signal that Qt sends before showing a menu is emitted by hand, so the entries are
    // brought up to date without a window. Call this again after changing the host: an action
    // found earlier may have been replaced by the refill.
    QMenu* menu = entry(id).menu();
    EXPECT_TRUE(menu);
    emit menu->aboutToShow();
    return *menu;
  }
  // Looks at the top level of the menu and matches the whole text, ellipsis included; null when
  // there is no such entry. Entries inside submenus need findAction.
  static QAction* action(QMenu& menu, const QString& text) {
    for (QAction* a : menu.actions())
      if (a->text() == text) return a;
    return nullptr;
  }
  // Each menu popped up over its button, as the person sees it, saved as a screenshot.
  void shootMenus(std::initializer_list<std::pair<ToolEntryID, const char*>> menus) {
    for (const auto& [id, shot] : menus) {
      QMenu& menu = opened(id);
      // The menu's top left corner is put at the button's, in screen coordinates. Events must run
      // after popup so the menu is laid out and painted before it is saved.
      menu.popup(entry(id).mapToGlobal(QPoint(0, 0)));
      QApplication::processEvents();
      testing::saveScreenshot(menu, shot);
      menu.close();
    }
  }
  void showAt(int width) {
    // The width decides which arrangement the strip takes, so tests choose it here; the height is
    // the strip's own preferred one. The events afterwards let the resize and the layouts take
    // effect before anything is measured or clicked.
    strip->resize(width, strip->sizeHint().height());
    strip->show();
    QApplication::processEvents();
  }

  // The strip is declared last so that it is destroyed first, before the host and the scheduler it
  // was built with.
  FakeHost host;
  ManualScheduler clock;
  std::unique_ptr<EditToolStrip> strip;
};

TEST(ToolStyleTest, EachStateHasItsLook) {
  struct Case {
    const char* name;
    bool pressed, hovered, enabled;
    ToolStyle::Look look;
  };
  // The cases also settle which state wins: pressed beats hovered, giving 0.14 and not 0.08, and
  // disabled beats hovered, giving 0 for the backdrop and 0.35 for the last value.
  const Case cases[] = {
      {"at rest", false, false, true, {0, 1, 1}},
      {"hovered", false, true, true, {0.08, 1, 1}},
      {"pressed", true, true, true, {0.14, 0.97, 1}},
      {"disabled and hovered: no backdrop", false, true, false, {0, 1, 0.35}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToolStyle::look(c.pressed, c.hovered, c.enabled), c.look);
  }
  // The looks above are plain values, but reading the palette needs an application to exist.
  testing::ensureOffscreenApplication();
  const QPalette palette = QApplication::palette();
  EXPECT_EQ(ToolStyle{true}.backdrop(palette), QColor(Qt::red));
  EXPECT_EQ(ToolStyle{false}.backdrop(palette), DesignColor::primary(palette));
}

TEST_F(EditToolStripTest, EntriesFollowThePointerAndThePress) {
  showAt(1400);
  ToolEntryButton& split = entry(ToolEntryID::split);
  // The enter event is built and sent directly, so the test does not depend on where a real
  // pointer is. sendEvent returns after the button has handled it, so the new look can be checked
  // at once.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), split.mapToGlobal(QPointF(5, 5)));
  QApplication::sendEvent(&split, &enter);
  // The target look is where the motion will end, so it is right from the moment the state changes
  // and needs no waiting.
  EXPECT_EQ(split.targetLook(), (ToolStyle::Look{0.08, 1, 1}));
  // The Delete entry held down beside it: its backdrop red.
  ToolEntryButton& held = entry(ToolEntryID::remove);
  // setDown changes the button's state without sending pressed or released, so each signal is
  // emitted by hand after it. Both are needed to imitate a real press.
  held.setDown(true);
  emit held.pressed();
  QTest::qWait(250);  // both motions end
  testing::saveScreenshot(*strip->capsule(), "edit-tool-strip-hover-and-press");
  held.setDown(false);
  emit held.released();
  // Split has had no leave event yet, so this press comes on top of the hover and has to win over
  // it.
  split.setDown(true);
  emit split.pressed();
  EXPECT_EQ(split.targetLook(), (ToolStyle::Look{0.14, 0.97, 1}));
  split.setDown(false);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&split, &leave);
  EXPECT_EQ(split.targetLook(), (ToolStyle::Look{0, 1, 1}));

  // An edit without segments leaves nothing to delete, so the entry is turned off by the refresh.
  host.edit = editOf({});
  strip->refresh();
  ToolEntryButton& remove = entry(ToolEntryID::remove);
  EXPECT_FALSE(remove.isEnabled());
  QApplication::sendEvent(&remove, &enter);
  EXPECT_EQ(remove.targetLook(), (ToolStyle::Look{0, 1, 0.35}));
}

TEST_F(EditToolStripTest, EntriesKeepTheirSizeAndOneLineTitles) {
  // A sample of plain entries and entries with a menu: a short title still gets at least 44 pixels
  // of width, and the height is 42 whatever the title.
  for (const auto id : {ToolEntryID::split, ToolEntryID::transition, ToolEntryID::zoom, ToolEntryID::remove}) {
    const QSize size = entry(id).sizeHint();
    EXPECT_GE(size.width(), 44);
    EXPECT_EQ(size.height(), 42);
  }
  ToolEntryButton wordy(QStringLiteral("A much longer title than fits"), "scissors");
  // The button grows with its title instead of wrapping or cutting it: the full text in the title
  // font plus at least 12 pixels.
  EXPECT_GE(wordy.sizeHint().width(), QFontMetrics(ToolStyle::titleFont()).horizontalAdvance(wordy.title()) + 12);
  EXPECT_EQ(wordy.sizeHint().height(), 42);
  // A menu entry does not stretch with the strip.
  showAt(1800);
  EXPECT_EQ(entry(ToolEntryID::zoom).width(), entry(ToolEntryID::zoom).sizeHint().width());
}

TEST_F(EditToolStripTest, SeventeenEntriesWithTheAngleOnlyForTwoCameras) {
  showAt(1400);
  int shown = 0;
  // Direct children only, so widgets nested inside an entry are not counted. Fourteen of the 17
  // are ToolEntryButtons, as the keyboard test below counts them; the other three are of other
  // types.
  for (QWidget* w : strip->capsule()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (w->isVisible()) ++shown;
  EXPECT_EQ(shown, 17);
  EXPECT_TRUE(entry(ToolEntryID::angle).isVisible());
  EXPECT_EQ(entry(ToolEntryID::angle).toolTip(),
            QString::fromUtf8("Showing Face. Keys 1\u20132 switch cameras from the playhead."));
  // One camera is left, so there is no angle to switch to and the entry disappears at the next
  // refresh.
  host.take->cameras->pop_back();
  strip->refresh();
  EXPECT_FALSE(entry(ToolEntryID::angle).isVisible());
}

// Every entry and Play has the name a screen reader reads and a place in the Tab
// order, and Tab walks them in the order they show.
TEST_F(EditToolStripTest, EveryEntryAndPlayIsNamedAndReachedWithTab) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  // The layout gives the strip to the window, which deletes it at the end of the test. The
  // fixture's pointer is null from here on, so entry, opened and showAt must not be used in this
  // test; the strip is found again through the window.
  layout->addWidget(strip.release());
  window.resize(1400, 200);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* shown = window.findChild<EditToolStrip*>();
  ASSERT_NE(shown, nullptr);

  // Play comes first because the walk starts there. The entries follow in the order the capsule
  // holds its children, so the comparison below also ties that order to the Tab order.
  std::vector<QWidget*> expected{shown->playButton()};
  for (QWidget* w : shown->capsule()->findChildren<ToolEntryButton*>(QString(), Qt::FindDirectChildrenOnly))
    if (w->isVisible()) expected.push_back(w);
  ASSERT_EQ(expected.size(), 15u) << "Play, the thirteen tools and the camera angle";
  for (QWidget* w : expected) {
    SCOPED_TRACE(w->objectName().toStdString());
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(w);
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(read->text(QAccessible::Name).isEmpty());
    // An entry that opens a menu may report itself as a menu button, so both roles are accepted.
    EXPECT_TRUE(read->role() == QAccessible::Button || read->role() == QAccessible::ButtonMenu) << read->role();
    EXPECT_TRUE(w->focusPolicy() & Qt::TabFocus);
  }
  EXPECT_EQ(QAccessible::queryAccessibleInterface(shown->button(ToolEntryID::split))->text(QAccessible::Name), "Split");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(shown->playButton())->text(QAccessible::Name), "Play");
  // The spoken name follows the playing state, so a refresh has to change it along with the
  // button.
  host.playing = true;
  shown->refresh();
  EXPECT_EQ(QAccessible::queryAccessibleInterface(shown->playButton())->text(QAccessible::Name), "Pause");

  // Tab from Play visits each entry in turn, the way they stand in the strip.
  window.activateWindow();
  shown->playButton()->setFocus(Qt::TabFocusReason);
  std::vector<QWidget*> visited{QApplication::focusWidget()};
  // Play is already in the list, so 15 widgets take 14 presses of Tab. Each press goes to
  // whichever widget has the focus at that moment, as it would from a keyboard.
  for (std::size_t i = 1; i < expected.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited.push_back(QApplication::focusWidget());
  }
  EXPECT_EQ(visited, expected);
  // Space on a focused entry runs it, as a click does.
  shown->button(ToolEntryID::split)->setFocus(Qt::TabFocusReason);
  QTest::keyClick(shown->button(ToolEntryID::split), Qt::Key_Space);
  EXPECT_EQ(host.splits, 1);
  testing::saveScreenshot(window, "tool-strip-keyboard-focus");
}

// The host records three kinds of request separately: direct calls such as play and split as
// counts, tools as a name with arguments, and edits as named steps. The checks show which way each
// button goes.
TEST_F(EditToolStripTest, ButtonsRunTheirEdits) {
  showAt(1400);
  QTest::mouseClick(strip->playButton(), Qt::LeftButton);
  EXPECT_EQ(host.toggles, 1);
  QTest::mouseClick(&entry(ToolEntryID::split), Qt::LeftButton);
  EXPECT_EQ(host.splits, 1);

  QTest::mouseClick(&entry(ToolEntryID::captions), Qt::LeftButton);
  ASSERT_EQ(host.tools.size(), 1u);
  EXPECT_EQ(host.tools[0].first, "set_captions");
  EXPECT_EQ(host.tools[0].second["on"], true);
  // The captions are put into the edit by hand, and the refresh then turns the entry on and
  // changes its help to the opposite action.
  host.edit->captions = CaptionStyle{};
  strip->refresh();
  EXPECT_TRUE(entry(ToolEntryID::captions).isOn());
  EXPECT_EQ(entry(ToolEntryID::captions).toolTip(), "Turn captions off");

  host.selection = "s2";
  strip->refresh();
  QTest::mouseClick(&entry(ToolEntryID::remove), Qt::LeftButton);
  ASSERT_EQ(host.steps.size(), 1u);
  EXPECT_EQ(host.steps[0].name, "Delete");
  // The deleted segment was the selected one, so the selection must not go on naming it.
  EXPECT_FALSE(host.selection);
}

TEST_F(EditToolStripTest, TheTransitionButtonOffersTheChoicesForTheTargetAndEveryCut) {
  showAt(1400);
  strip->move(0, 520);  // room above for the choices on the small offscreen screen
  QTest::mouseClick(&entry(ToolEntryID::transition), Qt::LeftButton);
  TransitionGallery* choices = strip->transitionChoices();
  ASSERT_TRUE(choices);
  ASSERT_TRUE(choices->isVisible());
  // Above the button.
  EXPECT_LE(choices->geometry().bottom(), entry(ToolEntryID::transition).mapToGlobal(QPoint(0, 0)).y());
  EXPECT_TRUE(choices->cell(std::nullopt)->isCurrent()) << "a plain cut";
  // With a plain cut there is no transition to copy to the other cuts, so the button for that
  // stays hidden until one is picked.
  EXPECT_FALSE(choices->everyCutButton()->isVisible());
  QTest::mouseClick(choices->cell(Transition::Kind::dipBlack), Qt::LeftButton);
  ASSERT_EQ(host.steps.size(), 1u);
  // Nothing is selected, so the target comes from the playhead: 5300 lies between 4000 and 7000,
  // which is s2.
  EXPECT_EQ(host.steps[0].ops,
            (std::vector<EditOp>{EditOp::Transition{"s2", Transition{Transition::Kind::dipBlack, 500}}}));
  EXPECT_TRUE(choices->isVisible()) << "the gallery stays open";
  // The gallery marks the new choice and offers it for every cut on its own; the test calls no
  // refresh in between.
  EXPECT_TRUE(choices->cell(Transition::Kind::dipBlack)->isCurrent());
  ASSERT_TRUE(choices->everyCutButton()->isVisible());
  EXPECT_EQ(choices->everyCutButton()->text(), "Use Dip to black on every cut");
  choices->close();
  QApplication::processEvents();
  // Once closed and the events have run, the strip no longer gives out a gallery. The old pointer
  // must not be used after this, which is why it is fetched again after the next click.
  EXPECT_FALSE(strip->transitionChoices());
  strip->refresh();
  EXPECT_TRUE(entry(ToolEntryID::transition).isOn());

  QTest::mouseClick(&entry(ToolEntryID::transition), Qt::LeftButton);
  choices = strip->transitionChoices();
  ASSERT_TRUE(choices);
  EXPECT_TRUE(choices->cell(Transition::Kind::dipBlack)->isCurrent());
  QTest::mouseClick(choices->everyCutButton(), Qt::LeftButton);
  ASSERT_EQ(host.steps.size(), 2u);
  EXPECT_EQ(host.steps[1].name, "Transitions");
  // Three segments meet at two cuts, so one step holds two operations.
  EXPECT_EQ(host.steps[1].ops.size(), 2u);
  choices->close();
}

// The gallery over the strip, as the person sees it; picking keeps the status line clear.
TEST_F(EditToolStripTest, TheTransitionGalleryOpensOverTheStrip) {
  showAt(1400);
  strip->move(0, 520);
  // The help is checked before anything is picked, while the target is still a plain cut.
  EXPECT_EQ(entry(ToolEntryID::transition).toolTip(), QString::fromUtf16(ToolStripText::transitionHelp));
  QTest::mouseClick(&entry(ToolEntryID::transition), Qt::LeftButton);
  TransitionGallery* choices = strip->transitionChoices();
  ASSERT_TRUE(choices);
  EXPECT_EQ(choices->cells().size(), 17u);
  testing::saveScreenshot(*choices, "tool-strip-transition-choices");
  QTest::mouseClick(choices->cell(Transition::Kind::dipBlack), Qt::LeftButton);
  EXPECT_TRUE(strip->statusLine()->text().isEmpty());
  choices->close();
  testing::saveScreenshot(*strip, "tool-strip-transition-kept");
}

TEST_F(EditToolStripTest, TheTextMenuAddsATemplateAtThePlayhead) {
  QMenu& text = opened(ToolEntryID::text);
  QAction* lower = action(text, QStringLiteral("Lower third"));
  ASSERT_TRUE(lower);
  lower->trigger();
  ASSERT_EQ(host.tools.size(), 1u);
  EXPECT_EQ(host.tools[0].first, "add_composition");
  // The tool gets the template's id, not the name shown in the menu, and the playhead's time as
  // the place to put it.
  EXPECT_EQ(host.tools[0].second["template"], "lower-third");
  EXPECT_EQ(host.tools[0].second["output_ms"], 5300.0);
  // Sections by category, in the templates' order.
  QStringList sections;
  // A section heading is an action that is disabled and bold; both are checked so that an entry
  // that is merely disabled is not taken for one.
  for (QAction* a : text.actions())
    if (!a->isEnabled() && a->font().bold()) sections << a->text();
  EXPECT_EQ(sections, (QStringList{"Titles", "Callouts"}));

  // No refresh is needed here, since the menu reads the templates each time it opens. With none, a
  // single disabled entry is left so the menu is not empty.
  host.builtIn.clear();
  QMenu& empty = opened(ToolEntryID::text);
  ASSERT_EQ(empty.actions().size(), 1);
  EXPECT_FALSE(empty.actions().front()->isEnabled());
}

TEST_F(EditToolStripTest, SheetsOpenFromTheVoiceMenuAndTheDubButton) {
  showAt(1400);
  QMenu& voice = opened(ToolEntryID::voice);
  ASSERT_EQ(voice.actions().size(), 3);
  action(voice, QStringLiteral("Music\u2026"))->trigger();
  ASSERT_TRUE(strip->openSheet());
  EXPECT_EQ(strip->openSheet()->windowTitle(), "Music");
  EXPECT_TRUE(strip->openSheet()->isVisible());
  // Rejecting the sheet closes it, but the events have to run before the strip reports that no
  // sheet is open.
  strip->openSheet()->reject();
  QApplication::processEvents();
  EXPECT_FALSE(strip->openSheet());

  QTest::mouseClick(&entry(ToolEntryID::dub), Qt::LeftButton);
  ASSERT_TRUE(strip->openSheet());
  EXPECT_EQ(strip->openSheet()->windowTitle(), "Dub");
  strip->openSheet()->reject();
  QApplication::processEvents();
  // No edit or tool came of any of it.
  EXPECT_TRUE(host.applied.empty());
  EXPECT_TRUE(host.tools.empty());
}

// Every action of a menu and its submenus.
std::vector<QAction*> allActions(QMenu& menu) {
  std::vector<QAction*> out;
  for (QAction* a : menu.actions()) {
    out.push_back(a);
    if (a->menu())
      for (QAction* inner : allActions(*a->menu())) out.push_back(inner);
  }
  return out;
}

// Returns the first action with this exact text, or null. A skip of 1 passes over one match: the
// first finds skip at 1 and lowers it to 0, the second finds 0 and is returned. Other texts do not
// use up the count.
QAction* findAction(QMenu& menu, const QString& text, int skip = 0) {
  for (QAction* a : allActions(menu))
    if (a->text() == text && skip-- == 0) return a;
  return nullptr;
}

TEST_F(EditToolStripTest, TheSpeedLayoutShapeAndLookMenusShowTheirStatesAndRunTheirEntries) {
  showAt(1400);
  strip->move(0, 560);
  // The second segment is the one under the playhead, so its speed and direction are what the
  // speed entry and its menu show.
  host.edit->timeline.segments[1].speed = 1.5;
  host.edit->timeline.segments[1].reversed = true;
  host.edit->canvas.aspect = CanvasStyle::Aspect::vertical;
  host.edit->canvas.defaultDesign = *LayoutDesign::builtin("card");
  host.edit->grade = Grade{};
  host.edit->grade->look = Grade::Look::golden;
  host.edit->grade->grain = 0.4;
  strip->refresh();
  EXPECT_EQ(entry(ToolEntryID::speed).title(), QString::fromUtf16(u"1.5\u00D7"));
  EXPECT_TRUE(entry(ToolEntryID::speed).isOn());
  // The expected title is read from the built-in design, so renaming the design does not break
  // this check.
  EXPECT_EQ(entry(ToolEntryID::layout).title(), QString::fromStdString(LayoutDesign::builtin("card")->name));
  EXPECT_EQ(entry(ToolEntryID::layout).symbol(), "rectangle.3.group");
  EXPECT_EQ(entry(ToolEntryID::shape).title(), QStringLiteral("9:16"));
  EXPECT_EQ(entry(ToolEntryID::look).title(), QStringLiteral("Golden hour"));
  // The new titles' widths reach the capsule's layout over a few passes.
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  EXPECT_GE(entry(ToolEntryID::look).width(), entry(ToolEntryID::look).sizeHint().width()) << "a longer title fits";
  testing::saveScreenshot(*strip, "tool-strip-menus-titles");

  // Each menu popped up over its button, as the person sees it.
  shootMenus({{ToolEntryID::speed, "tool-strip-speed-menu"},
              {ToolEntryID::layout, "tool-strip-layout-menu"},
              {ToolEntryID::shape, "tool-strip-shape-menu"},
              {ToolEntryID::look, "tool-strip-look-menu"}});
  QMenu& layout = opened(ToolEntryID::layout);
  QAction* designs = findAction(layout, QStringLiteral("Designs"));
  ASSERT_TRUE(designs && designs->menu());
  designs->menu()->popup(QPoint(200, 100));
  QApplication::processEvents();
  testing::saveScreenshot(*designs->menu(), "tool-strip-layout-designs");
  designs->menu()->close();

  // The toggles and pickers show the edit's state.
  QMenu& speed = opened(ToolEntryID::speed);
  QAction* backwards = findAction(speed, QStringLiteral("Play Backwards"));
  ASSERT_TRUE(backwards);
  EXPECT_TRUE(backwards->isCheckable() && backwards->isChecked());
  // A heading inside the menu, so it can be found but not chosen.
  QAction* header = findAction(speed, QStringLiteral("Freeze frame at the playhead"));
  ASSERT_TRUE(header);
  EXPECT_FALSE(header->isEnabled());
  QMenu& shape = opened(ToolEntryID::shape);
  QAction* tall = findAction(shape, QString::fromUtf16(u"9:16 \u00B7 TikTok, Reels, Shorts"));
  QAction* fit = findAction(shape, QStringLiteral("Fit the whole screen"));
  ASSERT_TRUE(tall && fit);
  // The shapes exclude one another within their group. The fit choices need a group of their own,
  // or checking one of them would uncheck the shape.
  EXPECT_TRUE(tall->isChecked() && tall->actionGroup() && tall->actionGroup()->isExclusive());
  EXPECT_TRUE(fit->isChecked());
  EXPECT_NE(fit->actionGroup(), tall->actionGroup());
  QMenu& look = opened(ToolEntryID::look);
  // Grain is 0.4 in this grade and so is checked; glow was never set and is not.
  EXPECT_TRUE(findAction(look, QStringLiteral("Grain"))->isChecked());
  EXPECT_FALSE(findAction(look, QStringLiteral("Glow"))->isChecked());
  QAction* bw = findAction(look, QStringLiteral("B&&W"));
  ASSERT_TRUE(bw) << "an ampersand is shown, not taken as the shortcut letter";
  // Qt reads a single ampersand in an action's text as the mark of a shortcut letter and a doubled
  // one as the character itself; iconText gives the text with that undone.
  EXPECT_EQ(bw->iconText(), QStringLiteral("B&W"));

  // Clicks reach the host as the entries say.
  backwards->trigger();
  ASSERT_EQ(host.steps.size(), 1u);
  // The segment already plays backwards, so the step is named for what the click brings about, not
  // for the entry's own text.
  EXPECT_EQ(host.steps[0].name, QStringLiteral("Play Forwards"));
  findAction(look, QStringLiteral("Grain"))->trigger();
  ASSERT_EQ(host.tools.size(), 1u);
  EXPECT_EQ(host.tools[0].first, "set_grade");
  // Switching off an effect that is on sends an amount of 0 for it.
  EXPECT_EQ(host.tools[0].second["grain"], 0);
  findAction(shape, QStringLiteral("Fill, follow the cursor"))->trigger();
  EXPECT_EQ(host.editorEdits, (std::vector<StripCommand>{StripCommands::SetScreenFit{CanvasStyle::ScreenFit::fill}}));

  // Without a camera the layout and look menus are off; the shape menu stays.
  host.take->tracks = {ProjectBundle::Track::screen};
  // There is no edit at all now, unlike the edit without segments used earlier, and the strip must
  // still refresh from it.
  host.edit.reset();
  strip->refresh();
  EXPECT_FALSE(entry(ToolEntryID::layout).isEnabled());
  EXPECT_FALSE(entry(ToolEntryID::look).isEnabled());
  EXPECT_FALSE(entry(ToolEntryID::speed).isEnabled());
  EXPECT_TRUE(entry(ToolEntryID::shape).isEnabled());
  EXPECT_EQ(entry(ToolEntryID::shape).symbol(), "rectangle");
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  testing::saveScreenshot(*strip, "tool-strip-menus-no-camera");
}

TEST_F(EditToolStripTest, ScreenshotsOfTheAngleZoomHideTextAndAddMenus) {
  showAt(1400);
  host.edit->multicam = Multicam{};
  // The offset is stored under the camera's file name, while the menu shows the camera's own name
  // with it: camera-2.mov at -66 becomes "Desk (-66 ms)".
  host.edit->multicam->offsets = std::map<std::string, double>{{"camera-2.mov", -66}};
  strip->refresh();
  shootMenus({{ToolEntryID::angle, "tool-strip-angle-menu"},
              {ToolEntryID::zoom, "tool-strip-zoom-menu"},
              {ToolEntryID::hide, "tool-strip-hide-menu"},
              {ToolEntryID::text, "tool-strip-text-menu"}});
  QMenu& angle = opened(ToolEntryID::angle);
  QAction* sync = findAction(angle, QStringLiteral("Sync"));
  ASSERT_TRUE(sync && sync->menu());
  sync->menu()->popup(QPoint(200, 100));
  QApplication::processEvents();
  testing::saveScreenshot(*sync->menu(), "tool-strip-angle-sync");
  EXPECT_TRUE(findAction(*sync->menu(), QStringLiteral("Desk (-66 ms)")));
  sync->menu()->close();

  // The add menu on a segment, and at the very end of the edit (the last segment).
  for (const auto& [at, shot] : {std::pair{5300.0, "playhead-add-menu-segment"}, {12000.0, "playhead-add-menu-end"}}) {
    // 12000 is the sum of the three lengths, the point where the last segment ends. It must still
    // count as inside s3 for the menu to have a segment to act on. The menu is filled after the
    // playhead is set, so no refresh is needed.
    host.now = at;
    QMenu menu;
    strip->fillAddMenu(menu);
    menu.popup(QPoint(100, 100));
    QApplication::processEvents();
    testing::saveScreenshot(menu, shot);
    EXPECT_TRUE(findAction(menu, QStringLiteral("This segment")));
    QAction* layout = findAction(menu, QStringLiteral("Layout"));
    ASSERT_TRUE(layout && layout->menu());
    // The submenu is picked from on the second round only, where the step must name s3 and so
    // proves which segment the end belongs to.
    if (at == 12000.0) {
      layout->menu()->popup(QPoint(300, 100));
      QApplication::processEvents();
      testing::saveScreenshot(*layout->menu(), "playhead-add-menu-layouts");
      findAction(*layout->menu(), QStringLiteral("Stacked"))->trigger();
      ASSERT_FALSE(host.steps.empty());
      EXPECT_EQ(host.steps.back().ops, (std::vector<EditOp>{EditOp::Layout{"s3", SegmentLayout::stack}}));
      EXPECT_EQ(host.steps.back().name, QStringLiteral("Layout"));
    }
    menu.close();
  }
}

TEST_F(EditToolStripTest, TheStatusLineShowsMessagesAndRefusals) {
  showAt(1400);
  EXPECT_EQ(strip->clock()->text(), "0:05.3 / 0:12.0");
  EXPECT_TRUE(strip->statusLine()->isHidden());
  // A selection that names no segment makes the delete fail, and the refresh brings the refusal
  // into the status line in orange.
  host.selection = "gone";
  strip->model().deleteTarget();
  strip->refresh();
  EXPECT_EQ(strip->statusLine()->text(), "No such segments");
  EXPECT_EQ(strip->statusLine()->palette().color(QPalette::WindowText), QColor(255, 149, 0));

  // A reported message appears at once, without a refresh, and covers the refusal in the quieter
  // secondary colour.
  strip->model().report(QStringLiteral("Voiceover added at 0:05"));
  EXPECT_EQ(strip->statusLine()->text(), "Voiceover added at 0:05");
  EXPECT_EQ(strip->statusLine()->palette().color(QPalette::WindowText), DesignColor::secondary(strip->palette()));
  // Running the next scheduled call by hand ends the message without real waiting. The refusal was
  // covered, not dropped, so it comes back.
  clock.fireNext();
  EXPECT_EQ(strip->statusLine()->text(), "No such segments");

  // A long message takes two lines at most beside the capsule.
  strip->model().report(QStringLiteral("The voiceover could not be made: the voice service did not answer in time."));
  QTest::qWait(20);  // the layouts settle
  QLabel& line = *strip->statusLine();
  // The text is cut to exactly two lines and ends in an ellipsis, and the tooltip keeps the full
  // message for reading.
  EXPECT_EQ(line.height(), 2 * QFontMetrics(line.font()).lineSpacing());
  EXPECT_LE(line.width(), 150);
  const QRect shown(line.mapTo(strip.get(), QPoint(0, 0)), line.size());
  EXPECT_TRUE(strip->rect().contains(shown));
  // The visible region leaves out whatever a parent clips, so this catches a label that has the
  // right size but is partly hidden.
  EXPECT_EQ(line.visibleRegion().boundingRect(), line.rect()) << "both lines show";
  EXPECT_TRUE(line.text().endsWith(QChar(0x2026)));
  EXPECT_EQ(line.toolTip(), "The voiceover could not be made: the voice service did not answer in time.");
  testing::saveScreenshot(*strip, "edit-tool-strip-message");
}

TEST_F(EditToolStripTest, TheFirstArrangementThatFitsIsShownWithAScreenshotOfEach) {
  host.edit->captions = CaptionStyle{};
  host.skipped = {{0, "split", "split point is at an edge"}};
  strip->refresh();
  struct Case {
    const char* name;
    int width;
    StripArrangement arrangement;
  };
  // Natural widths depend on what the entries and the left group show, so they are measured after
  // the refresh that sets the state used in the loop.
  const int capsule = strip->naturalCapsuleWidth();
  const int left = strip->naturalLeftWidth();
  // The widths are derived from the measured ones and not written as numbers, so other fonts do
  // not break the test. Each lies a little to one side of a limit: with a capsule of 900, for
  // example, the scrolling case is 780 wide and cannot hold it.
  const Case cases[] = {
      {"edit-tool-strip-wide", EditToolStripModel::wideWidth(capsule) + 60, StripArrangement::wide},
      {"edit-tool-strip-compact", EditToolStripModel::compactWidth(left, capsule) + 20, StripArrangement::compact},
      {"edit-tool-strip-scrolling", capsule - 120, StripArrangement::scrolling},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same strip is resized from case to case, so changing from one arrangement to the next is
    // covered too.
    showAt(c.width);
    EXPECT_EQ(strip->arrangement(), c.arrangement);
    // Both boxes are mapped into the strip's coordinates, since the capsule and the left group may
    // sit inside different parents.
    const QRect capsuleBox(strip->capsule()->mapTo(strip.get(), QPoint(0, 0)), strip->capsule()->size());
    const QRect leftBox(strip->leftGroup()->mapTo(strip.get(), QPoint(0, 0)), strip->leftGroup()->size());
    // Nothing is cut at the top or bottom; the groups never overlap.
    EXPECT_GE(capsuleBox.top(), 0);
    // QRect's bottom is the last row inside the box, so a box that just fits ends at height minus
    // 1.
    EXPECT_LE(capsuleBox.bottom(), strip->height() - 1);
    EXPECT_LT(leftBox.right(), capsuleBox.left());
    if (c.arrangement == StripArrangement::wide) {
      EXPECT_NEAR(capsuleBox.center().x(), strip->width() / 2, 2);  // centred under the player
    } else if (c.arrangement == StripArrangement::scrolling) {
      EXPECT_GT(capsuleBox.right(), strip->width());  // the rest scrolls into view
    } else {
      // In the compact arrangement the whole capsule shows and keeps a margin of about 16 pixels
      // at the right edge.
      EXPECT_LE(capsuleBox.right(), strip->width() - 16);
    }
    testing::saveScreenshot(*strip, c.name);
  }
}

}  // namespace
}  // namespace brevanto
