// A thumbnail an outside agent asks the whole program for on the desktop session:
// the agent calls the grouped thumbnail tool's make through the program's own agent
// server with the official MCP client (tests/support/mcp/delete-request.mjs), the
// request waits in the floating panel, a click allows it, and the picture fal's
// stand-in (https on 127.0.0.1, its address in the settings) links to is fetched and
// saved in the project. fal's key is the one kept in the program's own key store, the test's
// here. The click goes through the X server (xdotool); the panel's screenshot goes
// to <build>/screenshots.
#include <mutex>

#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QSslCertificate>
#include <QSslConfiguration>

#include "DesktopProgram.h"
#include "assistant/AgentApprovals.h"
#include "assistant/ToolRegistry.h"
#include "assistant/server/AgentServer.h"
#include "chatpanel/AgentApprovalView.h"
#include "config/SecretStore.h"
#include "design/BVButton.h"
#include "foundation/Json.h"
#include "generate/ModelCatalog.h"
#include "generate/writing/thumbnails/ThumbnailMaker.h"
#include "support/TlsStandIn.h"
#include "support/qt/ViewTesting.h"
#include "support/qt/WidgetHands.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TlsAnswer;
using testing::TlsRequest;

constexpr const char* kFalKey = "fal-key-of-the-store";

