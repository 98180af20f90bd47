#pragma once
// A voice client whose requests go to the stand-in, with the given key for both
// services and pauses that are never waited out.

#include <optional>
#include <string>

#include "support/VoiceStandIn.h"
#include "voice/service/VoiceService.h"

namespace brevanto::testing {

inline VoiceClient::Environment standInEnvironment(const VoiceStandIn& standIn,
                                                   std::optional<std::string> key = "secret-key") {
  VoiceClient::Environment e;
  e.key = [key](VoiceServiceID) { return key; };
  const QUrl eleven(QString::fromStdString(standIn.elevenLabsURL())),
      sarvam(QString::fromStdString(standIn.sarvamURL()));
  e.baseURL = [eleven, sarvam](VoiceServiceID s) { return s == VoiceServiceID::elevenLabs ? eleven : sarvam; };
  e.pause = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
  return e;
}

}  // namespace brevanto::testing
