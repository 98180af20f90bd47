// The ComfyUI window and the community tab on the desktop session, used as a new person
// would with the real pointer and keyboard: first no pod and no RunPod key (the start
// button waits for the key), then a ready pod whose fake ComfyUI page opens the flow
// from Yours and whose graph "Bring it back" hands to the import review; and the
// community tab, where typing a request and Return finds a template and Import takes
// it in. Screenshots of the screen go to <build>/screenshots.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSslCertificate>
#include <QSslKey>
#include <QTest>

#include "design/BVButton.h"
#include "foundation/Json.h"
#include "generate/ComfyUIBridge.h"
#include "generate/CommunityModel.h"
#include "generate/CommunityNet.h"
#include "generate/FlowCatalogStore.h"
#include "generate/FlowImportModel.h"
#include "generate/ReadyPod.h"
#include "generate/UserFlowStore.h"
#include "generatewindows/comfyui/ComfyUIPanel.h"
#include "generatewindows/comfyui/CommunityTab.h"
#include "support/DesktopHands.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using testing::TlsAnswer;
using testing::TlsRequest;

// Takes the picture from the screen at the window's frame, so it includes the title bar and
// whatever really reached the display. A window lying on top would be in the picture too.
void shoot(QWidget& window, const std::string& name) {
  QApplication::processEvents();
  QTest::qWait(300);  // the window manager's frame and the page's paint
  const QRect frame = window.frameGeometry();
  const QPixmap shown =
      QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
  testing::saveScreenshot(shown.toImage(), name);
}

// Moves the real pointer to the widget's centre in screen coordinates. The widget must be laid
// out, on the screen and uncovered, or the click lands on something else.
void clickOn(QWidget* widget) {
  const QPoint centre = widget->mapToGlobal(widget->rect().center());
  testing::hands::click(centre.x(), centre.y());
}

// Matches only the beginning of the text, so a caption may go on with further words. Returns the
// first visible match or null, which callers assert before use.
BVButton* button(QWidget& root, const QString& startsWith) {
  for (auto* b : root.findChildren<BVButton*>())
    if (b->isVisibleTo(&root) && b->text().startsWith(startsWith)) return b;
  return nullptr;
}

bool shows(QWidget& root, const QString& text) {
  for (auto* l : root.findChildren<QLabel*>())
    if (l->isVisibleTo(&root) && l->text() == text) return true;
  return false;
}

// Whether the screen shows the web view's page: its white body and the heading's
// dark letters, as a view whose GL output never reached the window would not.
bool pageDrawn(QWidget& root) {
  for (auto* view : root.findChildren<QWidget*>()) {
    // The class is compared by name, so this helper needs no web engine header. Hidden views are
    // passed over, and the first visible one decides the result.
    if (!view->inherits("QWebEngineView") || !view->isVisible()) continue;
    const QPoint at = view->mapToGlobal(QPoint(0, 0));
    // Reads the pixels from the screen rather than asking the widget to render itself, because a
    // widget could render correctly while its window stays blank.
    const QImage shown =
        QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), view->width(), view->height()).toImage();
    int light = 0, dark = 0;
    // Steps of two in both directions sample a quarter of the pixels. For a view of 800 by 600
    // that is 120000 samples, and the light ones must exceed 480000 / 8 = 60000, or half of them.
    // More than 20 dark samples must come from the text.
    for (int y = 0; y < shown.height(); y += 2)
      for (int x = 0; x < shown.width(); x += 2) {
        const int gray = qGray(shown.pixel(x, y));
        light += gray > 230;
        dark += gray < 60;
      }
    return light > shown.width() * shown.height() / 8 && dark > 20;
  }
  return false;
}

// The least a page needs to act as ComfyUI here: an app object whose graph can be serialized and
// which can load one. serialize returns the same two nodes whatever was loaded, so what is brought
// back doesn't depend on the flow opened. loadGraphData reads nodes.length, so it needs a graph
// with a nodes array.
const char* kPodPage = R"html(<!doctype html><html><body style="font-family: sans-serif">
<h1 id="t">ComfyUI (stand-in)</h1><p>Graph canvas</p>
<script>
window.loaded = [];
window.app = {
  graph: { serialize() { return {"1": {"class_type": "LoadImage", "inputs": {"image": "a.png"}},
                                 "2": {"class_type": "SaveImage", "inputs": {"images": ["1", 0]}}}; } },
  loadGraphData(g) { window.loaded.push(g); document.getElementById("t").textContent = "Loaded: " + g.nodes.length + " node(s)"; }
};
</script></body></html>)html";

