#pragma once
// What a voiceover is asked for, what comes back and how making one fails. The
// result is also the voiceover's "voiceover.json" beside its audio and captions.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>

#include "foundation/Error.h"
#include "foundation/Json.h"
#include "foundation/OwnFiles.h"
#include "generate/FlowRunner.h"
#include "voice/VoiceScript.h"
#include "voice/VoiceoverEngine.h"

namespace brevanto {

struct VoiceoverRequest {
  VoiceoverEngine engine = VoiceoverEngine::mac;
  std::string script;  // as written, with its marks
  // The open flow's voice option, a voice identifier of this computer (may be
  // empty), an ElevenLabs voice id or a Sarvam speaker.
  std::string voice;
  std::string style;  // for the open voice
  VoiceLanguage language = VoiceLanguage::all().front();
  VoiceScript::Pace pace = VoiceScript::Pace::natural;
  std::optional<std::filesystem::path> myVoice;  // the open voice only
  std::int64_t seed = 0;
};

struct VoiceoverResult {
  std::filesystem::path audio, timingFile, captions;
  VoiceScript::Timing timing;
  VoiceoverEngine engine = VoiceoverEngine::mac;
  std::string voice;
  std::string language;  // the request's code, "en-US"
  std::string script;
  bool operator==(const VoiceoverResult&) const = default;
  // The eight keys in alphabetical order, the files as absolute file URLs.
  Json toJson() const;
  // Throws Error when a key is missing or of the wrong kind.
  static VoiceoverResult fromJson(const Json& j);
  static VoiceoverResult decode(const std::string& bytes) { return fromJson(parseJson(bytes)); }
  // A voiceover.json that does not read is kept as this + Unix seconds + ".json".
  static constexpr OwnFileKind ownFile{"voiceover-unreadable-"};
};

class VoiceoverError : public Error {
 public:
  enum class Case { unsupported, notReady, noAudio, noLines, noFlow, cancelled };
  static VoiceoverError unsupported(std::string message) { return {Case::unsupported, std::move(message)}; }
  static VoiceoverError notReady(std::string message) { return {Case::notReady, std::move(message)}; }
  // The line counted from 1.
  static VoiceoverError noAudio(int line) {
    return {Case::noAudio, "Line " + std::to_string(line) + " came back without sound."};
  }
  static VoiceoverError noLines() { return {Case::noLines, "The script has no lines to speak."}; }
  static VoiceoverError noFlow() {
    return {Case::noFlow, "The Voiceover flow isn't in the catalog yet. Refresh Flows."};
  }
  static VoiceoverError cancelled() { return {Case::cancelled, "The voiceover was cancelled."}; }
  Case which() const { return case_; }

