// An outside agent dubs the example project into Hindi through the program's own
// agent server with the official MCP client (tests/support/mcp/delete-request.mjs):
// the plan answers at once, the translation and the make wait in the floating panel
// until a click allows them, and Sarvam's stand-in on 127.0.0.1 translates and
// speaks. The make is stopped while lines are being spoken: the lines already
// spoken stay in dub.json and the take cache, and the next make, allowed again,
// speaks only the rest.
#include <iostream>

#include <QProcess>

#include "VoiceServicesOnDesktop.h"
#include "dubbing/DubCenter.h"
#include "dubbing/DubScript.h"
#include "foundation/Json.h"
#include "tools/DubTools.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

int spokenLines(const fs::path& project) {
  const auto dub = DubScript::load(project, "hi");
  return dub ? dub->spokenLineCount() : 0;
}

class DubToolsOnDesktop : public VoiceServicesOnDesktop {};

TEST_F(DubToolsOnDesktop, AnAgentDubsIntoHindiOnceAllowedAndAStoppedMakeKeepsWhatItSpoke) {
  const fs::path project = dir / "Videos" / "Brevanto" / "Example.brevn";
  copyExampleProject(project);
  startWithKeys();
  // Bulbul takes a while over each line, so the make can be stopped part-way.
  const std::string wave = testing::VoiceStandIn::toneWave(900);
  voices->answer("sarvam/text-to-speech", [wave](const testing::VoiceRequest&) {
    const std::string audio = QByteArray::fromStdString(wave).toBase64().toStdString();
    return testing::VoiceAnswer{200, "application/json",
                                dumpCompact(Json{{"request_id", "tts"}, {"audios", Json::array({audio})}}), 1200ms};
  });
  const Json hindi{{"language", "hi"}};

  const AgentAnswer plan = askAsAgent(app(), project.string(), "dub_plan",
                                      {{"language", "hi"}, {"voice", "indian"}, {"translator", "sarvam"}});
  ASSERT_FALSE(plan.isError) << plan.text;
  const int lines = int(DubScript::load(project, "hi")->lines.size());
  ASSERT_GE(lines, 3) << "enough lines to stop between them";

  const AgentAnswer translated = askAsAgent(app(), project.string(), "dub_translate", hindi, [&](AgentApprovalView& v) {
    EXPECT_TRUE(voices->requestsTo("translate").empty()) << "nothing is sent while the person decides";
    allowOnceAtRest(v, "desktop-agent-dub-translate-request");
  });
  ASSERT_FALSE(translated.isError) << translated.text;
  EXPECT_EQ(int(voices->requestsTo("translate").size()), lines);
  EXPECT_EQ(DubScript::load(project, "hi")->translatedLineCount(), lines);

  // The make, stopped once its first lines are spoken.
  QProcess agent;
  agent.setWorkingDirectory(BV_SOURCE_DIR "/tests/support/mcp");
  agent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  agent.start(BV_NODE,
              {BV_SOURCE_DIR "/tests/support/mcp/delete-request.mjs",
               QString::fromStdString(app().agentServer().localMCPAddress()), QString::fromStdString(project.string()),
               "dub_generate", QString::fromStdString(hindi.dump())});
  ASSERT_TRUE(agent.waitForStarted(10000));
  AgentApprovals& approvals = app().tools().approvals();
  ASSERT_TRUE(waitFor([&] { return approvals.panel() && approvals.panel()->isShown() && !approvals.queue().empty(); }));
  allowOnceAtRest(static_cast<AgentApprovalPanel*>(approvals.panel())->view());
  ASSERT_TRUE(waitFor([&] { return spokenLines(project) >= 1; }, 60s)) << "a line is spoken";
  dubCenter({}).cancel(project, "hi");
  ASSERT_TRUE(waitFor([&] { return agent.state() == QProcess::NotRunning; }, 60s));
  const Json said = Json::parse(agent.readAllStandardOutput().toStdString(), nullptr, false);
  ASSERT_TRUE(said.is_object());
  EXPECT_TRUE(said.value("isError", false)) << "a stopped make is no finished dub: " << said.dump();
  const int kept = spokenLines(project);
  EXPECT_GE(kept, 1);
  EXPECT_LT(kept, lines) << "stopped part-way";
  const auto asked = voices->requestsTo("text-to-speech").size();
  EXPECT_LT(int(asked), lines);

  // Allowed again, the make speaks only the lines the stopped one left.
  const AgentAnswer made = askAsAgent(app(), project.string(), "dub_generate", {{"language", "hi"}, {"open", false}},
                                      [&](AgentApprovalView& v) { allowOnceAtRest(v); });
  ASSERT_FALSE(made.isError) << made.text;
  EXPECT_EQ(spokenLines(project), lines);
  EXPECT_EQ(int(voices->requestsTo("text-to-speech").size()), lines) << "no line is paid for twice";
  EXPECT_TRUE(fs::exists(project / "dub" / "hi" / "mix.caf"));
  std::cout << "dub over MCP: " << lines << " lines; the stopped make kept " << kept << " (" << asked
            << " spoken) and told the agent: " << said.value("text", std::string()) << "\n";
}

}  // namespace
}  // namespace brevanto
