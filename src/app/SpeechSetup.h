#pragma once
// Thread: the main thread. The speech services as the application builds them: the
// person's speech-language choice and preferred languages from the settings and the
// system, the Indian-language model and the person's memory in the
// application-support folder, and one Indian-language engine host for the process.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "speech/IndicEngineHost.h"
#include "speech/LiveTranscriber.h"
#include "speech/TranscriptionService.h"

class QSettings;

namespace brevanto {
class Settings;
}

namespace brevanto {

struct SpeechSetup {
  std::shared_ptr<IndicEngineHost> indicHost;  // the process's one host; removing the model unloads it
  TranscriptionService::Environment transcription;
};

// The services of the application-support folder `supportFolder`, keeping what
// they can make again (the compiled recogniser model) in `cacheFolder` (app/Folders.h;
// empty: beside what it was made from). The choice is read from `settings` for every
// job, so the settings must outlive the services.
SpeechSetup speechSetup(const QSettings& settings, const std::filesystem::path& supportFolder,
                        const std::filesystem::path& cacheFolder = {});
SpeechSetup speechSetup(const Settings& settings, const std::filesystem::path& supportFolder,
                        const std::filesystem::path& cacheFolder = {});

// The memory the file transcriber's decoders may hold together, in megabytes (0:
// no limit); without a readable setting, TranscriberEnvironment's default. Read
// when the services are built.
inline constexpr std::string_view kTranscriptionMemoryKey = "transcriptionMemoryMB";
std::uint64_t transcriptionMemoryBudget(const QSettings& settings);
std::uint64_t transcriptionMemoryBudget(const Settings& settings);

// What a take that starts now needs for live transcription.
LiveTranscriber::Environment liveTranscriberEnvironment(const QSettings& settings,
                                                        const std::filesystem::path& supportFolder);
LiveTranscriber::Environment liveTranscriberEnvironment(const Settings& settings,
                                                        const std::filesystem::path& supportFolder);

}  // namespace brevanto
