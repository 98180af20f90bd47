// The start screen's import line, its dialogs and drops, and the rows of running
// and failed imports, offscreen. Screenshots go to <build>/screenshots.
#include <gtest/gtest.h>

#include <fstream>

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QFileDialog>
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "design/MiniSpinner.h"
#include "director/DroneImportModel.h"
#include "home/DroneImportSheet.h"
#include "home/HomeModel.h"
#include "home/ImportVideoLine.h"
#include "home/ImportingRow.h"
#include "support/qt/AppFixture.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// An import's record as the board gives it: running, or failed with its sentence.
Job importRecord(std::string title, std::optional<std::string> failure = std::nullopt) {
  // The board lives only for this call; the record is returned by value, so a row can be built
  // from it without a board behind it.
  JobBoard board;
  JobHandle job = board.start(std::string(HomeModel::kImportKind), std::move(title));
  if (failure) job.fail(*failure);
  return job.record();
}

class ImportViews : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    app = makeModel();
  }
  // Objects local to a test are already destroyed at this point. The quit hook is dropped before
  // the app goes, so it can't run against them.
  void TearDown() override {
    app->saveBeforeQuit = nullptr;
    app.reset();
  }
  // Makes a home model whose imports wait until the test lets them go and then fail. The gate must
  // exist before the first import starts, because the coroutine connects to it.
  std::unique_ptr<HomeModel> home() {
    HomeModel::Environment e;
    e.importsFolder = dir / "imports";
    e.importVideo = [](fs::path video) -> QCoro::Task<fs::path> {
      // Qt emits objectNameChanged when the name really changes, so each release needs a name
      // different from the one before.
      co_await qCoro(gate.get(), &QObject::objectNameChanged);
      throw Error(video.filename().string() + " isn't there.");
    };
    return std::make_unique<HomeModel>(*app, nullptr, e);
  }
  // Static so that the import lambda needs no capture. A suspended coroutine doesn't keep its
  // lambda's captures alive, whereas this stays reachable until it is reset.
  static inline std::unique_ptr<QObject> gate;
  std::unique_ptr<AppModel> app;
};

TEST_F(ImportViews, TheLineHandsChosenFilesOverAndADroneSheetComesFreshEachTime) {
  std::vector<std::vector<fs::path>> handed;
  std::vector<fs::path> answer;
  std::vector<QString> directories;
  ImportVideoLine line(
      *app, [&](const std::vector<fs::path>& files) { handed.push_back(files); }, nullptr,
      [&](QFileDialog& dialog) {
        // This function takes the place of running the dialog: it checks how the dialog was set up
        // and returns the chosen files, where an empty list means cancelled. The checks run for
        // both links that open a dialog.
        directories.push_back(dialog.directory().absolutePath());
        EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFiles) << "several files, no folders";
        EXPECT_EQ(dialog.labelText(QFileDialog::Accept), "Import");
        EXPECT_TRUE(dialog.nameFilters().join(' ').contains("*.mov"));
        EXPECT_TRUE(dialog.nameFilters().join(' ').contains("*.3gp"));
        EXPECT_FALSE(dialog.nameFilters().join(' ').contains("*.md"));
        return answer;
      });
  line.resize(520, 28);
  line.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&line));
  testing::saveScreenshot(line, "home-import-line");
  EXPECT_EQ(line.toolTip().toStdString(), ImportVideoLine::kHelp);
  EXPECT_EQ(line.chooseFilesLink()->text(), "Choose Files\u2026");
  EXPECT_EQ(line.fromVideosLink()->text(), "From Videos\u2026");
  EXPECT_EQ(line.fromDroneLink()->text(), "From a Drone\u2026");
  // Positions can be compared once the window is exposed and its layout has been applied.
  EXPECT_LT(line.chooseFilesLink()->geometry().right(), line.fromVideosLink()->geometry().left());
  EXPECT_LE(line.fromDroneLink()->geometry().right(), line.width());

  QTest::mouseClick(line.chooseFilesLink(), Qt::LeftButton);
  EXPECT_TRUE(handed.empty()) << "a cancelled dialog hands nothing over";
  // Deliberately not in alphabetical order, so a sort on the way would show up.
  answer = {dir / "b.mov", dir / "a.mp4"};
  QTest::mouseClick(line.fromVideosLink(), Qt::LeftButton);
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0], answer) << "in the dialog's order";
  EXPECT_EQ(directories.back().toStdString(), (dir / "Videos").string()) << "opens in the Videos folder";

  QTest::mouseClick(line.fromDroneLink(), Qt::LeftButton);
  ASSERT_TRUE(line.drone());
  ASSERT_TRUE(line.droneSheet());
  // The id is copied now because the model goes away when the sheet closes.
  const QUuid first = line.drone()->id();
  EXPECT_TRUE(line.drone()->rows().empty());
  EXPECT_FALSE(line.drone()->isScanning());
  line.droneSheet()->reject();
  // The model is not promised to be gone when reject() returns, so the event loop gets time to
  // run.
  ASSERT_TRUE(QTest::qWaitFor([&] { return line.drone() == nullptr; }, 2000)) << "closing returns the line to rest";
  QTest::mouseClick(line.fromDroneLink(), Qt::LeftButton);
  ASSERT_TRUE(line.drone());
  EXPECT_NE(line.drone()->id(), first) << "a fresh model";
  // Closes the second sheet before the line it belongs to is destroyed.
  line.droneSheet()->accept();
}

