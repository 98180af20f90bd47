// The flows home as a new person uses it on the desktop session: Ctrl+F and a search in
// the library, the Community tab searching the templates stand-in and importing one,
// the review saving it to Yours, "Export .bvflow…" from its card's menu (jq reads the
// file) and "Delete". Screenshots of the screen go to <build>/screenshots.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QTest>

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "design/BVButton.h"
#include "design/SegmentedControl.h"
#include "generate/CommunityNet.h"
#include "generate/FlowCatalogStore.h"
#include "generate/FlowImportModel.h"
#include "generate/PodManager.h"
#include "generate/UserFlowStore.h"
#include "generatewindows/flows/FlowCard.h"
#include "generatewindows/flows/GenerateHome.h"
#include "generatewindows/flows/ImportReview.h"
#include "support/DesktopHands.h"
#include "support/FakeKeyring.h"
#include "support/ScratchFolder.h"
#include "support/qt/ViewTesting.h"
#include "support/qt/WidgetHands.h"

namespace brevanto {
namespace {

using testing::TlsAnswer;
using testing::TlsRequest;

// Stands in for the pod service behind the center's PodManager: there is no pod to list and no
// status to tell, and a delete succeeds without doing anything. An attempt to create one fails
// loudly, so this journey through the flows home can't start a pod.
class NoPodAPI : public PodAPI {
 public:
  // Without a co_ keyword this is a plain function, so the exception leaves at the call itself and
  // not when the task is awaited.
  QCoro::Task<RunPod::Pod> create(QByteArray) override { throw std::runtime_error("no"); }
  QCoro::Task<std::optional<std::string>> status(std::string, std::string) override { co_return std::nullopt; }
  QCoro::Task<std::vector<RunPod::Pod>> listPods() override { co_return std::vector<RunPod::Pod>{}; }
  QCoro::Task<> deletePod(std::string) override { co_return; }
};

// Takes a point in the widget's own coordinates and clicks it on the screen. The position is
// worked out at the moment of the click, so the widget must already be shown, scrolled into view
// and settled.
void clickAt(QWidget* widget, QPoint at, bool right = false) {
  const QPoint p = widget->mapToGlobal(at);
  if (right)
    testing::hands::click(p.x(), p.y(), 1, 3);
  else
    testing::hands::click(p.x(), p.y());
}

void clickOn(QWidget* widget) { clickAt(widget, widget->rect().center()); }

// Finds the first visible button by the start of its text, so "Choose" also finds "Choose…". Null
// means there is none yet, which the wait for "Import" polls on; clickOn needs a button that is
// there.
BVButton* button(QWidget& root, const QString& startsWith) {
  for (auto* b : root.findChildren<BVButton*>())
    if (b->isVisible() && b->text().startsWith(startsWith)) return b;
  return nullptr;
}

// Builds one small image flow that differs from the others by its number: 7 gives id "f7", title
// "Flow 7" and, as 7 % 5 is 2, category "look". Its "plain" model set has no gated file.
Json libraryFlow(int i) {
  const char* categories[] = {"scenes", "effects", "look", "camera", "product"};
  return {{"id", "f" + std::to_string(i)},
          {"title", "Flow " + std::to_string(i)},
          {"summary", "A library flow."},
          {"category", categories[i % 5]},
          {"symbol", "sparkles"},
          {"licence", {{"name", "MIT"}}},
          {"modelSets", Json::array({"plain"})},
          {"output", "image"},
          {"estimatedSeconds", 40},
          {"inputs", Json::array()},
          {"graph", {{"1", {{"class_type", "SaveImage"}, {"inputs", Json::object()}}}}}};
}

TEST(FlowsHomeOnDesktop, ANewPersonSearchesImportsACommunityTemplateSavesExportsAndDeletesIt) {
  // Checked before the application is made, so a run without the desktop session skips instead of
  // failing to reach a display.
  if (std::getenv("BV_DESKTOP_SESSION") == nullptr)
    GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  // QApplication keeps a reference to argc and uses argv for as long as it lives, so these are
  // static.
  static int argc = 1;
  static char name[] = "test_generatewindows_flows_desktop";
  static char* argv[] = {name, nullptr};
  // The platform and the shared OpenGL contexts are read while the application is constructed; set
  // later, they would have no effect.
  qputenv("QT_QPA_PLATFORM", "xcb");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  testing::ScratchFolder dir;
  auto settings = std::make_unique<Settings>(
      std::make_unique<QSettings>(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat));
  testing::Keyring keyring;
  SecretStore secrets{std::make_unique<testing::FakeKeyring>(keyring), *settings};
  PodManager pods{dir / "remix-pod.json",
                  [] { return std::optional<std::string>("#!/bin/bash\n"); },
                  {},
                  std::make_shared<NoPodAPI>(),
                  settings.get(),
                  PodManager::Secrets{},
                  PodManager::Timing{}};
  GenerateCenter center{pods, false, dir / "support", settings.get()};
  Json flows = Json::array();
  for (int i = 0; i < 12; ++i) flows.push_back(libraryFlow(i));
  // The thirteenth flow is the locked one: its set holds a file marked gated and the keyring
  // starts out empty. With the new title it also stays out of the search for "Flow 7", which then
  // matches one flow among "Flow 0" to "Flow 11".
  Json talking = libraryFlow(12);
  talking["id"] = "ltx";
  talking["title"] = "Talking clip";
  talking["modelSets"] = Json::array({"gated"});
  flows.push_back(talking);
  center.catalog().setCatalogDocument(FlowCatalog::Document::fromJson(
      {{"version", 2},
       {"modelSets",
        {{"plain", Json::array({{{"folder", "vae"}, {"url", "https://huggingface.co/v"}}})},
         {"gated", Json::array({{{"folder", "x"}, {"url", "https://huggingface.co/g"}, {"gated", true}}})}}},
       {"flows", flows}}));

  // Answers by the end of the request's path: an index with a single template, then that
  // template's graph, whose node 2 takes output 0 of node 1. Other paths get a 404.
  testing::CommunityNet net([](const TlsRequest& r) {
    if (r.target.ends_with("/templates/index.json"))
      return TlsAnswer::json(R"([{"templates": [{"name": "image_relight", "title": "Relight a portrait",
        "description": "Change the light", "tags": ["Relight"]}]}])");
    if (r.target.ends_with("/templates/image_relight.json"))
      return TlsAnswer::json(R"({"1": {"class_type": "LoadImage", "inputs": {"image": "a.png"}},
        "2": {"class_type": "SaveImage", "inputs": {"images": ["1", 0]}}})");
    return TlsAnswer::json("{}", 404);
  });
  // The fetcher belongs to net, so the shared pointer has a deleter that does nothing. Net is
  // declared before the importer and the home, and so outlives both.
  std::shared_ptr<LiveFetcher> fetcher(&net.fetcher, [](LiveFetcher*) {});
  FlowImportModel importer(
      center, {fetcher, [] { return std::optional<std::string>(); }, settings.get(), ServiceHosts::builtIn()});
  // Export writes to this path and "Choose…" later reads the same one, with callbacks standing
  // where a file dialog would ask.
  const auto exported = dir / "Relight a portrait.bvflow";

  std::vector<std::string> windows;
  GenerateHome::Environment e;
  e.openWindow = [&windows](std::string_view w) { windows.emplace_back(w); };
  e.settings = settings.get();
  e.secrets = &secrets;
  e.importer = &importer;
  e.communitySearch =
      CommunityModel::Environment{fetcher, [] { return std::optional<std::string>(); }, ServiceHosts::builtIn()};
  e.community.thumbnails = fetcher;
  e.community.opener = [](const QUrl&) {};
  e.yours.chooseImport = [&exported] { return std::optional<std::filesystem::path>(exported); };
  // The expectation runs when Export is chosen: the proposed name must be the flow's title with
  // the .bvflow ending.
  e.yours.chooseExport = [&exported](const QString& proposed) {
    EXPECT_EQ(proposed, "Relight a portrait.bvflow");
    return std::optional<std::filesystem::path>(exported);
  };
  GenerateHome home(center, std::move(e));
  home.setWindowTitle("Flows");
  home.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&home));
  home.activateWindow();
  testing::shootWindow(home, "desktop-flows-1-library");

  // A flow locked for want of a Hugging Face token leads to Settings › AI.
  auto* locked = home.findChild<FlowCard*>("card-ltx");
  ASSERT_TRUE(locked);
  // Walks up to the nearest scroll area and brings the card into its viewport. The click goes to a
  // place on the screen, so a card scrolled out of sight would not receive it.
  for (QWidget* up = locked->parentWidget(); up; up = up->parentWidget())
    if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
      scroll->ensureWidgetVisible(locked);
      break;
    }
  QTest::qWait(200);
  testing::shootWindow(home, "desktop-flows-1b-locked-card");
  clickOn(locked);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !windows.empty(); }, 5000));
  // Comparing the whole list also shows that one click opened one window.
  EXPECT_EQ(windows, std::vector<std::string>{"settings"});
  // The callback carries just the window's name; the tab to show travels through the settings.
  EXPECT_EQ(settings->text("settingsTab", ""), "ai");

  // Ctrl+F, then a search narrows the library as it is typed.
  testing::hands::key("ctrl+f");
  // Keystrokes go to whatever has the focus, so typing waits until the search field has it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return home.searchField()->hasFocus(); }, 5000));
  testing::hands::type("Flow 7");
  ASSERT_TRUE(QTest::qWaitFor([&] { return home.query() == "Flow 7"; }, 5000));
  EXPECT_TRUE(home.findChild<FlowCard*>("card-f7"));
  // findChild finds hidden widgets too, so this asks that the card be gone from the home and not
  // merely invisible.
  EXPECT_FALSE(home.findChild<FlowCard*>("card-f8"));
  testing::shootWindow(home, "desktop-flows-2-searched");
  testing::hands::key("Escape");
  ASSERT_TRUE(QTest::qWaitFor([&] { return home.query().empty(); }, 5000));

  // The Community tab: a request, Return, Import.
  auto* tabs = home.findChild<SegmentedControl*>();
  clickAt(tabs, tabs->segmentRect(1).center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return home.tab() == FlowsTab::community; }, 5000));
  auto* field = home.communityTab()->findChild<QLineEdit*>();
  clickOn(field);
  testing::hands::type("relight");
  testing::hands::key("Return");
  ASSERT_TRUE(QTest::qWaitFor([&] { return button(*home.communityTab(), "Import") != nullptr; }, 20000));
  testing::shootWindow(home, "desktop-flows-3-community");
  clickOn(button(*home.communityTab(), "Import"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return home.tab() == FlowsTab::yours; }, 5000));
  // The review can be there while the importer still works, so the wait asks for the view and for
  // both kinds of work to be over before anything is clicked.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return home.yoursTab()->review() != nullptr && !importer.busy() && !importer.resolving(); }, 20000))
      << importer.error().value_or("");
  testing::shootWindow(home, "desktop-flows-4-review");
  ImportReviewView* review = home.yoursTab()->review();
  // Either box may be absent, depending on what the import needs, so each is clicked just when the
  // review has it.
  if (review->installBox()) clickOn(review->installBox());
  if (review->downloadBox()) clickOn(review->downloadBox());
  QTest::qWait(100);
  // The review is asked for again after the wait, so a view that was replaced because of the
  // clicks is still found.
  clickOn(home.yoursTab()->review()->saveButton());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !center.catalog().yours().flows().empty(); }, 5000))
      << importer.error().value_or("");
  // The saved flow's id is read from the store, because the card's object name is built from it.
  const std::string id = center.catalog().yours().flows().front().flow.id;
  FlowCard* card = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (card = home.yoursTab()->findChild<FlowCard*>(QString::fromStdString("yours-card-" + id))); },
      5000));
  QTest::qWait(200);
  testing::shootWindow(home, "desktop-flows-5-yours");

  // Its menu: Export .bvflow…, which jq reads; then Delete.
  const auto choose = [&](const QString& entry) {
    clickAt(card, card->rect().center(), true);
    QMenu* menu = nullptr;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          // A menu from an earlier right click may still be a child of the card, so visibility
          // picks the open one.
          for (auto* m : card->findChildren<QMenu*>())
            if (m->isVisible()) menu = m;
          return menu != nullptr;
        },
        5000));
    if (!menu) return;
    for (QAction* a : menu->actions())
      if (a->text() == entry) clickAt(menu, menu->actionGeometry(a).center());
  };
  choose(QStringLiteral("Export .bvflow\u2026"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(exported); }, 5000));
  QProcess jq;
  // The filter prints two lines, the file's format number and the title inside the nested flow,
  // hence "1", a line break and "Relight a portrait". A reader outside the program also shows that
  // the file is valid JSON.
  jq.start("jq", {"-r", ".bvflow, .flow.flow.title", QString::fromStdString(exported.string())});
  ASSERT_TRUE(jq.waitForFinished(10000));
  EXPECT_EQ(jq.exitCode(), 0);
  EXPECT_EQ(QString::fromUtf8(jq.readAllStandardOutput()).trimmed(), "1\nRelight a portrait");

  // The exported file comes back in through "Choose…" to its review; Cancel leaves it.
  clickOn(button(*home.yoursTab(), "Choose"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return home.yoursTab()->review() != nullptr && importer.draft(); }, 10000))
      << importer.error().value_or("");
  EXPECT_EQ(importer.draft()->flow.title, "Relight a portrait");
  testing::shootWindow(home, "desktop-flows-6-reopened");
  clickOn(button(*home.yoursTab(), "Cancel"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return importer.stage().kind == FlowImportModel::Stage::Kind::idle; }, 5000));
  // The list comes back after the review, so the card is looked up anew; the pointer from before
  // may belong to a deleted widget.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (card = home.yoursTab()->findChild<FlowCard*>(QString::fromStdString("yours-card-" + id))); },
      5000));
  QTest::qWait(200);
  choose(QStringLiteral("Delete"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return center.catalog().yours().flows().empty(); }, 5000));
  testing::shootWindow(home, "desktop-flows-7-deleted");
  EXPECT_TRUE(net.proxy.refused().empty());
}

}  // namespace
}  // namespace brevanto
