// The cloud voice tools an outside agent asks the whole program for on the desktop
// session, on a copy of the example project: each call (clone_my_voice,
// add_voiceover, generate_sound, generate_music, studio_voice, transcribe with
// Sarvam) goes through the program's own agent server with the official MCP client
// (tests/support/mcp/delete-request.mjs), waits in the floating panel with nothing
// sent, and once a click allows it reaches the ElevenLabs and Sarvam stand-in on
// 127.0.0.1 (its addresses in the settings) with the key of the program's own store.
// The clicks go through the X server (xdotool); the first request's panel is
// photographed into <build>/screenshots.
#include <QProcess>
#include <QScreen>

#include "DesktopProgram.h"
#include "assistant/AgentApprovals.h"
#include "assistant/ToolRegistry.h"
#include "assistant/server/AgentServer.h"
#include "chatpanel/AgentApprovalView.h"
#include "config/SecretStore.h"
#include "design/BVButton.h"
#include "foundation/Json.h"
#include "support/Processes.h"
#include "support/VoiceStandIn.h"
#include "support/qt/ViewTesting.h"
#include "support/qt/WidgetHands.h"
#include "voice/VoiceService.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kElevenLabsKey = "eleven-key-of-the-store";
constexpr const char* kSarvamKey = "sarvam-key-of-the-store";

class VoiceToolsOnDesktop : public DesktopProgramFixture {
 protected:
  void SetUp() override {
    DesktopProgramFixture::SetUp();
    if (IsSkipped()) return;
    settings->set(AppModel::kHasCompletedOnboardingKey, true);
    voices = std::make_unique<testing::VoiceStandIn>();
    settings->set(voice_settings::elevenLabsBaseURL, QString::fromStdString(voices->elevenLabsURL()));
    settings->set(voice_settings::sarvamBaseURL, QString::fromStdString(voices->sarvamURL()));
    settings->set(voice_settings::cloneConsent, true);
    ASSERT_TRUE(secrets.set(std::string(kElevenLabsKey), secret_keys::elevenLabsApiKey));
    ASSERT_TRUE(secrets.set(std::string(kSarvamKey), secret_keys::sarvamApiKey));
  }
  void TearDown() override {
    DesktopProgramFixture::TearDown();
    voices.reset();
  }

  struct Answer {
    bool isError = true;
    std::string text;
  };

  // One call of `tool` as an outside agent: once the panel shows it, `respond` answers it.
  Answer ask(const fs::path& project, const std::string& tool, const Json& arguments,
             const std::function<void(AgentApprovalView&)>& respond) {
    QProcess agent;
    agent.setWorkingDirectory(BV_SOURCE_DIR "/tests/support/mcp");
    agent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    agent.start(BV_NODE, {BV_SOURCE_DIR "/tests/support/mcp/delete-request.mjs",
                          QString::fromStdString(app().agentServer().localMCPAddress()),
                          QString::fromStdString(project.string()), QString::fromStdString(tool),
                          QString::fromStdString(arguments.dump())});
    EXPECT_TRUE(agent.waitForStarted(10000));
    AgentApprovals& approvals = app().tools().approvals();
    const bool shown = waitFor([&] {
      return approvals.panel() && approvals.panel()->isShown() && !approvals.queue().empty() &&
             static_cast<AgentApprovalPanel*>(approvals.panel())->view().shownRequest() == approvals.queue()[0].id;
    });
    EXPECT_TRUE(shown) << tool << " is shown in the panel";
    if (shown) respond(static_cast<AgentApprovalPanel*>(approvals.panel())->view());
    EXPECT_TRUE(waitFor([&] { return agent.state() == QProcess::NotRunning; }, 120s)) << tool << " got its answer";
    const Json said = Json::parse(agent.readAllStandardOutput().toStdString(), nullptr, false);
    if (!said.is_object()) {
      ADD_FAILURE() << tool << ": the agent printed no answer (exit " << agent.exitCode() << ")";
      return {};
    }
    return {said.value("isError", true), said.value("text", std::string())};
  }

