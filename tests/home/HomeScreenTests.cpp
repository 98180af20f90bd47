// The start screen's frame on the offscreen platform: the sidebar beside the chat,
// the toolbar's record controls and their setup popup, Record swapping the chat
// for the recorder page, one home model for the process, and the sidebar's chats
// and recordings driven with the mouse and keys. Screenshots go to
// <build>/screenshots.
#include <gtest/gtest.h>

#include <qcoro/qcorosignal.h>
#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include "app/AppModel.h"
#include "capture/QtTestSupport.h"
#include "chatpanel/ConversationView.h"
#include "design/BVButton.h"
#include "foundation/Error.h"
#include "home/HomeConversations.h"
#include "home/HomeModel.h"
#include "home/HomeSidebar.h"
#include "home/HomeView.h"
#include "home/ImportingRow.h"
#include "home/RecordControls.h"
#include "library/LibraryModel.h"
#include "model/project/Manifest.h"
#include "model/project/ProjectBundle.h"
#include "recorder/RecorderView.h"
#include "recorderbar/RecorderBar.h"
#include "scenes/RootView.h"
#include "support/qt/AppFixture.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Phase = RecorderModel::Phase;

// A fixed moment, so row order and date titles don't follow the clock. Tests shift it by whole
// hours or days, as in kDay + 24h for a newer recording and kDay - 48h for an older one.
const Manifest::Date kDay = Manifest::Date(std::chrono::seconds(1'772'721'000));

// Lets transitions finish before a picture is taken or visibility is read.
void settle(std::chrono::milliseconds time = 500ms) {
  // The condition is never true, so this uses up its whole time. Where there is a state to wait
  // for, waitUntil with a real condition is quicker and can be asserted.
  testing::waitUntil([] { return false; }, time);
}

// Holds one AppModel and, once showRoot is called, one RootView built on it. The views' calls
// outward end in the opened and windows lists, so a test can check what the interface asked for
// without an editor or a second window.
class StartScreen : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    app = makeModel();
    waitForSources(*app);
    app->setHasCompletedOnboarding(true);
    // The record test needs both settings: with the countdown on, a click on Record lands in
    // countdown(3).
    app->recorder().setCaptureMicrophone(false);
    app->recorder().setCountdownEnabled(true);
    app->openProject = [this](const fs::path& project) { opened.push_back(project); };
  }
  // The view goes first because it was built on *app. A take still running is then stopped and
  // given up to 10 seconds to become idle before the model is destroyed. The null check matters
  // because GoogleTest runs TearDown even after a fatal failure in SetUp.
  void TearDown() override {
    root.reset();
    if (app && !app->recorder().phase().isIdle()) {
      app->recorder().stop();
      testing::waitUntil([&] { return app->recorder().phase().isIdle(); }, 10s);
    }
    app.reset();
  }
  // Makes a recording out of a folder and its manifest alone, with no media in it. The library
  // lists it only after rescan(); the returned path is what recordingIndex looks the row up by.
  fs::path bundle(const std::string& name, Manifest::Date createdAt, double seconds) {
    const fs::path at = dir / "Videos" / "Brevanto" / (name + ".brevn");
    fs::create_directories(at);
    Manifest manifest;
    manifest.createdAt = createdAt;
    manifest.duration = seconds;
    manifest.tracks = {ProjectBundle::Track::screen};
    manifest.write(at);
    return at;
  }
  void rescan() {
    // QSignalSpy::wait counts only signals that arrive while it is waiting, so this relies on the
    // refresh ending later through the event loop, not inside refresh(). The ASSERT leaves only
    // this helper; the calling test carries on.
    QSignalSpy scanned(&app->library(), &LibraryModel::refreshEnded);
    app->library().refresh();
    ASSERT_TRUE(scanned.wait(10000));
  }
  // The main window's content as the program shows it, on its background.
  HomeView& showRoot() {
    // The view belongs to the fixture, so the returned reference holds until root is reset or
    // showRoot is called again.
    root = std::make_unique<RootView>(
        *app, [this](std::string_view scene, const std::optional<fs::path>&) { windows.emplace_back(scene); });
    root->resize(1100, 700);
    root->show();
    // EXPECT rather than ASSERT here and below: GoogleTest's fatal assertions return void, which a
    // function with a result can't do.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    auto* home = qobject_cast<HomeView*>(root->content());
    EXPECT_NE(home, nullptr);
    return *home;
  }
  // Flattens the two-level model into one list, sections flush left and their rows indented by two
  // spaces, so a single comparison covers both grouping and order: "Chats", "  Changelog for
  // March", and so on.
  static QStringList rowTitles(const QStandardItemModel& rows) {
    QStringList out;
    for (int s = 0; s < rows.rowCount(); ++s) {
      QStandardItem* section = rows.item(s);
      out << section->text();
      for (int r = 0; r < section->rowCount(); ++r) out << "  " + section->child(r)->text();
    }
    return out;
  }

  // Declared before root, so that even without TearDown the members' reverse destruction order
  // would drop the view before the model.
  std::unique_ptr<AppModel> app;
  std::unique_ptr<RootView> root;
  // Projects passed to openProject, in the order they were asked for.
  std::vector<fs::path> opened;
  std::vector<std::string> windows;
};

