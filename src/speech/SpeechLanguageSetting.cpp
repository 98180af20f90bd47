/*
 * Works out the person's speech language afresh at each call, keeping no state and writing nothing
 * back to the settings.
 */
#include "speech/SpeechLanguageSetting.h"

#include <QLocale>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace brevanto {

SpeechLanguageChoice currentSpeechLanguageChoice(const QSettings& defaults) {
  const auto key = SpeechLanguageChoice::settingsKey;
  // The length goes along with the pointer, so the key needs no terminating null.
  const QVariant stored = defaults.value(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
  // Only a stored string counts as a choice; a missing value or one of another type gives the
  // default.
  if (stored.typeId() == QMetaType::QString) return SpeechLanguageChoice::parse(stored.toString().toStdString());
  return SpeechLanguageChoice::defaultChoice(systemPreferredLanguages(), systemRegionCode());
}

std::vector<std::string> systemPreferredLanguages() {
  std::vector<std::string> out;
  for (const QString& language : QLocale::system().uiLanguages()) out.push_back(language.toStdString());
  return out;
}

std::optional<std::string> systemRegionCode() {
  const QLocale::Territory territory = QLocale::system().territory();
  if (territory == QLocale::AnyTerritory) return std::nullopt;
  return QLocale::territoryToCode(territory).toStdString();
}

}  // namespace brevanto
