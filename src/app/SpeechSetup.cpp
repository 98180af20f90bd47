/*
 * Builds the speech services' environments from settings and folders. The public functions come in
 * pairs, one for each settings type, and each pair ends in one shared helper: makeSpeechSetup for
 * the services, liveEnvironment for a live take, memoryBudget for the limit. Some values are fixed
 * when the setup is built, such as the memory budget and the system's preferred languages, while
 * the language choice stays a function that is called later.
 */
#include "app/SpeechSetup.h"

#include <functional>

#include <QSettings>

#include "app/SpeechLanguageSetting.h"
#include "config/Settings.h"
#include "memory/MemoryStore.h"
#include "speech/AppleSpeechEngine.h"
#include "speech/OrvantaEngine.h"
#include "speech/models/IndicModelStore.h"
#include "speech/models/WhisperModelStore.h"

namespace brevanto {

namespace {

// A stored 1000 gives 1,000,000,000 bytes and 0 stays 0, while -1 or a value that is not an
// integer gives the default. The largest value let through, 2^30, comes to about 1.07 * 10^15
// bytes, which fits easily in 64 bits.
std::uint64_t memoryBudget(const QVariant& stored) {
  const auto megabytes = Settings::toInteger(stored);
  // Past a petabyte is no setting a person meant.
  if (!megabytes || *megabytes < 0 || *megabytes > (std::int64_t{1} << 30))
    return TranscriberEnvironment::kDefaultMemoryBudgetBytes;
  // Megabytes as the name says (10^6 bytes), so that 1000 is the default's gigabyte.
  return static_cast<std::uint64_t>(*megabytes) * 1'000'000;
}

SpeechSetup makeSpeechSetup(std::function<SpeechLanguageChoice()> currentChoice, std::uint64_t memoryBudgetBytes,
                            const std::filesystem::path& supportFolder, const std::filesystem::path& cacheFolder) {
  const auto modelFolder = IndicModelStore::directory(supportFolder);
  const auto memoryFile = MemoryStore::fileURL(supportFolder);
  SpeechSetup setup;
  // The host is made before the engine, which takes it in its environment; the same host is also
  // returned in the setup. An empty cache folder is passed on as an empty path and not run through
  // directory.
  setup.indicHost =
      IndicEngineHost::make({modelFolder, nullptr, nullptr,
                             cacheFolder.empty() ? std::filesystem::path() : IndicModelStore::directory(cacheFolder)});

  TranscriberEnvironment system;
  system.memoryFile = memoryFile;
  system.memoryBudgetBytes = memoryBudgetBytes;
  auto indian = std::make_shared<OrvantaEngine>(
      OrvantaEngine::Environment{setup.indicHost, memoryFile, std::nullopt, systemPreferredLanguages()});

  auto& transcription = setup.transcription;
  transcription.currentChoice = std::move(currentChoice);
  transcription.router.indicModelFolder = modelFolder;
  // The router's detection and indianEngine share one engine object. The lambda holds its own
  // shared_ptr, so the engine lives as long as either of them.
  transcription.router.detectLanguage = [indian](const std::filesystem::path& audio) {
    return indian->detectLanguage(audio);
  };
  transcription.systemEngine = std::make_shared<AppleSpeechEngine>(system, WhisperModelStore::directory(supportFolder));
  transcription.indianEngine = indian;
  return setup;
}

// The choice is passed by value, so a change in the settings does not reach an environment already
// made. Whether the model is complete is also looked up at this moment, so each take needs a fresh
// environment.
LiveTranscriber::Environment liveEnvironment(SpeechLanguageChoice choice, const std::filesystem::path& supportFolder) {
  LiveTranscriber::Environment environment;
  environment.memoryFile = MemoryStore::fileURL(supportFolder);
  environment.choice = std::move(choice);
  environment.indicModelInstalled = IndicModelStore::isComplete(IndicModelStore::directory(supportFolder));
  return environment;
}

}  // namespace

SpeechSetup speechSetup(const QSettings& settings, const std::filesystem::path& supportFolder,
                        const std::filesystem::path& cacheFolder) {
  // The lambda keeps only a reference and reads the settings at each call, whereas the budget
  // beside it is read once, now.
  return makeSpeechSetup([&settings] { return currentSpeechLanguageChoice(settings); },
                         transcriptionMemoryBudget(settings), supportFolder, cacheFolder);
}

SpeechSetup speechSetup(const Settings& settings, const std::filesystem::path& supportFolder,
                        const std::filesystem::path& cacheFolder) {
  return makeSpeechSetup([&settings] { return currentSpeechLanguageChoice(settings); },
                         transcriptionMemoryBudget(settings), supportFolder, cacheFolder);
}

std::uint64_t transcriptionMemoryBudget(const QSettings& settings) {
  return memoryBudget(settings.value(
      QString::fromUtf8(kTranscriptionMemoryKey.data(), static_cast<qsizetype>(kTranscriptionMemoryKey.size()))));
}

std::uint64_t transcriptionMemoryBudget(const Settings& settings) {
  return memoryBudget(settings.value(kTranscriptionMemoryKey));
}

LiveTranscriber::Environment liveTranscriberEnvironment(const QSettings& settings,
                                                        const std::filesystem::path& supportFolder) {
  return liveEnvironment(currentSpeechLanguageChoice(settings), supportFolder);
}

LiveTranscriber::Environment liveTranscriberEnvironment(const Settings& settings,
                                                        const std::filesystem::path& supportFolder) {
  return liveEnvironment(currentSpeechLanguageChoice(settings), supportFolder);
}

}  // namespace brevanto
