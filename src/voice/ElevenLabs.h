#pragma once
// Thread: main. The calls the voice tools make of the ElevenLabs API: speech with
// word timings, sound effects, music, voice isolation, and cloning a voice from
// recordings (and deleting a clone).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QUrl>

#include "foundation/Json.h"

#include "model/transcript/Transcript.h"

namespace brevanto {

class VoiceClient;

namespace ElevenLabs {

inline constexpr std::string_view kSpeechModel = "eleven_multilingual_v2";
inline constexpr std::string_view kCloneName = "Brevanto \u00B7 my voice";

// The newest generation of speech models.
inline constexpr std::string_view kV4Models[] = {"eleven_v4"};
// The largest file sent for voice isolation (the service's own upload limit).
inline constexpr std::int64_t kLargestIsolation = std::int64_t(500) << 20;

struct Voice {
  std::string id, name;
  bool operator==(const Voice&) const = default;
};

// The account's character credit in the current period.
struct Credit {
  std::int64_t used = 0, limit = 0;
  std::optional<QDateTime> resetsAt;
  std::string tier;
  bool operator==(const Credit&) const = default;
};

struct TimedSpeech {
  QByteArray audio;         // MP3
  std::vector<Word> words;  // from the character timings
  double durationMs = 0;    // the last character's end, 0 without timings
};

// Timed characters grouped into words at white space; punctuation stays with its
// word, and characters past either time list are left out.
std::vector<Word> words(const Json& characters, const Json& starts, const Json& ends);

// Reads a text-to-speech-with-timestamps reply. Throws VoiceError.
TimedSpeech decodeTimedSpeech(const QByteArray& reply);

// GET user/subscription. Throws VoiceError.
QCoro::Task<Credit> credit(VoiceClient& client);
// GET voices, in the reply's order. Throws VoiceError.
QCoro::Task<std::vector<Voice>> voices(VoiceClient& client);
QCoro::Task<TimedSpeech> speech(VoiceClient& client, std::string voice, std::string text);

// One line of a dub. Most models speak it through text-to-speech with word timings,
// at `speed` when given, with the neighbouring lines as context; a model of
// kV4Models speaks it through text-to-dialogue with timings, without a speed.
struct LineSpeech {
  std::string voice, model, text;
  std::optional<double> speed;
  std::optional<std::string> previous, next;
  // The language of the text, as the service's base code ("hi").
  std::optional<std::string> language;
};
bool speaksWithoutSpeed(std::string_view model);
// The request's path and body.
std::pair<std::string, Json> lineSpeechRequest(const LineSpeech& line);
QCoro::Task<TimedSpeech> speakLine(VoiceClient& client, LineSpeech line);
// The duration limited to 0.5 ... 30 s when given.
QCoro::Task<QByteArray> soundEffect(VoiceClient& client, std::string description, std::optional<double> seconds);
// The length limited to 3 s ... 10 min.
QCoro::Task<QByteArray> music(VoiceClient& client, std::string prompt, double lengthMs, bool instrumental);
// The file streamed from disk, not read into memory; one over kLargestIsolation is
// refused with a sentence before anything is sent.
QCoro::Task<QByteArray> isolateVoice(VoiceClient& client, std::filesystem::path file);
// The new voice's id.
QCoro::Task<std::string> cloneVoice(VoiceClient& client, std::string name, std::vector<std::filesystem::path> files);
// A voice already gone counts as deleted.
QCoro::Task<> deleteVoice(VoiceClient& client, std::string id);

// ---- dubbing projects -----------------------------------------------------------------
// The largest dubbed file taken from a download address.
inline constexpr std::int64_t kLargestDownload = std::int64_t(1) << 30;

struct DubProject {
  std::string id;
  std::optional<std::string> languageID;  // the reply's first target language
};

// The state of one target language of a dubbing project.
struct DubTargetState {
  enum class Kind { running, done, failed };
  Kind kind = Kind::running;
  QUrl audio;                     // done
  std::optional<QUrl> subtitles;  // done, when the service has them
  std::string message;            // failed
  bool operator==(const DubTargetState&) const = default;
};

// A key term as uploaded: without < > { } [ ] \ ;, trimmed of spaces and tabs, at
// most 50 characters; empty: left out.
std::string cleanKeyterm(std::string_view term);
// POST dubbing/project: the file with the target (and source) language and up to
// 1000 key terms. Throws VoiceError.
QCoro::Task<DubProject> createDub(VoiceClient& client, std::filesystem::path file, std::optional<std::string> source,
                                  std::string target, std::vector<std::string> keyterms);
// GET dubbing/project/<id>: the project's target language ids (none when the reply
// has no such list).
QCoro::Task<std::vector<std::string>> dubLanguages(VoiceClient& client, std::string project);
// A state reply as the service words it.
DubTargetState readDubState(const QByteArray& reply);
// GET dubbing/project/<id>/language/<language>, each id a path segment of its own.
QCoro::Task<DubTargetState> dubState(VoiceClient& client, std::string project, std::string language);
// A dubbed file from an address the service gave: https only, never with the key,
// no redirect to a less safe address, at most `largest` bytes, no retries. Throws
// VoiceError (http "download failed; the link may have expired", badResponse for an
// address that isn't https or a file too large).
QCoro::Task<QByteArray> download(VoiceClient& client, QUrl address, std::int64_t largest = kLargestDownload);

}  // namespace ElevenLabs

}  // namespace brevanto