TEST_F(StartScreen, TheSidebarSitsBesideTheChatWithTheRecordControlsInTheToolbar) {
  bundle("Product tour", kDay, 187.4);
  // The newest by createdAt though written second, so creation order can't pass for sorting. Its
  // row is expected to begin with the date, "Mar 6", while the other names stay as they are.
  bundle("Recording 2026-03-06 at 09.15.00", kDay + 24h, 59.5);
  bundle("Onboarding walkthrough for the new sales team", kDay - 48h, 3725);
  rescan();
  HomeView& home = showRoot();
  settle();
  // value(0) gives 0 for an empty list where an index would be out of bounds, so a splitter
  // without panes fails the next check instead of crashing.
  const int sidebar = home.splitter()->sizes().value(0);
  EXPECT_GE(sidebar, HomeView::kSidebarMinimum);
  EXPECT_LE(sidebar, HomeView::kSidebarMaximum);
  EXPECT_TRUE(home.sidebar()->isVisible());
  EXPECT_TRUE(home.chat()->isVisible());
  EXPECT_FALSE(home.recorderPage()->isVisible());
  RecordControls& controls = *home.recordControls();
  EXPECT_TRUE(controls.isVisible());
  EXPECT_EQ(controls.recordButton()->text(), "Record");
  EXPECT_EQ(controls.recordButton()->toolTip(), "Start recording with the current setup");
  EXPECT_EQ(controls.optionsButton()->toolTip(), "Source, camera, microphone and more");
  // Right-aligned above the chat, inside the detail area.
  const QPoint controlsAt = controls.mapTo(&home, QPoint(0, 0));
  // Both positions are mapped into home's coordinates to be comparable. The controls' left edge
  // has to lie in the right half.
  EXPECT_GT(controlsAt.x(), home.width() / 2);
  // The + 1 lets the two tops be level: with the chat at y = 40, the controls may start at 40 or
  // higher up, but not at 41.
  EXPECT_LT(controlsAt.y(), home.chat()->mapTo(&home, QPoint(0, 0)).y() + 1);

  const QStringList rows = rowTitles(*home.sidebar()->rows());
  // One section heading and three recordings. Fatal, because the lines below index into the list.
  ASSERT_EQ(rows.size(), 4) << rows.join("|").toStdString();
  EXPECT_EQ(rows[0], "Recent recordings");
  EXPECT_TRUE(rows[1].startsWith("  Mar 6")) << "the newest first, by its date: " << rows[1].toStdString();
  EXPECT_EQ(rows[2], "  Product tour");
  // Passes when the header is hidden: isHeaderHidden() is then true, comparing it with false gives
  // false, and that is what is expected.
  EXPECT_FALSE(home.sidebar()->list()->isHeaderHidden() == false);
  // The editor button is for the newest recording, the first row under the heading. trimmed()
  // takes off the indent that rowTitles added.
  EXPECT_EQ(home.sidebar()->navigationButton(SidebarRow::Kind::editor)->toolTip().toStdString(),
            "Edit " + rows[1].trimmed().toStdString());
  testing::saveScreenshot(*root, "home-start-screen");
}

