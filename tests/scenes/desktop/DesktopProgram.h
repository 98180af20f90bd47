#pragma once
// The whole program on the desktop session CTest starts for these tests: skipped
// without it, with one application on the X11 platform for the test program's life.

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include "../ProgramFixture.h"
#include "app/Folders.h"
#include "app/SingleInstance.h"
#include "app/X11GlobalShortcuts.h"
#include "assistant/AgentApprovals.h"
#include "assistant/ToolRegistry.h"
#include "assistant/server/AgentServer.h"
#include "capture/audio/PulseAudioSystem.h"
#include "capture/camera/SyntheticCamera.h"
#include "chatpanel/AgentApprovalView.h"
#include "design/BVButton.h"
#include "foundation/Json.h"
#include "support/Processes.h"
#include "support/qt/ViewTesting.h"
#include "support/qt/WidgetHands.h"

namespace brevanto {

// Runs the event loop until `done` holds or the limit has passed; whether it holds.
inline bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  return QTest::qWaitFor(done, int(std::chrono::milliseconds(limit).count()));
}

// A copy of the example project (made in the build the first time) at `project`.
inline void copyExampleProject(const std::filesystem::path& project) {
  const std::filesystem::path examples = BV_BINARY_DIR "/examples";
  if (!std::filesystem::exists(examples / "example.brevn"))
    testing::runTool({BV_SOURCE_DIR "/scripts/make-example-project.sh", examples.string()});
  std::filesystem::create_directories(project.parent_path());
  std::filesystem::copy(examples / "example.brevn", project, std::filesystem::copy_options::recursive);
  std::filesystem::remove(project / ".made");
}

// What an outside agent was told.
struct AgentAnswer {
  bool isError = true;
  std::string text;
};

// One call of `tool` as an outside agent on this computer makes it with the official
// MCP client (tests/support/mcp/delete-request.mjs), against the running program's
// agent server, given `project` ("-" for none). When the tool asks the person first,
// `respond` answers the floating panel once it shows the request.
inline AgentAnswer askAsAgent(AppModel& app, const std::string& project, const std::string& tool, const Json& arguments,
                              const std::function<void(AgentApprovalView&)>& respond = {}) {
  QProcess agent;
  agent.setWorkingDirectory(BV_SOURCE_DIR "/tests/support/mcp");
  agent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  agent.start(BV_NODE, {BV_SOURCE_DIR "/tests/support/mcp/delete-request.mjs",
                        QString::fromStdString(app.agentServer().localMCPAddress()), QString::fromStdString(project),
                        QString::fromStdString(tool), QString::fromStdString(arguments.dump())});
  EXPECT_TRUE(agent.waitForStarted(10000));
  if (respond) {
    AgentApprovals& approvals = app.tools().approvals();
    const bool shown = waitFor([&] {
      return approvals.panel() && approvals.panel()->isShown() && !approvals.queue().empty() &&
             static_cast<AgentApprovalPanel*>(approvals.panel())->view().shownRequest() == approvals.queue()[0].id;
    });
    EXPECT_TRUE(shown) << tool << " is shown in the panel";
    if (shown) respond(static_cast<AgentApprovalPanel*>(approvals.panel())->view());
  }
  EXPECT_TRUE(waitFor([&] { return agent.state() == QProcess::NotRunning; }, std::chrono::seconds(120)))
      << tool << " got its answer";
  const Json said = Json::parse(agent.readAllStandardOutput().toStdString(), nullptr, false);
  if (!said.is_object()) {
    ADD_FAILURE() << tool << ": the agent printed no answer (exit " << agent.exitCode() << ")";
    return {};
  }
  return {said.value("isError", true), said.value("text", std::string())};
}

// Once the panel is at rest and past the guard that ignores clicks on a request just
// shown (a span of time, so waited out), saves its picture under `screenshot` when
// given and clicks Allow.
inline void allowOnceAtRest(AgentApprovalView& view, const char* screenshot = nullptr) {
  testing::shownAtRest(view);
  QTest::qWait(int(AgentApprovalView::kClickGuard.count()));
  if (screenshot) {
    const QRect frame = view.window()->frameGeometry();
    testing::saveScreenshot(
        view.window()->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage(),
        screenshot);
  }
  testing::clickHandled(*view.allowButton());
}

// A terminal beside the running program: `brevanto tool` run there with its data
// folder in `data`, where this side answers the program's address question as the
// program's own single-instance socket would.
class TerminalBesideProgram {
 public:
  TerminalBesideProgram(AppModel& app, const std::filesystem::path& data)
      : data_(data), instance_(SingleInstance::socketPath(runtimeFolder(), data / "Brevanto")) {
    EXPECT_EQ(instance_.claim({}), SingleInstance::Claim::first);
    instance_.answer(std::string(AgentServer::kAddressesQuestion),
                     [&app] { return dumpCompact(app.agentServer().addresses().toJson()); });
  }
  // What `brevanto tool TOOL ARGUMENTS` printed; a failure is reported.
  std::string tool(const QString& name, const QString& arguments) {
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", QString::fromStdString(data_.string()));
    cli.setProcessEnvironment(env);
    cli.start(BV_PROGRAM, {"tool", name, arguments});
    EXPECT_TRUE(cli.waitForStarted(10000));
    EXPECT_TRUE(waitFor([&] { return cli.state() == QProcess::NotRunning; }, std::chrono::seconds(60)));
    EXPECT_EQ(cli.exitCode(), 0) << name.toStdString() << ": " << cli.readAllStandardError().toStdString();
    return cli.readAllStandardOutput().toStdString();
  }

 private:
  std::filesystem::path data_;
  SingleInstance instance_;
};

// What a command printed, trimmed; a failure is reported and gives what it printed.
inline std::string run(const std::vector<std::string>& command) {
  const testing::ProgramRun ran = testing::runCommand(command);
  EXPECT_EQ(ran.status, 0) << command[0] << " failed: " << ran.err;
  return QString::fromStdString(ran.out).trimmed().toStdString();
}

// What the screen shows of the window once it has come to rest, written to
// <build>/screenshots/<name>.png.
inline void shoot(QWidget& window, const std::string& name) {
  testing::shownAtRest(window);
  const QRect frame = window.frameGeometry();
  testing::saveScreenshot(
      QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage(),
      name);
}

class DesktopProgramFixture : public testing::ProgramFixture {
 protected:
  void SetUp() override {
    if (std::getenv("BV_DESKTOP_SESSION") == nullptr)
      GTEST_SKIP() << "needs the desktop session that CTest starts for it (run it through ctest)";
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char name[] = "test_scenes_desktop";
      static char* argv[] = {name, nullptr};
      qputenv("QT_QPA_PLATFORM", "xcb");
      new QApplication(argc, argv);
    }
    ProgramFixture::SetUp();
  }

  // The program recording through the session: these cameras, its sound server and
  // its key grabs, without a tray item; its main window shown.
  void startRecording(std::unique_ptr<SyntheticCameraSystem> cameraSystem) {
    auto o = options();
    o.cameraSystem = std::move(cameraSystem);
    o.audioSystem = std::make_unique<PulseAudioSystem>();
    o.shortcuts = std::make_unique<X11GlobalShortcuts>();
    o.showMenuBarItem = false;
    program = std::make_unique<BrevantoApp>(std::move(o));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mainWindow(), 10000));
  }
};

}  // namespace brevanto
