#pragma once
// Thread: main (the audio is written on a worker). ElevenLabs' automatic dubbing of
// a dub's span: the microphone's span uploaded once as compressed audio, the job's
// state asked for, and the dubbed audio laid into a track as long as the recording,
// which is the dub's mix.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <QCoro/QCoroTask>

#include "dubbing/DubScript.h"

namespace brevanto {

class VoiceClient;

namespace DubEngine {

// The AAC clip of the microphone's span: "brevanto-dub-<uuid>.m4a" in `folder`,
// `startMs` up to the earlier of `endMs` and the file's end. Throws
// VoiceAudioError noMicrophone / cannotExport, AudioError.
std::filesystem::path exportSpan(const std::filesystem::path& microphone, double startMs, double endMs,
                                 const std::filesystem::path& folder);

// Uploads the dub's span of the microphone and returns the job id: the project id,
// "/", its target language id. The clip in the temporary folder is removed on every
// path. Throws VoiceError (badResponse "the dub has no language target"),
// VoiceAudioError, AudioError.
QCoro::Task<std::string> startAutomatic(DubScript script, std::filesystem::path bundle, VoiceClient& client,
                                        std::filesystem::path temporaryFolder);

// The clip at `startMs` in a new track of `totalMs` (48 kHz mono float), silence
// around it, cut at the end; written beside `destination` and renamed over it.
// Throws AudioError.
void placeClip(const std::filesystem::path& clip, const std::filesystem::path& destination, double startMs,
               double totalMs);

// The two parts of a job id ("project/language"); none for an id of another shape.
std::optional<std::pair<std::string, std::string>> splitJobID(std::string_view id);

struct AutomaticState {
  bool done = false;
  std::filesystem::path mix;  // done: the dub's mix.caf
  std::vector<Word> words;    // done: the dubbed speech in source time
};

// Asks for the job's state; when it is done, downloads the audio (and subtitles)
// and writes the mix. Throws DubError lostJob / automaticFailed, VoiceError,
// AudioError.
QCoro::Task<AutomaticState> automaticState(std::string jobID, DubScript script, double durationMs,
                                           std::filesystem::path bundle, VoiceClient& client,
                                           std::filesystem::path temporaryFolder);

// Removes a file, ignoring any failure.
void removeFile(const std::filesystem::path& file);

}  // namespace DubEngine

}  // namespace brevanto
