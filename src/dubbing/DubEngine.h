#pragma once
// Thread: main (the audio is measured on a worker). One line of a dub spoken in
// the dub's voice: from the take cache when the same text, voice, language, pace
// and variant were spoken before, else by Sarvam's Bulbul or ElevenLabs, stored
// in the cache and fitted into the line's slot.

#include <filesystem>
#include <optional>
#include <string>

#include <QCoro/QCoroTask>

#include "dubbing/DubScript.h"

namespace brevanto {

class VoiceClient;

namespace DubEngine {

struct Spoken {
  DubTake take;
  bool fromCache = false;   // nothing was sent to a voice service
  std::int64_t billed = 0;  // Unicode scalars of the spoken text
  std::string model;        // the model that spoke it
};

// Throws DubError notTranslated for a line without a translation, VoiceError for a
// service's refusal, AudioError for audio that cannot be read.
QCoro::Task<Spoken> speak(DubLine line, DubScript script, std::optional<std::string> previous,
                          std::optional<std::string> next, std::filesystem::path bundle, VoiceClient& client);

}  // namespace DubEngine

}  // namespace brevanto
