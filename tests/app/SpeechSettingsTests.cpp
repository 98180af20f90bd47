// The speech settings the application reads and hands to the speech services.
#include <gtest/gtest.h>

#include <filesystem>

#include <QSettings>
#include <QString>

#include "app/SpeechLanguageSetting.h"
#include "speech/models/IndicModelStore.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

TEST(SpeechLanguageChoiceSettings, ReadsTheStoredTextElseTheSystemDefault) {
  const testing::ScratchFolder scratch;
  const fs::path folder = scratch.path();
  {
    QSettings settings(QString::fromStdString((folder / "settings.ini").string()), QSettings::IniFormat);
    // The key is passed without a length, so its characters must end in a null, as those of a
    // string literal do.
    const QString key = QString::fromUtf8(SpeechLanguageChoice::settingsKey.data());

    // The expected choice is worked out from this machine's own languages and region, so the test
    // does not depend on where it runs.
    EXPECT_EQ(currentSpeechLanguageChoice(settings),
              SpeechLanguageChoice::defaultChoice(systemPreferredLanguages(), systemRegionCode()));

    settings.setValue(key, "detect");
    EXPECT_EQ(currentSpeechLanguageChoice(settings), SpeechLanguageChoice::automatic());
    settings.setValue(key, "gu-IN");
    EXPECT_EQ(currentSpeechLanguageChoice(settings), SpeechLanguageChoice::language("gu-IN"));
    settings.setValue(key, "");
    EXPECT_EQ(currentSpeechLanguageChoice(settings), SpeechLanguageChoice::device());
    settings.sync();

    // A fresh reader of the same file sees what was stored.
    QSettings again(QString::fromStdString((folder / "settings.ini").string()), QSettings::IniFormat);
    // Stores the text that the choice itself gives, so writing and reading are checked against
    // each other. The second reader is already open by now, and the writer syncs before it does,
    // so that the new text is there to be picked up.
    settings.setValue(key, SpeechLanguageChoice::language("kok-IN").storedValue().c_str());
    settings.sync();
    again.sync();
    EXPECT_EQ(currentSpeechLanguageChoice(again), SpeechLanguageChoice::language("kok-IN"));
  }
}
TEST(IndicModelManifestSetting, IsTheStoredTextOnly) {
  const testing::ScratchFolder scratch;
  QSettings settings(QString::fromStdString((scratch / "settings.ini").string()), QSettings::IniFormat);
  const QString key = QString::fromUtf8(IndicModelStore::manifestURLKey.data());
  // An unset key gives nothing, and no built-in address takes its place.
  EXPECT_EQ(indicModelManifestSetting(settings), std::nullopt);
  settings.setValue(key, "http://localhost:9000/m.json");
  EXPECT_EQ(indicModelManifestSetting(settings), "http://localhost:9000/m.json");
  // A list was stored, but it is not text, so it is refused whole and its first item is not used.
  settings.setValue(key, QStringList{"a", "b"});
  EXPECT_EQ(indicModelManifestSetting(settings), std::nullopt);
}

}  // namespace
}  // namespace brevanto
