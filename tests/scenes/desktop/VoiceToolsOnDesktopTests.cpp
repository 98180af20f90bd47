// The cloud voice tools an outside agent asks the whole program for on the desktop
// session, on a copy of the example project: each call (clone_my_voice,
// add_voiceover, generate_sound, generate_music, studio_voice, transcribe with
// Sarvam) goes through the program's own agent server with the official MCP client
// (tests/support/mcp/delete-request.mjs), waits in the floating panel with nothing
// sent, and once a click allows it reaches the ElevenLabs and Sarvam stand-in on
// 127.0.0.1 (its addresses in the settings) with the key of the program's own store.
// The clicks go through the X server (xdotool); the first request's panel is
// photographed into <build>/screenshots.
#include "VoiceServicesOnDesktop.h"
#include "foundation/Json.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class VoiceToolsOnDesktop : public VoiceServicesOnDesktop {
 protected:
  void SetUp() override {
    VoiceServicesOnDesktop::SetUp();
    if (IsSkipped()) return;
    settings->set(voice_settings::cloneConsent, true);
  }
};

TEST_F(VoiceToolsOnDesktop, EachCloudVoiceToolReachesTheServiceOnlyOnceAllowedInThePanel) {
  const fs::path project = dir / "Videos" / "Brevanto" / "Example.brevn";
  copyExampleProject(project);
  startWithKeys();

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
  for (const Call& c : calls) {
    SCOPED_TRACE(c.tool);
    const AgentAnswer answer = askAsAgent(app(), project.string(), c.tool, c.arguments, [&](AgentApprovalView& view) {
      EXPECT_EQ(view.clientText(), "Asked by an agent that calls itself \u201Cbrevanto-delete-request\u201D.");
      EXPECT_TRUE(voices->requestsTo(c.reaches).empty()) << "nothing is sent while the person decides";
      allowOnceAtRest(view, c.tool == "clone_my_voice" ? "desktop-agent-voice-clone-request" : nullptr);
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