TEST_F(StartScreen, TheOptionsPopupShowsTheSetupBarAndTellsTheApplicationWhileItIsOpen) {
  // Set before the controls exist, to show that they report changes of their popup and don't write
  // their closed state over the flag when they first appear.
  app->setRecorderSetupOpen(true);
  HomeView& home = showRoot();
  EXPECT_TRUE(app->recorderSetupOpen()) << "controls that come on screen closed leave it alone";
  // Cleared before the spy is attached, so the spy counts only what the popup causes.
  app->setRecorderSetupOpen(false);
  QSignalSpy told(app.get(), &AppModel::recorderSetupOpenChanged);
  RecordControls& controls = *home.recordControls();
  QTest::mouseClick(controls.optionsButton(), Qt::LeftButton);
  ASSERT_NE(controls.optionsPopup(), nullptr);
  EXPECT_TRUE(controls.optionsPopup()->isVisible());
  EXPECT_TRUE(controls.showsOptions());
  EXPECT_TRUE(app->recorderSetupOpen());
  ASSERT_NE(controls.setupBar(), nullptr);
  EXPECT_TRUE(controls.setupBar()->isVisible());
  const QRect popup = controls.optionsPopup()->geometry();
  // The middle of the button's bottom edge in screen coordinates, which is also how a top-level
  // popup's geometry is given.
  const QPoint button = controls.optionsButton()->mapToGlobal(
      QPoint(controls.optionsButton()->width() / 2, controls.optionsButton()->height()));
  EXPECT_GE(popup.top(), button.y()) << "under the button";
  settle(200ms);
  testing::saveScreenshot(*controls.optionsPopup(), "home-recording-options");

  // A click outside closes it, as any other way of closing does.
  controls.optionsPopup()->hide();
  // The popup was hidden directly, not through the controls, so they must notice its closing
  // themselves to update their own state and the application's flag.
  EXPECT_FALSE(controls.showsOptions());
  EXPECT_FALSE(app->recorderSetupOpen());
  EXPECT_EQ(told.count(), 2) << "once open, once closed";
  QTest::mouseClick(controls.optionsButton(), Qt::LeftButton);
  EXPECT_TRUE(app->recorderSetupOpen()) << "it opens again";
  // Closing from code has to have the same effect as the popup being hidden.
  controls.setShowsOptions(false);
  EXPECT_FALSE(controls.optionsPopup()->isVisible());
  EXPECT_FALSE(app->recorderSetupOpen());
}

TEST_F(StartScreen, RecordSwapsTheChatForTheRecorderUntilTheTakeIsOver) {
  HomeView& home = showRoot();
  settle();
  QTest::mouseClick(home.recordControls()->recordButton(), Qt::LeftButton);
  // The swap hangs on this phase, and the rest of the test means nothing without it. The 3 depends
  // on the countdown switched on in SetUp.
  ASSERT_EQ(app->recorder().phase(), Phase::countdown(3));
  EXPECT_TRUE(home.showsRecorder());
  // showsRecorder() already tells the new state, but the pages' visibility is only read once the
  // transition has had time to finish.
  settle();
  EXPECT_TRUE(home.recorderPage()->isVisible());
  EXPECT_FALSE(home.chat()->isVisible());
  EXPECT_FALSE(home.recordControls()->isVisible()) << "no record controls while the recorder shows";
  EXPECT_TRUE(home.sidebar()->isVisible()) << "the sidebar stays";
  EXPECT_FALSE(home.sidebar()->navigationButton(SidebarRow::Kind::home)->row().active);
  testing::saveScreenshot(*root, "home-during-countdown");

  app->toggleRecording();  // the same one action stops it
  // Stopping isn't taken to be immediate: the test waits for the idle phase before it looks at the
  // result.
  ASSERT_TRUE(testing::waitUntil([&] { return app->recorder().phase().isIdle(); }, 10s));
  settle();
  ASSERT_FALSE(app->recorder().lastRecording()) << "the stand-in screen saves no take";
  // Stopping may leave an error message, so the return to the chat is checked only when there is
  // none.
  if (!app->recorder().errorMessage()) {
    EXPECT_FALSE(home.showsRecorder());
    EXPECT_TRUE(home.chat()->isVisible());
    EXPECT_TRUE(home.recordControls()->isVisible());
  }
  // A staged recorder alone shows it too; Home brings the chat back.
  app->recorder().setErrorMessage(std::nullopt);
  // The error was cleared just before, so being staged is the one reason left for the recorder to
  // show.
  app->setRecorderStaged(true);
  EXPECT_TRUE(home.showsRecorder());
  QTest::mouseClick(home.sidebar()->navigationButton(SidebarRow::Kind::home), Qt::LeftButton);
  EXPECT_FALSE(home.showsRecorder());
  settle();
  EXPECT_TRUE(home.chat()->isVisible());
  EXPECT_TRUE(home.sidebar()->navigationButton(SidebarRow::Kind::home)->row().active);
}

