// The library's projects as cards on the offscreen platform: the Library window's
// grid (newest first, stills shown, opened by Return or a double-click), search,
// the Delete key, a card's menu and Zure Vavar, a project on a drive that is away,
// the empty state, a project gone since the scan, and the start screen's row of
// the newest few. Screenshots go to <build>/screenshots.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include "compactor/ProjectCompactor.h"
#include "design/Mascot.h"
#include "foundation/Files.h"
#include "foundation/Formatting.h"
#include "library/LibraryModel.h"
#include "library/ProjectStills.h"
#include "library/view/LibraryView.h"
#include "library/view/ProjectCardDelegate.h"
#include "library/view/ProjectCards.h"
#include "library/view/RecentProjects.h"
#include "model/project/Manifest.h"
#include "storage/LocationStore.h"
#include "support/MediaFiles.h"
#include "support/ScratchTest.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Gives each test a library over a scratch folder. A test writes bundles with project(), then lets
// the library find them, either through scanned() or by showing a LibraryView, which scans by
// itself. Bundles written after a scan stay unknown until the next one.
class Cards : public testing::ScratchTest {
 protected:
  void SetUp() override {
    // Comes first because the waits and widgets below need a running Qt application.
    testing::ensureOffscreenApplication();
    LocationStore::Environment env;
    env.supportFolder = dir / "support";
    env.builtInFolder = dir / "Videos" / "Brevanto";
    env.followMounts = false;
    fs::create_directories(env.builtInFolder);
    storage = std::make_unique<LocationStore>(env);
    // The store checks its volumes in the background, and the library is built only once that has
    // ended. A failed assertion in SetUp keeps the test body from running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !storage->isCheckingVolumes(); }, 10000));
    library = std::make_unique<LibraryModel>(*storage, dir / "stills");
  }

  // A project in the built-in folder recorded `daysAgo` before a fixed day, with a
  // poster of the colour, or a short screen recording ("screen"), or no picture ("").
  fs::path project(const std::string& name, int day, double seconds, const std::string& picture) {
    const fs::path bundle = dir / "Videos" / "Brevanto" / (name + ".brevn");
    fs::create_directories(bundle / "thumbs");
    Manifest manifest;
    // A larger day is a later date, so it sorts nearer the front: day 4 lies 345,600 seconds after
    // day 0. Tests choose the order of the cards through this number alone.
    manifest.createdAt = Manifest::Date(std::chrono::seconds(1'772'000'000 + day * 86'400));
    manifest.duration = seconds;
    // The screen track is listed even when no screen.mov is written, so a project without a
    // picture still counts as one and gets a card.
    manifest.tracks = {ProjectBundle::Track::screen};
    manifest.write(bundle);
    if (picture == "screen")
      testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=640x360:r=30:d=2", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                       (bundle / "screen.mov").string()});
    else if (!picture.empty())
      testing::ffmpeg({"-f", "lavfi", "-i", "color=c=" + picture + ":s=640x360", "-frames:v", "1",
                       (bundle / ProjectBundle::posterFile).string()});
    return bundle;
  }
  void scanned() {
    // The spy is connected before the refresh starts, so that the signal cannot come before
    // anything listens.
    QSignalSpy changed(library.get(), &LibraryModel::refreshEnded);
    library->refresh();
    ASSERT_TRUE(changed.wait(10000));
  }
  // Once every card's still has been read (or found missing).
  void stillsRead(const ProjectCards& cards) {
    // Asking for a still is what starts its read, and the answer is dropped here. Without this
    // pass a card that was never asked for would not be pending, and the wait below could end
    // before its read had begun.
    for (int row = 0; row < cards.rowCount(); ++row) cards.data(cards.index(row), ProjectCards::stillRole);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          for (int row = 0; row < cards.rowCount(); ++row)
            if (library->stills().pending(cards.project(row).url)) return false;
          return true;
        },
        20000));
    // Lets the views handle what the finished reads sent them, so that a picture taken next shows
    // the stills.
    QApplication::processEvents();
  }
  // The colour in the middle of a card's still, as drawn.
  QColor stillColour(QListView& view, int row) {
    // The whole window is drawn, not just the list, so the point found below is mapped from the
    // viewport to the window before its colour is read.
    const QImage shown = testing::render(*view.window());
    const QRect cell = view.visualRect(view.model()->index(row, 0));
    auto* delegate = qobject_cast<ProjectCardDelegate*>(view.itemDelegate());
    QRect card(cell.topLeft(), delegate->cardSize());
    // A cell can be wider than its card. The card is centred across the cell but keeps its top
    // edge, so only the horizontal centre is taken from the cell.
    card.moveCenter(QPoint(cell.center().x(), card.center().y()));
    const QPoint middle = card.topLeft() + QPoint(ProjectCardDelegate::kPadding + delegate->stillWidth() / 2,
                                                  ProjectCardDelegate::kPadding + delegate->stillHeight() / 2);
    return shown.pixelColor(view.viewport()->mapTo(view.window(), middle));
  }
  std::vector<std::string> names(const ProjectCards& cards) {
    std::vector<std::string> out;
    for (int row = 0; row < cards.rowCount(); ++row)
      out.push_back(cards.data(cards.index(row), Qt::DisplayRole).toString().toStdString());
    return out;
  }
  // Looks through the top-level widgets because a message box is a window of its own even when it
  // has a parent. Boxes already closed are passed over, and null means none is showing.
  static QMessageBox* refusal() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "openRefused" && w->isVisible()) return qobject_cast<QMessageBox*>(w);
    return nullptr;
  }

  // Declared before the library, which is built on it. Members are destroyed in reverse order, so
  // the library goes first and never outlives its store.
  std::unique_ptr<LocationStore> storage;
  std::unique_ptr<LibraryModel> library;
  std::vector<fs::path> opened;
  // Stands in for the editor: a project that would be opened is only noted in the list, which the
  // tests then compare.
  OpenProject open = [this](const fs::path& project) { opened.push_back(project); };
};

