#pragma once
// Thread: any (QSettings and QLocale are reentrant). The speech settings as the
// system and the person's settings give them, read here and handed to the speech
// services as values.

#include <optional>
#include <string>
#include <vector>

#include "model/transcript/SpeechLanguage.h"

class QSettings;

namespace brevanto {
class Settings;
}

namespace brevanto {

// The stored choice, else the default for the system's languages and region.
SpeechLanguageChoice currentSpeechLanguageChoice(const QSettings& defaults);
SpeechLanguageChoice currentSpeechLanguageChoice(const Settings& settings);

// The person's preferred language identifiers, most preferred first.
std::vector<std::string> systemPreferredLanguages();

// The current locale's region code ("IN"); nothing when the locale names none.
std::optional<std::string> systemRegionCode();

// The text stored under IndicModelStore::manifestURLKey, if it is a text.
std::optional<std::string> indicModelManifestSetting(const QSettings& defaults);

}  // namespace brevanto
