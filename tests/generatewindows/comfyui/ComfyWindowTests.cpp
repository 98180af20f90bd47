// The ComfyUI window: which navigations the pod's page may make, the panel without a
// pod and without a key, and a fake pod page whose window.app takes a flow opened from
// Yours and gives its graph back to the import review, with the web view linked in and
// loaded from its module as the program loads it; a module that cannot be loaded.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <fstream>

#include <QCryptographicHash>
#include <QLabel>
#include <QSslCertificate>
#include <QSslKey>
#include <QTest>
#include <QWebEngineProfile>

#include "design/BVButton.h"
#include "foundation/Json.h"
#include "generate/ComfyUIBridge.h"
#include "generate/FlowCatalogStore.h"
#include "generate/FlowImportModel.h"
#include "generate/ReadyPod.h"
#include "generate/UserFlowStore.h"
#include "generatewindows/comfypage/ComfyWebView.h"
#include "generatewindows/comfyui/ComfyPageModule.h"
#include "generatewindows/comfyui/ComfyUIPanel.h"
#include "support/ApplicationEnd.h"
#include "support/ScratchFolder.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using testing::TlsAnswer;
using testing::TlsRequest;

// The web view shares GL contexts with the application, which must know before it starts.
// The application goes after the last test, and the web engine with it, before the exit.
const bool kSharedContexts = [] {
  // The lambda runs as a static initialiser, before main, so the attribute is in place whichever
  // test happens to create the application first, even when a filter picks a single one.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  testing::endApplicationAfterTheTests();
  return true;
}();

TEST(ComfyNavigation, KeepsThePageOnThePod) {
  // Only the host, without scheme or path. It is optional because there may be no pod, which the
  // last two checks cover with nullopt.
  const std::optional<QString> pod = QStringLiteral("abc-8188.proxy.runpod.net");
  // One navigation and its expected verdict: link says that it came from a clicked link, allow
  // that the page may go there, browser that the address is handed to the system's browser
  // instead.
  struct Case {
    const char* url;
    bool link;
    bool allow;
    bool browser;
  };
  // The same GitHub address appears twice: as a clicked link it is refused and sent to the
  // browser, and without a click it is refused and goes nowhere, so a page cannot open the browser
  // by itself. Clicked mailto, file and javascript addresses are dropped too; only http and https
  // reach the browser, and an upper-case scheme counts the same.
  const Case cases[] = {
      {"", true, false, false},
      {"https://abc-8188.proxy.runpod.net/api/view?x=1", false, true, false},
      {"wss://abc-8188.proxy.runpod.net/ws", false, true, false},
      {"about:blank", false, true, false},
      {"blob:https://abc-8188.proxy.runpod.net/1", false, true, false},
      {"data:text/html,hi", false, true, false},
      {"https://github.com/comfyanonymous", true, false, true},
      {"HTTP://example.com/x", true, false, true},
      {"https://github.com/comfyanonymous", false, false, false},
      {"mailto:someone@example.com", true, false, false},
      {"file:///etc/passwd", true, false, false},
      {"javascript:alert(1)", true, false, false},
  };
  for (const Case& c : cases) {
    const auto d = ComfyNavigation::decide(QUrl(QString::fromLatin1(c.url)), pod, c.link);
    EXPECT_EQ(d.allow, c.allow) << c.url;
    EXPECT_EQ(d.toBrowser.has_value(), c.browser) << c.url;
  }
  EXPECT_TRUE(ComfyNavigation::decide(QUrl(QStringLiteral("about:blank")), std::nullopt, false).allow);
  // A relative address has an empty host, and that must compare equal to the absent pod host
  // rather than be refused.
  EXPECT_TRUE(ComfyNavigation::decide(QUrl(QStringLiteral("/relative")), std::nullopt, false).allow)
      << "no host on either side";
}

// Gives an empty string for a label that does not exist as well as for a hidden one, so comparing
// with "" means that the user sees no such text, and a match with real text also proves that the
// label is showing.
std::string textOf(QWidget& root, const char* name) {
  auto* label = root.findChild<QLabel*>(QString::fromLatin1(name));
  return label && label->isVisibleTo(&root) ? label->text().toStdString() : std::string();
}