 private:
  VoiceoverError(Case c, std::string sentence) : Error(std::move(sentence)), case_(c) {}
  Case case_;
};

class VoiceClient;
class GenerateCenter;
namespace FilmMaker {
class Synthesizer;
}

namespace VoiceoverMaker {

// What the open voice uses of the generate center; tests give their own.
struct OpenVoice {
  // The usable flow of the catalog with this id ("voiceover"), if any.
  std::function<std::optional<ComfyFlow>(const std::string& id)> flow;
  // The flow runner's current job, if any.
  std::function<std::optional<FlowRunner::Job>()> job;
  // Runs the flow with these values and file inputs and waits for its output files.
  std::function<QCoro::Task<std::vector<std::filesystem::path>>(ComfyFlow, RunValues,
                                                                std::map<std::string, std::filesystem::path>)>
      run;
  // "Generate" in the application data folder, where each run writes its own folder.
  std::filesystem::path generateFolder;
};
// The open voice of the generate center, its flows run on `server`.
OpenVoice openVoice(GenerateCenter& center, ComfyServer server, std::filesystem::path generateFolder);

// What a make needs from the rest of the program; tests give their own.
struct Environment {
  VoiceClient* client = nullptr;  // the cloud engines' requests and key checks
  // Whether a GPU machine's key is stored (the open voice).
  std::function<bool()> hasRunPodKey;
  // Where the voiceover folders go: GenericDataLocation + "/Brevanto/Voiceovers".
  std::filesystem::path voiceovers;
  // Told each stage ("Line 2 of 3", "Joining the lines"); none reports nothing.
  std::function<void(const std::string&)> stage;
  // This computer's voice (espeak-ng when none).
  std::shared_ptr<FilmMaker::Synthesizer> synthesizer;
  // Asked before each line and before the joining: a stop there ends the make with
  // VoiceoverError::cancelled, leaving no folder behind.
  std::stop_token stop;
  OpenVoice open;
  // The pause between looks at a busy GPU and the clock its wait is measured on; a
  // timer and the steady clock when none.
  std::function<QCoro::Task<>(std::chrono::milliseconds)> sleep;
  std::function<std::chrono::steady_clock::time_point()> now;
};

// The open voice looks at a busy GPU this often before a line, for this long at most.
inline constexpr std::chrono::milliseconds kGPUPoll{400};
inline constexpr std::chrono::seconds kGPUWait{900};

// GenericDataLocation + "/Brevanto/Voiceovers".
std::filesystem::path standardVoiceovers();
// Whether a file is a made voiceover's audio: ".../Voiceovers/<folder>/voiceover.m4a".
bool isVoiceoverAudio(const std::filesystem::path& file);
// The rate factor of a pace: 0.9, 1.0, 1.1.
double paceFactor(VoiceScript::Pace pace);

// Waits until the flow runner has no job under way, at most kGPUWait, reporting
// "Waiting for “<job title>”" each time it looks. Throws VoiceoverError notReady past
// the wait and cancelled when stopped.
QCoro::Task<> waitForGPU(Environment environment);
// Removes each distinct folder holding one of the files that lies directly inside
// `root`; failures are ignored.
void dropRunFolders(std::span<const std::filesystem::path> files, const std::filesystem::path& root);

// Speaks one line with the request's engine into "line-<index>.<ext>" in the work folder.
QCoro::Task<std::filesystem::path> speakLine(VoiceScript::Line line, int index, VoiceoverRequest request,
                                             Environment environment, std::filesystem::path folder);
// Splits, speaks, joins and writes the voiceover's folder ("voiceover.m4a",
// "voiceover.json", "voiceover.srt", each written whole); a make that fails or is
// stopped leaves neither its work folder nor its output folder. Throws VoiceoverError, VoiceError
// or Error with the sentence for the person.
QCoro::Task<VoiceoverResult> make(VoiceoverRequest request, Environment environment);

// The joined narration: 48 kHz mono, AAC at 128 kbit/s.
inline constexpr int kSampleRate = 48000;
inline constexpr int kBitRate = 128000;
// Each line fades in and out against the room tone over this many samples.
inline constexpr int kFade = 576;
// The longest line file read: ten minutes at 48 kHz.
inline constexpr std::size_t kLongestLine = std::size_t(10) * 60 * kSampleRate;
// Samples handed to the encoder at a time.
inline constexpr std::size_t kChunk = 65536;

// A whole audio file's first track as 48 kHz mono samples, read in buffers and
// refused past kLongestLine. Throws Error when it can't be opened or read.
std::vector<float> readSamples(const std::filesystem::path& file);
// The quiet low-passed noise (about -50 dBFS) the lines lie on, the same every time.
std::vector<float> roomTone(std::size_t count);
// Writes the samples as the narration's AAC file, whole or not at all. Throws Error.
void writeM4A(std::span<const float> samples, const std::filesystem::path& to);
// The lines' samples laid on the room tone at their placements, fading in and out
// over kFade samples; what would land past the total is dropped.
std::vector<float> lay(std::span<const std::vector<float>> lines, const VoiceScript::Timing& timing);
// Places the line files (in line order) after the lead-in with each line's pause
// after it and the tail at the end, over the room tone, and writes them to `to`.
// Each file is read twice, to measure it and as the narration is encoded a chunk at
// a time, so no line or narration is held whole.
// Thread: any but the main one. Throws VoiceoverError::noAudio for a line without
// sound, Error for one that can't be read or an audio file that can't be written.
VoiceScript::Timing join(std::span<const std::filesystem::path> files, std::span<const VoiceScript::Line> lines,
                         const std::filesystem::path& to);

}  // namespace VoiceoverMaker

}  // namespace brevanto