TEST(ComfyOnDesktop, ANewPersonMeetsTheComfyUIWindowAndTheCommunityTab) {
  // Checked before the application is created, since the xcb platform needs a display to connect
  // to. A plain run of the binary skips the test instead of aborting.
  if (std::getenv("BV_DESKTOP_SESSION") == nullptr)
    GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
  // QApplication keeps references to argc and argv for as long as it lives, so they are static.
  static int argc = 1;
  static char name[] = "test_generatewindows_comfyui_desktop";
  static char* argv[] = {name, nullptr};
  // The platform is chosen when the application is constructed, so this must come first.
  qputenv("QT_QPA_PLATFORM", "xcb");
  // As in the program: no shared GL context until the page's module loads.
  QApplication app(argc, argv);
  testing::ReadyPod pod;
  // Chromium identifies the keys whose certificate errors it may ignore by the base64 SHA-256 of
  // the public key in DER form. The flags are read when the web engine starts, so they have to be
  // set before the first page is shown.
  const QSslCertificate certificate(QByteArray::fromStdString(pod.service.caCertificatePem()), QSsl::Pem);
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
          "--disable-gpu --no-sandbox --ignore-certificate-errors-spki-list=" +
              QCryptographicHash::hash(certificate.publicKey().toDer(), QCryptographicHash::Sha256).toBase64());
  qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");

  // No pod, no key.
  std::optional<std::string> key;
  {
    // The callback captures key by reference, so the assignment further down is seen without new
    // wiring. The scope closes this panel before the pod starts, leaving the screen free for the
    // second one.
    ComfyUIPanel panel(*pod.center, {[&key] { return key; }, [](const QUrl&) {}, std::chrono::milliseconds(100)});
    panel.setWindowTitle("ComfyUI");
    panel.resize(960, 640);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    EXPECT_TRUE(shows(panel, QStringLiteral("No GPU is running")));
    EXPECT_TRUE(shows(panel, QStringLiteral("Add your RunPod key in Settings › AI first.")));
    BVButton* start = button(panel, QStringLiteral("Start a GPU"));
    ASSERT_TRUE(start);
    EXPECT_FALSE(start->isEnabled());
    // The button is disabled, but the real pointer presses it all the same. The short wait gives a
    // wrongly started pod time to leave a record before the check.
    clickOn(start);
    QTest::qWait(200);
    EXPECT_FALSE(pod.pods->record()) << "without a key nothing starts";
    shoot(panel, "desktop-comfyui-1-no-pod-no-key");
  }

  // A ready pod with a flow of Yours waiting to open.
  ASSERT_TRUE(pod.start()) << pod.pods->statusText();
  const std::string prefix = pod.comfyPrefix();
  pod.service.answer(prefix, [](const TlsRequest&) { return TlsAnswer::html(kPodPage); });
  pod.service.answer(prefix + "/userdata/", [](const TlsRequest&) { return TlsAnswer::json("{}"); });
  // Reports an idle queue, with nothing running and nothing pending.
  pod.service.answer(prefix + "/queue", [](const TlsRequest&) {
    return TlsAnswer::json(R"({"queue_running": [], "queue_pending": []})");
  });
  pod.service.json(prefix + "/object_info", "{}");
  UserFlow flow;
  flow.flow.id = "yours-glow";
  flow.flow.title = "Glow";
  flow.flow.modelSets = {"yours-glow"};
  flow.flow.graph = ApiGraph{{"1", Json{{"class_type", "SaveImage"}, {"inputs", Json::object()}}}};
  // The flow is saved with two graphs: the API form set above and this editor form, whose nodes
  // array is what the page's loadGraphData can count.
  pod.center->catalog().yours().save(flow, std::string(R"({"nodes": [{"id": 1, "type": "SaveImage"}], "links": []})"));
  ComfyUIBridge& bridge = pod.center->comfyBridge();
  // Set before the panel exists, so the flow is already waiting when the page finishes loading.
  // The bridge's message then tells that it was opened.
  bridge.setPendingFlow("yours-glow");
  key = "rp";
  ComfyUIPanel panel(*pod.center, {[&key] { return key; }, [](const QUrl&) {}, std::chrono::milliseconds(100)});
  panel.setWindowTitle("ComfyUI");
  panel.resize(1100, 700);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  ASSERT_TRUE(QTest::qWaitFor([&] { return bridge.message().has_value(); }, 30000));
  EXPECT_EQ(bridge.message(), "“Glow” is open. Bring it back when you're done.");
  // The bridge's message shows that the page's script answered, not that anything was painted, so
  // the drawing is checked separately.
  EXPECT_TRUE(QTest::qWaitFor([&] { return pageDrawn(panel); }, 15000)) << "the page's heading never showed";
  shoot(panel, "desktop-comfyui-2-ready-flow-open");
  BVButton* back = button(panel, QStringLiteral("Bring it back"));
  ASSERT_TRUE(back);
  clickOn(back);
  // Waits for this exact text, because the message already holds the one from opening the flow and
  // a check for any value would pass at once.
  ASSERT_TRUE(QTest::qWaitFor([&] { return bridge.message() == "Brought back: review it in Flows › Yours."; }, 15000))
      << bridge.message().value_or("");
  FlowImportModel& importer = pod.center->importer();
  // The message can appear while the import is still being resolved, so the stage is read only
  // after the importer has come to rest.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !importer.busy() && !importer.resolving(); }, 30000));
  EXPECT_EQ(importer.stage().kind, FlowImportModel::Stage::Kind::review) << importer.error().value_or("");
  shoot(panel, "desktop-comfyui-3-brought-back");
  // The following clicks go to screen positions, so this window must not lie over the community
  // tab.
  panel.hide();

  // The community tab: a request typed, Return, Import.
  testing::CommunityNet net([](const TlsRequest& r) {
    if (r.target.ends_with("/templates/index.json"))
      return TlsAnswer::json(R"([{"templates": [{"name": "image_relight", "title": "Relight a portrait",
        "description": "Change the light", "tags": ["Relight"], "requiresCustomNodes": ["comfyui-ic-light"]},
        {"name": "video_wan", "title": "Wan image to video", "tags": ["Video"]}]}])");
    if (r.target.ends_with("/templates/image_relight.json"))
      return TlsAnswer::json(R"({"1": {"class_type": "LoadImage", "inputs": {"image": "a.png"}},
        "2": {"class_type": "SaveImage", "inputs": {"images": ["1", 0]}}})");
    return TlsAnswer::json("{}", 404);
  });
  // net keeps ownership of the fetcher, hence the empty deleter. It must outlive the model, the
  // importer and the tab.
  std::shared_ptr<LiveFetcher> fetcher(&net.fetcher, [](LiveFetcher*) {});
  CommunityModel model({fetcher, [] { return std::optional<std::string>(); }, ServiceHosts::builtIn()});
  FlowImportModel community(
      *pod.center, {fetcher, [] { return std::optional<std::string>(); }, pod.settings.get(), ServiceHosts::builtIn()});
  CommunityTab tab(
      *pod.center, model,
      {[&community](const CommunityItem& item) { community.importCommunity(item); }, [](const QUrl&) {}, fetcher});
  tab.setWindowTitle("Flows");
  tab.resize(980, 680);
  tab.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
  shoot(tab, "desktop-community-1-empty");
  auto* field = tab.findChild<QLineEdit*>();
  // Real keystrokes go to whatever has the focus, so the field is clicked before anything is
  // typed.
  clickOn(field);
  testing::hands::type("relight");
  testing::hands::key("Return");
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.searched() && !model.searching(); }, 20000));
  // Lets the card take its place before its Import button is looked up and clicked by position.
  QTest::qWait(200);
  ASSERT_EQ(model.items().size(), 1u);
  EXPECT_TRUE(shows(tab, QStringLiteral("Relight a portrait")));
  shoot(tab, "desktop-community-2-found");
  BVButton* import = button(tab, QStringLiteral("Import"));
  ASSERT_TRUE(import);
  clickOn(import);
  // Waits for a draft and an idle importer, then checks only where the draft came from, not the
  // review stage.
  ASSERT_TRUE(QTest::qWaitFor([&] { return community.draft().has_value() && !community.busy(); }, 20000))
      << community.error().value_or("");
  EXPECT_EQ(community.draft()->credit.via, "community:templates");
  EXPECT_TRUE(net.proxy.refused().empty());
}

}  // namespace
}  // namespace brevanto
