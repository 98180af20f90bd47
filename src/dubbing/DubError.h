#pragma once
// Thread: any. The failures of dubbing that the person can act on; what() is the
// sentence shown in the Dub sheet and returned to the assistant and outside agents.
// Failures of the voice services themselves are VoiceError.

#include <string>

#include "foundation/Error.h"

namespace brevanto {

class DubError : public Error {
 public:
  enum class Case {
    notTranslated,
    noTranslator,
    noVoice,
    automaticFailed,
    noLine,
    noDub,
    noTranscript,
    noMicrophone,
    nothingToDub,
    needsClone,
    cloneConsent,
    lostJob,
  };

  // Line ids count from 0; the sentence counts from 1.
  static DubError notTranslated(int lineID);
  // The pair label: "Hindi to English", perhaps with " with ElevenLabs dubbing".
  static DubError noTranslator(const std::string& label);
  static DubError noVoice(const std::string& languageName);
  static DubError automaticFailed(const std::string& message);
  // The id as asked for.
  static DubError noLine(int lineID);
  static DubError noDub(const std::string& languageName);
  // noDub after the saved dub could not be read: `note` says where it was kept.
  static DubError setAside(const std::string& languageName, const std::string& note);
  static DubError noTranscript();
  static DubError noMicrophone();
  static DubError nothingToDub();
  static DubError needsClone();
  static DubError cloneConsent();
  static DubError lostJob();

  Case which() const { return case_; }
  // The same case with the same payload.
  bool operator==(const DubError& other) const { return case_ == other.case_ && payload_ == other.payload_; }

 private:
  DubError(Case c, std::string payload, const std::string& sentence)
      : Error(sentence), case_(c), payload_(std::move(payload)) {}
  Case case_;
  std::string payload_;
};

// No language model is set up for translating or shortening dub lines.
class DubNoModel : public Error {
 public:
  DubNoModel()
      : Error(
            "Add a cloud language model in Settings \u203A AI (an Anthropic key is best) to translate this pair or "
            "shorten lines; or edit the line yourself.") {}
};

}  // namespace brevanto