// Matches the beginning of the caption because the start button's goes on with a price. Hidden
// buttons are found too, so callers check visibility themselves; null means that no caption
// matched.
BVButton* button(QWidget& root, const QString& startsWith) {
  for (auto* b : root.findChildren<BVButton*>())
    if (b->text().startsWith(startsWith)) return b;
  return nullptr;
}

bool visibleText(QWidget& root, const QString& text) {
  for (auto* l : root.findChildren<QLabel*>())
    if (l->isVisibleTo(&root) && l->text() == text) return true;
  return false;
}

TEST(ComfyUIPanel, WithoutAPodOrAKey) {
  testing::ensureOffscreenApplication();
  testing::ReadyPod pod;
  // An empty string rather than nullopt, to show that a blank key disables the start button just
  // as a missing one would.
  std::optional<std::string> key = "";
  ComfyUIPanel panel(*pod.center, {[&key] { return key; }, [](const QUrl&) {}, std::chrono::milliseconds(50)});
  panel.resize(900, 600);
  panel.show();
  EXPECT_TRUE(visibleText(panel, QStringLiteral("No GPU is running")));
  EXPECT_TRUE(visibleText(panel, QStringLiteral("Add your RunPod key in Settings › AI first.")));
  BVButton* start = button(panel, QStringLiteral("Start a GPU"));
  ASSERT_TRUE(start);
  EXPECT_FALSE(start->isEnabled()) << "an empty key counts as none";
  EXPECT_EQ(textOf(panel, "noLoginWarning"), "");
  EXPECT_FALSE(button(panel, QStringLiteral("Bring it back"))->isVisibleTo(&panel));
  EXPECT_EQ(ComfyUIPanel::explanation(ComfyUIPanel::rate(true), 10),
            "ComfyUI runs on your own RunPod GPU, never on this computer. Starting one costs about $0.59 an hour; it "
            "takes a few minutes to set up and deletes itself after 10 idle minutes.");
  // The second rate is the cheaper one, $0.44. Idle minutes are cut to whole ones, not rounded:
  // 7.9 reads as 7.
  EXPECT_NE(ComfyUIPanel::explanation(ComfyUIPanel::rate(false), 7.9).find("$0.44 an hour"), std::string::npos);
  EXPECT_NE(ComfyUIPanel::explanation(0.44, 7.9).find("after 7 idle minutes"), std::string::npos);
  // The price in the caption follows the pod setting, so the expected text is chosen from the same
  // setting instead of assuming its default.
  const QString secure =
      pod.pods->secureCloud() ? QStringLiteral("Start a GPU · ~$0.59/h") : QStringLiteral("Start a GPU · ~$0.44/h");
  EXPECT_EQ(start->text(), secure);
  testing::saveScreenshot(panel, "comfyui-no-pod");
}

// The SHA-256 of the stand-in's public key, as Chromium takes a certificate to trust.
QByteArray spki(const std::string& pem) {
  const QSslCertificate certificate(QByteArray::fromStdString(pem), QSsl::Pem);
  // Chromium expects the raw 32-byte digest in Base64; a hexadecimal digest would not match and
  // the page would fail to load.
  return QCryptographicHash::hash(certificate.publicKey().toDer(), QCryptographicHash::Sha256).toBase64();
}

// A fake ComfyUI page: window.app loads a graph and serialises the one it holds.
const char* kPodPage = R"(<!doctype html><html><body><h1 id="t">ComfyUI</h1>
<a id="away" href="https://github.com/comfyanonymous/ComfyUI">GitHub</a>
<script>
window.loaded = [];
window.app = {
  graph: { nodes: [], serialize() { return {"1": {"class_type": "LoadImage", "inputs": {"image": "a.png"}},
                                      "2": {"class_type": "SaveImage", "inputs": {"images": ["1", 0]}}}; } },
  loadGraphData(g) { window.loaded.push(g); document.getElementById("t").textContent = "Loaded " + window.loaded.length; }
};
</script></body></html>)";

// The file a function's code was loaded from.
std::string fileOf(const void* address) {
  // dladdr returns zero when the address belongs to no loaded file, and the name can be null as
  // well; both give an empty string.
  Dl_info info{};
  return dladdr(address, &info) != 0 && info.dli_fname ? info.dli_fname : "";
}

