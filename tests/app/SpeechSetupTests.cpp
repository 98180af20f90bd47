/*
 * Checks how the speech services are put together from the settings: the language choice, the two
 * engines, the model folder and the memory budget. The setup carries a function that reads the
 * choice when it is called, so a later change reaches a setup that already exists. The live
 * transcriber's environment instead holds the choice as a plain value.
 */
#include <gtest/gtest.h>

#include <QSettings>
#include <QString>

#include "app/SpeechSetup.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

TEST(SpeechSetup, ReadsTheChoiceForEveryJobAndFindsTheModelInTheSupportFolder) {
  testing::ScratchFolder scratch;
  QSettings settings(QString::fromStdString((scratch / "settings.ini").string()), QSettings::IniFormat);
  const QString key = QString::fromUtf8(SpeechLanguageChoice::settingsKey.data());
  settings.setValue(key, "ta-IN");
  const auto setup = speechSetup(settings, scratch / "support");

  ASSERT_TRUE(setup.indicHost);
  EXPECT_EQ(setup.transcription.router.indicModelFolder, scratch / "support" / "Models" / "indic");
  EXPECT_EQ(setup.transcription.systemEngine->id(), SpeechEngineID::apple);
  EXPECT_EQ(setup.transcription.indianEngine->id(), SpeechEngineID::indicConformer);
  EXPECT_EQ(setup.transcription.currentChoice(), SpeechLanguageChoice::language("ta-IN"));
  settings.setValue(key, "auto");
  EXPECT_EQ(setup.transcription.currentChoice(), SpeechLanguageChoice::automatic())
      << "a change applies to the next job";

  const auto live = liveTranscriberEnvironment(settings, scratch / "support");
  EXPECT_EQ(live.choice, SpeechLanguageChoice::automatic());
  // Nothing was put in the support folder, so the model counts as not installed.
  EXPECT_FALSE(live.indicModelInstalled);
  EXPECT_EQ(live.memoryFile, scratch / "support" / "memory.json");
}

TEST(SpeechSetup, TheTranscriptionMemoryBudgetIsASettingInMegabytes) {
  testing::ScratchFolder scratch;
  QSettings settings(QString::fromStdString((scratch / "settings.ini").string()), QSettings::IniFormat);
  const QString key = QString::fromUtf8(kTranscriptionMemoryKey.data());
  constexpr std::uint64_t GB = 1'000'000'000;
  EXPECT_EQ(transcriptionMemoryBudget(settings), GB) << "unset: a gigabyte";
  // A megabyte is a million bytes here, so "512" gives 512,000,000. Zero is kept as a budget,
  // while a negative number or a word falls back to the default.
  const struct {
    const char* stored;
    std::uint64_t expected;
  } cases[] = {{"512", 512 * 1'000'000}, {"1000", GB}, {"0", 0}, {"-5", GB}, {"lots", GB}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    settings.setValue(key, c.stored);
    EXPECT_EQ(transcriptionMemoryBudget(settings), c.expected);
  }
}

}  // namespace
}  // namespace brevanto