TEST(CardDetail, TheLineUnderANameHoldsTheLengthAndTheDayWhereTheManifestGivesThem) {
  // The fraction of a second is dropped, so 65.5 gives 1:05, and 3725 seconds are one hour, two
  // minutes and five seconds. A zero length or date leaves out its part and the dot between them.
  // The date given is noon UTC, so time zones less than twelve hours away still show 5 March.
  const struct {
    double duration;
    std::int64_t createdAt;  // seconds; 0: no date
    const char* detail;
  } cases[] = {
      {65.5, 1'772'712'000, "1:05 · Mar 5, 2026"},
      {3725, 1'772'712'000, "1:02:05 · Mar 5, 2026"},
      {0, 1'772'712'000, "Mar 5, 2026"},
      {42, 0, "0:42"},
      {0, 0, ""},
  };
  for (const auto& c : cases) {
    ProjectSummary project;
    project.duration = c.duration;
    project.createdAt = Manifest::Date(std::chrono::seconds(c.createdAt));
    EXPECT_EQ(ProjectCards::detail(project), c.detail) << c.duration;
  }
}

TEST_F(Cards, TheLibraryGridShowsEveryProjectNewestFirstAndOpensOneByReturnOrDoubleClick) {
  project("Product tour", 4, 95, "screen");
  project("Weekly update", 3, 312, "steelblue");
  project("Bug report for the settings page that has a very long name", 2, 48, "darkorange");
  project("Onboarding", 1, 3725, "seagreen");
  project("Draft without pictures", 0, 12, "");
  scanned();

  // Built after the scan, so the cards are there as soon as the view is.
  LibraryView view(*library, open);
  view.resize(980, 640);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  ProjectCards& cards = view.cards();
  EXPECT_EQ(names(cards), (std::vector<std::string>{"Product tour", "Weekly update",
                                                    "Bug report for the settings page that has a very long name",
                                                    "Onboarding", "Draft without pictures"}));
  EXPECT_TRUE(view.grid()->isVisible());
  EXPECT_FALSE(view.emptyNote()->isVisible());
  stillsRead(cards);
  // A poster of one flat colour lets a single pixel in the middle tell which project's still is
  // drawn. Row 0 holds a moving test picture instead, so for that one only the presence of an
  // image is checked.
  EXPECT_TRUE(testing::near(stillColour(*view.grid(), 1), QColor("steelblue"), 12)) << "the poster is shown";
  EXPECT_TRUE(testing::near(stillColour(*view.grid(), 3), QColor("seagreen"), 12));
  EXPECT_FALSE(cards.data(cards.index(0), ProjectCards::stillRole).value<QImage>().isNull())
      << "a frame cut from the recording";
  EXPECT_TRUE(cards.data(cards.index(4), ProjectCards::stillRole).value<QImage>().isNull());
  const QRect first = view.grid()->visualRect(cards.index(0));
  const QRect second = view.grid()->visualRect(cards.index(1));
  EXPECT_EQ(first.top(), second.top()) << "side by side";
  EXPECT_LT(first.right(), second.left());
  testing::saveScreenshot(view, "library-grid");

  view.grid()->setFocus();
  view.grid()->setCurrentIndex(cards.index(1));
  QTest::keyClick(view.grid(), Qt::Key_Return);
  ASSERT_EQ(opened.size(), 1U);
  EXPECT_EQ(opened[0], cards.project(1).url);
  const QPoint fourth = view.grid()->visualRect(cards.index(3)).center();
  // The count of opened projects stays at one after this click. The start screen's row differs:
  // there a single click opens.
  QTest::mouseClick(view.grid()->viewport(), Qt::LeftButton, {}, fourth);
  EXPECT_EQ(opened.size(), 1U) << "one click only picks it";
  QTest::mouseDClick(view.grid()->viewport(), Qt::LeftButton, {}, fourth);
  ASSERT_EQ(opened.size(), 2U);
  EXPECT_EQ(opened[1].filename(), "Onboarding.brevn");
  // A click on the grid's empty space keeps the card picked, ring and all.
  const QRect last = view.grid()->visualRect(cards.index(cards.rowCount() - 1));
  QTest::mouseClick(view.grid()->viewport(), Qt::LeftButton, {},
                    QPoint(view.grid()->viewport()->width() - 4, view.grid()->viewport()->height() - 4));
  ASSERT_FALSE(view.grid()->indexAt(QPoint(view.grid()->viewport()->width() - 4, last.bottom() + 8)).isValid());
  EXPECT_TRUE(view.grid()->selectionModel()->isSelected(cards.index(3))) << "the ring stays";
  // The selection is still row 3 from the double-click, so the Return below opens Onboarding a
  // second time.
  ASSERT_EQ(view.selection(), cards.project(3).url);
  QTest::keyClick(view.grid(), Qt::Key_Return);
  ASSERT_EQ(opened.size(), 3U);
  EXPECT_EQ(opened[2].filename(), "Onboarding.brevn");

  // A rescan keeps the card that was picked.
  project("Newer", 9, 30, "");
  // The newer project takes row 0 at the rescan and pushes this card from row 2 to row 3. The
  // check therefore reads the name at the current index and not at a fixed row.
  view.grid()->setCurrentIndex(cards.index(2));
  scanned();
  EXPECT_EQ(cards.rowCount(), 6);
  EXPECT_EQ(cards.project(view.grid()->currentIndex().row()).name,
            "Bug report for the settings page that has a very long name");
}

TEST_F(Cards, AnEmptyLibrarySaysSoOnceTheScanFindsNothingUntilATakeArrives) {
  LibraryView::Environment env;
  int mainWindowShown = 0;
  env.showMainWindow = [&] { ++mainWindowShown; };
  LibraryView view(*library, env);
  view.resize(980, 640);
  // Made before the view is shown, because showing it is what starts the scan whose end is waited
  // for.
  QSignalSpy ended(library.get(), &LibraryModel::refreshEnded);
  view.show();  // shown: the library scans
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  // An empty list means two things: not looked yet, and looked and found nothing. Only the second
  // may show the note, so the state is checked both before and after the scan ends.
  EXPECT_TRUE(library->isLoading());
  EXPECT_TRUE(view.grid()->isVisible()) << "while the first scan runs: an empty grid, not the empty state";
  EXPECT_FALSE(view.emptyNote()->isVisible());
  ASSERT_TRUE(ended.wait(10000));
  EXPECT_TRUE(view.emptyNote()->isVisible());
  EXPECT_EQ(view.emptyNote()->text(), "No recordings yet");
  EXPECT_FALSE(view.grid()->isVisible());
  // Found by object name, so renaming the widget in the view breaks this test.
  auto* record = view.findChild<QAbstractButton*>("libraryRecord");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->text(), "Record");
  auto* mascot = view.findChild<MascotView*>("libraryMascot");
  ASSERT_NE(mascot, nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return mascot->shown() >= 1; }, 5000)) << "the mascot has come in";
  testing::saveScreenshot(view, "library-empty");
  record->click();
  EXPECT_EQ(mainWindowShown, 1) << "the main window comes forward; nothing records";

  project("First take", 0, 20, "");
  QSignalSpy changed(library.get(), &LibraryModel::projectsChanged);
  // The project was written after the first scan, so the view learns of it only through the rescan
  // that showing it again starts.
  view.hide();
  view.show();  // shown again: the library rescans
  ASSERT_TRUE(changed.wait(10000));
  EXPECT_TRUE(view.grid()->isVisible());
  EXPECT_FALSE(view.emptyNote()->isVisible());
}