TEST_F(StartScreen, TheHomeModelIsMadeOnceAndOutlivesTheScreen) {
  // Nothing makes the home model ahead of time; the first HomeView does.
  EXPECT_EQ(app->homeModel, nullptr);
  HomeModel* first = nullptr;
  {
    // The inner block destroys this view before the next one is built. The address taken here is
    // compared afterwards, which shows that the model belongs to the application and not to the
    // screen.
    HomeView home(*app);
    first = &home.model();
    EXPECT_EQ(app->homeModel.get(), first);
  }
  HomeView again(*app);
  EXPECT_EQ(&again.model(), first) << "a rebuilt screen reuses it";
}

TEST_F(StartScreen, ASavedChatPickedInTheSidebarFillsTheChatAndHomeBeginsABlankOne) {
  HomeView& home = showRoot();
  HomeConversations& store = home.model().conversations();
  HomeConversation saved;
  saved.id = Uuid::random();
  saved.title = "Launch video for the app";
  saved.createdAt = kDay;
  saved.updatedAt = kDay;
  // Two saved items, which is why the conversation is expected to have two rows once the chat is
  // open.
  saved.items = {HomeConversation::SavedItem{"user", "Make a launch video for my app", {}, {}, {}},
                 HomeConversation::SavedItem{"assistant", "Here is a 60-second script.", {}, {}, {}}};
  // save() returns a problem or nothing, so nullopt means it was written.
  ASSERT_EQ(store.save(saved), std::nullopt);
  HomeSidebar& sidebar = *home.sidebar();
  const QModelIndex row = sidebar.chatIndex(saved.id.text());
  ASSERT_TRUE(row.isValid()) << "listed once saved";
  // Saving adds a row to the sidebar but doesn't open the chat.
  EXPECT_EQ(home.conversation()->rowCount(), 0);
  // A tree view takes mouse input on its viewport, and visualRect is in the viewport's
  // coordinates, so the click goes there and not to the view itself.
  QTest::mouseClick(sidebar.list()->viewport(), Qt::LeftButton, {}, sidebar.list()->visualRect(row).center());
  ASSERT_EQ(home.model().conversationID(), std::optional<Uuid>(saved.id));
  EXPECT_EQ(home.conversation()->rowCount(), 2) << "the chat shows the saved one";
  // The index is looked up again because a plain QModelIndex isn't meant to be kept across changes
  // to the model.
  EXPECT_TRUE(sidebar.list()->selectionModel()->isSelected(sidebar.chatIndex(saved.id.text())));
  EXPECT_FALSE(sidebar.navigationButton(SidebarRow::Kind::home)->row().active);
  settle();
  testing::saveScreenshot(*root, "home-saved-chat-open");

  QTest::mouseClick(sidebar.navigationButton(SidebarRow::Kind::home), Qt::LeftButton);
  // Home leaves no conversation ID at all, rather than the ID of a new empty chat.
  EXPECT_EQ(home.model().conversationID(), std::nullopt);
  EXPECT_EQ(home.conversation()->rowCount(), 0) << "a blank chat";
  EXPECT_TRUE(sidebar.list()->selectionModel()->selectedIndexes().isEmpty());
  EXPECT_TRUE(sidebar.navigationButton(SidebarRow::Kind::home)->row().active);
  EXPECT_TRUE(sidebar.chatIndex(saved.id.text()).isValid()) << "still saved";
}