TEST_F(ImportViews, ALinkBrightensUnderThePointer) {
  LinkButton link("Choose Files\u2026");
  link.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&link));
  EXPECT_DOUBLE_EQ(link.opacity(), 0.85);
  // The pointer isn't moved in this test, so the enter event is built by hand and sent straight to
  // the link.
  QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
  QApplication::sendEvent(&link, &enter);
  EXPECT_TRUE(link.hovering());
  // The opacity gets there over time. The exact comparison holds because the change ends on the
  // target value itself and not merely near it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return link.opacity() == 1.0; }, 2000));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&link, &leave);
  ASSERT_TRUE(QTest::qWaitFor([&] { return link.opacity() == 0.85; }, 2000));
}

TEST_F(ImportViews, RowsShowRunningAndFailedImportsAndClearOnlyTheFailed) {
  const Job running = importRecord("Morning walk");
  // Long enough not to fit two lines of a row 240 pixels wide, which forces the text to be cut.
  const Job failed = importRecord(
      "Beach run", "The video has no picture and no sound this program can read, so it can't become a project.");
  int dismissed = 0;
  QWidget column;
  // The layout makes both rows children of column, which deletes them, so they are created with
  // new and not freed here. Both share one counter, so a stray call from the running row would
  // show in the final count.
  auto* layout = new QVBoxLayout(&column);
  auto* runningRow = new ImportingRow(running, [&] { ++dismissed; });
  auto* failedRow = new ImportingRow(failed, [&] { ++dismissed; });
  layout->addWidget(runningRow);
  layout->addWidget(failedRow);
  column.resize(240, 120);
  column.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&column));
  testing::saveScreenshot(column, "home-import-rows");

  EXPECT_TRUE(runningRow->spinner());
  EXPECT_FALSE(runningRow->warningIcon());
  EXPECT_EQ(runningRow->statusLabel()->text(), "Importing\u2026");
  EXPECT_EQ(runningRow->toolTip(), "Making a project from Morning walk");
  EXPECT_FALSE(runningRow->clearButton()) << "no Clear while it runs";

  EXPECT_FALSE(failedRow->spinner());
  EXPECT_TRUE(failedRow->warningIcon());
  // The label's text already carries its line break and ellipsis, so the number of lines can be
  // read from the text itself.
  const QString shown = failedRow->statusLabel()->text();
  EXPECT_LE(shown.count('\n'), 1) << "two lines at most: " << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << "the rest in the help";
  EXPECT_TRUE(QString::fromStdString(failed.failure).startsWith(shown.section('\n', 0, 0)));
  // Measured with the label's own font: a line wider than the label would wrap or be clipped and
  // break the limit of two lines.
  for (const QString& line : shown.split('\n'))
    EXPECT_LE(QFontMetrics(failedRow->statusLabel()->font()).horizontalAdvance(line),
              failedRow->statusLabel()->width());
  const Job shortFailure = importRecord("Clip", "clip.mov isn't there.");
  ImportingRow shortRow(shortFailure, [] {});
  shortRow.resize(240, 40);
  shortRow.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&shortRow));
  EXPECT_EQ(shortRow.statusLabel()->text().toStdString(), shortFailure.failure) << "a short failure whole";
  EXPECT_EQ(failedRow->toolTip().toStdString(), failed.failure);
  ASSERT_TRUE(failedRow->clearButton());
  EXPECT_EQ(failedRow->clearButton()->toolTip(), "Clear this");
  // Counting line breaks doesn't reveal an extra wrap, so the height is checked as well.
  EXPECT_LE(failedRow->statusLabel()->height(), 2 * QFontMetrics(failedRow->statusLabel()->font()).lineSpacing())
      << "two lines at most";
  EXPECT_LE(failedRow->clearButton()->geometry().right(), failedRow->width());
  QTest::mouseClick(failedRow->clearButton(), Qt::LeftButton);
  EXPECT_EQ(dismissed, 1);
}

