// An outside agent asking the whole program on the desktop session to move a
// recording to the Trash, through the program's own agent server with the official
// MCP client (tests/support/mcp/delete-request.mjs): the request waits in the
// floating panel, a click on Don't Allow refuses it and leaves the project, and a
// second request allowed with a click moves the bundle and its .trashinfo to the
// Trash. An agent's GPU run over the agents' budget is refused, the raise it then asks
// for is allowed in the panel, and the same run passes the budget. The clicks go
// through the X server (xdotool); the panel's screenshots go to <build>/screenshots.
// A flow the assistant composes shows under Flows › Yours, and open_comfyui opens the
// ComfyUI window for it, which offers a pod while none runs. An agent that would put
// a file on the person's relay, turn on reach from the internet or teach the
// recogniser a word waits on a card naming the change, and refused, changes nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "DesktopProgram.h"
#include "assistant/AgentApprovals.h"
#include "assistant/ToolRegistry.h"
#include "assistant/server/AgentServer.h"
#include "assistant/server/RelayClient.h"
#include "chatpanel/AgentApprovalView.h"
#include "compositor/ProjectFixtures.h"
#include "design/BVButton.h"
#include "foundation/Json.h"
#include "generate/ComfyUIBridge.h"
#include "generate/FlowCatalogStore.h"
#include "generate/GenerateCenter.h"
#include "generate/UserFlowStore.h"
#include "generatewindows/comfyui/ComfyUIPanel.h"
#include "generatewindows/flows/FlowCard.h"
#include "generatewindows/flows/GenerateHome.h"
#include "generatewindows/flows/YoursTab.h"
#include "library/LibraryModel.h"
#include "memory/MemoryStore.h"
#include "scenes/ProgramFixture.h"
#include "scenes/WindowRegistry.h"
#include "support/MediaFiles.h"
#include "support/Processes.h"
#include "support/TaskTesting.h"
#include "support/qt/WidgetHands.h"
#include "tools/AgentBudget.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void click(QWidget* widget) { testing::clickHandled(*widget); }
// Once the panel is on the screen at rest, waits out the guard that ignores clicks
// on a request just shown: the guard is a span of time, so the wait is one too.
void pastTheGuard(AgentApprovalView& view) {
  testing::shownAtRest(view);
  QTest::qWait(int(AgentApprovalView::kClickGuard.count()));
}
// Waits past the guard, then saves the panel's picture under `name`.
void photographed(AgentApprovalView& view, const char* name) {
  pastTheGuard(view);
  QWidget* panel = view.window();
  const QRect frame = panel->frameGeometry();
  testing::saveScreenshot(panel->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage(),
                          name);
}
std::string contents(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class AgentRequestOnDesktop : public testing::ProgramFixture {
 protected:
  static void SetUpTestSuite() {
    if (std::getenv("BV_DESKTOP_SESSION") == nullptr || QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "test_scenes_desktop";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "xcb");
    new QApplication(argc, argv);  // lives as long as the test program
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QApplication::setPalette(QApplication::style()->standardPalette());
  }

  void SetUp() override {
    if (std::getenv("BV_DESKTOP_SESSION") == nullptr)
      GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
    ProgramFixture::SetUp();
    settings->set(AppModel::kHasCompletedOnboardingKey, true);
    // The Trash the program moves to is the one of this test's own data folder.
    if (const char* data = std::getenv("XDG_DATA_HOME")) dataHome = data;
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((dir / "data").string()));
  }
  void TearDown() override {
    ProgramFixture::TearDown();
    if (dataHome)
      qputenv("XDG_DATA_HOME", QByteArray::fromStdString(*dataHome));
    else
      qunsetenv("XDG_DATA_HOME");
  }

  struct Answer {
    bool isError = true;
    std::string text;
  };

  // Asks the running program to delete `project` as an outside agent, waits for
  // the panel to show the request, lets `respond` answer it, and returns what the
  // agent was told.
  Answer askToDelete(const fs::path& project, const std::function<void(AgentApprovalView&)>& respond,
                     const QString& tool = "delete_project", const QString& arguments = "{}") {
    QProcess agent;
    agent.setWorkingDirectory(BV_SOURCE_DIR "/tests/support/mcp");
    agent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    agent.start(BV_NODE, {BV_SOURCE_DIR "/tests/support/mcp/delete-request.mjs",
                          QString::fromStdString(app().agentServer().localMCPAddress()),
                          QString::fromStdString(project.string()), tool, arguments});
    EXPECT_TRUE(agent.waitForStarted(10000));
    AgentApprovals& approvals = app().tools().approvals();
    const bool shown = waitFor([&] {
      return approvals.panel() && approvals.panel()->isShown() && !approvals.queue().empty() &&
             static_cast<AgentApprovalPanel*>(approvals.panel())->view().shownRequest() == approvals.queue()[0].id;
    });
    EXPECT_TRUE(shown) << "the request is shown in the panel";
    if (shown) respond(static_cast<AgentApprovalPanel*>(approvals.panel())->view());
    EXPECT_TRUE(waitFor([&] { return agent.state() == QProcess::NotRunning; }, 60s)) << "the agent got its answer";
    const Json said = Json::parse(agent.readAllStandardOutput().toStdString(), nullptr, false);
    if (!said.is_object()) {
      ADD_FAILURE() << "the agent printed no answer (exit " << agent.exitCode() << ")";
      return {};
    }
    return {said.value("isError", true), said.value("text", std::string())};
  }

  std::optional<std::string> dataHome;
};

