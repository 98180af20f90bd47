// `brevanto agents` beside the program on the desktop session, whose keyring is not
// unlocked: it prints the address the next start serves, then the one the running
// program serves (asked over its single-instance socket), the same every time, and
// the official MCP client's initialize with it succeeds. The passcode never shows
// in the program's log.
#include <gtest/gtest.h>

#include <regex>

#include "DesktopProgram.h"

namespace brevanto {
namespace {

using namespace std::chrono_literals;

using AgentsOnDesktop = DesktopProgram;

TEST_F(AgentsOnDesktop, AgentsPrintsTheOneAddressTheProgramServes) {
  completeOnboarding();
  const std::regex mcp("MCP: (http://127\\.0\\.0\\.1:" + std::to_string(agentPort) + "/mcp/([0-9a-f]{48}))\n");
  const auto address = [&](const testing::ProgramRun& run) {
    std::smatch found;
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::regex_search(run.out, found, mcp)) << run.out;
    return found.size() == 3 ? std::pair(found[1].str(), found[2].str()) : std::pair<std::string, std::string>();
  };

  const auto beforeStart = address(launch({"agents"}));
  ASSERT_FALSE(beforeStart.first.empty());
  start();
  ASSERT_GE(waitForLine("Main window drawn", 60000), 0) << log;

  const auto first = launch({"agents"});
  const auto second = launch({"agents"});
  EXPECT_EQ(first.err.find("did not say"), std::string::npos) << "the running program answered: " << first.err;
  EXPECT_EQ(address(first), beforeStart) << "the address printed before the start is the one it serves";
  EXPECT_EQ(address(second), beforeStart) << "asked again, the same";
  EXPECT_GE(waitForLine("A later launch asked a question: agents"), 0) << log;

  const auto initialized =
      testing::runCommand({BV_NODE, BV_MCP_CLIENTS "/initialize-check.mjs", beforeStart.first}, 60s);
  EXPECT_EQ(initialized.status, 0) << initialized.err;
  EXPECT_EQ(initialized.out.rfind("brevanto ", 0), 0U) << initialized.out;

  process.waitForReadyRead(100);
  log += process.readAll().toStdString();
  EXPECT_EQ(log.find(beforeStart.second), std::string::npos) << "the passcode is in the log";
}

}  // namespace
}  // namespace brevanto
