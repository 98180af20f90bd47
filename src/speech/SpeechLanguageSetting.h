#pragma once
// Thread: any (QSettings and QLocale are reentrant). The person's speech language as
// the system and the settings give it.

#include <optional>
#include <string>
#include <vector>

#include "model/transcript/SpeechLanguage.h"

class QSettings;

namespace brevanto {

// The stored choice, else the default for the system's languages and region.
SpeechLanguageChoice currentSpeechLanguageChoice(const QSettings& defaults);

// The person's preferred language identifiers, most preferred first.
std::vector<std::string> systemPreferredLanguages();

// The current locale's region code ("IN"); nothing when the locale names none.
std::optional<std::string> systemRegionCode();

}  // namespace brevanto