// The sidebar alone, over a store of saved chats whose "screen" is this test.
class SidebarView : public StartScreen {
 protected:
  void SetUp() override {
    StartScreen::SetUp();
    // A store of this fixture's own, filled before the sidebar is built so that the first listing
    // already has the three chats.
    store = std::make_unique<HomeConversations>(dir / "Conversations");
    for (int i = 0; i < 3; ++i) {
      HomeConversation c;
      c.id = Uuid::random();
      c.title = std::vector<std::string>{"Launch video for the app", "Tutorial: exporting to vertical",
                                         "Changelog for March"}[i];
      // Each chat is an hour newer than the one before. The sidebar lists the newest first, so the
      // rows run ids[2], ids[1], ids[0].
      c.createdAt = kDay + std::chrono::hours(i);
      c.updatedAt = c.createdAt;
      c.items = {HomeConversation::SavedItem{"user", "Hello", {}, {}, {}}};
      ASSERT_EQ(store->save(c), std::nullopt);
      ids.push_back(c.id.text());
    }
    // The middle chat starts as the current one, so a selection that simply falls on the first or
    // last row would be noticed.
    current = ids[1];
    ConversationChats::Screen onScreen;
    onScreen.current = [this] { return current; };
    // Plays the chat screen: each request is noted, but the current chat changes only if this one
    // can be read. That is how a test makes an open fail.
    onScreen.open = [this](const std::string& id) {
      events.push_back("open " + id);
      if (id != unreadable) current = id;
    };
    onScreen.newChat = [this] {
      events.emplace_back("new");
      current.reset();
    };
    chats = std::make_unique<ConversationChats>(*store, onScreen);
    home = HomeModel::of(*app);
  }
  // Taken down from the user to the used: the view holds a raw pointer to chats and was built on
  // home, and chats was built on the store. The base class then lets go of the application model.
  void TearDown() override {
    view.reset();
    chats.reset();
    home.reset();
    StartScreen::TearDown();
  }
  // Builds the sidebar without the rest of the window. The bundles and chats a test wants in the
  // first listing have to be there before this call.
  HomeSidebar& show() {
    view = std::make_unique<HomeSidebar>(std::make_unique<HomeSidebarModel>(
        *home, [this](std::string_view scene, const std::optional<fs::path>&) { windows.emplace_back(scene); },
        chats.get()));
    view->resize(HomeView::kSidebarIdeal, 620);
    view->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    return *view;
  }
  // Compares the whole label, so "Rename…" needs the single ellipsis character and not three dots.
  // Gives nullptr when no action matches.
  QAction* action(QMenu& menu, const QString& text) {
    for (QAction* a : menu.actions())
      if (a->text() == text) return a;
    return nullptr;
  }
  void clickRow(HomeSidebar& sidebar, const QModelIndex& index) {
    QTest::mouseClick(sidebar.list()->viewport(), Qt::LeftButton, {}, sidebar.list()->visualRect(index).center());
  }
  // Reads the title from the store and not from the rows, so rename checks see what was saved. An
  // ID that isn't listed gives an empty string.
  std::string titleOf(const std::string& id) {
    for (const auto& s : store->summaries())
      if (s.id.text() == id) return s.title;
    return {};
  }

  std::unique_ptr<HomeConversations> store;
  std::unique_ptr<ConversationChats> chats;
  std::shared_ptr<HomeModel> home;
  std::unique_ptr<HomeSidebar> view;
  std::vector<std::string> ids;
  // The chat the pretend screen is showing; no value stands for a new, blank one.
  std::optional<std::string> current;
  // The ID that open() notes but refuses to switch to.
  std::string unreadable;
  std::vector<std::string> events;
};