  std::unique_ptr<testing::VoiceStandIn> voices;
};

TEST_F(VoiceToolsOnDesktop, EachCloudVoiceToolReachesTheServiceOnlyOnceAllowedInThePanel) {
  const fs::path examples = BV_BINARY_DIR "/examples";
  if (!fs::exists(examples / "example.brevn"))
    testing::runTool({BV_SOURCE_DIR "/scripts/make-example-project.sh", examples.string()});
  const fs::path project = dir / "Videos" / "Brevanto" / "Example.brevn";
  fs::create_directories(project.parent_path());
  fs::copy(examples / "example.brevn", project, fs::copy_options::recursive);
  fs::remove(project / ".made");
  auto o = options();
  o.secrets = &secrets;
  program = std::make_unique<BrevantoApp>(std::move(o));
  ASSERT_TRUE(waitFor([&] { return app().agentServer().isRunning(); }));

  struct Call {
    std::string tool;
    Json arguments;
    std::string reaches;  // the path the allowed call sends to
    const char* key;
    const char* header;
  };
  const std::vector<Call> calls{
      {"clone_my_voice", Json::object(), "voices/add", kElevenLabsKey, "xi-api-key"},
      {"add_voiceover",
       {{"text", "Welcome to the tour."}, {"output_ms", 2000}},
       "with-timestamps",
       kElevenLabsKey,
       "xi-api-key"},
      {"generate_sound",
       {{"prompt", "soft whoosh"}, {"seconds", 2}, {"output_ms", 500}},
       "sound-generation",
       kElevenLabsKey,
       "xi-api-key"},
      {"generate_music", {{"prompt", "calm lo-fi with soft piano"}}, "music", kElevenLabsKey, "xi-api-key"},
      {"studio_voice", Json::object(), "audio-isolation", kElevenLabsKey, "xi-api-key"},
      {"transcribe", {{"engine", "sarvam"}}, "speech-to-text", kSarvamKey, "api-subscription-key"},
  };
  bool first = true;
  for (const Call& c : calls) {
    SCOPED_TRACE(c.tool);
    const Answer answer = ask(project, c.tool, c.arguments, [&](AgentApprovalView& view) {
      EXPECT_EQ(view.clientText(), "Asked by an agent that calls itself \u201Cbrevanto-delete-request\u201D.");
      EXPECT_TRUE(voices->requestsTo(c.reaches).empty()) << "nothing is sent while the person decides";
      testing::shownAtRest(view);
      QTest::qWait(int(AgentApprovalView::kClickGuard.count()));  // the guard is a span of time
      if (first) {
        const QRect frame = view.window()->frameGeometry();
        testing::saveScreenshot(
            view.window()->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage(),
            "desktop-agent-voice-clone-request");
        first = false;
      }
      testing::clickHandled(*view.allowButton());
    });
    EXPECT_FALSE(answer.isError) << answer.text;
    // Transcription may answer before its clips are all sent.
    ASSERT_TRUE(waitFor([&] { return !voices->requestsTo(c.reaches).empty(); }, 30s)) << answer.text;
    for (const auto& sent : voices->requestsTo(c.reaches)) EXPECT_EQ(sent.header(c.header), std::string(c.key));
    EXPECT_TRUE(waitFor([&] { return !app().tools().approvals().panel()->isShown(); })) << "the panel hides";
  }
  // The voiceover speaks in the clone just made.
  EXPECT_EQ(voices->requestsTo("with-timestamps").at(0).path.rfind("/v1/text-to-speech/clone-1/with-timestamps", 0),
            0u);
  // Neither key went to the other service.
  for (const auto& r : voices->requests()) {
    if (r.path.starts_with("/v1/"))
      EXPECT_FALSE(r.header("api-subscription-key")) << r.path;
    else
      EXPECT_FALSE(r.header("xi-api-key")) << r.path;
  }
}

}  // namespace
}  // namespace brevanto