// The page made by the web view linked into the test, or by the module beside it.
class ComfyUIPanelPage : public ::testing::TestWithParam<bool> {
 protected:
  bool fromModule() const { return GetParam(); }
  ComfyPageFactory factory() const {
    if (fromModule()) return {};  // the program's own: the module beside the executable
    return [](ComfyPageSettings settings) { return makeComfyWebView(std::move(settings)); };
  }
};

// Follows one flow all the way round: saved in Yours, opened in the pod's page, then read back
// from the page into the import review. It runs once for each way of making the web view.
TEST_P(ComfyUIPanelPage, AReadyPodShowsComfyUIAndBringsTheGraphBack) {
  testing::ensureOffscreenApplication();
  testing::ReadyPod pod;
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
          "--disable-gpu --no-sandbox --ignore-certificate-errors-spki-list=" + spki(pod.service.caCertificatePem()));
  qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  ASSERT_TRUE(pod.start()) << pod.pods->statusText();
  const std::string prefix = pod.comfyPrefix();
  pod.service.answer(prefix, [](const TlsRequest&) { return TlsAnswer::html(kPodPage); });
  pod.service.answer(prefix + "/userdata/", [](const TlsRequest&) { return TlsAnswer::json("{}"); });
  pod.service.answer(prefix + "/queue", [](const TlsRequest&) {
    return TlsAnswer::json(R"({"queue_running": [], "queue_pending": []})");
  });
  pod.service.json(prefix + "/object_info", "{}");
  UserFlow flow;
  flow.flow.id = "yours-glow";
  flow.flow.title = "Glow";
  flow.flow.modelSets = {"yours-glow"};
  flow.flow.graph = ApiGraph{{"1", Json{{"class_type", "SaveImage"}, {"inputs", Json::object()}}}};
  // The flow is saved in two forms: the API graph held in the flow, and the editor's own layout
  // with nodes and links as the second argument.
  pod.center->catalog().yours().save(flow, std::string(R"({"nodes": [{"id": 1, "type": "SaveImage"}], "links": []})"));
  ComfyUIBridge& bridge = pod.center->comfyBridge();
  // Set before the panel exists, so the flow is already waiting when the page becomes ready; the
  // bridge must clear it once it has opened.
  bridge.setPendingFlow("yours-glow");

  // Collects addresses in place of launching a browser. It is declared before the panel because
  // the panel's callback keeps a reference to it.
  std::vector<QUrl> opened;
  ComfyUIPanel panel(
      *pod.center, {[] { return std::optional<std::string>("rp"); }, [&opened](const QUrl& u) { opened.push_back(u); },
                    std::chrono::milliseconds(50), factory()});
  panel.resize(1000, 700);
  panel.show();
  ASSERT_TRUE(panel.webView()) << textOf(panel, "pageProblem");
  EXPECT_TRUE(panel.webView()->isOffTheRecord());
  // metaObject is virtual and points at static data of the widget's own class, so its address
  // tells which binary supplied the view.
  const std::string viewCode = fileOf(panel.webView()->widget()->metaObject());
  if (fromModule()) {
    EXPECT_TRUE(viewCode.ends_with("/brevanto-comfy-page.so")) << viewCode;
  } else {
    EXPECT_FALSE(viewCode.ends_with(".so")) << viewCode;
    // The cast names the class linked into the test, so it belongs to this branch only; the
    // module's view is checked through the panel's interface.
    auto* linked = dynamic_cast<ComfyWebView*>(panel.webView());
    ASSERT_TRUE(linked);
    EXPECT_TRUE(linked->profile()->isOffTheRecord());
  }
  EXPECT_EQ(textOf(panel, "noLoginWarning").substr(0, 9), "No login:");
  // Waiting keeps the event loop running, which the page and its requests need, and ends as soon
  // as the message arrives.
  ASSERT_TRUE(QTest::qWaitFor([&] { return bridge.message().has_value(); }, 25000)) << "the pending flow opens";
  EXPECT_EQ(bridge.message(), "“Glow” is open. Bring it back when you're done.");
  EXPECT_FALSE(bridge.pendingFlow());
  // The slash between folder and file is encoded as %2F, keeping the name a single path segment.
  // Exactly one request shows that the flow was stored once.
  EXPECT_EQ(pod.service.requestsTo(prefix + "/userdata/workflows%2FGlow.json").size(), 1u);
  const auto pages = pod.service.requestsTo(prefix);
  ASSERT_FALSE(pages.empty());
  EXPECT_TRUE(pages.front().header("authorization").value_or("").starts_with("Bearer "))
      << "the pod's token on its page";
  testing::saveScreenshot(panel, "comfyui-ready");

  // A clicked link elsewhere goes to the browser; the page stays on the pod.
  bool clicked = false;
  // The script only starts the click; the navigation is decided later, so the test waits for the
  // address to arrive in opened.
  panel.webView()->runScript(QStringLiteral("document.getElementById('away').click(); true"),
                             [&clicked](const QVariant&) { clicked = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.empty(); }, 10000));
  EXPECT_EQ(opened.front().host().toStdString(), "github.com");
  EXPECT_EQ(panel.webView()->url().path().toStdString().substr(0, prefix.size()), prefix);

  BVButton* back = button(panel, QStringLiteral("Bring it back"));
  ASSERT_TRUE(back && back->isVisibleTo(&panel));
  back->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return bridge.message() == "Brought back: review it in Flows › Yours."; }, 15000))
      << bridge.message().value_or("");
  FlowImportModel& importer = pod.center->importer();
  // The import goes on after the message appears. The stage is settled only when it is neither
  // busy nor resolving, and checking earlier could catch a passing state.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !importer.busy() && !importer.resolving(); }, 20000));
  ASSERT_EQ(importer.stage().kind, FlowImportModel::Stage::Kind::review) << importer.error().value_or("");
  // A graph brought back enters the importer the same way as pasted text, and its credit says so.
  EXPECT_EQ(importer.draft()->credit.via, "paste");
}