TEST_F(SidebarView, ChatsAreSelectedSwitchedRenamedAndDeletedFromTheList) {
  bundle("Product tour", kDay, 187.4);
  rescan();
  HomeSidebar& sidebar = show();
  const QStringList rows = rowTitles(*sidebar.rows());
  EXPECT_EQ(rows, (QStringList{"Chats", "  Changelog for March", "  Tutorial: exporting to vertical",
                               "  Launch video for the app", "Recent recordings", "  Product tour"}));
  EXPECT_TRUE(sidebar.list()->selectionModel()->isSelected(sidebar.chatIndex(ids[1]))) << "the current chat";
  EXPECT_FALSE(sidebar.navigationButton(SidebarRow::Kind::home)->row().active);
  settle(100ms);
  testing::saveScreenshot(sidebar, "home-sidebar");

  clickRow(sidebar, sidebar.chatIndex(ids[0]));
  // A click makes exactly one request. The selection follows when the screen reports its change
  // through changed().
  EXPECT_EQ(events, std::vector<std::string>{"open " + ids[0]});
  chats->changed();  // the screen tells of its new chat
  EXPECT_TRUE(sidebar.list()->selectionModel()->isSelected(sidebar.chatIndex(ids[0])));
  // A chat that can't be read leaves the selection on the current one.
  unreadable = ids[2];
  clickRow(sidebar, sidebar.chatIndex(ids[2]));
  // The click was on ids[2], but the screen still shows ids[0], so the highlight must stay with
  // the screen and not with the mouse.
  EXPECT_TRUE(sidebar.list()->selectionModel()->isSelected(sidebar.chatIndex(ids[0])));
  EXPECT_FALSE(sidebar.list()->selectionModel()->isSelected(sidebar.chatIndex(ids[2])));

  // Rename: the field over the row, Return commits once.
  QMenu* menu = sidebar.contextMenu(sidebar.chatIndex(ids[1]));
  ASSERT_NE(menu, nullptr);
  QStringList items;
  for (QAction* a : menu->actions()) items << (a->isSeparator() ? "—" : a->text());
  EXPECT_EQ(items, (QStringList{"Rename…", "—", "Delete"}));
  action(*menu, "Rename…")->trigger();
  SidebarRenameField* field = sidebar.renameField();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->text(), "Tutorial: exporting to vertical");
  EXPECT_EQ(field->placeholderText(), "Name");
  EXPECT_TRUE(field->hasFocus());
  settle(100ms);
  // Nothing is selected by the test first, so the new title comes out clean only if the field
  // opens with its old text selected.
  QTest::keyClicks(field, "Vertical exports");
  testing::saveScreenshot(sidebar, "home-sidebar-rename");
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(titleOf(ids[1]), "Vertical exports");
  EXPECT_FALSE(sidebar.model().isRenaming());
  // The field is only expected to be gone after the event loop has run, not while its own key
  // press is still being handled.
  QApplication::processEvents();
  EXPECT_EQ(sidebar.renameField(), nullptr);
  EXPECT_EQ(sidebar.chatIndex(ids[1]).data().toString(), "Vertical exports");

  // Escape and a click elsewhere rename nothing; spaces only keep the title.
  const auto renameWith = [&](const std::string& id, const QString& typed, auto end) {
    // Starts the rename on the model, skipping the menu. The end argument is the way of leaving
    // the field, so the same steps serve Escape, loss of focus and Return.
    sidebar.model().startRename(SidebarChats::Chat{id, titleOf(id)});
    ASSERT_NE(sidebar.renameField(), nullptr);
    sidebar.renameField()->selectAll();
    QTest::keyClicks(sidebar.renameField(), typed);
    end(sidebar.renameField());
    QApplication::processEvents();
    EXPECT_FALSE(sidebar.model().isRenaming());
  };
  renameWith(ids[0], "Escaped", [](QLineEdit* f) { QTest::keyClick(f, Qt::Key_Escape); });
  EXPECT_EQ(titleOf(ids[0]), "Launch video for the app");
  // A second field that can take the focus away. It has to be shown, since a hidden widget can't
  // receive it.
  QLineEdit elsewhere(&sidebar);
  elsewhere.show();
  renameWith(ids[0], "Clicked away", [&](QLineEdit*) { elsewhere.setFocus(Qt::MouseFocusReason); });
  EXPECT_EQ(titleOf(ids[0]), "Launch video for the app");
  // Return would normally commit, but a title of nothing but spaces is dropped without a message.
  // Recordings differ: there the same input brings up an alert.
  renameWith(ids[0], "   ", [](QLineEdit* f) { QTest::keyClick(f, Qt::Key_Return); });
  EXPECT_EQ(titleOf(ids[0]), "Launch video for the app");

  // Delete acts at once.
  sidebar.contextMenu(sidebar.chatIndex(ids[2]))->actions().last()->trigger();
  // The last menu action is Delete. The IDs are kept as text, so this one is parsed back into a
  // Uuid to find the chat's file.
  EXPECT_FALSE(fs::exists(store->fileOf(*Uuid::parse(ids[2]))));
  EXPECT_FALSE(sidebar.chatIndex(ids[2]).isValid());
  EXPECT_TRUE(sidebar.list()->selectionModel()->isSelected(sidebar.chatIndex(ids[0])))
      << "deleting another chat leaves the current one selected";

  // Home: no row selected and Home highlighted.
  QTest::keyClick(&sidebar, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
  // The shortcut, sent to the sidebar itself, reaches newChat. Only the last event is compared
  // because the earlier clicks left their "open" entries in the list.
  EXPECT_EQ(events.back(), "new");
  EXPECT_TRUE(sidebar.list()->selectionModel()->selectedIndexes().isEmpty());
  EXPECT_TRUE(sidebar.navigationButton(SidebarRow::Kind::home)->row().active);
}

