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

#include "model/transcript/Transcript.h"

namespace brevanto {

class VoiceClient;

namespace ElevenLabs {

inline constexpr std::string_view kSpeechModel = "eleven_multilingual_v2";
inline constexpr std::string_view kCloneName = "Brevanto \u00B7 my voice";

struct TimedSpeech {
  QByteArray audio;         // MP3
  std::vector<Word> words;  // from the character timings
  double durationMs = 0;    // the last character's end
};

// Reads a text-to-speech-with-timestamps reply. Throws VoiceError.
TimedSpeech decodeTimedSpeech(const QByteArray& reply);

QCoro::Task<TimedSpeech> speech(VoiceClient& client, std::string voice, std::string text);
// The duration limited to 0.5 ... 30 s when given.
QCoro::Task<QByteArray> soundEffect(VoiceClient& client, std::string description, std::optional<double> seconds);
// The length limited to 3 s ... 10 min.
QCoro::Task<QByteArray> music(VoiceClient& client, std::string prompt, double lengthMs, bool instrumental);
// The file streamed from disk, not read into memory.
QCoro::Task<QByteArray> isolateVoice(VoiceClient& client, std::filesystem::path file);
// The new voice's id.
QCoro::Task<std::string> cloneVoice(VoiceClient& client, std::string name, std::vector<std::filesystem::path> files);
// A voice already gone counts as deleted.
QCoro::Task<> deleteVoice(VoiceClient& client, std::string id);

}  // namespace ElevenLabs

}  // namespace brevanto