TEST_F(AgentRequestOnDesktop, ADeleteWaitsForThePanelAndGoesToTheTrashOnlyWhenAllowed) {
  const fs::path library = dir / "Videos" / "Brevanto";
  const fs::path project = library / "Spare.brevn";
  fs::create_directories(library);
  fs::copy(BV_SOURCE_DIR "/examples/demo.brevn", project, fs::copy_options::recursive);
  start();
  ASSERT_TRUE(waitFor([&] {
    for (const auto& p : app().library().projects())
      if (p.url.filename() == "Spare.brevn") return true;
    return false;
  })) << "the library lists the project";
  ASSERT_TRUE(waitFor([&] { return app().agentServer().isRunning(); }));

  const Answer refused = askToDelete(project, [](AgentApprovalView& view) {
    EXPECT_EQ(view.titleText(), "An agent wants to: Move a recording to the Trash");
    EXPECT_EQ(view.clientText(), "Asked by an agent that calls itself \u201Cbrevanto-delete-request\u201D.");
    EXPECT_NE(view.detailText().toStdString().find("Spare.brevn"), std::string::npos)
        << view.detailText().toStdString();
    photographed(view, "desktop-agent-delete-request");
    click(view.denyButton());
  });
  EXPECT_TRUE(refused.isError);
  EXPECT_EQ(refused.text.rfind("The person didn't allow delete_project", 0), 0u) << refused.text;
  EXPECT_TRUE(fs::exists(project / "manifest.json")) << "still there";
  EXPECT_FALSE(fs::exists(dir / "data" / "Trash" / "files" / "Spare.brevn"));
  EXPECT_TRUE(waitFor([&] { return !app().tools().approvals().panel()->isShown(); })) << "the panel hides";

  const Answer allowed = askToDelete(project, [](AgentApprovalView& view) {
    pastTheGuard(view);
    click(view.allowButton());
  });
  EXPECT_FALSE(allowed.isError) << allowed.text;
  EXPECT_EQ(allowed.text, "Moved Spare to the Trash.");
  EXPECT_FALSE(fs::exists(project));
  const fs::path trash = dir / "data" / "Trash";
  EXPECT_TRUE(fs::exists(trash / "files" / "Spare.brevn" / "manifest.json"));
  const std::string info = contents(trash / "info" / "Spare.brevn.trashinfo");
  EXPECT_NE(info.find("[Trash Info]\nPath=" + project.string() + "\n"), std::string::npos) << info;
  EXPECT_NE(info.find("DeletionDate="), std::string::npos) << info;
  EXPECT_TRUE(waitFor([&] { return !app().tools().approvals().panel()->isShown(); })) << "the panel hides";
}

