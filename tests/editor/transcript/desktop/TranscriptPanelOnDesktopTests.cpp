// The example project in a window on the desktop session: a sentence selected with
// the mouse and cut with Delete, undone and redone, the fillers removed with one
// click; screenshots of each state, and the cuts in the saved edit.json.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QUndoStack>
#include <QVBoxLayout>

#include "editor/CleanupRows.h"
#include "editor/EditorEnvironment.h"
#include "editor/EditorModel.h"
#include "editor/TranscriptPanel.h"
#include "editor/TranscriptTextView.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "player/TimeSource.h"
#include "support/ScratchFolder.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A copy of the example project whose transcript gains a short second sentence that
// opens with a filler.
ProjectBundle exampleWithFiller(const fs::path& folder) {
  const ProjectBundle bundle{folder / "demo.brevn"};
  // The edits below touch the copy alone, so the example in the source tree stays as it is for the
  // next run.
  fs::copy(fs::path(BV_SOURCE_DIR) / "examples/demo.brevn", bundle.url, fs::copy_options::recursive);
  auto transcript = parseJson(readFile(bundle.url / "transcript.json"));
  const auto add = [&](const char* text, double from, double to) {
    transcript["words"].push_back({{"text", text}, {"startMs", from}, {"endMs", to}, {"confidence", 0.9}});
  };
  // The example's own words take indexes 0 to 13, so these four become 14 to 17: "Um," is 14 and
  // "that" is 15. Each starts after the one before has ended, for instance 5750 and then 5850.
  add("Um,", 5500, 5750);
  add("that", 5850, 6000);
  add("is", 6050, 6150);
  add("it.", 6200, 6350);
  writeFileAtomically(bundle.url / "transcript.json", transcript.dump());
  return bundle;
}

TEST(TranscriptPanelOnDesktop, CutsASentenceUndoesRedoesAndRemovesTheFillers) {
  if (std::getenv("BV_DESKTOP_SESSION") == nullptr)
    GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  // QApplication keeps referring to argc and argv for as long as it lives, so they must not be
  // temporaries.
  static int argc = 1;
  static char name[] = "test_editor_transcript_desktop";
  static char* argv[] = {name, nullptr};
  // Must precede the QApplication, whose constructor picks the platform plugin.
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);

  testing::ScratchFolder folder;
  const auto bundle = exampleWithFiller(folder.path());
  EditorModel::Environment environment;
  environment.player = Player::Environment{std::make_shared<ManualTimeSource>(), false};
  // With no media there is nothing to compose, so building throws. Loading still has to yield a
  // transcript and an edit, as the checks after load() demand.
  environment.build = [](const ProjectBundle&, const Manifest&, const EditDocument&,
                         std::stop_token) -> BuiltComposition { throw std::runtime_error("the example has no media"); };
  EditorModel model(bundle, environment);
  QUndoStack undo;
  model.setUndoStack(&undo);
  model.load();
  ASSERT_FALSE(model.loadError()) << *model.loadError();
  ASSERT_TRUE(model.transcript() && model.document());

  QWidget window;
  window.setWindowTitle("Transcript");
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* panel = new TranscriptPanel(&model);
  // The layout hands the panel to `window`, which deletes it. The window is declared after the
  // model, so the panel goes first and never outlives the model it points to.
  layout->addWidget(panel);
  window.resize(380, 640);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_EQ(panel->state(), TranscriptPanel::State::content);
  auto* view = panel->textView();
  view->activateWindow();
  view->setFocus();
  testing::saveScreenshot(window, "transcript-desktop-1-opened");
  EXPECT_EQ(panel->cleanupRows()->fillerText(), "1 found");

  // Drag from inside the first word to inside the sentence's last.
  const auto pointIn = [&](std::size_t word) {
    const auto r = view->rangeOf(word);
    QTextCursor c(view->document());
    // One character into the word and two pixels further, so that the point lies inside the word
    // and not on the boundary with its neighbour.
    c.setPosition(int(r.location + 1));
    const QRect rect = view->cursorRect(c);
    return QPoint(rect.left() + 2, rect.center().y());
  };
  auto* vp = view->viewport();
  const QPoint from = pointIn(0);
  const QPoint to = pointIn(13);
  QTest::mousePress(vp, Qt::LeftButton, {}, from);
  // Eight even steps along the line from press to release; i = 8 lands exactly on `to`.
  for (int i = 1; i <= 8; ++i) {
    const QPoint at = from + (to - from) * i / 8;
    // A move has no button that caused it, hence NoButton, but reports the left one as held. That
    // second value is what makes it a drag.
    QMouseEvent move(QEvent::MouseMove, at, vp->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
  }
  QTest::mouseRelease(vp, Qt::LeftButton, {}, to);
  ASSERT_EQ(panel->selection(), (TranscriptText::WordSpan{0, 13}));
  testing::saveScreenshot(window, "transcript-desktop-2-selected");

  QTest::keyClick(view, Qt::Key_Delete);
  EXPECT_EQ(undo.undoText(), "Cut Words");
  for (std::size_t i = 0; i <= 13; ++i) EXPECT_EQ(view->markOf(i), TranscriptTextView::Mark::cut) << i;
  testing::saveScreenshot(window, "transcript-desktop-3-cut");

  undo.undo();
  EXPECT_EQ(view->markOf(5), TranscriptTextView::Mark::plain);
  testing::saveScreenshot(window, "transcript-desktop-4-undone");
  undo.redo();
  EXPECT_EQ(view->markOf(5), TranscriptTextView::Mark::cut);
  // The selection outlasts the cut, the undo and the redo, so the person can go on with the same
  // words.
  EXPECT_EQ(panel->selection(), (TranscriptText::WordSpan{0, 13}));
  testing::saveScreenshot(window, "transcript-desktop-5-redone");

  auto* rows = panel->cleanupRows();
  // Both clean-up rows name their button "remove", so the position tells them apart. The undo text
  // checked next confirms that index 1 is the fillers' button.
  auto* removeFillers = rows->findChildren<QPushButton*>("remove").at(1);
  QTest::mouseClick(removeFillers, Qt::LeftButton);
  EXPECT_EQ(undo.undoText(), "Remove Fillers");
  EXPECT_EQ(view->markOf(14), TranscriptTextView::Mark::cut);
  EXPECT_EQ(view->markOf(15), TranscriptTextView::Mark::plain);
  EXPECT_EQ(rows->fillerText(), "✓ None left");
  testing::saveScreenshot(window, "transcript-desktop-6-fillers-removed");

  // The file is read only after close(), so that it holds the last edit.
  model.close();
  const auto saved = EditDocument::decode(readFile(bundle.url / "edit.json"));
  // outputMs maps a source time to the edited timeline and is empty where the source was cut. 5600
  // lies in "Um," (5500 to 5750) and 6100 in "is" (6050 to 6150).
  EXPECT_FALSE(saved.timeline.outputMs(1000));  // in the cut sentence
  EXPECT_FALSE(saved.timeline.outputMs(5600));  // the filler
  EXPECT_TRUE(saved.timeline.outputMs(6100));   // "is" stays
}

}  // namespace
}  // namespace brevanto