TEST_F(Cards, AProjectGoneSinceTheScanOpensNothingAndLeavesTheList) {
  const fs::path gone = project("Deleted elsewhere", 1, 20, "");
  project("Still here", 0, 20, "");
  // A bundle folder without a manifest. The scan leaves it out of the cards, as the list of names
  // after the rescan shows.
  fs::create_directories(dir / "Videos" / "Brevanto" / "Broken.brevn");
  scanned();
  LibraryView view(*library, open);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  // Removed only after the scan, so the library still lists the project and its card can be
  // picked. Its later day puts it in row 0.
  fs::remove_all(gone);
  QSignalSpy changed(library.get(), &LibraryModel::projectsChanged);
  view.grid()->setFocus();
  view.grid()->setCurrentIndex(view.cards().index(0));
  QTest::keyClick(view.grid(), Qt::Key_Return);
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(refusal(), nullptr) << "nothing to tell: it is not there";
  ASSERT_TRUE(changed.wait(10000)) << "the library looks again";
  EXPECT_EQ(names(view.cards()), std::vector<std::string>{"Still here"});

  // A folder that is there but holds no project is refused in a sentence.
  openIfProject(*library, dir / "Videos" / "Brevanto" / "Broken.brevn", open, &view);
  QMessageBox* box = refusal();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), "“Broken.brevn” can't be opened: its manifest.json is missing or damaged.");
  // Closed so that a later search for a visible refusal does not find this one.
  box->close();
}