TEST_F(AgentRequestOnDesktop, ARaiseOfTheAgentsBudgetAllowedInThePanelLetsTheRefusedRunPass) {
  AgentBudget::resetForTesting();
  // A flow of about 16 dollars of GPU time on a secure-cloud pod, above the 2-dollar cap.
  const Json flow = {{"id", "epic"},
                     {"title", "Epic paint"},
                     {"summary", "s"},
                     {"category", "look"},
                     {"symbol", "paintbrush"},
                     {"licence", {{"name", "MIT"}}},
                     {"modelSets", Json::array()},
                     {"output", "image"},
                     {"estimatedSeconds", 100000},
                     {"inputs", Json::array()},
                     {"graph", {{"1", {{"class_type", "SaveImage"}, {"inputs", Json::object()}}}}}};
  fs::create_directories(dir / "support");
  std::ofstream(dir / "support" / "comfy-flows.json")
      << Json{{"version", 50}, {"modelSets", Json::object()}, {"flows", Json::array({flow})}}.dump();
  start();
  ASSERT_TRUE(waitFor([&] { return app().agentServer().isRunning(); }));
  ASSERT_TRUE(app().generate().catalog().flow("epic")) << "the flow is in the catalog";

  const Json run = {"generate_run", {{"flow", "epic"}}};
  const Json calls = Json::array({run, Json{"approve_spend", {{"amount", 20}}}, run});
  QProcess agent;
  agent.setWorkingDirectory(BV_SOURCE_DIR "/tests/support/mcp");
  agent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  agent.start(BV_NODE, {BV_SOURCE_DIR "/tests/support/mcp/delete-request.mjs",
                        QString::fromStdString(app().agentServer().localMCPAddress()), "-", "+",
                        QString::fromStdString(calls.dump())});
  ASSERT_TRUE(agent.waitForStarted(10000));
  AgentApprovals& approvals = app().tools().approvals();
  ASSERT_TRUE(waitFor([&] {
    return approvals.panel() && approvals.panel()->isShown() && !approvals.queue().empty() &&
           static_cast<AgentApprovalPanel*>(approvals.panel())->view().shownRequest() == approvals.queue()[0].id;
  })) << "the raise waits for the person";
  AgentApprovalView& view = static_cast<AgentApprovalPanel*>(approvals.panel())->view();
  EXPECT_EQ(view.titleText(), "An agent wants to: Raise the agent's GPU budget");
  photographed(view, "desktop-agent-approve-spend-request");
  click(view.allowButton());
  ASSERT_TRUE(waitFor([&] { return agent.state() == QProcess::NotRunning; }, 60s)) << "the agent got its answers";
  std::vector<Json> said;
  for (const QByteArray& line : agent.readAllStandardOutput().split('\n'))
    if (!line.trimmed().isEmpty()) said.push_back(Json::parse(line.toStdString(), nullptr, false));
  ASSERT_EQ(said.size(), 3u);
  EXPECT_EQ(said[0].value("isError", false), true);
  EXPECT_EQ(said[0].value("text", ""),
            "This would cost about $16.39 and the agent budget has $2.00 left of $2.00 this session. Tell the person "
            "the cost; if they agree, call approve_spend with the amount (they approve it in Brevanto), then try "
            "again.");
  EXPECT_EQ(said[1].value("isError", true), false);
  EXPECT_EQ(said[1].value("text", ""), "Budget raised by $20.00; $22.00 left this session.");
  EXPECT_EQ(said[2].value("text", ""),
            "\u201CEpic paint\u201D runs on a GPU: add your RunPod key in Settings \u203A AI and a pod is made for "
            "it, or pass `server`: \"local\" for ComfyUI on this computer, or a ComfyUI server's address.")
      << "past the budget, to the tool itself";
  EXPECT_DOUBLE_EQ(AgentBudget::spent(), 0) << "the run that then failed is given back";
  EXPECT_TRUE(waitFor([&] { return !app().tools().approvals().panel()->isShown(); })) << "the panel hides";
}

