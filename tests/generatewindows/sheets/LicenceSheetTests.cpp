// The licence sheet: what it says with and without a note and a link, the keys that
// answer it, and the acceptance its asking helper records, offscreen.
#include <gtest/gtest.h>

#include <QLabel>
#include <QSettings>
#include <QTest>

#include "config/Settings.h"
#include "design/BVButton.h"
#include "generate/FlowCatalogStore.h"
#include "generatewindows/sheets/LicenceSheet.h"
#include "support/ScratchFolder.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

// Builds flows that differ in licence name, note and source, shows the licence sheet for them
// offscreen, and reads back its labels, link, callbacks and dialog result. The flow builder marks
// every licence as opt-in, so a case that wants no sheet for that reason has to clear the flag
// itself. The last test keeps one settings file and one list of answers through all its steps, so
// each expectation builds on the steps before it and their order matters.
ComfyFlow flowUnder(const std::string& licence, std::optional<std::string> note, std::optional<std::string> source) {
  ComfyFlow f;
  f.id = "portrait";
  f.title = "Studio portrait";
  f.licence = {licence, true, std::move(note)};
  f.source = std::move(source);
  return f;
}

// The search goes through all descendants and takes hidden labels too, so a match shows that the
// text was set, not that it can be seen.
std::vector<QString> texts(const QWidget& w) {
  std::vector<QString> out;
  for (const QLabel* l : w.findChildren<QLabel*>()) out.push_back(l->text());
  return out;
}

// Compares whole label texts: a label with the sentence inside a longer text does not match. The
// link is therefore checked with contains, as its label also holds markup.
bool shows(const QWidget& w, const QString& text) {
  const auto all = texts(w);
  return std::find(all.begin(), all.end(), text) != all.end();
}

TEST(LicenceSheet, SaysWhatTheLicenceIsAndLinksItsTextWhenThereIsOne) {
  testing::ensureOffscreenApplication();
  QWidget window;
  window.resize(640, 480);
  window.show();
  // Declared after its parent window, so it is destroyed first and leaves the parent's child list.
  // In the other order the window would delete an object that lives on the stack.
  LicenceSheet sheet(flowUnder("FLUX.1 [dev] Non-Commercial License",
                               "Pictures it makes may not be used commercially without a licence of your own.",
                               "huggingface.co/black-forest-labs/FLUX.1-dev"),
                     {}, {}, &window);
  sheet.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
  EXPECT_EQ(sheet.width(), LicenceSheet::kWidth);
  EXPECT_TRUE(shows(sheet, "FLUX.1 [dev] Non-Commercial License"));
  EXPECT_TRUE(shows(sheet, QString::fromUtf8("\u201CStudio portrait\u201D uses a model under this licence.")));
  EXPECT_TRUE(shows(sheet, "You accept it once for every flow under FLUX.1 [dev] Non-Commercial License."));
  ASSERT_NE(sheet.licenceLink(), nullptr);
  EXPECT_TRUE(sheet.licenceLink()->text().contains("https://huggingface.co/black-forest-labs/FLUX.1-dev"));
  EXPECT_TRUE(sheet.licenceLink()->text().contains(">Read the licence<"));
  const auto shot = testing::saveScreenshot(sheet, "licence-sheet");
  EXPECT_TRUE(std::filesystem::exists(shot));

  // No note: the fixed sentence; a source on no known site: no link.
  LicenceSheet bare(flowUnder("Studio terms", std::nullopt, "example.com/model"), {}, {}, &window);
  bare.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bare));
  EXPECT_TRUE(shows(bare, QString::fromUtf8(LicenceSheet::kNoNote)));
  EXPECT_EQ(bare.licenceLink(), nullptr);
  testing::saveScreenshot(bare, "licence-sheet-no-link");
}

