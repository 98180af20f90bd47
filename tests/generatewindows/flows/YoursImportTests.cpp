// The Yours tab's ways in, offscreen: the drop zone's texts and buttons, a drop taken
// by its first address alone, "Paste" with and without text on the clipboard, the link
// sheet keeping what was typed when cancelled, and the open panel's types.
#include <gtest/gtest.h>

#include <fstream>

#include <QCoreApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QMimeDatabase>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include "config/Settings.h"
#include "design/BVButton.h"
#include "generate/FlowImportModel.h"
#include "generate/PodManager.h"
#include "generatewindows/flows/YoursTab.h"
#include "support/ScratchFolder.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// Drives a YoursTab on top of a FlowImportModel and judges each drop, paste or link by the loading
// messages the model goes through. Tab builds the chain from settings through GenerateCenter and
// the model to the widget, and stands in for the clipboard and the text sheets with lambdas that
// read its own fields. A test therefore sets clipboard, typing or answers first, calls the tab,
// then reads asked and messages. Members are destroyed in reverse order, so the widget goes before
// the model, center and settings it was built on. The last two tests are a pair: one starts this
// program again to run the other.
struct Tab {
  testing::ScratchFolder dir;
  // An ini file in the scratch folder keeps the tests away from the settings of whoever runs them.
  std::unique_ptr<Settings> settings = std::make_unique<Settings>(
      std::make_unique<QSettings>(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat));
  PodManager pods{dir / "pod.json", {}, {}, nullptr, [] { return false; }};
  GenerateCenter center{pods, false, dir / "support", settings.get()};
  std::unique_ptr<FlowImportModel> model;
  QString clipboard;
  std::vector<std::pair<bool, std::string>> asked;  // which sheet, and the text it opened with
  std::vector<std::optional<std::string>> answers;  // what each sheet answers, in turn; none: cancel
  std::string typing;                               // what the person types in a sheet
  std::unique_ptr<YoursTab> tab;
  std::vector<std::string> messages;  // every loading message the import showed

  Tab() {
    // The widget is made in this body and not in a member initializer, because those run before
    // this line and a QWidget needs the application to exist.
    testing::ensureOffscreenApplication();
    FlowImportModel::Environment e;
    e.settings = settings.get();
    e.civitaiToken = [] { return std::optional<std::string>(); };
    model = std::make_unique<FlowImportModel>(center, std::move(e));
    // The model may signal a change more than once with the same message, so only a message that
    // differs from the last one is kept: A, A, B, A is recorded as A, B, A. Stages other than
    // loading are ignored.
    QObject::connect(model.get(), &FlowImportModel::changed, [this] {
      if (model->stage().kind == FlowImportModel::Stage::Kind::loading &&
          (messages.empty() || messages.back() != model->stage().message))
        messages.push_back(model->stage().message);
    });
    YoursTab::Environment y;
    y.settings = settings.get();
    y.clipboardText = [this] { return clipboard; };
    // The opening text is recorded before typing overwrites it. Typing is written back through the
    // reference even when the answer is a cancel, which is how a test leaves half-typed text
    // behind. Answers are used up from the front, and once they run out every further sheet counts
    // as cancelled.
    y.askText = [this](bool link, std::string& typed) -> std::optional<std::string> {
      asked.emplace_back(link, typed);
      if (!typing.empty()) typed = typing;
      if (answers.empty()) return std::nullopt;
      std::optional<std::string> answer = answers.front();
      answers.erase(answers.begin());
      return answer;
    };
    tab = std::make_unique<YoursTab>(center, *model, std::move(y));
    tab->resize(900, 500);
    tab->show();
  }
  QString title() const { return tab->findChild<QLabel*>(QStringLiteral("dropTitle"))->text(); }
};

// Returns the path so that a call can sit inside local(). The parent folder has to exist already,
// as the stream does not create it.
fs::path touch(const fs::path& file, const std::string& text = "{}") {
  std::ofstream(file) << text;
  return file;
}

QUrl local(const fs::path& file) { return QUrl::fromLocalFile(QString::fromStdString(file.string())); }

