#pragma once
// What a voiceover is asked for, what comes back and how making one fails. The
// result is also the voiceover's "voiceover.json" beside its audio and captions.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "foundation/Error.h"
#include "foundation/Json.h"
#include "voice/VoiceScript.h"
#include "voice/VoiceoverEngine.h"

namespace brevanto {

struct VoiceoverRequest {
  VoiceoverEngine engine = VoiceoverEngine::mac;
  std::string script;  // as written, with its marks
  // The open flow's voice option, a voice identifier of this computer (may be
  // empty), an ElevenLabs voice id or a Sarvam speaker.
  std::string voice;
  std::string style;  // for the open voice
  VoiceLanguage language = VoiceLanguage::all().front();
  VoiceScript::Pace pace = VoiceScript::Pace::natural;
  std::optional<std::filesystem::path> myVoice;  // the open voice only
  std::int64_t seed = 0;
};

struct VoiceoverResult {
  std::filesystem::path audio, timingFile, captions;
  VoiceScript::Timing timing;
  VoiceoverEngine engine = VoiceoverEngine::mac;
  std::string voice;
  std::string language;  // the request's code, "en-US"
  std::string script;
  bool operator==(const VoiceoverResult&) const = default;
  // The eight keys in alphabetical order, the files as absolute file URLs.
  Json toJson() const;
  // Throws Error when a key is missing or of the wrong kind.
  static VoiceoverResult fromJson(const Json& j);
};

class VoiceoverError : public Error {
 public:
  enum class Case { unsupported, notReady, noAudio, noLines, noFlow };
  static VoiceoverError unsupported(std::string message) { return {Case::unsupported, std::move(message)}; }
  static VoiceoverError notReady(std::string message) { return {Case::notReady, std::move(message)}; }
  // The line counted from 1.
  static VoiceoverError noAudio(int line) {
    return {Case::noAudio, "Line " + std::to_string(line) + " came back without sound."};
  }
  static VoiceoverError noLines() { return {Case::noLines, "The script has no lines to speak."}; }
  static VoiceoverError noFlow() {
    return {Case::noFlow, "The Voiceover flow isn't in the catalog yet. Refresh Flows."};
  }
  Case which() const { return case_; }

 private:
  VoiceoverError(Case c, std::string sentence) : Error(std::move(sentence)), case_(c) {}
  Case case_;
};

}  // namespace brevanto
