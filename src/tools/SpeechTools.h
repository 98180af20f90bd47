#pragma once
// Thread: main. The speaker, speech and voice tool families: who says what in the
// transcript (label_speakers, list_speakers, rename_speaker, set_speaker),
// transcribing again on this computer or with Sarvam (transcribe), and the
// ElevenLabs and Sarvam voice tools (clone_my_voice, respeak, add_voiceover,
// generate_sound, generate_music, studio_voice).

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assistant/AgentTool.h"
#include "model/transcript/SpeechLanguage.h"
#include "model/transcript/Transcript.h"

namespace brevanto {

class SecretStore;
class Settings;
class ToolHost;
class ToolRegistry;
class VoiceClient;

namespace SpeakerTools {
// Labels the transcript's words from the recording in the folder (on a worker).
using Labeler = std::function<Transcript(const Transcript&, const std::filesystem::path& folder, std::optional<int>)>;
}  // namespace SpeakerTools

// What the voice and speech tools reach besides the host: a client of the voice
// services and the person's settings (the stored voice id, the cloning consent),
// each made for one call. Empty members: the program's own.
struct VoiceToolServices {
  std::function<std::unique_ptr<VoiceClient>()> client;
  std::function<std::unique_ptr<Settings>()> settings;
  // At most this many clips are with Sarvam at once.
  int sarvamClipsInFlight = 3;
};

// label_speakers, list_speakers, rename_speaker, set_speaker.
std::vector<AgentTool> speakerTools(ToolHost& host, SpeakerTools::Labeler labeler = {});
// The program's own in place of empty members: its settings and the voice services
// with the stored keys and the settings' addresses.
VoiceToolServices completeVoiceServices(VoiceToolServices services);
// The voice services over these settings (reopened for each use) and keys, which
// must outlive the tools.
VoiceToolServices voiceServices(Settings& settings, SecretStore& secrets);

// speech_languages, detect_spoken_language, transcribe. The Indian-language model
// and language identification are the host's transcription service's.
std::vector<AgentTool> speechTools(ToolHost& host, VoiceToolServices services = {});
// clone_my_voice, respeak, add_voiceover, generate_sound, generate_music, studio_voice.
std::vector<AgentTool> voiceTools(ToolHost& host, ToolRegistry* registry, VoiceToolServices services = {});

// The speaker an argument names: its index as a whole number, else a name
// (ignoring case). Throws ToolError.
int speakerArgument(const Json& arguments, const Transcript& transcript);
// {"speakers": [{index, name, words, seconds}], "unlabelledWords"}.
Json speakerSummary(const Transcript& transcript);

// A language argument: "device" (or empty), "auto"/"automatic"/"detect", a code of
// the Indian table, or a locale with a language code. Throws ToolError.
SpeechLanguageChoice languageChoiceArgument(const std::string& text);

// The project's microphone as timed words from Sarvam: 25 s clips, at most
// `inFlight` with the service at once, words in recording order. Writes nothing
// into the project; the working folder goes on every outcome. Throws VoiceError,
// ToolError ("This project has no microphone recording.") and Error.
inline constexpr double kSarvamClipMs = 25'000;
QCoro::Task<std::vector<Word>> transcribeIndianLanguage(VoiceClient& client, std::filesystem::path microphone,
                                                        std::optional<std::string> language, int inFlight = 3);
// The words of clips 0 ... count-1, in that order; a missing clip gives none.
std::vector<Word> chunkWords(const std::map<std::size_t, std::vector<Word>>& chunks, std::size_t count);

}  // namespace brevanto
