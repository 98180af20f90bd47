// An outside agent driving the whole program's prompter on the desktop session,
// through the program's own agent server with the official MCP client
// (tests/support/mcp/delete-request.mjs, which makes any one call): a script loaded
// with show "window" opens the Prompter window with it, and the next beat moves
// that window's text to the beat's first block, as `brevanto tool` does too, handing
// the call to the running program. The library holds a copy of the example project. The window's screenshot goes to
// <build>/screenshots.
#include <gtest/gtest.h>

#include <QProcess>
#include <QScreen>

#include "DesktopProgram.h"
#include "app/Folders.h"
#include "app/SingleInstance.h"
#include "assistant/server/AgentServer.h"
#include "foundation/Json.h"
#include "prompter/PrompterModel.h"
#include "prompter/views/PrompterView.h"
#include "support/qt/ViewTesting.h"
#include "support/qt/WidgetHands.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kScript =
    "# Launch\n\n## Hook\n\nWe saved forty hours with one button.\n\n## Demo\n\nOpen the app and click record, then "
    "read along.\n\n## Close\n\nTry it today.\n";

class PrompterAgentOnDesktop : public DesktopProgramFixture {
 protected:
  void SetUp() override {
    DesktopProgramFixture::SetUp();
    if (IsSkipped()) return;
    settings->set(AppModel::kHasCompletedOnboardingKey, true);
    const fs::path library = dir / "Videos" / "Brevanto";
    fs::create_directories(library);
    fs::copy(BV_SOURCE_DIR "/examples/demo.brevn", library / "example.brevn", fs::copy_options::recursive);
  }

  struct Answer {
    bool isError = true;
    std::string text;
  };
  // One call of the grouped prompter tool, as an outside agent on this computer.
  Answer call(const Json& arguments) {
    QProcess agent;
    agent.setWorkingDirectory(BV_SOURCE_DIR "/tests/support/mcp");
    agent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    agent.start(BV_NODE, {BV_SOURCE_DIR "/tests/support/mcp/delete-request.mjs",
                          QString::fromStdString(app().agentServer().localMCPAddress()), "-", "prompter",
                          QString::fromStdString(arguments.dump())});
    EXPECT_TRUE(agent.waitForStarted(10000));
    EXPECT_TRUE(waitFor([&] { return agent.state() == QProcess::NotRunning; }, 60s)) << "the agent got its answer";
    const Json said = Json::parse(agent.readAllStandardOutput().toStdString(), nullptr, false);
    if (!said.is_object()) {
      ADD_FAILURE() << "the agent printed no answer (exit " << agent.exitCode() << ")";
      return {};
    }
    return {said.value("isError", true), said.value("text", std::string())};
  }
};

TEST_F(PrompterAgentOnDesktop, LoadingAndTheNextBeatMoveTheOpenWindow) {
  start();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(mainWindow(), 10000));
  PrompterModel& prompter = app().prompter();

  const Answer loaded = call({{"action", "load"}, {"markdown", std::string(kScript)}, {"show", "window"}});
  ASSERT_FALSE(loaded.isError) << loaded.text;
  EXPECT_NE(loaded.text.find("Loaded \"Launch\""), std::string::npos) << loaded.text;
  QWidget* window = nullptr;
  ASSERT_TRUE(waitFor([&] {
    window = program->windows().window(SceneID::prompter);
    return window && window->isVisible();
  })) << "the Prompter window opens";
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 10000));
  auto* view = window->findChild<PrompterView*>();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Prompter"));
  EXPECT_TRUE(prompter.isShown());
  ASSERT_TRUE(waitFor([&] { return prompter.blockFrames.size() >= 3; })) << "the window measured the text";
  EXPECT_EQ(prompter.position(), 0);

  const Answer next = call({{"action", "control"}, {"command", "next_beat"}});
  ASSERT_FALSE(next.isError) << next.text;
  EXPECT_EQ(next.text, "OK: next_beat. Beat 2 \"Demo\", paused.");
  EXPECT_EQ(prompter.currentBeat(), 1);
  const auto& demo = prompter.parsed()->beats[1];
  EXPECT_EQ(prompter.position(), prompter.blockFrames.at(demo.blocks.front().id).top())
      << "the window's text moved to the beat";

  // `brevanto tool` hands the prompter's tools to the running program.
  const fs::path data = dir / "cli-data";
  SingleInstance instance(SingleInstance::socketPath(runtimeFolder(), data / "Brevanto"));
  ASSERT_EQ(instance.claim({}), SingleInstance::Claim::first);
  instance.answer(std::string(AgentServer::kAddressesQuestion),
                  [this] { return dumpCompact(app().agentServer().addresses().toJson()); });
  QProcess cli;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_DATA_HOME", QString::fromStdString(data.string()));
  cli.setProcessEnvironment(env);
  cli.start(BV_PROGRAM, {"tool", "prompter_control", R"({"command": "next_beat"})"});
  ASSERT_TRUE(cli.waitForStarted(10000));
  ASSERT_TRUE(waitFor([&] { return cli.state() == QProcess::NotRunning; }, 60s));
  EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
  EXPECT_EQ(cli.readAllStandardOutput().trimmed().toStdString(), "OK: next_beat. Beat 3 \"Close\", paused.");
  EXPECT_EQ(prompter.currentBeat(), 2);
  EXPECT_EQ(prompter.position(), prompter.blockFrames.at(prompter.parsed()->beats[2].blocks.front().id).top());

  QApplication::processEvents();
  testing::shownAtRest(*window);
  const QRect frame = window->frameGeometry();
  testing::saveScreenshot(
      window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage(),
      "prompter-desktop-agent-next-beat");
}

}  // namespace
}  // namespace brevanto