TEST_F(AgentRequestOnDesktop, AFlowTheAssistantComposesShowsUnderYoursAndOpensInTheComfyUIWindow) {
  start();
  const auto call = [&](const std::string& tool, const Json& arguments) {
    const auto outcome = testing::runTask(app().tools().call(tool, arguments, ToolCallContext::assistant()));
    EXPECT_TRUE(std::holds_alternative<ToolResult>(outcome));
    return std::holds_alternative<ToolResult>(outcome) ? std::get<ToolResult>(outcome) : ToolResult{};
  };
  const Json ops =
      Json::array({{{"op", "add_node"}, {"id", "1"}, {"class", "LoadImage"}, {"inputs", {{"image", "example.png"}}}},
                   {{"op", "add_node"},
                    {"id", "2"},
                    {"class", "SaveImage"},
                    {"inputs", {{"images", {"1", 0}}, {"filename_prefix", "glow"}}}},
                   {{"op", "expose"},
                    {"node", "1"},
                    {"input", "image"},
                    {"key", "picture"},
                    {"label", "Picture"},
                    {"kind", "image"}}});
  const auto composed = call("compose_flow", {{"title", "Glow"}, {"ops", ops}});
  ASSERT_TRUE(composed.ok) << composed.text;
  ASSERT_TRUE(app().generate().catalog().yours().flow("yours-glow"));

  // Flows › Yours shows it.
  QWidget* flows = program->windows().open(SceneID::flows);
  ASSERT_TRUE(flows);
  auto* home = flows->findChild<GenerateHome*>();
  if (!home) home = qobject_cast<GenerateHome*>(flows);
  ASSERT_TRUE(home);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(flows));
  home->setTab(FlowsTab::yours);
  ASSERT_TRUE(waitFor([&] { return home->yoursTab()->findChild<FlowCard*>("yours-card-yours-glow") != nullptr; }))
      << "the composed flow is under Yours";
  QTest::qWait(300);
  testing::saveScreenshot(flows->screen()
                              ->grabWindow(0, flows->frameGeometry().x(), flows->frameGeometry().y(),
                                           flows->frameGeometry().width(), flows->frameGeometry().height())
                              .toImage(),
                          "desktop-assistant-flow-in-yours");

  // open_comfyui opens the ComfyUI window with the flow waiting for the pod's page.
  const auto opened = call("open_comfyui", {{"flow", "yours-glow"}});
  ASSERT_TRUE(opened.ok) << opened.text;
  EXPECT_EQ(opened.text, "Opened. No pod is running: the window offers to start one.");
  EXPECT_EQ(app().generate().comfyBridge().pendingFlow(), "yours-glow");
  QWidget* comfy = nullptr;
  ASSERT_TRUE(waitFor([&] { return (comfy = program->windows().window(SceneID::comfyui)) && comfy->isVisible(); }))
      << "the ComfyUI window is open";
  ASSERT_TRUE(QTest::qWaitForWindowExposed(comfy));
  EXPECT_TRUE(waitFor([&] {
    for (auto* label : comfy->findChildren<QLabel*>())
      if (label->isVisible() && label->text() == "No GPU is running") return true;
    return false;
  })) << "without a pod the window offers to start one";
  QTest::qWait(500);
  testing::saveScreenshot(comfy->screen()
                              ->grabWindow(0, comfy->frameGeometry().x(), comfy->frameGeometry().y(),
                                           comfy->frameGeometry().width(), comfy->frameGeometry().height())
                              .toImage(),
                          "desktop-assistant-open-comfyui");
}

TEST_F(AgentRequestOnDesktop, MakeSpaceRewritesTheCameraFileOnlyOnceAllowed) {
  // A four-second take whose edit shows its first second, with a lossless camera file.
  const fs::path project = dir / "Videos" / "Brevanto" / "Small.brevn";
  const Manifest m = testing::takeManifest(640, 360, {ProjectBundle::Track::screen, ProjectBundle::Track::camera}, 4);
  testing::writeProject(project, m, testing::plainEdit(m, {testing::seg("s1", 0, 1000)}));
  for (const char* name : {"screen.mov", "camera.mov"})
    testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=640x360:r=30:d=4", "-c:v", "libx264", "-preset", "ultrafast",
                     "-qp", "0", (project / name).string()});
  const auto before = fs::file_size(project / "camera.mov");
  auto seconds = [](const fs::path& file) {
    return std::stod(
        testing::ffprobe(file, {"-show_entries", "format=duration"}).at("format").at("duration").get<std::string>());
  };
  start();
  ASSERT_TRUE(waitFor([&] { return app().agentServer().isRunning(); }));

  const Answer ran = askToDelete(
      project,
      [](AgentApprovalView& view) {
        EXPECT_NE(view.detailText().toStdString().find("Small.brevn"), std::string::npos)
            << view.detailText().toStdString();
        photographed(view, "desktop-agent-make-space-request");
        click(view.allowButton());
      },
      "make_space", R"({"dry_run": false})");
  ASSERT_FALSE(ran.isError) << ran.text;
  const Json outcome = Json::parse(ran.text);
  EXPECT_EQ(outcome.at("rewritten"), Json::array({"camera.mov"})) << ran.text;
  EXPECT_LT(fs::file_size(project / "camera.mov"), before);
  EXPECT_NEAR(seconds(project / "camera.mov"), seconds(project / "screen.mov"), 0.05);
}