TEST(YoursImport, TheDropZoneSaysWhatItTakesWithItsThreeButtonsInOrder) {
  Tab t;
  auto* zone = t.tab->findChild<QWidget*>(QStringLiteral("dropZone"));
  ASSERT_NE(zone, nullptr);
  EXPECT_EQ(zone->accessibleName(), QStringLiteral("Drop a ComfyUI workflow here"));
  EXPECT_EQ(t.title(), QStringLiteral("Drop a ComfyUI workflow"));
  EXPECT_EQ(t.tab->findChild<QLabel*>(QStringLiteral("dropDetail"))->text(),
            QStringLiteral("A workflow .json (UI or API format), a PNG, WebP or video ComfyUI made, or an .bvflow "
                           "someone shared."));
  auto* paste = t.tab->findChild<BVButton*>(QStringLiteral("pasteWorkflow"));
  auto* choose = t.tab->findChild<BVButton*>(QStringLiteral("chooseWorkflow"));
  auto* link = t.tab->findChild<BVButton*>(QStringLiteral("linkWorkflow"));
  ASSERT_TRUE(paste && choose && link);
  EXPECT_EQ(paste->text(), QStringLiteral("Paste"));
  EXPECT_EQ(choose->text(), QStringLiteral("Choose\u2026"));
  EXPECT_EQ(link->text(), QStringLiteral("From link\u2026"));
  EXPECT_LT(paste->x(), choose->x());
  EXPECT_LT(choose->x(), link->x());
  testing::saveScreenshot(*t.tab, "yours-drop-zone");

  // A drag over it turns it; leaving turns it back.
  auto* data = new QMimeData;
  data->setUrls({QUrl(QStringLiteral("https://example.com/w.json"))});
  QDragEnterEvent enter(QPoint(40, 40), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(t.tab.get(), &enter);
  EXPECT_TRUE(t.tab->dropTargeted());
  testing::saveScreenshot(*t.tab, "yours-drop-zone-targeted");
  QDragLeaveEvent leave;
  QApplication::sendEvent(t.tab.get(), &leave);
  EXPECT_FALSE(t.tab->dropTargeted());
  delete data;
}

TEST(YoursImport, ADropIsTakenByItsFirstAddressAlone) {
  Tab t;
  // A folder whose name ends like a workflow file shows that the ending alone does not get a drop
  // taken. The row using it lists a.json second, which the first row has already created, so the
  // refusal is not for want of a usable file.
  fs::create_directories(t.dir / "folder.json");
  const struct {
    const char* name;
    QList<QUrl> urls;
    bool taken;
    std::string message;
  } cases[] = {
      {"three files",
       {local(touch(t.dir / "a.json")), local(touch(t.dir / "b.json")), local(touch(t.dir / "c.json"))},
       true,
       "Reading a.json\u2026"},
      {"a web link", {QUrl(QStringLiteral("https://example.com/w.json"))}, true, "Fetching example.com\u2026"},
      {"a folder first", {local(t.dir / "folder.json"), local(t.dir / "a.json")}, false, ""},
  };
  for (const auto& c : cases) {
    // A fresh Tab for each case starts with no messages, while the files stay in the folder of t.
    Tab each;
    QMimeData data;
    data.setUrls(c.urls);
    EXPECT_EQ(each.tab->takeDrop(data), c.taken) << c.name;
    EXPECT_EQ(each.messages, c.taken ? std::vector<std::string>{c.message} : std::vector<std::string>{}) << c.name;
  }
}

TEST(YoursImport, PasteTakesTheClipboardOrOpensThePasteSheet) {
  {
    Tab t;
    t.clipboard = QStringLiteral(R"({"1": {"class_type": "KSampler", "inputs": {}}})");
    t.tab->paste();
    EXPECT_TRUE(t.asked.empty()) << "no sheet with text on the clipboard";
    EXPECT_EQ(t.messages, std::vector<std::string>{"Reading the pasted workflow\u2026"});
  }
  {
    Tab t;
    t.clipboard = QStringLiteral("https://example.com/w.json");
    t.tab->paste();
    EXPECT_EQ(t.messages, std::vector<std::string>{"Fetching example.com\u2026"})
        << "a link on the clipboard is fetched";
  }
  {
    Tab t;
    // The clipboard starts empty and no answers are set, so the sheet opens and is cancelled.
    t.tab->paste();
    ASSERT_EQ(t.asked.size(), 1u);
    EXPECT_FALSE(t.asked[0].first) << "the paste sheet";
    EXPECT_TRUE(t.messages.empty()) << "cancelled: nothing imported";
  }
}

TEST(YoursImport, TheLinkSheetKeepsWhatWasTypedUntilItImports) {
  Tab t;
  t.typing = "https://example.com/half";
  t.tab->fromLink();  // cancelled
  // Otherwise the second sheet would overwrite its text with the same words. The three sheets open
  // with nothing, then the half link, then nothing again, since the second one imported.
  t.typing.clear();
  t.answers = {std::string("https://example.com/w.json")};
  t.tab->fromLink();
  ASSERT_EQ(t.asked.size(), 2u);
  EXPECT_TRUE(t.asked[1].first);
  EXPECT_EQ(t.asked[1].second, "https://example.com/half") << "the text typed before is back";
  EXPECT_EQ(t.messages, std::vector<std::string>{"Fetching example.com\u2026"});
  t.tab->fromLink();
  EXPECT_EQ(t.asked[2].second, "") << "an import empties it";
  EXPECT_EQ(YoursTab::linkPrompt("comfy.org").toStdString(),
            "A GitHub, Hugging Face, comfy.org or Civitai link to a workflow .json or a picture ComfyUI made.");
}

TEST(YoursImport, TheOpenPanelOffersWorkflowsPicturesFilmsAndSharedFlows) {
  testing::ensureOffscreenApplication();
  const QString filter = YoursTab::importFilter();
  for (const char* pattern : {"*.json", "*.png", "*.webp", "*.mp4", "*.mov", "*.bvflow"})
    EXPECT_TRUE(filter.contains(QString::fromLatin1(pattern))) << pattern << " in " << filter.toStdString();
  EXPECT_FALSE(filter.contains(QStringLiteral("*.webm")));
  EXPECT_FALSE(filter.contains(QStringLiteral("*.txt")));
}

// Run by the test below in a process of its own, whose system types include the
// project's registered package.
TEST(YoursImport, SharedFlowsHaveTheirOwnTypeOnceRegistered) {
  // An ordinary run skips here, because the type need not be registered on the machine running the
  // tests.
  if (qEnvironmentVariableIsEmpty("BV_REGISTERED_MIME"))
    GTEST_SKIP() << "run from TheProjectRegistersTheSharedFlowType";
  testing::ensureOffscreenApplication();
  const QMimeDatabase types;
  // MatchExtension goes by the name alone, so no such file has to exist.
  EXPECT_EQ(types.mimeTypeForFile(QStringLiteral("Night glow.bvflow"), QMimeDatabase::MatchExtension).name(),
            QString::fromLatin1(YoursTab::kFlowType));
  EXPECT_TRUE(types.mimeTypeForName(QString::fromLatin1(YoursTab::kFlowType)).globPatterns().contains("*.bvflow"));
}

TEST(YoursImport, TheProjectRegistersTheSharedFlowType) {
  // Keeps the child process from starting children of its own, should it ever run without the
  // filter.
  if (!qEnvironmentVariableIsEmpty("BV_REGISTERED_MIME")) GTEST_SKIP();
  testing::ensureOffscreenApplication();
  testing::ScratchFolder dir;
  const fs::path packages = dir / "mime" / "packages";
  fs::create_directories(packages);
  fs::copy_file(BV_FLOW_MIME_XML, packages / "brevanto-flow.xml");
  QProcess update;
  // The tool takes the folder that holds packages and writes its database there. XDG_DATA_HOME
  // below names the folder one level up, since Qt looks for mime inside it.
  update.start(QStringLiteral("update-mime-database"), {QString::fromStdString((dir / "mime").string())});
  // Also false when the tool cannot be started, so a machine without it fails here.
  ASSERT_TRUE(update.waitForFinished(20000));
  ASSERT_EQ(update.exitCode(), 0) << update.readAllStandardError().toStdString();
  QProcess child;
  // Starts from a copy of the current environment, because setProcessEnvironment replaces
  // everything the child would otherwise inherit.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("BV_REGISTERED_MIME"), QStringLiteral("1"));
  environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(dir.path().string()));
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  child.setProcessEnvironment(environment);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=YoursImport.SharedFlowsHaveTheirOwnTypeOnceRegistered")});
  ASSERT_TRUE(child.waitForFinished(25000));
  EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
  // The exit code is also 0 when the test is skipped or the filter matches nothing, so the output
  // has to show that one test passed.
  EXPECT_TRUE(child.readAllStandardOutput().contains("[  PASSED  ] 1 test")) << "the check ran and passed";
}

}  // namespace
}  // namespace brevanto