TEST_F(ImportViews, TheRowsFollowTheModelAndDropsOnTheStartScreenReachIt) {
  // Must come before the drop, which starts the imports that wait on it.
  gate = std::make_unique<QObject>();
  auto model = home();
  ImportingRows rows(*model);
  QWidget startScreen;
  acceptStartScreenDrops(&startScreen, *model);
  startScreen.resize(300, 200);
  startScreen.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&startScreen));
  EXPECT_FALSE(rows.isVisibleTo(&startScreen)) << "nothing to show";

  // One byte is enough: the import is replaced, and the drop needs no more than a regular file at
  // that path.
  std::ofstream(dir / "walk.mov") << "x";
  std::ofstream(dir / "run.webm") << "x";
  // A folder with a video's ending shows that the kind of file decides and not its name.
  fs::create_directories(dir / "folder.mov");
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString((dir / "walk.mov").string())),
                QUrl::fromLocalFile(QString::fromStdString((dir / "folder.mov").string())),
                QUrl("https://example.com/clip.mov"),
                QUrl::fromLocalFile(QString::fromStdString((dir / "run.webm").string()))});
  EXPECT_EQ(droppedFiles(data), (std::vector<fs::path>{dir / "walk.mov", dir / "run.webm"}))
      << "local regular files only";
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&startScreen, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // sendEvent returns after the handler has run, so both imports must be listed immediately, in
  // the order of the drop.
  QApplication::sendEvent(&startScreen, &drop);
  ASSERT_EQ(model->importing().size(), 2u);
  ASSERT_EQ(rows.rows().size(), 2u);
  EXPECT_EQ(rows.rows()[0]->nameLabel()->text(), "walk");

  // Lets the waiting import go on to its error. The failed import keeps its row, now with a Clear
  // button, so there are still two rows.
  gate->setObjectName("first");
  // The rows are fetched again on each try, since a change in the model may replace the row
  // widgets and a kept pointer could dangle.
  ASSERT_TRUE(QTest::qWaitFor([&] { return rows.rows().size() == 2 && rows.rows()[0]->clearButton(); }, 5000));
  rows.resize(240, rows.sizeHint().height());
  rows.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&rows));
  ASSERT_TRUE(QTest::qWaitFor([&] { return rows.rows()[1]->isVisible(); }, 2000));
  testing::saveScreenshot(rows, "home-import-rows-from-model");
  // The click has to travel from the row back to the model: the first import leaves the model's
  // own list and run moves up to index 0.
  QTest::mouseClick(rows.rows()[0]->clearButton(), Qt::LeftButton);
  ASSERT_EQ(model->importing().size(), 1u);
  EXPECT_EQ(model->importing()[0].title, "run");

  QMimeData nothing;
  nothing.setUrls({QUrl("https://example.com/clip.mov")});
  QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &nothing, Qt::LeftButton, Qt::NoModifier);
  // Starts the event as not accepted, so a true value afterwards could come only from the drop
  // handler.
  refused.setAccepted(false);
  QApplication::sendEvent(&startScreen, &refused);
  EXPECT_FALSE(refused.isAccepted()) << "a web address is not taken";
  // Differs from the first name, so the signal fires again for an import that began waiting later.
  gate->setObjectName("second");
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->importing()[0].state == Job::State::failed; }, 5000));
  // The import has ended by now, so nothing waits on the gate. Being static, it would otherwise
  // live on past this test.
  gate.reset();
}

}  // namespace
}  // namespace brevanto