TEST_F(Cards, TheStartScreensRowShowsTheNewestFewAndOpensOneWithAClick) {
  // Odd days are plum and even days teal. The newest, Take 5, is therefore plum, which is the
  // colour looked for in row 0.
  for (int day = 0; day < 6; ++day) project("Take " + std::to_string(day), day, 60 + day, day % 2 ? "plum" : "teal");
  scanned();
  QWidget column;
  column.resize(560, 200);
  RecentProjects recent(*library, open, &column);
  // The row gets the height it asks for itself, so the check below that each card shows whole also
  // tests its size hint.
  recent.setGeometry(0, 0, 560, recent.sizeHint().height());
  column.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&column));
  // Six takes exist and four are shown, so the two oldest have to be missing.
  EXPECT_EQ(names(recent.cards()), (std::vector<std::string>{"Take 5", "Take 4", "Take 3", "Take 2"}));
  stillsRead(recent.cards());
  for (int row = 0; row < recent.cards().rowCount(); ++row) {
    const QRect card = recent.row()->visualRect(recent.cards().index(row));
    EXPECT_TRUE(recent.row()->viewport()->rect().contains(card)) << "card " << row << " shows whole";
  }
  EXPECT_TRUE(testing::near(stillColour(*recent.row(), 0), QColor("plum"), 12));
  testing::saveScreenshot(column, "start-screen-recent-row");

  QTest::mouseClick(recent.row()->viewport(), Qt::LeftButton, {},
                    recent.row()->visualRect(recent.cards().index(2)).center());
  ASSERT_EQ(opened.size(), 1U) << "one click";
  EXPECT_EQ(opened[0].filename(), "Take 3.brevn");
}

