#pragma once
// Thread: main. The speaker, speech and voice tool families: who says what in the
// transcript (label_speakers, list_speakers, rename_speaker, set_speaker),
// transcribing again on this computer or with Sarvam (transcribe), and the
// ElevenLabs and Sarvam voice tools (clone_my_voice, list_voices, respeak,
// add_voiceover, generate_sound, generate_music, studio_voice, transcribe_indian).

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assistant/AgentTool.h"
#include "model/timeline/Timeline.h"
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
// clone_my_voice, list_voices, respeak, add_voiceover, generate_sound,
// generate_music, studio_voice and transcribe_indian, followed by the dub tools.
std::vector<AgentTool> voiceTools(ToolHost& host, ToolRegistry* registry, VoiceToolServices services = {});

// The name of an audio file the voice tools put into a project's assets: the
// prefix and text lower-cased, each run of anything but a-z and 0-9 one "-", cut
// to 40 characters, then "-", six characters of a new UUID, "." and the extension.
std::string assetFileName(std::string_view prefix, std::string_view text, std::string_view extension);

// list_voices' answers: Sarvam's speakers and languages, and the ElevenLabs
// account's voices (id, name) with the person's clone marked.
Json sarvamVoiceList();
Json elevenLabsVoiceList(const std::vector<std::pair<std::string, std::string>>& voices, const std::string& mine);

// What add_sound is given to place a made sound: `output_ms` (with `source_ms` when
// both are numbers), else `source_ms`, else the playhead of the open editor or 0.
Json soundPlacement(const Json& arguments, std::optional<double> playheadMs);

// The source stretch respeak replaces for words from...to: 30 ms before the first
// word (never before 0) to 60 ms after the last, inside the segment at `segment`.
struct RespeakStretch {
  double padStartMs = 0, padEndMs = 0;
  std::size_t segment = 0;
};
// Throws ToolError with the index sentence: indices outside the words, from above
// to, or no text.
void checkRespeakRange(const std::vector<Word>& words, std::optional<std::int64_t> from, std::optional<std::int64_t> to,
                       bool hasText);
// Throws ToolError with the index sentence (checkRespeakRange) or the cut sentence
// (no one segment holds the stretch).
RespeakStretch respeakStretch(const std::vector<Word>& words, const std::vector<Timeline::Segment>& segments,
                              std::optional<std::int64_t> from, std::optional<std::int64_t> to, bool hasText);
// The picture speed of the respoken stretch: its length over the speech's, within 0.5...2.
double respeakSpeed(double stretchMs, double spokenMs);
// The segments with the stretch of segment `index` played at `speed`, muted, under
// a new id (`respokenID`); the rest of that segment stays on either side when at
// least 1 ms long, the transition on the first piece only.
std::vector<Timeline::Segment> respokenSegments(Timeline timeline, std::size_t index, double padStart, double padEnd,
                                                double speed, std::string& respokenID);

// The start of each 25 s clip of a recording `durationMs` long, in order.
std::vector<double> sarvamClipStarts(double durationMs);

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

struct ProjectContext;
// Replaces the project's transcript with Sarvam's words of its microphone (locale
// the language's Sarvam tag, "hi-IN" without one) and shows it in an open editor;
// answers "Transcribed N words with Sarvam.". `engineMarked` records Sarvam as the
// transcript's engine. Throws ToolError and VoiceError.
QCoro::Task<std::string> transcribeWithSarvam(ToolHost& host, ProjectContext context,
                                              std::optional<std::string> language, VoiceToolServices services,
                                              bool engineMarked = true);

}  // namespace brevanto
