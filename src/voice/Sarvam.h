#pragma once
// Thread: main. The calls made of Sarvam's API for Indian languages: speech to
// text with phrase timings, translation, and the conversion of the program's language codes
// into Sarvam's language tags.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>
#include <QCoro/QCoroTask>

#include "model/transcript/Transcript.h"

namespace brevanto {

class VoiceClient;

namespace Sarvam {

struct Phrase {
  std::string text;
  double startMs = 0;
  double endMs = 0;
  bool operator==(const Phrase&) const = default;
};

// A code with "-" as it is; "or" (Odia) "od-IN"; any other code with "-IN".
std::string languageCode(std::string_view code);

// The phrases of a speech-to-text reply: its timed words, else the whole
// transcript as one untimed phrase (none when empty). Throws VoiceError.
std::vector<Phrase> readTranscription(const QByteArray& reply);

// A phrase's text split at white space, its span (at least 120 ms a word) shared
// by character counts, each word lasting 0.92 of its share; times shifted by the
// offset.
std::vector<Word> words(const Phrase& phrase, double offsetMs);

// The longest input a translation request carries, in characters.
inline constexpr std::size_t kLongestTranslation = 2000;

// Translates a text (its first 2000 characters) from one language code to another
// with sarvam-translate:v1 and the stored key. Throws VoiceError, or Error with the
// transport's sentence.
QCoro::Task<std::string> translate(VoiceClient& client, std::string text, std::string source, std::string target);

// Sends a WAVE clip to speech-to-text ("codemix" without a language). Throws
// VoiceError, or Error when the clip cannot be read (before anything is sent).
QCoro::Task<std::vector<Phrase>> transcribe(VoiceClient& client, std::filesystem::path clip,
                                            std::optional<std::string> language);

}  // namespace Sarvam

}  // namespace brevanto