// The names become the ends of the test names, so either variant can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(ComfyUIPanel, ComfyUIPanelPage, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "FromItsModule" : "Linked"; });

// A module that is not there, is not a library or has no entry is told in one sentence,
// in the panel in place of the page.
TEST(ComfyPageModule, ThatCannotBeLoadedIsToldInOneSentence) {
  testing::ensureOffscreenApplication();
  const std::string sentence =
      "ComfyUI's page cannot be shown: a part of Brevanto (brevanto-comfy-page.so) is missing or damaged; "
      "reinstalling Brevanto brings it back.";
  testing::ScratchFolder dir;
  // Two folders that each hold a file with the module's name: one is plain text, which the loader
  // rejects, the other loads but lacks the entry.
  const std::filesystem::path notALibrary = dir / "text", noEntry = dir / "other";
  std::filesystem::create_directories(notALibrary);
  std::ofstream(notALibrary / kComfyPageModuleName) << "not a library";
  std::filesystem::create_directories(noEntry);
  // The link points at the system library that holds dladdr: a genuine shared library, so loading
  // succeeds and only the search for the entry fails.
  std::filesystem::create_symlink(fileOf(reinterpret_cast<const void*>(&::dladdr)), noEntry / kComfyPageModuleName);
  // The first folder is never created, which covers the absent module.
  for (const std::filesystem::path& folder : {dir / "missing", notALibrary, noEntry}) {
    SCOPED_TRACE(folder.string());
    try {
      // Makes the factory and calls it at once, so a failure at either step lands in the catch
      // below.
      comfyPageModule(QString::fromStdString(folder.string()))({QUrl("https://pod.example/"), std::nullopt, {}});
      ADD_FAILURE() << "made a page";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), sentence);
    }
  }

  testing::ReadyPod pod;
  ASSERT_TRUE(pod.start()) << pod.pods->statusText();
  // Here comfyPageModule must return without throwing, even for a bad folder; the failure comes
  // when the panel calls the factory, and the panel has to turn it into text instead of letting it
  // escape.
  ComfyUIPanel panel(
      *pod.center, {[] { return std::optional<std::string>("rp"); }, [](const QUrl&) {}, std::chrono::milliseconds(50),
                    comfyPageModule(QString::fromStdString(noEntry.string()))});
  panel.resize(1000, 700);
  panel.show();
  EXPECT_FALSE(panel.webView());
  EXPECT_EQ(textOf(panel, "pageProblem"), sentence);
  EXPECT_EQ(textOf(panel, "noLoginWarning").substr(0, 9), "No login:") << "the pod itself is ready";
}

}  // namespace
}  // namespace brevanto