TEST_F(Cards, AStillIsReadOffTheMainThreadAndTold) {
  const fs::path bundle = project("Talk", 0, 2, "screen");
  ProjectStills& stills = library->stills();
  QSignalSpy told(&stills, &ProjectStills::stillChanged);
  // The first request returns an empty image and starts the read. The second, made while the read
  // is pending, must not start another, which the single signal counted below confirms.
  EXPECT_TRUE(stills.still(bundle).isNull()) << "not read yet";
  EXPECT_TRUE(stills.pending(bundle));
  EXPECT_TRUE(stills.still(bundle).isNull()) << "asked again while it is read: one read";
  // Waiting runs the event loop, which lets the signal from the finished read arrive on this
  // thread.
  ASSERT_TRUE(told.wait(20000));
  EXPECT_EQ(told.count(), 1);
  EXPECT_EQ(told[0][0].toString().toStdString(), bundle.string());
  const QImage still = stills.still(bundle);
  // The recording is 640x360, so a still scaled to the shown side keeps the 16 to 9 shape.
  EXPECT_EQ(still.size(), QSize(ProjectStills::kShownSide, ProjectStills::kShownSide * 9 / 16));
  EXPECT_FALSE(stills.pending(bundle));
}

TEST(CardSubtitle, TheLineUnderANameSaysSizeCameraAndWhereTheProjectLives) {
  const Uuid studio = *Uuid::parse("6F1C2B0E-3D4A-4B5C-8D9E-0A1B2C3D4E5F");
  // The expected size goes through the same formatter as the card, so the test checks how the
  // parts are joined and not how bytes are written.
  const std::string size = formatByteCount(52'000'000);
  // The built-in folder's name is passed in but never shown, while a drive's name is added at the
  // end. A project that is away loses its size and camera and tells what to connect instead;
  // without a known name that becomes "its drive".
  const struct {
    const char* name;
    bool camera, pending, available;
    Uuid location;
    std::optional<std::string> locationName;
    std::string subtitle;
  } cases[] = {
      {"built-in", false, false, true, StorageLocation::builtInID(), "Videos on this computer", size},
      {"with a camera", true, false, true, StorageLocation::builtInID(), "Videos on this computer", size + " · Camera"},
      {"on a drive", true, false, true, studio, "Studio", size + " · Camera · Studio"},
      {"waiting to be moved", false, true, true, StorageLocation::builtInID(), "This computer", size + " · moving…"},
      {"away", true, false, false, studio, "Studio", "Connect Studio to open"},
      {"away, location unknown", false, false, false, studio, std::nullopt, "Connect its drive to open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectSummary p;
    p.byteCount = 52'000'000;
    p.hasCamera = c.camera;
    p.isPendingMove = c.pending;
    p.locationID = c.location;
    EXPECT_EQ(ProjectCards::subtitle(p, c.available, c.locationName), c.subtitle);
  }
}

TEST_F(Cards, ASearchThatHidesTheSelectionStillLetsReturnOpenAndDeleteTrashIt) {
  // On Linux the Trash lies under this folder, so the deleted project goes to the scratch folder
  // and not to the Trash of whoever runs the test.
  qputenv("XDG_DATA_HOME", QByteArray::fromStdString((dir / "data").string()));
  project("Product tour", 2, 95, "steelblue");
  const fs::path weekly = project("Weekly update", 1, 312, "seagreen");
  project("Café notes", 0, 20, "");
  scanned();
  LibraryView view(*library, open);
  view.resize(980, 640);
  QSignalSpy ended(library.get(), &LibraryModel::refreshEnded);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  // Showing the view started a scan of its own. It is waited for so that it cannot replace the
  // list in the middle of the steps below.
  ASSERT_TRUE(ended.wait(10000));
  EXPECT_EQ(view.searchField()->placeholderText(), "Search recordings");
  view.grid()->setFocus();
  view.grid()->setCurrentIndex(view.cards().index(1));
  ASSERT_EQ(view.selection(), weekly);

  // The search ignores case and accents, so CAFE finds "Café notes" and hides the selected "Weekly
  // update".
  QTest::keyClicks(view.searchField(), "CAFE");
  EXPECT_EQ(library->searchText(), "CAFE");
  EXPECT_EQ(names(view.cards()), std::vector<std::string>{"Café notes"}) << "case and accents aside";
  view.searchField()->setText("nothing like it");
  EXPECT_EQ(view.cards().rowCount(), 0);
  EXPECT_TRUE(view.grid()->isVisible()) << "an empty grid, not the empty state";
  EXPECT_FALSE(view.emptyNote()->isVisible());

  // No card is left in the grid, so the keys cannot act on a row. They act on the project the view
  // remembers as selected.
  view.grid()->setFocus();
  QTest::keyClick(view.grid(), Qt::Key_Return);
  ASSERT_EQ(opened.size(), 1U);
  EXPECT_EQ(opened[0], weekly) << "the selected project, hidden or not";
  QTest::keyClick(view.grid(), Qt::Key_Delete);
  EXPECT_FALSE(fs::exists(weekly)) << "to the Trash, without asking";
  EXPECT_EQ(library->projects().size(), 2U);
  // The first Delete cleared the selection, so this one has nothing to act on and the count stays
  // at two.
  QTest::keyClick(view.grid(), Qt::Key_Delete);  // nothing selected any more
  EXPECT_EQ(library->projects().size(), 2U);
  // Work still running in the pool started under the scratch setting, so it is let finish before
  // the variable is taken away.
  QThreadPool::globalInstance()->waitForDone();
  qunsetenv("XDG_DATA_HOME");
}

TEST_F(Cards, ACardsMenuOffersWhatItsFolderAllows) {
  const Uuid studio = *Uuid::parse("6F1C2B0E-3D4A-4B5C-8D9E-0A1B2C3D4E5F");
  // A project whose folder does not exist here. It can reach the library only through the saved
  // index, and its day, 9, puts it before the other two.
  ProjectSummary away;
  away.url = "/media/studio/Brevanto/Interview.brevn";
  away.name = "Interview";
  away.createdAt = Manifest::Date(std::chrono::seconds(1'772'000'000 + 9 * 86'400));
  away.duration = 1830;
  away.byteCount = 4'200'000'000;
  away.hasCamera = true;
  away.locationID = studio;
  fs::create_directories(storage->supportFolder());
  // Written before the view is shown, since the scan that follows is what brings the entry into
  // the list. The support folder is made first so that there is a place to write to.
  writeFileAtomically(library->indexURL(), LibraryModel::encodeIndex({away}));
  const fs::path talk = project("Product tour", 2, 95, "steelblue");
  project("Weekly update", 1, 312, "seagreen");
  LibraryView::Environment env;
  env.open = open;
  std::vector<fs::path> shown;
  env.showInFiles = [&](const fs::path& p) { shown.push_back(p); };
  LibraryView view(*library, env);
  view.resize(980, 640);
  QSignalSpy ended(library.get(), &LibraryModel::refreshEnded);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  ASSERT_TRUE(ended.wait(10000));
  ProjectCards& cards = view.cards();
  ASSERT_EQ(names(cards), (std::vector<std::string>{"Interview", "Product tour", "Weekly update"}));
  EXPECT_FALSE(cards.data(cards.index(0), ProjectCards::availableRole).toBool());
  // The index gives only the location's id, and this store knows no such drive, so the card falls
  // back to wording without a name.
  EXPECT_EQ(cards.data(cards.index(0), ProjectCards::subtitleRole).toString(), "Connect its drive to open");
  EXPECT_TRUE(cards.data(cards.index(0), ProjectCards::stillRole).value<QImage>().isNull()) << "never read";
  EXPECT_EQ(cards.data(cards.index(1), ProjectCards::durationRole).toString(), "1:35");
  view.grid()->setCurrentIndex(cards.index(1));
  stillsRead(cards);
  testing::saveScreenshot(view, "library-grid-away-and-selected");

  // Reduces a menu to its texts and enabled states, so that one comparison covers wording, order
  // and availability. A separator becomes a dash and counts as enabled.
  const auto items = [](QMenu& menu) {
    std::vector<std::pair<std::string, bool>> out;
    for (QAction* a : menu.actions())
      out.emplace_back(a->isSeparator() ? "—" : a->text().toStdString(), a->isEnabled());
    return out;
  };
  using Items = std::vector<std::pair<std::string, bool>>;
  // Held here although the view is its parent. It is declared after the view, so it is deleted
  // first, and Qt then takes it off the parent's list, which prevents a second delete.
  std::unique_ptr<QMenu> menu(view.menu(cards.project(0), &view));
  EXPECT_EQ(items(*menu), (Items{{"Open", false},
                                 {"Show in File Manager", false},
                                 {"Zure Vavar…", false},
                                 {"—", true},
                                 {"Move to Trash", false}}))
      << "a project that is away";
  menu.reset(view.menu(cards.project(1), &view));
  EXPECT_EQ(items(*menu), (Items{{"Open", true},
                                 {"Show in File Manager", true},
                                 {"Zure Vavar…", true},
                                 {"—", true},
                                 {"Move to Trash", true}}));
  EXPECT_EQ(menu->actions()[2]->toolTip(),
            "Shrink the camera files to what your edits use, and lossless-compress raw audio");
  menu->popup(view.mapToGlobal(view.grid()->visualRect(cards.index(1)).center()));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get()));
  testing::saveScreenshot(*menu, "library-card-menu");
  // Picked by position: 1 is Show in File Manager and 0 is Open, as in the list compared above.
  menu->actions()[1]->trigger();
  EXPECT_EQ(shown, std::vector<fs::path>{talk});
  menu->actions()[0]->trigger();
  EXPECT_EQ(opened, std::vector<fs::path>{talk});
  menu->close();

  // Marks the project as being compacted without running anything. The menu has to be built anew,
  // since the mark is read when the menu is made.
  ASSERT_TRUE(ProjectCompactor::Activity::shared().insert(talk));
  menu.reset(view.menu(cards.project(1), &view));
  EXPECT_EQ(items(*menu)[2], (std::pair<std::string, bool>{"Making Space…", false})) << "while it runs";
  // The marks are shared by the whole process, so this one is taken back before other steps and
  // tests run.
  ProjectCompactor::Activity::shared().remove(talk);

  // A copy with only this flag changed, so the disabled Trash entry can come from nothing else.
  ProjectSummary waiting = cards.project(2);
  waiting.isPendingMove = true;
  menu.reset(view.menu(waiting, &view));
  EXPECT_EQ(items(*menu)[4], (std::pair<std::string, bool>{"Move to Trash", false})) << "a take waiting to be moved";
}

