#include "app/SpeechSetup.h"

#include <functional>

#include "app/SpeechLanguageSetting.h"
#include "memory/MemoryStore.h"
#include "speech/AppleSpeechEngine.h"
#include "speech/OrvantaEngine.h"
#include "speech/models/IndicModelStore.h"

namespace brevanto {

namespace {

SpeechSetup makeSpeechSetup(std::function<SpeechLanguageChoice()> currentChoice,
                            const std::filesystem::path& supportFolder, const std::filesystem::path& cacheFolder) {
  const auto modelFolder = IndicModelStore::directory(supportFolder);
  const auto memoryFile = MemoryStore::fileURL(supportFolder);
  SpeechSetup setup;
  setup.indicHost = IndicEngineHost::make(
      {modelFolder, nullptr, nullptr, cacheFolder.empty() ? std::filesystem::path() : IndicModelStore::directory(cacheFolder)});

  TranscriberEnvironment system;
  system.memoryFile = memoryFile;
  auto indian = std::make_shared<OrvantaEngine>(
      OrvantaEngine::Environment{setup.indicHost, memoryFile, std::nullopt, systemPreferredLanguages()});

  auto& transcription = setup.transcription;
  transcription.currentChoice = std::move(currentChoice);
  transcription.router.indicModelFolder = modelFolder;
  transcription.router.detectLanguage = [indian](const std::filesystem::path& audio) {
    return indian->detectLanguage(audio);
  };
  transcription.systemEngine = std::make_shared<AppleSpeechEngine>(system);
  transcription.indianEngine = indian;
  return setup;
}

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
  return makeSpeechSetup([&settings] { return currentSpeechLanguageChoice(settings); }, supportFolder, cacheFolder);
}

SpeechSetup speechSetup(const Settings& settings, const std::filesystem::path& supportFolder,
                        const std::filesystem::path& cacheFolder) {
  return makeSpeechSetup([&settings] { return currentSpeechLanguageChoice(settings); }, supportFolder, cacheFolder);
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
