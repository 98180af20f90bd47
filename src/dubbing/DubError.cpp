/*
 * Builds each dubbing failure from a case, a payload and a finished sentence. The payload holds
 * the detail that tells two errors of one case apart when they are compared; it is empty where the
 * case says it all. The sentence takes no part in comparing, so its wording can change without
 * affecting equality.
 */
#include "dubbing/DubError.h"

namespace brevanto {

DubError DubError::notTranslated(int lineID) {
  return {Case::notTranslated, std::to_string(lineID),
          "Line " + std::to_string(static_cast<long long>(lineID) + 1) +
              " has no translation yet. Translate first (dub_translate)."};
}

DubError DubError::noTranslator(const std::string& label) {
  return {Case::noTranslator, label,
          "Nothing here can translate " + label +
              ": add a Sarvam key (Indian languages) or a language model in Settings \u203A AI, or use ElevenLabs "
              "Automatic."};
}

DubError DubError::noVoice(const std::string& languageName) {
  return {Case::noVoice, languageName,
          "None of your voices speak " + languageName +
              ". Add an ElevenLabs key (Eleven v4 speaks it) in Settings \u203A AI."};
}

// The message is also the payload, so failures with different messages compare unequal.
DubError DubError::automaticFailed(const std::string& message) {
  return {Case::automaticFailed, message, "ElevenLabs couldn't dub it: " + message};
}

DubError DubError::noLine(int lineID) {
  return {Case::noLine, std::to_string(lineID), "There's no line " + std::to_string(lineID) + " in this dub."};
}

DubError DubError::noDub(const std::string& languageName) {
  return {Case::noDub, languageName,
          "There's no " + languageName + " dub for this project yet. Plan one with dub_plan."};
}

// Shares its case and payload with noDub(), so the two compare equal for one language and differ
// in the sentence alone. `note` comes first and should be a full sentence with its own full stop.
DubError DubError::setAside(const std::string& languageName, const std::string& note) {
  return {Case::noDub, languageName,
          note + " There's no " + languageName + " dub for this project now. Plan one with dub_plan."};
}

DubError DubError::noTranscript() {
  return {Case::noTranscript, {}, "There's no transcript yet. It's made right after recording; try again in a moment."};
}

DubError DubError::noMicrophone() {
  return {Case::noMicrophone, {}, "Dubbing replaces the microphone, and this recording has none."};
}

DubError DubError::nothingToDub() {
  return {Case::nothingToDub, {}, "No spoken words survive the edit, so there's nothing to dub."};
}

DubError DubError::needsClone() {
  return {Case::needsClone,
          {},
          "Your voice isn't cloned yet. Clone it in the Dub sheet (it asks for your consent), or pick a stock voice."};
}

DubError DubError::cloneConsent() {
  return {Case::cloneConsent, {}, "Cloning needs your consent first: tick the box that says this is your own voice."};
}

DubError DubError::lostJob() {
  return {Case::lostJob, {}, "The ElevenLabs job for this dub was lost. Start it again."};
}

}  // namespace brevanto
