// The script window: the beats and reading times beside the text, one write after
// a pause in typing, none over a file that failed to read or changed on disk, and
// Read in Prompter.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

#include "foundation/Files.h"
#include "prompter/PrompterModel.h"
#include "scripts/views/ScriptEditorView.h"
#include "support/ScratchTest.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One run without a full stop, with a space after each word. 300 words take two minutes at 150 a
// minute.
std::string words(int count) {
  std::string out;
  for (int k = 0; k < count; ++k) out += "word ";
  return out;
}

// Gives each test a script file with a two-minute beat and a beat that holds just a cue, and a
// prompter for the window to read into. The file is written before a test makes its view, since
// the view loads it on construction.
class ScriptWindow : public testing::ScratchTest {
 protected:
  void SetUp() override {
    testing::ensureOffscreenApplication();
    writeFileAtomically(file, "# Launch day\n\n## Hook\n" + words(300) + "\n\n## Demo\n[[SCREEN]]\n");
  }
  // Reads the outline as a screen reader would, as the visible title and time are widgets laid
  // over the rows. The heading "Beats" is row 0, so beat 1 is at index 1.
  std::vector<std::string> rows(const ScriptEditorView& view) {
    std::vector<std::string> out;
    for (int k = 0; k < view.outline()->count(); ++k)
      out.push_back(view.outline()->item(k)->data(Qt::AccessibleTextRole).toString().toStdString());
    return out;
  }
  fs::path file = dir / "Launch day.md";
  PrompterModel prompter;
};

TEST_F(ScriptWindow, ShowsTheBeatsWithTheirTimesAndSavesOnceAfterAPause) {
  ScriptEditorView view(file, prompter);
  view.resize(760, 520);
  view.show();
  ASSERT_TRUE(view.isLoaded());
  EXPECT_EQ(view.windowTitle(), "Launch day");
  EXPECT_EQ(view.subtitle(), "~2:00 to read");
  EXPECT_EQ(rows(view), (std::vector<std::string>{"Beats", "01  Hook  2:00", "02  Demo"}));
  // Ten changes 60 ms apart: one write, half a second after the last.
  for (int k = 0; k < 10; ++k) {
    // Ten rounds take at least 600 ms, longer than the half-second pause. A timer that didn't
    // start again with each change would have written before the count is checked.
    view.editor()->appendPlainText("More.");
    QTest::qWait(60);
  }
  EXPECT_EQ(view.writes(), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.writes() == 1; }, 3000));
  // Longer than the pause, so a second, unwanted write would have happened by now.
  QTest::qWait(700);
  EXPECT_EQ(view.writes(), 1);
  EXPECT_EQ(readFile(file), view.text().toStdString()) << "the file read back holds the text";
  // Closing soon after an edit writes at once.
  view.editor()->appendPlainText("Last.");
  // Hiding comes before the pause is over. The write must happen within the call itself, as
  // nothing waits before the count is read.
  view.hide();
  EXPECT_EQ(view.writes(), 2);
  EXPECT_NE(readFile(file).find("Last."), std::string::npos);
  // An untitled beat reads "Intro".
  view.editor()->setPlainText("Before the beats.\n");
  // The outline follows the text at once, without waiting for the save.
  EXPECT_EQ(rows(view), (std::vector<std::string>{"Beats", "01  Intro"}));
  EXPECT_EQ(view.subtitle(), "");
  // Two digits from beat 10 on, as from beat 1.
  std::string twelve = "# Twelve\n";
  for (int k = 1; k <= 12; ++k) twelve += "\n## Beat " + std::to_string(k) + "\nGo.\n";
  view.editor()->setPlainText(QString::fromStdString(twelve));
  const auto all = rows(view);
  // Twelve beats and the heading row.
  ASSERT_EQ(all.size(), 13u);
  EXPECT_EQ(all[1], "01  Beat 1");
  EXPECT_EQ(all[12], "12  Beat 12");
}

TEST_F(ScriptWindow, TheWindowIsTitledByTheScriptAndItsTimesStandAtTheRowsEnd) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  // Made without a parent; adding it to the layout makes the window its owner, so it goes when the
  // window does.
  auto* view = new ScriptEditorView(file, prompter);
  layout->addWidget(view);
  window.resize(760, 420);
  window.show();
  EXPECT_EQ(window.windowTitle(), "Launch day") << "the window, not only its content";
  ASSERT_GE(view->outline()->count(), 2);
  // Row 1 is the first beat, as row 0 holds the heading.
  QWidget* row = view->outline()->itemWidget(view->outline()->item(1));
  ASSERT_NE(row, nullptr);
  // Rows get their width from a later layout pass, and positions read before it would mean
  // nothing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return row->width() > 150; }, 3000));
  const QWidget* time = row->findChild<QWidget*>("beatTime");
  ASSERT_NE(time, nullptr);
  // The right edge of a QRect is its last pixel inside, so up to 12 pixels of margin are allowed
  // for.
  EXPECT_GE(time->geometry().right(), row->width() - 12) << "the time stands at the trailing edge";
  const QWidget* title = row->findChild<QWidget*>("beatTitle");
  ASSERT_NE(title, nullptr);
  EXPECT_LT(title->geometry().left(), time->geometry().left());
}

