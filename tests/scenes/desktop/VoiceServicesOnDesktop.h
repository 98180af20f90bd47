#pragma once
// The whole program on the desktop session with one stand-in for ElevenLabs and
// Sarvam on 127.0.0.1 at the addresses its settings name, and both keys in the test's
// own store, the one the program is started with.

#include <memory>
#include <string>

#include "DesktopProgram.h"
#include "config/SecretStore.h"
#include "support/VoiceStandIn.h"
#include "voice/service/VoiceService.h"

namespace brevanto {

class VoiceServicesOnDesktop : public DesktopProgramFixture {
 protected:
  static constexpr const char* kElevenLabsKey = "el-key";
  static constexpr const char* kSarvamKey = "sarvam-key";

  void SetUp() override {
    DesktopProgramFixture::SetUp();
    if (IsSkipped()) return;
    settings->set(AppModel::kHasCompletedOnboardingKey, true);
    voices = std::make_unique<testing::VoiceStandIn>();
    settings->set(voice_settings::elevenLabsBaseURL, QString::fromStdString(voices->elevenLabsURL()));
    settings->set(voice_settings::sarvamBaseURL, QString::fromStdString(voices->sarvamURL()));
    ASSERT_TRUE(secrets.set(std::string(kElevenLabsKey), keyName(VoiceServiceID::elevenLabs)));
    ASSERT_TRUE(secrets.set(std::string(kSarvamKey), keyName(VoiceServiceID::sarvam)));
  }
  void TearDown() override {
    DesktopProgramFixture::TearDown();
    voices.reset();
  }

  // The program with the keys in the test's own store, its agent server running.
  void startWithKeys() {
    auto o = options();
    o.secrets = &secrets;
    program = std::make_unique<BrevantoApp>(std::move(o));
    ASSERT_TRUE(waitFor([&] { return app().agentServer().isRunning(); }));
  }

  std::unique_ptr<testing::VoiceStandIn> voices;
};

}  // namespace brevanto
