/*
 * Reads the speech settings from either kind of settings object and fills gaps from the system
 * locale. Both currentSpeechLanguageChoice overloads fetch the raw value and leave the decision to
 * choiceFrom, so they follow the same rules.
 */
#include "app/SpeechLanguageSetting.h"

#include <QLocale>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "config/Settings.h"
#include "speech/models/IndicModelStore.h"

namespace brevanto {

namespace {

std::optional<QString> storedText(const QSettings& defaults, std::string_view key) {
  const QVariant stored = defaults.value(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
  // A missing key gives an invalid QVariant, which is not a text either, so missing and wrongly
  // typed values both end as none.
  if (stored.typeId() != QMetaType::QString) return std::nullopt;
  return stored.toString();
}

// Any stored text goes to parse, even an empty one; the system's languages and region are asked
// only when no text is stored.
SpeechLanguageChoice choiceFrom(const QVariant& stored) {
  if (stored.typeId() == QMetaType::QString) return SpeechLanguageChoice::parse(stored.toString().toStdString());
  return SpeechLanguageChoice::defaultChoice(systemPreferredLanguages(), systemRegionCode());
}

}  // namespace

SpeechLanguageChoice currentSpeechLanguageChoice(const QSettings& defaults) {
  const auto key = SpeechLanguageChoice::settingsKey;
  return choiceFrom(defaults.value(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()))));
}

SpeechLanguageChoice currentSpeechLanguageChoice(const Settings& settings) {
  return choiceFrom(settings.value(SpeechLanguageChoice::settingsKey));
}

std::vector<std::string> systemPreferredLanguages() {
  std::vector<std::string> out;
  for (const QString& language : QLocale::system().uiLanguages()) out.push_back(language.toStdString());
  return out;
}

std::optional<std::string> systemRegionCode() {
  const QLocale::Territory territory = QLocale::system().territory();
  // AnyTerritory means that the locale names no region, so it is turned into none before a code is
  // looked up.
  if (territory == QLocale::AnyTerritory) return std::nullopt;
  return QLocale::territoryToCode(territory).toStdString();
}

std::optional<std::string> indicModelManifestSetting(const QSettings& defaults) {
  if (const auto stored = storedText(defaults, IndicModelStore::manifestURLKey)) return stored->toStdString();
  return std::nullopt;
}

}  // namespace brevanto