TEST_F(SidebarView, RecordingRowsOpenOnAClickAndARefusedRenameShowsItsSentence) {
  const fs::path tour = bundle("Product tour", kDay, 187.4);
  rescan();
  HomeSidebar& sidebar = show();
  const QModelIndex row = sidebar.recordingIndex(tour);
  ASSERT_TRUE(row.isValid());
  EXPECT_EQ(row.data(Qt::ToolTipRole).toString(), "Open in the editor");
  // 187.4 seconds is 3 minutes and 7.4 seconds, shown as 3:07 with the fraction dropped.
  EXPECT_TRUE(row.data(HomeSidebar::subtitleRole).toString().endsWith(" · 3:07"));
  clickRow(sidebar, row);
  EXPECT_EQ(opened, std::vector<fs::path>{tour});
  // ids[1] is the current chat from SetUp. Opening a recording goes to the editor and must not
  // move the highlight away from it.
  EXPECT_TRUE(sidebar.list()->selectionModel()->isSelected(sidebar.chatIndex(ids[1])))
      << "a recording is never the selection";

  QMenu* menu = sidebar.contextMenu(row);
  QStringList items;
  // Disabled actions are marked "(off)", so one comparison checks labels, order and enabled state
  // together.
  for (QAction* a : menu->actions()) items << (a->isSeparator() ? "—" : a->text() + (a->isEnabled() ? "" : " (off)"));
  EXPECT_EQ(items, (QStringList{"Open in Editor", "Rename…", "Show in File Manager", "—", "Move to Trash"}));
  action(*menu, "Rename…")->trigger();
  ASSERT_NE(sidebar.renameField(), nullptr);
  EXPECT_EQ(sidebar.renameField()->text(), "Product tour");
  sidebar.renameField()->selectAll();
  QTest::keyClicks(sidebar.renameField(), "   ");
  QTest::keyClick(sidebar.renameField(), Qt::Key_Return);
  // Unlike a chat's, a recording's blank name is refused aloud. The folder checked below must
  // still be at its old path.
  ASSERT_NE(sidebar.renameAlert(), nullptr);
  EXPECT_TRUE(sidebar.renameAlert()->isVisible());
  EXPECT_EQ(sidebar.renameAlert()->windowTitle(), "Couldn't rename");
  EXPECT_EQ(sidebar.renameAlert()->informativeText(), "Give it a name.");
  EXPECT_TRUE(fs::exists(tour));
  testing::saveScreenshot(*sidebar.renameAlert(), "home-sidebar-rename-refused");
  // Dismissing the alert also has to clear the problem in the model, not just hide the box.
  sidebar.renameAlert()->button(QMessageBox::Ok)->click();
  EXPECT_EQ(sidebar.model().renameProblem(), std::nullopt);

  // Once the bundle is gone only opening is left.
  fs::remove_all(tour);
  // No rescan after the folder was removed, so the row is still listed. The menu has to find out
  // for itself that the bundle is gone, and it turns off what needs the files.
  menu = sidebar.contextMenu(sidebar.recordingIndex(tour));
  items.clear();
  for (QAction* a : menu->actions()) items << (a->isSeparator() ? "—" : a->text() + (a->isEnabled() ? "" : " (off)"));
  EXPECT_EQ(items,
            (QStringList{"Open in Editor", "Rename… (off)", "Show in File Manager (off)", "—", "Move to Trash (off)"}));
}