TEST_F(ScriptWindow, LooksLikeAScriptWindow) {
  // Replaces the fixture's file before the view opens it. "Demo" has ten words, 4 s. "Proof" has
  // eight as written, 3.2 s, but ten when "$5" and "40%" are read aloud, which is the 0:04
  // expected.
  writeFileAtomically(file,
                      "# Launch day\n\n## Hook\nWe saved **forty hours** a month. //\n\n## Demo\n[[SCREEN]]\nPress "
                      "Record once, then talk.\nThe prompter follows your voice.\n\n## Proof\nIt costs $5 a month, "
                      "about 40% less.\n\n## Wrap\nDownload it today.\n");
  ScriptEditorView view(file, prompter);
  view.resize(760, 420);
  view.show();
  // The outline lays its rows out after the first paint.
  const std::vector<std::string> beats{"Beats", "01  Hook  0:02", "02  Demo  0:04", "03  Proof  0:04",
                                       "04  Wrap  0:01"};
  (void)QTest::qWaitFor([&] { return rows(view) == beats; }, 3000);
  // The result of the wait is dropped on purpose: if the rows never match, this check shows how
  // they differ.
  EXPECT_EQ(rows(view), beats);
  testing::saveScreenshot(view, "script-window");
}

TEST_F(ScriptWindow, NeverWritesOverAFileItCouldNotReadOrThatChanged) {
  const fs::path broken = dir / "broken.md";
  writeFileAtomically(broken, "caf\xE9");
  {
    // The view lives in its own block so that it is destroyed before the file is read again;
    // closing it must not write either.
    ScriptEditorView view(broken, prompter);
    view.show();
    EXPECT_FALSE(view.isLoaded());
    ASSERT_TRUE(view.error());
    view.editor()->setPlainText("typed");
    view.save();
    // Longer than the pause after typing, so a delayed save would show as well as the direct one.
    QTest::qWait(600);
  }
  EXPECT_EQ(readFile(broken), "caf\xE9");

  ScriptEditorView view(file, prompter);
  view.show();
  // Changed on disk with nothing unsaved: read again.
  const auto date = fs::last_write_time(file);
  writeFileAtomically(file, "# Other\n\n## One\nHi there.\n");
  // Two quick writes can carry the same time. Moving it forward, after the write that would reset
  // it, makes the change certain to be noticed.
  fs::last_write_time(file, date + 2s);
  view.checkDisk();
  EXPECT_EQ(view.text(), "# Other\n\n## One\nHi there.\n");
  // Changed on disk while this window has an edit: not written over, and said.
  view.editor()->appendPlainText("Mine.");
  writeFileAtomically(file, "# Theirs\n");
  fs::last_write_time(file, date + 4s);
  // The time now differs from the one the view last read, so the save must hold back and set the
  // error.
  view.save();
  EXPECT_EQ(readFile(file), "# Theirs\n");
  EXPECT_EQ(view.error(), std::string(ScriptEditorView::kChangedOnDisk));
  view.resize(760, 420);
  QTest::qWait(50);
  testing::saveScreenshot(view, "script-window-changed-on-disk");
  // With an unsaved edit the check must not load the file as it did above, or the typed text would
  // be lost.
  view.checkDisk();
  EXPECT_NE(view.text().toStdString().find("Mine."), std::string::npos) << "the edit stays";
}

TEST_F(ScriptWindow, ReadInPrompterSavesThenLoadsIt) {
  int opened = 0;
  prompter.openWindow = [&] { ++opened; };
  bool fullScreen = false;
  // The function is asked anew at each reading, so changing the variable later is enough to change
  // what the same view does.
  ScriptEditorView view(file, prompter, [&] { return fullScreen; });
  view.show();
  view.editor()->setPlainText("# Read me\n\n## One\nHello there.\n");
  // Called straight after the edit, so the save can't rely on the pause after typing.
  view.readInPrompter();
  EXPECT_EQ(readFile(file), "# Read me\n\n## One\nHello there.\n");
  ASSERT_TRUE(prompter.parsed());
  // The title comes from the new heading, not from the file name "Launch day".
  EXPECT_EQ(prompter.scriptTitle(), "Read me");
  EXPECT_EQ(opened, 1);
  fullScreen = true;
  view.readInPrompter();
  EXPECT_EQ(opened, 1) << "in full screen the pill shows instead";
}

}  // namespace
}  // namespace brevanto