QByteArray drawnPicture() {
  QImage image(1280, 720, QImage::Format_RGB32);
  image.fill(QColor(220, 90, 40));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

class ThumbnailOnDesktop : public DesktopProgramFixture {
 protected:
  void SetUp() override {
    DesktopProgramFixture::SetUp();
    if (IsSkipped()) return;
    settings->set(AppModel::kHasCompletedOnboardingKey, true);
    // fal's synchronous endpoint answers with links to the pictures it made, fetched
    // from its file store: here the stand-in itself.
    images = std::make_unique<testing::TlsStandIn>([](const TlsRequest& r) {
      if (r.target == "/image-models")
        return TlsAnswer::json(
            R"({"imageModels": {"fal": [{"id": "fal-ai/desk-model", "label": "Desk model", "references": 4}]}})");
      if (r.method == "POST" && r.target == "/fal/fal-ai/desk-model") {
        const Json picture{{"url", "https://" + r.header("host").value_or("") + "/files/made.png"},
                           {"content_type", "image/png"},
                           {"width", 1280},
                           {"height", 720}};
        return TlsAnswer::json(Json{{"images", Json::array({picture})}, {"description", ""}}.dump());
      }
      if (r.method == "GET" && r.target == "/files/made.png") {
        TlsAnswer png;
        png.headers = {{"Content-Type", "image/png"}};
        png.body = drawnPicture().toStdString();
        return png;
      }
      return TlsAnswer::json(R"({"detail": "not here"})", 404);
    });
    trusted = QSslConfiguration::defaultConfiguration();
    QSslConfiguration tls = trusted;
    tls.addCaCertificates(QSslCertificate::fromData(QByteArray::fromStdString(images->caCertificatePem())));
    QSslConfiguration::setDefaultConfiguration(tls);
    settings->set(ModelCatalog::kHostKey, QString::fromStdString(images->address()));
    settings->set(std::string(thumbnail_settings::baseURLPrefix) + "fal",
                  QString::fromStdString(images->address("/fal")));
    ASSERT_TRUE(secrets.set(std::string(kFalKey), secret_keys::thumbnailFalKey));
  }
  void TearDown() override {
    DesktopProgramFixture::TearDown();
    if (images) QSslConfiguration::setDefaultConfiguration(trusted);
    images.reset();
  }

  // The requests to paths beginning with the prefix (the downloads' size probes left aside).
  std::vector<TlsRequest> requestsTo(const std::string& prefix) const {
    std::vector<TlsRequest> out;
    for (const auto& r : images->requests())
      if (r.target.starts_with(prefix) && r.method != "HEAD") out.push_back(r);
    return out;
  }

  std::unique_ptr<testing::TlsStandIn> images;
  QSslConfiguration trusted;  // the default before the stand-in's authority was added
};

TEST_F(ThumbnailOnDesktop, AnAgentsThumbnailIsMadeWithTheStoredKeyOnlyOnceAllowedInThePanel) {
  const fs::path project = dir / "Videos" / "Brevanto" / "Launch.brevn";
  fs::create_directories(project.parent_path());
  fs::copy(BV_SOURCE_DIR "/examples/demo.brevn", project, fs::copy_options::recursive);
  auto o = options();
  o.secrets = &secrets;
  program = std::make_unique<BrevantoApp>(std::move(o));
  ASSERT_TRUE(waitFor([&] { return app().agentServer().isRunning(); }));

  QProcess agent;
  agent.setWorkingDirectory(BV_SOURCE_DIR "/tests/support/mcp");
  agent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  const Json arguments{{"action", "make"}, {"prompt", "A rocket over a laptop"}, {"provider", "fal"}};
  agent.start(BV_NODE,
              {BV_SOURCE_DIR "/tests/support/mcp/delete-request.mjs",
               QString::fromStdString(app().agentServer().localMCPAddress()), QString::fromStdString(project.string()),
               "thumbnail", QString::fromStdString(arguments.dump())});
  ASSERT_TRUE(agent.waitForStarted(10000));
  AgentApprovals& approvals = app().tools().approvals();
  ASSERT_TRUE(waitFor([&] {
    return approvals.panel() && approvals.panel()->isShown() && !approvals.queue().empty() &&
           static_cast<AgentApprovalPanel*>(approvals.panel())->view().shownRequest() == approvals.queue()[0].id;
  })) << "the request is shown in the panel";
  AgentApprovalView& view = static_cast<AgentApprovalPanel*>(approvals.panel())->view();
  EXPECT_NE(view.titleText().toStdString().find("thumbnail"), std::string::npos) << view.titleText().toStdString();
  EXPECT_EQ(view.clientText(), "Asked by an agent that calls itself \u201Cbrevanto-delete-request\u201D.");
  EXPECT_NE(view.detailText().toStdString().find("A rocket over a laptop"), std::string::npos)
      << view.detailText().toStdString();
  EXPECT_TRUE(requestsTo("/fal").empty()) << "nothing goes to the image service while the person decides";

  testing::shownAtRest(view);
  QTest::qWait(int(AgentApprovalView::kClickGuard.count()));  // the guard is a span of time
  const QRect frame = view.window()->frameGeometry();
  testing::saveScreenshot(
      view.window()->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage(),
      "desktop-agent-thumbnail-request");
  testing::clickHandled(*view.allowButton());

  ASSERT_TRUE(waitFor([&] { return agent.state() == QProcess::NotRunning; }, 120s)) << "the agent got its answer";
  const Json said = Json::parse(agent.readAllStandardOutput().toStdString(), nullptr, false);
  ASSERT_TRUE(said.is_object()) << "the agent printed no answer (exit " << agent.exitCode() << ")";
  ASSERT_FALSE(said.value("isError", true)) << said.dump();
  const Json made = Json::parse(said.value("text", std::string()), nullptr, false);
  ASSERT_TRUE(made.is_object()) << said.dump();
  EXPECT_EQ(made["provider"], "fal");
  EXPECT_EQ(made["model"], "fal-ai/desk-model");
  ASSERT_EQ(made["files"].size(), 1u) << made.dump();

  EXPECT_EQ(requestsTo("/files/made.png").size(), 1u);
  const auto sent = requestsTo("/fal");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("authorization"), std::string("Key ") + kFalKey);
  const Json body = Json::parse(sent[0].body, nullptr, false);
  EXPECT_NE(body.value("prompt", std::string()).find("A rocket over a laptop"), std::string::npos) << sent[0].body;

  const fs::path file = made["files"][0].get<std::string>();
  EXPECT_EQ(file.parent_path(), project / "thumbs");
  const QImage saved(QString::fromStdString(file.string()));
  EXPECT_EQ(saved.size(), QSize(1280, 720));
  EXPECT_EQ(saved.pixelColor(640, 360), QColor(220, 90, 40));
  EXPECT_TRUE(waitFor([&] { return !approvals.panel()->isShown(); })) << "the panel hides";
}

}  // namespace
}  // namespace brevanto