TEST(LicenceSheet, ReturnAcceptsEscapeIsNotNowAndOnlyTheAnswerIsRun) {
  testing::ensureOffscreenApplication();
  // Both counters are compared for each key, so a key that ran the wrong callback, both of them,
  // or one of them twice would fail.
  struct Case {
    Qt::Key key;
    int accepted, notNow;
    QDialog::DialogCode result;
  };
  // Qt reports the main Return key and the keypad's Enter as two different keys, so each needs its
  // own case.
  for (const Case& c : {Case{Qt::Key_Return, 1, 0, QDialog::Accepted}, Case{Qt::Key_Enter, 1, 0, QDialog::Accepted},
                        Case{Qt::Key_Escape, 0, 1, QDialog::Rejected}}) {
    // Fresh counters for each key, declared before the sheet because its callbacks hold references
    // to them.
    int accepted = 0, notNow = 0;
    LicenceSheet sheet(
        flowUnder("Terms", std::nullopt, std::nullopt), [&] { ++accepted; }, [&] { ++notNow; });
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    QTest::keyClick(&sheet, c.key);
    EXPECT_EQ(accepted, c.accepted) << c.key;
    EXPECT_EQ(notNow, c.notNow) << c.key;
    EXPECT_EQ(sheet.result(), c.result) << c.key;
    EXPECT_FALSE(sheet.isVisible());
  }
  int accepted = 0;
  // The refusal callback is left empty here, and the answer comes from the button instead of a
  // key.
  LicenceSheet sheet(flowUnder("Terms", std::nullopt, std::nullopt), [&] { ++accepted; }, {});
  sheet.show();
  QTest::mouseClick(sheet.acceptButton(), Qt::LeftButton);
  EXPECT_EQ(accepted, 1);
}

TEST(LicenceSheet, AskingRecordsTheAcceptanceAndAsksNoMoreForThatName) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder dir;
  // An INI file in the scratch folder keeps the test away from the user's own settings. QSettings
  // writes pending changes when it is destroyed, so it is declared after the folder and goes
  // before it.
  Settings settings(
      std::make_unique<QSettings>(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat));
  QWidget window;
  window.show();
  std::vector<bool> answers;
  const auto answer = [&](bool a) { answers.push_back(a); };

  LicenceSheet* sheet = askForLicence(flowUnder("Terms", std::nullopt, std::nullopt), settings, &window, answer);
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  // The pointer turns null when the sheet is deleted; the plain pointer would be left dangling and
  // could not show that.
  QPointer<LicenceSheet> watched(sheet);
  QTest::keyClick(sheet, Qt::Key_Escape);
  // The answer is there as soon as the key is handled, with no waiting, while the deletion checked
  // below needs the event loop.
  EXPECT_EQ(answers, std::vector<bool>{false});
  EXPECT_TRUE(FlowLicences{settings}.accepted().empty()) << "not now records nothing";
  EXPECT_TRUE(QTest::qWaitFor([&] { return watched.isNull(); }, 5000)) << "the sheet goes when it closes";

  sheet = askForLicence(flowUnder("Terms", std::nullopt, std::nullopt), settings, &window, answer);
  ASSERT_NE(sheet, nullptr);
  QTest::keyClick(sheet, Qt::Key_Return);
  EXPECT_EQ(answers, (std::vector<bool>{false, true}));
  // What is stored is the licence's name, not the flow's id or title, which is why one acceptance
  // can cover other flows.
  EXPECT_EQ(FlowLicences{settings}.accepted(), std::vector<std::string>{"Terms"});

  // Another flow under the same licence, and one whose licence is not opt-in: no sheet.
  ComfyFlow other = flowUnder("Terms", std::nullopt, std::nullopt);
  other.title = "Another";
  EXPECT_EQ(askForLicence(other, settings, &window, answer), nullptr);
  ComfyFlow open = flowUnder("MIT", std::nullopt, std::nullopt);
  open.licence.optIn = false;
  EXPECT_EQ(askForLicence(open, settings, &window, answer), nullptr);
  // Without a sheet the helper still answers, with true and before it returns: the two calls above
  // add the last two entries. A caller can thus continue from the callback alone and need not
  // treat a null sheet as a refusal.
  EXPECT_EQ(answers, (std::vector<bool>{false, true, true, true}));
  // A name differing in case still asks.
  sheet = askForLicence(flowUnder("terms", std::nullopt, std::nullopt), settings, &window, answer);
  ASSERT_NE(sheet, nullptr);
  sheet->close();
}

}  // namespace
}  // namespace brevanto
