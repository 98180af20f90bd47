// The library's projects as cards on the offscreen platform: the Library window's
// grid (newest first, stills shown, opened by Return or a double-click), its empty
// state, a project gone since the scan, and the start screen's row of the newest
// few. Screenshots go to <build>/screenshots.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>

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

class Cards : public testing::ScratchTest {
 protected:
  void SetUp() override {
    testing::ensureOffscreenApplication();
    LocationStore::Environment env;
    env.supportFolder = dir / "support";
    env.builtInFolder = dir / "Videos" / "Brevanto";
    env.followMounts = false;
    fs::create_directories(env.builtInFolder);
    storage = std::make_unique<LocationStore>(env);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !storage->isCheckingVolumes(); }, 10000));
    library = std::make_unique<LibraryModel>(*storage, dir / "stills");
  }

  // A project in the built-in folder recorded `daysAgo` before a fixed day, with a
  // poster of the colour, or a short screen recording ("screen"), or no picture ("").
  fs::path project(const std::string& name, int day, double seconds, const std::string& picture) {
    const fs::path bundle = dir / "Videos" / "Brevanto" / (name + ".brevn");
    fs::create_directories(bundle / "thumbs");
    Manifest manifest;
    manifest.createdAt = Manifest::Date(std::chrono::seconds(1'772'000'000 + day * 86'400));
    manifest.duration = seconds;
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
    QSignalSpy changed(library.get(), &LibraryModel::projectsChanged);
    library->refresh();
    ASSERT_TRUE(changed.wait(10000));
  }
  // Once every card's still has been read (or found missing).
  void stillsRead(const ProjectCards& cards) {
    for (int row = 0; row < cards.rowCount(); ++row) cards.data(cards.index(row), ProjectCards::stillRole);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          for (int row = 0; row < cards.rowCount(); ++row)
            if (library->stills().pending(cards.project(row).url)) return false;
          return true;
        },
        20000));
    QApplication::processEvents();
  }
  // The colour in the middle of a card's still, as drawn.
  QColor stillColour(QListView& view, int row) {
    const QImage shown = testing::render(*view.window());
    const QRect cell = view.visualRect(view.model()->index(row, 0));
    auto* delegate = qobject_cast<ProjectCardDelegate*>(view.itemDelegate());
    QRect card(cell.topLeft(), delegate->cardSize());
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
  static QMessageBox* refusal() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "openRefused" && w->isVisible()) return qobject_cast<QMessageBox*>(w);
    return nullptr;
  }

  std::unique_ptr<LocationStore> storage;
  std::unique_ptr<LibraryModel> library;
  std::vector<fs::path> opened;
  OpenProject open = [this](const fs::path& project) { opened.push_back(project); };
};

TEST(CardDetail, TheLineUnderANameHoldsTheLengthAndTheDayWhereTheManifestGivesThem) {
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
  QTest::mouseClick(view.grid()->viewport(), Qt::LeftButton, {}, fourth);
  EXPECT_EQ(opened.size(), 1U) << "one click only picks it";
  QTest::mouseDClick(view.grid()->viewport(), Qt::LeftButton, {}, fourth);
  ASSERT_EQ(opened.size(), 2U);
  EXPECT_EQ(opened[1].filename(), "Onboarding.brevn");

  // A rescan keeps the card that was picked.
  project("Newer", 9, 30, "");
  view.grid()->setCurrentIndex(cards.index(2));
  scanned();
  EXPECT_EQ(cards.rowCount(), 6);
  EXPECT_EQ(cards.project(view.grid()->currentIndex().row()).name,
            "Bug report for the settings page that has a very long name");
}

TEST_F(Cards, AnEmptyLibrarySaysSoUntilATakeArrives) {
  scanned();
  LibraryView view(*library, open);
  view.resize(980, 640);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  EXPECT_TRUE(view.emptyNote()->isVisible());
  EXPECT_EQ(view.emptyNote()->text(), "No recordings yet");
  EXPECT_FALSE(view.grid()->isVisible());
  testing::saveScreenshot(view, "library-empty");

  project("First take", 0, 20, "");
  QSignalSpy changed(library.get(), &LibraryModel::projectsChanged);
  view.hide();
  view.show();  // shown again: the library rescans
  ASSERT_TRUE(changed.wait(10000));
  EXPECT_TRUE(view.grid()->isVisible());
  EXPECT_FALSE(view.emptyNote()->isVisible());
}

TEST_F(Cards, AProjectGoneSinceTheScanIsRefusedInASentenceAndLeavesTheList) {
  const fs::path gone = project("Deleted elsewhere", 1, 20, "");
  project("Still here", 0, 20, "");
  scanned();
  LibraryView view(*library, open);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  fs::remove_all(gone);
  QSignalSpy changed(library.get(), &LibraryModel::projectsChanged);
  view.grid()->setFocus();
  view.grid()->setCurrentIndex(view.cards().index(0));
  QTest::keyClick(view.grid(), Qt::Key_Return);
  EXPECT_TRUE(opened.empty());
  QMessageBox* box = refusal();
  ASSERT_NE(box, nullptr) << "the refusal is told";
  EXPECT_EQ(box->text(), "“Deleted elsewhere.brevn” is not a Brevanto project.");
  EXPECT_EQ(box->windowTitle(), "Can't Open Project");
  box->close();
  ASSERT_TRUE(changed.wait(10000)) << "the library looks again";
  EXPECT_EQ(names(view.cards()), std::vector<std::string>{"Still here"});
}

TEST_F(Cards, TheStartScreensRowShowsTheNewestFewAndOpensOneWithAClick) {
  for (int day = 0; day < 6; ++day) project("Take " + std::to_string(day), day, 60 + day, day % 2 ? "plum" : "teal");
  scanned();
  QWidget column;
  column.resize(560, 200);
  RecentProjects recent(*library, open, &column);
  recent.setGeometry(0, 0, 560, recent.sizeHint().height());
  column.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&column));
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
  EXPECT_TRUE(stills.still(bundle).isNull()) << "not read yet";
  EXPECT_TRUE(stills.pending(bundle));
  EXPECT_TRUE(stills.still(bundle).isNull()) << "asked again while it is read: one read";
  ASSERT_TRUE(told.wait(20000));
  EXPECT_EQ(told.count(), 1);
  EXPECT_EQ(told[0][0].toString().toStdString(), bundle.string());
  const QImage still = stills.still(bundle);
  EXPECT_EQ(still.size(), QSize(ProjectStills::kShownSide, ProjectStills::kShownSide * 9 / 16));
  EXPECT_FALSE(stills.pending(bundle));
}

}  // namespace
}  // namespace brevanto
