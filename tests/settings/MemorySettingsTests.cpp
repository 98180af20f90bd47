/*
 * Exercises the tab that lists what CreatorMemory holds, beginning with the static functions that
 * word its rows. The other tests change the memory through MemoryStore::update or through the
 * tab's own fields and buttons, then compare the rows on the page, the memory held by the store
 * and the file on disk. Held memory and file normally agree after a change; the last test parts
 * them by making the save fail.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "memory/MemoryStore.h"
#include "model/exportpresets/ExportPreset.h"
#include "settings/MemorySettingsView.h"
#include "settings/SettingsTabTest.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using Term = CreatorMemory::Term;

TEST(MemoryTab, TheTextsOfTheRows) {
  // Each misheard form gets its own curly quotes, joined by commas; a term without such forms
  // gives an empty text.
  EXPECT_EQ(MemorySettingsView::heardAsLine(Term{"Mac", {"mack", "mak"}, 1}),
            QStringLiteral("not \u201cmack\u201d, \u201cmak\u201d"));
  EXPECT_TRUE(MemorySettingsView::heardAsLine(Term{"Mac", {}, 1}).isEmpty());

  CreatorMemory::Preferences usual;
  // No value at all means nothing has been learned, which differs from a learned value whose text
  // is empty, as in the last cleanup case below.
  EXPECT_FALSE(MemorySettingsView::captionsValue(usual));
  EXPECT_FALSE(MemorySettingsView::cleanupValue(usual));
  EXPECT_FALSE(MemorySettingsView::exportValue(usual));
  struct Cleanup {
    bool fillers, pauses;
    double ms;
    const char* value;
  };
  // Milliseconds are shown as seconds, so 500 reads "0.5 s" and 1200 reads "1.2 s". The length
  // appears only when pauses are on: {true, false, 500} gives just "fillers".
  for (const Cleanup& c : {Cleanup{true, true, 500, "fillers, pauses over 0.5 s"}, Cleanup{true, false, 500, "fillers"},
                           Cleanup{false, true, 1200, "pauses over 1.2 s"}, Cleanup{false, false, 500, ""}}) {
    usual.cleanup = CreatorMemory::Cleanup{c.fillers, c.pauses, c.ms, true};
    EXPECT_EQ(MemorySettingsView::cleanupValue(usual), QString::fromUtf8(c.value));
  }
  usual.exportPreset = "universal1080";
  EXPECT_EQ(MemorySettingsView::exportValue(usual),
            QString::fromStdString(ExportPreset::withID("universal1080")->title()));
  // These ids are shown as they stand, whereas "universal1080" is replaced by the title of its
  // preset.
  for (const char* kept : {"fit25", "someday"}) {
    usual.exportPreset = kept;
    EXPECT_EQ(MemorySettingsView::exportValue(usual), QString::fromLatin1(kept)) << "the stored string itself";
  }
}

class MemorySettings : public testing::SettingsTabTest<MemorySettingsView> {
 protected:
  // The outer memory() is the store and the inner one, as in memory().memory(), the data it holds.
  MemoryStore& memory() { return app().memory(); }
  // Must name the very path the model's store writes to, since the tests read, move and delete
  // this file behind its back.
  fs::path file() const { return MemoryStore::fileURL(dir / "support"); }
  // Collects one label from each row of a kind. A row without that label would be a null pointer
  // here, so both names have to match those set by the view.
  QStringList texts(const char* rowName, const char* labelName) {
    QStringList out;
    for (QWidget* row : view->findChildren<QWidget*>(QString::fromLatin1(rowName)))
      out << row->findChild<QLabel*>(QString::fromLatin1(labelName))->text();
    return out;
  }
};

TEST_F(MemorySettings, WordsAreAddedOnceAndForgottenInEveryCase) {
  memory().update([](CreatorMemory& m) {
    // Set straight in the store, because the field refuses a word that differs from a known one
    // only in case and could not produce Mac, MAC and mac side by side.
    m.vocabulary = {Term{"final cut", {}, 2}, Term{"Mac", {"mack", "mak"}, 1}, Term{"MAC", {}, 1}, Term{"mac", {}, 1}};
  });
  open();
  EXPECT_EQ(texts("termRow", "termText"), (QStringList{QStringLiteral("final cut"), QStringLiteral("Mac"),
                                                       QStringLiteral("MAC"), QStringLiteral("mac")}));
  // Only "Mac" comes with misheard forms, so the other three rows have no such label.
  EXPECT_EQ(view->findChildren<QLabel*>(QStringLiteral("heardAs")).size(), 1);

  auto* field = part<QLineEdit>("wordField");
  auto* add = part<QPushButton>("wordAdd");
  EXPECT_FALSE(add->isEnabled());
  field->setText(QStringLiteral("   "));
  EXPECT_FALSE(add->isEnabled()) << "spaces only";
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_TRUE(field->text().isEmpty()) << "Return takes the spaces and adds nothing";
  EXPECT_EQ(memory().memory().vocabulary.size(), 4u);
  field->setText(QStringLiteral("Final Cut"));
  EXPECT_TRUE(add->isEnabled());
  const auto written = fs::last_write_time(file());
  // Set back by an hour so that a rewrite is sure to show: one made right after the first could
  // otherwise carry the same time.
  fs::last_write_time(file(), written - std::chrono::hours(1));
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_TRUE(field->text().isEmpty());
  EXPECT_EQ(memory().memory().vocabulary.size(), 4u) << "the same word in another case adds nothing";
  EXPECT_EQ(fs::last_write_time(file()), written - std::chrono::hours(1)) << "and the file is not written";
  field->setText(QStringLiteral("Da Vinci Resolve"));
  add->click();
  EXPECT_EQ(memory().memory().vocabulary.back().text, "Da Vinci Resolve");

  // Forgetting Mac forgets MAC and mac with it.
  view->findChildren<QWidget*>(QStringLiteral("termRow"))[1]
      ->findChild<QToolButton*>(QStringLiteral("forget"))
      ->click();
  settle();
  EXPECT_EQ(texts("termRow", "termText"),
            (QStringList{QStringLiteral("final cut"), QStringLiteral("Da Vinci Resolve")}));
  // Reads the file afresh, which shows that the removal was saved and not just drawn.
  EXPECT_EQ(MemoryStore::load(file()).vocabulary.size(), 2u);
}

TEST_F(MemorySettings, TheUsualLookAndNotes) {
  open({660, 900});
  for (const char* row : {"usual.captions", "usual.cleanup", "usual.export"}) {
    EXPECT_EQ(part(row)->findChild<QLabel*>(QStringLiteral("value"))->text(), QStringLiteral("Not learned yet"));
    // isVisibleTo asks whether the button is hidden within the tab, whatever the state of the
    // window itself.
    EXPECT_FALSE(part(row)->findChild<QToolButton*>(QStringLiteral("forget"))->isVisibleTo(view.get()));
  }
  // Changes the store while the tab is open; the rows have to follow without being opened again.
  memory().update([](CreatorMemory& m) {
    m.preferences.cleanup = CreatorMemory::Cleanup{false, false, 600, true};
    m.preferences.exportPreset = "fit25";
  });
  // A cleanup with both parts off has been learned, so its text is empty instead of "Not learned
  // yet" and it can be forgotten.
  EXPECT_EQ(part("usual.cleanup")->findChild<QLabel*>(QStringLiteral("value"))->text(), QString());
  EXPECT_TRUE(part("usual.cleanup")->findChild<QToolButton*>(QStringLiteral("forget"))->isVisibleTo(view.get()));
  part("usual.export")->findChild<QToolButton*>(QStringLiteral("forget"))->click();
  // Forgetting one preference leaves its neighbour alone.
  EXPECT_FALSE(memory().memory().preferences.exportPreset);
  EXPECT_TRUE(memory().memory().preferences.cleanup);

  auto* note = part<QLineEdit>("noteField");
  note->setText(QStringLiteral("  My channel teaches Swift to beginners  "));
  QTest::keyClick(note, Qt::Key_Return);
  ASSERT_EQ(memory().memory().notes.size(), 1u);
  // Outer spaces are trimmed before the note is stored.
  EXPECT_EQ(memory().memory().notes[0].text, "My channel teaches Swift to beginners");
  EXPECT_EQ(memory().memory().notes[0].source, "you");
  const auto rows = view->findChildren<QWidget*>(QStringLiteral("noteRow"));
  ASSERT_EQ(rows.size(), 1);
  // The last label of the row carries the source and the day. Searching for the piece leaves room
  // for other text around it.
  EXPECT_NE(
      rows[0]->findChildren<QLabel*>().back()->text().indexOf(
          QStringLiteral("you \u00b7 ") + QLocale().toString(QDate::currentDate(), QStringLiteral("MMM d, yyyy"))),
      -1);
  settle();
  testing::saveScreenshot(*view, "settings-memory");
}

TEST_F(MemorySettings, ForgetEverythingClearsTheMemoryButKeepsLearningOff) {
  memory().update([](CreatorMemory& m) {
    m.vocabulary = {Term{"Mac", {}, 1}};
    m.preferences.exportPreset = "universal1080";
    m.preferences.brand = CreatorBrand{};
    m.notes.push_back({Uuid::random(), "A note", "you", {}});
  });
  open();
  part<QCheckBox>("learnsFromEdits")->click();
  EXPECT_FALSE(memory().learns());
  // The fallback is true, so a false can only come from a value that was really written.
  EXPECT_FALSE(settings->boolean(MemoryStore::learnsKey, true));
  // Replaces the question put to the user, so each press of the button gets its answer from code.
  // It has to be set before the click.
  view->confirmForget = [] { return false; };
  part<QPushButton>("forgetEverything")->click();
  EXPECT_EQ(memory().memory().vocabulary.size(), 1u) << "cancelled: all kept";
  view->confirmForget = [] { return true; };
  part<QPushButton>("forgetEverything")->click();
  // Comparing with a fresh CreatorMemory covers words, preferences, brand and notes in one go.
  EXPECT_EQ(memory().memory(), CreatorMemory{});
  EXPECT_EQ(MemoryStore::load(file()), CreatorMemory{});
  // Whether to learn is a setting under learnsKey, apart from the memory, so clearing the memory
  // does not turn it on again.
  EXPECT_FALSE(memory().learns());
  // Written even when the memory was already empty.
  fs::remove(file());
  part<QPushButton>("forgetEverything")->click();
  EXPECT_TRUE(fs::exists(file()));
  std::vector<fs::path> revealed;
  // Records the path in place of showing the file, so the test can compare it.
  view->reveal = [&](const fs::path& f) { revealed.push_back(f); };
  part<QPushButton>("showFile")->click();
  EXPECT_EQ(revealed, std::vector<fs::path>{file()});
}

TEST_F(MemorySettings, ASaveThatFailsSaysSoInOneOrangeLine) {
  // Opened while the folder is still in order, so the warning starts out hidden.
  open();
  EXPECT_FALSE(part("memorySaveFailed")->isVisibleTo(view.get()));
  // The folder the file lies in is gone, a file in its place: nothing can be written there.
  const fs::path folder = file().parent_path();
  fs::rename(folder, dir / "away");
  // The stream is a temporary and closes at the end of the statement, leaving a plain file under
  // the folder's name.
  std::ofstream(folder) << "in the way";
  auto* field = part<QLineEdit>("wordField");
  field->setText(QStringLiteral("Kdenlive"));
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(memory().memory().vocabulary.back().text, "Kdenlive") << "held for the run";
  ASSERT_TRUE(part("memorySaveFailed")->isVisibleTo(view.get()));
  // Only the opening words are fixed; what follows the colon is left free.
  EXPECT_TRUE(part<QLabel>("memorySaveFailed")->text().startsWith(QStringLiteral("Couldn't save your memory: ")))
      << part<QLabel>("memorySaveFailed")->text().toStdString();
  EXPECT_EQ(view->findChildren<QLabel*>(QStringLiteral("memorySaveFailed")).size(), 1);
  // Once the way is clear the next change saves, and the line goes.
  fs::remove(folder);
  // The old folder returns under its own name, so the store's path is valid again without a new
  // model.
  fs::rename(dir / "away", folder);
  field->setText(QStringLiteral("Shotcut"));
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_FALSE(part("memorySaveFailed")->isVisibleTo(view.get()));
  // Both words are in the file: the second save writes the whole memory, including "Kdenlive",
  // whose own save had failed.
  EXPECT_EQ(MemoryStore::load(file()).vocabulary.size(), 2u);
}

}  // namespace
}  // namespace brevanto
