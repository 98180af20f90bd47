#pragma once
// The voices of this computer that a voiceover can speak with (espeak-ng's here):
// the list offered for a language in a fixed order with a short label each, the
// default voice for a language and the voice that speaks a line. Every voice here
// is of standard quality; Personal Voice does not exist on this system.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "voice/VoiceoverEngine.h"

namespace brevanto::MacVoices {

// One system voice as read from the synthesiser.
struct Candidate {
  std::string id, name;
  std::string language;  // a BCP 47 tag, "en-GB"
  bool personal = false, novelty = false;
  int quality = 1;  // 1 standard, 2 enhanced, 3 premium
  bool operator==(const Candidate&) const = default;
};

// The answer to asking for the person's Personal Voice.
enum class PersonalVoice { unsupported };

// The voices of this computer as candidates, their tags in BCP 47 letter case.
std::vector<Candidate> candidates();
// The candidates for a language code, ordered and labelled ("Standard · English
// (United States)").
std::vector<VoiceChoice> choices(const std::vector<Candidate>& candidates, std::string_view code);
std::vector<VoiceChoice> choices(std::string_view code);
// The first choice for the code that is not the person's own.
std::optional<std::string> defaultVoiceID(const std::vector<Candidate>& candidates, std::string_view code);
std::optional<std::string> defaultVoiceID(std::string_view code);
// The voice that speaks a line: the identifier when known, else the language's
// default, else none (the synthesiser's own default).
std::optional<std::string> voice(const std::vector<Candidate>& candidates, std::string_view identifier,
                                 std::string_view code);
// Always unsupported here: the button that asks is never shown.
PersonalVoice requestPersonalVoice();

// "en-us" as "en-US", "en-gb-x-rp" as "en-GB-x-rp".
std::string bcp47Case(std::string_view tag);

}  // namespace brevanto::MacVoices