TEST_F(StartScreen, VideosBeingImportedShowAboveTheRecentRecordingsUntilClearedOrDone) {
  rescan();
  // Imports that wait for the test, the "bad" ones failing once let go.
  QObject gate;
  HomeModel::Environment e;
  e.importsFolder = dir / "imports";
  // The path is taken by value, so it lives in the coroutine's frame while the import waits. A
  // reference could dangle by the time the gate opens.
  e.importVideo = [&gate](fs::path video) -> QCoro::Task<fs::path> {
    // Each import stops here until the gate's name changes. The gate is declared before home, so
    // it outlives the model whose imports wait on it.
    co_await qCoro(&gate, &QObject::objectNameChanged);
    if (video.stem().string().starts_with("bad")) throw Error("“" + video.filename().string() + "” has no video.");
    // Only a path is returned and no bundle is written, so a finished import adds no recording to
    // the library.
    co_return video.parent_path() / (video.stem().string() + ".brevn");
  };
  // A model of the test's own instead of the shared one, so that it can be given the import
  // function above.
  HomeModel home(*app, nullptr, e);
  // Passing no chats leaves the Chats section out, so section 0 is the recordings. The sidebar is
  // declared after home and is therefore destroyed before it.
  HomeSidebar sidebar(std::make_unique<HomeSidebarModel>(home, OpenWindow{}, nullptr));
  sidebar.resize(HomeView::kSidebarIdeal, 520);
  sidebar.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sidebar));
  EXPECT_EQ(sidebar.rows()->rowCount(), 0) << "no section without projects or imports";

  // Neither file exists; the import function above looks only at the names.
  home.importVideos({dir / "bad-drone-clip.mp4", dir / "Interview.mov"});
  ASSERT_EQ(rowTitles(*sidebar.rows()), (QStringList{"Recent recordings", "  bad-drone-clip", "  Interview"}))
      << "only the import rows";
  // Finds the import row inside the widget set on row r of the first section, or nullptr if that
  // row has none. It is called anew before each use because the list may replace its widgets as
  // jobs change.
  const auto rowOf = [&](int r) {
    QWidget* shown = sidebar.list()->indexWidget(sidebar.rows()->item(0)->child(r)->index());
    return shown ? shown->findChild<ImportingRow*>() : nullptr;
  };
  ASSERT_NE(rowOf(0), nullptr);
  EXPECT_EQ(rowOf(0)->job().title, "bad-drone-clip");
  settle(300ms);
  testing::saveScreenshot(sidebar, "home-sidebar-importing");

  // Qt emits objectNameChanged only when the name really differs, so each release needs a new one:
  // "go" here and "go on" below.
  gate.setObjectName("go");  // the first fails
  ASSERT_TRUE(testing::waitUntil(
      [&] { return !home.importing().empty() && home.importing()[0].state == Job::State::failed; }, 5s));
  ASSERT_NE(rowOf(0), nullptr);
  EXPECT_TRUE(rowOf(0)->clearButton()->isVisible()) << "a failed import can be cleared";
  gate.setObjectName("go on");  // the second is made
  // The finished import leaves the list while the failed one stays, so two jobs become one and row
  // 0 is still the failed clip.
  ASSERT_TRUE(testing::waitUntil([&] { return home.importing().size() == 1; }, 5s));
  settle(300ms);
  testing::saveScreenshot(sidebar, "home-sidebar-import-failed");
  QTest::mouseClick(rowOf(0)->clearButton(), Qt::LeftButton);
  EXPECT_TRUE(home.importing().empty());
  // With the last import cleared and no recordings, the heading goes as well.
  EXPECT_EQ(sidebar.rows()->rowCount(), 0);
}

}  // namespace
}  // namespace brevanto