TEST_F(Cards, ZureVavarIsRefusedOrConfirmedFirstAndTellsWhatItGaveBack) {
  const fs::path talk = project("Recording 2026-03-05 at 10.15.00", 2, 95, "steelblue");
  scanned();
  std::optional<std::string> refusal = "Zure Vavar waits until the recording ends.";
  int runs = 0;
  LibraryView::Environment env;
  // Reads the local variable by reference, so the test can switch the refusal off later without
  // building a new view.
  env.makeSpaceRefusal = [&](const fs::path&) { return refusal; };
  env.plan = [](const fs::path&) {
    ProjectCompactor::Plan plan;
    plan.bytesBefore = 900'000'000;
    plan.estimatedSaving = 600'000'000;
    return plan;
  };
  // Counts when the view asks for the job. The job returned does no work and reports a project
  // that grew, with one file changed and one left as it was.
  env.makeSpace = [&](const fs::path& p) -> std::function<ProjectCompactor::Outcome()> {
    EXPECT_EQ(p, talk);
    ++runs;
    return [] { return ProjectCompactor::Outcome{900'000'000, 950'000'000, {"camera.mov"}, {"mic.mov (full disk)"}}; };
  };
  LibraryView view(*library, env);
  view.resize(980, 640);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  // Finds a box by object name among the view's children, and gives null once it has been deleted.
  const auto box = [&](const char* name) { return view.findChild<QMessageBox*>(name); };
  // A copy, because the library rescans after a run and its own list may then be replaced.
  const ProjectSummary project = library->projects().front();

  view.askToMakeSpace(project);
  ASSERT_NE(box("makeSpaceResult"), nullptr);
  EXPECT_EQ(box("makeSpaceResult")->text(), "Zure Vavar waits until the recording ends.");
  EXPECT_EQ(box("makeSpaceConfirm"), nullptr);
  box("makeSpaceResult")->close();
  // Closing a box does not delete it at once. Without this wait the next search could find the old
  // box with its old text.
  EXPECT_TRUE(QTest::qWaitFor([&] { return box("makeSpaceResult") == nullptr; }, 5000));

  refusal.reset();
  // With the outside refusal gone, the mark alone has to stop the request. It is removed again
  // below, or the confirmation would never be reached.
  ASSERT_TRUE(ProjectCompactor::Activity::shared().insert(talk));
  view.askToMakeSpace(project);
  ASSERT_NE(box("makeSpaceResult"), nullptr);
  EXPECT_EQ(box("makeSpaceResult")->text(), "Zure Vavar is already running on this project.");
  ProjectCompactor::Activity::shared().remove(talk);
  box("makeSpaceResult")->close();
  EXPECT_TRUE(QTest::qWaitFor([&] { return box("makeSpaceResult") == nullptr; }, 5000));

  // Cancelled: nothing runs.
  view.askToMakeSpace(project);
  // The refusals above are there as soon as the call returns, but the confirmation may take a
  // while to appear, so it is waited for.
  ASSERT_TRUE(QTest::qWaitFor([&] { return box("makeSpaceConfirm") != nullptr; }, 10000));
  QMessageBox* confirm = box("makeSpaceConfirm");
  EXPECT_EQ(confirm->text(), "Zure vavar in “Recording 2026-03-05 at 10.15.00”?") << "the stored name";
  EXPECT_EQ(confirm->informativeText().toStdString(), env.plan(talk).summary());
  testing::saveScreenshot(*confirm, "library-make-space-confirm");
  confirm->button(QMessageBox::Cancel)->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return box("makeSpaceConfirm") == nullptr; }, 5000));
  // The job is not even asked for until the user agrees, so a cancelled request leaves the count
  // at zero.
  EXPECT_EQ(runs, 0);

  view.askToMakeSpace(project);
  ASSERT_TRUE(QTest::qWaitFor([&] { return box("makeSpaceConfirm") != nullptr; }, 10000));
  QAbstractButton* go = nullptr;
  // Looked up by its text, which also checks the label. If no button carries it, the assertion
  // below stops the test before a null pointer is clicked.
  for (QAbstractButton* b : box("makeSpaceConfirm")->buttons())
    if (b->text() == "Zure Vavar") go = b;
  ASSERT_NE(go, nullptr);
  QSignalSpy ended(library.get(), &LibraryModel::refreshEnded);
  go->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return box("makeSpaceResult") != nullptr; }, 10000));
  EXPECT_EQ(runs, 1);
  // The job reports 900 million bytes before and 950 million after. The difference, minus 50
  // million, is shown as zero, and the file left alone is named with its reason.
  EXPECT_EQ(box("makeSpaceResult")->text().toStdString(),
            "Gave back " + formatByteCount(0) + ". Left as they were: mic.mov (full disk).")
      << "a larger project gave back nothing, never a negative amount";
  EXPECT_TRUE(ended.wait(10000)) << "the library rescans after a run";
}

}  // namespace
}  // namespace brevanto
