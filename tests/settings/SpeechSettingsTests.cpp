/*
 * Checks the settings tab where the spoken language and the Indian-language speech model are
 * chosen. Two tests call the view's static helpers with plain values and open no view. The others
 * use the SpeechSettings fixture: they open the view, find widgets by object name, click them, and
 * then read the rows shown, the stored setting, the files on disk and the log of a local test
 * server. Downloading, copying and checking a folder can finish after the click returns, so those
 * tests wait on the view's state with qWaitFor before they look at the outcome.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>

#include "config/Settings.h"
#include "platform/net/WebDownload.h"
#include "settings/SettingsTabTest.h"
#include "settings/SpeechSettingsView.h"
#include "support/ModelServerStandIn.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using IndicModelDownloader::Progress;
using Choice = SpeechLanguageChoice;

// The name serves twice, as the file in the download folder and as the last part of the path the
// server logs, so both are taken from one constant.
const std::string& kModel = testing::kSmallIndicModelFile;

TEST(SpeechTab, TheExplanationSaysWhatTheChoiceWillDo) {
  struct Case {
    Choice choice;
    bool model;
    const char* line;
  };
  const Case cases[] = {
      {Choice::device(), false,
       "New recordings are transcribed in this computer's language, with whisper.cpp or PocketSphinx."},
      {Choice::device(), true,
       "New recordings are transcribed in this computer's language, with whisper.cpp or PocketSphinx."},
      {Choice::automatic(), false,
       "Detecting needs the Indian-language model below; until then, this computer's language is used."},
      {Choice::automatic(), true,
       "The first 15 seconds decide: an Indian language goes to IndicConformer and shows as detected; anything "
       "else uses this computer's language."},
      {Choice::language("hi-IN"), false, "Hindi needs the Indian-language model below."},
      {Choice::language("ta-IN"), true,
       "Tamil is transcribed on this computer with IndicConformer. There's no punctuation yet, so captions break on "
       "pauses."},
      {Choice::language("de-DE"), true, "German (Germany) is transcribed with whisper.cpp or PocketSphinx."},
      {Choice::language("zz-QQ"), false, "zz-QQ is transcribed with whisper.cpp or PocketSphinx."},
  };
  // The device choice appears with and without the model and must give the same sentence; for the
  // automatic choice the model changes it.
  for (const Case& c : cases)
    EXPECT_EQ(SpeechSettingsView::explanation(c.choice, c.model).toStdString(), c.line) << c.choice.storedValue();
}

// The share is bytes over total, 50 / 200 = 0.25, and is held at 1.0 for 300 of 200. A total of 0
// or -1 gives 0.0, an empty bar.
TEST(SpeechTab, FiguresOfTheDownloadAndTheModel) {
  const std::pair<Progress, double> bars[] = {
      {{0, 0}, 0.0}, {{10, 0}, 0.0}, {{50, 200}, 0.25}, {{300, 200}, 1.0}, {{5, -1}, 0.0}};
  for (const auto& [progress, fraction] : bars) EXPECT_DOUBLE_EQ(SpeechSettingsView::fraction(progress), fraction);
  // Sizes use decimal units: 570,000,000 / 1,000,000 = 570 MB, where units of 1024 would give
  // about 544.
  EXPECT_EQ(SpeechSettingsView::bytes(570'000'000), QStringLiteral("570 MB"));
  IndicModelStore::Installed model{"/m", IndicModelStore::Build::fp16, 1'200'000'000, "3.0"};
  // Gigabytes are shown without decimals, so 1,200,000,000 bytes read as 1 GB.
  EXPECT_EQ(SpeechSettingsView::buildLine(model), QStringLiteral("16-bit build 3.0 \u00b7 1 GB"));
  model.build = IndicModelStore::Build::pal8;
  model.version.reset();
  model.bytes = 571'000'000;
  // Without a version the line goes straight from the build to the size, with no gap left for the
  // number.
  EXPECT_EQ(SpeechSettingsView::buildLine(model), QStringLiteral("8-bit build \u00b7 571 MB"));
  // The system's languages are listed only where no Indian entry stands for them.
  EXPECT_EQ(SpeechSettingsView::systemTags({"de-DE", "en-IN", "hi-IN", "ta-LK", "fr-FR"}),
            (std::vector<std::string>{"de-DE", "en-IN", "fr-FR"}));
}

class SpeechSettings : public testing::SettingsTabTest<SpeechSettingsView> {
 protected:
  // The lookup goes by object name, so a button renamed in the view has to be renamed in these
  // tests too.
  QPushButton* button(const char* name) { return view->findChild<QPushButton*>(QString::fromLatin1(name)); }
  // Called before open(), so that the view finds an address when it is first shown.
  void publish() {
    settings->set(IndicModelStore::manifestURLKey, testing::publishSmallIndicModel(server, slow).toString());
  }

  testing::TestServer server;
  std::atomic<bool> slow = false;
};

TEST_F(SpeechSettings, TheMenuListsTheChoicesAndWritesOnlyWhenOneIsPicked) {
  open();
  // Positions are fixed up to the second divider: 0 and 1 are the general choices, 2 is a divider,
  // 3 to 24 are the 22 Indian languages, and 25 is the divider before the system's own.
  auto* menu = view->findChild<QComboBox*>(QStringLiteral("spokenLanguage"));
  EXPECT_FALSE(settings->contains(SpeechLanguageChoice::settingsKey)) << "showing writes nothing";
  EXPECT_EQ(menu->itemText(0), QStringLiteral("This computer's language"));
  EXPECT_EQ(menu->itemText(1), QStringLiteral("Detect automatically"));
  EXPECT_TRUE(menu->itemText(2).isEmpty()) << "a divider";
  EXPECT_EQ(menu->itemText(3),
            QStringLiteral("Assamese \u00b7 ") + QString::fromStdString(SpeechLanguage::all()[0].nativeName));
  EXPECT_EQ(menu->itemData(3).toString(), QString::fromStdString(SpeechLanguage::all()[0].code) + "-IN");
  EXPECT_TRUE(menu->itemText(24).startsWith(QStringLiteral("Urdu \u00b7 ")));
  // The system's languages follow a second divider, without any Indian one.
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu->count() >= 25; }, 5000) || menu->count() == 25);
  for (int i = 26; i < menu->count(); ++i)
    EXPECT_FALSE(SpeechLanguage::find(menu->itemData(i).toString().toStdString())) << menu->itemText(i).toStdString();
  // The order matters: index 5 comes last so that an Indian language without its model is in force
  // when the explanation is read below. Its null stands for the item's own data.
  const std::pair<int, const char*> picks[] = {{1, "auto"}, {0, "device"}, {5, nullptr}};
  for (const auto& [index, stored] : picks) {
    menu->setCurrentIndex(index);
    // Qt keeps activated() for a pick by the user and does not send it for setCurrentIndex(), so
    // the test sends it by hand.
    emit menu->activated(index);
    const std::string expected = stored ? stored : menu->itemData(index).toString().toStdString();
    EXPECT_EQ(settings->text(SpeechLanguageChoice::settingsKey, ""), expected);
  }
  EXPECT_TRUE(view->findChild<QLabel*>(QStringLiteral("speechExplanation"))
                  ->text()
                  .endsWith(QStringLiteral(" needs the Indian-language model below.")));
}

TEST_F(SpeechSettings, WithoutAManifestOnlyAddingFromAFolderIsOffered) {
  open();
  EXPECT_TRUE(shown("missingRow"));
  EXPECT_FALSE(shown("downloadModel"));
  EXPECT_TRUE(shown("addModel"));
  // A folder that lacks the pieces: the store's sentence, and still not installed.
  fs::create_directories(dir / "chosen");
  // The view asks this function for a folder, so the click needs no dialog.
  view->chooseFolder = [this] { return std::optional<fs::path>(dir / "chosen"); };
  button("addModel")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->problem().has_value(); }, 10000));
  EXPECT_TRUE(shown("missingRow"));
  EXPECT_TRUE(shown("modelProblem"));
  // An address that is neither https nor this computer's is refused: no Download.
  settings->set(IndicModelStore::manifestURLKey, QStringLiteral("http://example.com/manifest.json"));
  // A new view is made for the new address; the test does not expect the open one to notice the
  // change.
  view = std::make_unique<SpeechSettingsView>(app());
  view->show();
  EXPECT_FALSE(shown("downloadModel"));
}

TEST_F(SpeechSettings, LeavingTheTabPausesTheDownloadAndDownloadResumesIt) {
  publish();
  // Slowed down, the transfer is still running when the view is hidden; a finished one would leave
  // nothing to pause.
  slow = true;
  open();
  ASSERT_TRUE(shown("downloadModel"));
  button("downloadModel")->click();
  EXPECT_TRUE(shown("downloadingRow")) << "at once, with an empty bar";
  EXPECT_EQ(view->findChild<QProgressBar*>(QStringLiteral("downloadBar"))->value(), 0);
  // Part of the model file has come.
  const fs::path partial =
      stagedDownloadPath(IndicModelStore::directory(app().supportFolder()).parent_path() / "indic.download" / kModel);
  ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(partial) && fs::file_size(partial) >= 1'000'000; }, 15000));
  // The bar shows the last report of a burst, however fast they came.
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->progress() && view->progress()->bytes >= 1'000'000; }, 15000));
  EXPECT_GE(view->findChild<QProgressBar*>(QStringLiteral("downloadBar"))->value(), 500);
  // Hiding the view is how the test leaves the tab. The download may take a moment to stop, so the
  // test waits until progress() is empty.
  view->hide();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view->progress(); }, 15000));
  EXPECT_EQ(view->problem(), QString::fromUtf8(SpeechSettingsView::kPausedSentence.data()));
  // A report after the end changes nothing.
  view->report({10, 100});
  EXPECT_FALSE(view->progress());
  // Measured after the pause and before the restart, because the resumed request must begin at
  // this offset: with N bytes kept, numbered 0 to N - 1, the next one wanted is N.
  const auto kept = fs::file_size(partial);

  slow = false;
  view->show();
  EXPECT_TRUE(shown("missingRow"));
  button("downloadModel")->click();
  EXPECT_FALSE(view->problem()) << "cleared as it starts";
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->model().has_value(); }, 20000)) << view->problem()->toStdString();
  const auto asked = server.requests("/models/" + kModel);
  // There are at least two requests, the one cut off by the pause and the one that resumes it,
  // which is the last in the log.
  ASSERT_GE(asked.size(), 2u);
  EXPECT_EQ(asked.back().headers.at("range"), "bytes=" + std::to_string(kept) + "-") << "the stand-in's log";
  EXPECT_TRUE(shown("installedRow"));
  EXPECT_TRUE(view->findChild<QLabel*>(QStringLiteral("buildLine"))
                  ->text()
                  .startsWith(QStringLiteral("8-bit build 3.0 \u00b7 ")));
  // Lets pending layout and paint events run before the picture is taken.
  for (int round = 0; round < 10; ++round) QCoreApplication::processEvents();
  testing::saveScreenshot(*view, "settings-speech");

  // Removing asks first; the row then shows what is left on disk.
  view->confirmRemove = [] { return false; };
  button("removeModel")->click();
  EXPECT_TRUE(view->model());
  // The copy has to be made while the model is still installed, as the removal below deletes its
  // directory.
  const fs::path copy = dir / "model-copy";
  fs::copy(view->model()->directory, copy, fs::copy_options::recursive);
  view->confirmRemove = [] { return true; };
  button("removeModel")->click();
  EXPECT_FALSE(view->model());
  EXPECT_TRUE(shown("missingRow"));
  EXPECT_FALSE(fs::exists(IndicModelStore::directory(app().supportFolder())));

  // The same model added back from a folder: copying, then installed.
  view->chooseFolder = [copy] { return std::optional<fs::path>(copy); };
  button("addModel")->click();
  // The test has not waited since the click, so the row must have switched within the click
  // itself.
  EXPECT_TRUE(shown("busyRow"));
  EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("busyText"))->text(), QStringLiteral("Copying the model\u2026"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->model().has_value(); }, 20000));
  EXPECT_TRUE(shown("installedRow"));
  EXPECT_FALSE(view->problem());
}

}  // namespace
}  // namespace brevanto