// An agent that would put a file of the person's on their relay, turn on reach from
// the internet or teach the recogniser a word waits for the panel, whose card says
// what would change and where; refused, nothing changes and nothing reaches the
// relay. Allowed, the word is remembered.
TEST_F(AgentRequestOnDesktop, APublishedFileReachFromTheInternetAndARememberedWordEachWaitForTheirCard) {
  // The person's relay, saved at an address that counts who comes, and turned off.
  QTcpServer relay;
  ASSERT_TRUE(relay.listen(QHostAddress::LocalHost));
  int reached = 0;
  QObject::connect(&relay, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* socket = relay.nextPendingConnection()) {
      ++reached;
      socket->close();
    }
  });
  const std::string relayAddress = "http://127.0.0.1:" + std::to_string(relay.serverPort()) + "/";
  settings->set(RelayClient::kURLKey, QString::fromStdString(relayAddress));
  settings->set(RelayClient::kMediaKey, true);
  settings->set(RelayClient::kEnabledKey, false);
  const fs::path file = dir / "home" / "Documents" / "talk.mp4";
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "the person's own talk";
  start();
  ASSERT_TRUE(waitFor([&] { return app().agentServer().isRunning(); }));
  const CreatorMemory memoryBefore = app().memory().memory();

  const auto refusedWith = [&](const std::string& tool, const Json& arguments, const std::string& card,
                               const char* screenshot) {
    SCOPED_TRACE(tool);
    const AgentAnswer said = askAsAgent(app(), "-", tool, arguments, [&](AgentApprovalView& view) {
      EXPECT_EQ(view.detailText().toStdString().rfind(card + "\n\n", 0), 0u) << view.detailText().toStdString();
      photographed(view, screenshot);
      click(view.denyButton());
    });
    EXPECT_TRUE(said.isError);
    EXPECT_EQ(said.text.rfind("The person didn't allow ", 0), 0u) << said.text;
    EXPECT_TRUE(waitFor([&] { return !app().tools().approvals().panel()->isShown(); })) << "the panel hides";
  };
  refusedWith("relay_media", {{"path", file.string()}},
              "Puts " + file.string() + " from this computer on your relay at " + relayAddress +
                  ", where anyone with its link can fetch it for 24 hours.",
              "desktop-agent-relay-media-request");
  refusedWith("remote_access", {{"action", "connect"}},
              "Turns on reach from the internet through your relay at " + relayAddress +
                  ": cloud agents given its address can use Brevanto from anywhere.",
              "desktop-agent-remote-access-request");
  refusedWith("memory", {{"action", "remember"}, {"word", "Brevanto"}, {"heard_as", "the"}},
              "Teaches your vocabulary \u201CBrevanto\u201D: every later transcript writes it where the recognizer "
              "hears \u201Cthe\u201D.",
              "desktop-agent-remember-request");
  QTest::qWait(200);  // a connection under way would have been taken by now
  EXPECT_EQ(reached, 0) << "nothing went to the relay";
  EXPECT_FALSE(app().relay().isEnabled()) << "no reach from the internet";
  EXPECT_FALSE(app().settings().boolean(RelayClient::kEnabledKey, true));
  EXPECT_EQ(app().memory().memory(), memoryBefore) << "nothing was taught";

  const AgentAnswer kept =
      askAsAgent(app(), "-", "memory", {{"action", "remember"}, {"word", "Brevanto"}, {"heard_as", "the"}},
                 [](AgentApprovalView& view) {
                   pastTheGuard(view);
                   click(view.allowButton());
                 });
  EXPECT_FALSE(kept.isError) << kept.text;
  const auto& vocabulary = app().memory().memory().vocabulary;
  EXPECT_TRUE(std::ranges::any_of(vocabulary, [](const CreatorMemory::Term& t) { return t.text == "Brevanto"; }))
      << "allowed, the word is kept";
}

}  // namespace
}  // namespace brevanto
