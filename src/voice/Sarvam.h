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

#include "foundation/Json.h"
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

// A speaker's gender, as translation can be told it; sent as "Male" or "Female".
enum class Gender { male, female };
std::string_view rawValue(Gender gender);

// The body of a translation request: the text's first 2000 characters from one
// language code to another with sarvam-translate:v1, international numerals, and
// the speaker's gender only when given.
Json translationBody(std::string_view text, std::string_view source, std::string_view target,
                     std::optional<Gender> gender);
// The text of a translation reply. Throws VoiceError "no translated_text".
std::string readTranslation(const QByteArray& reply);
// Translates a text (its first 2000 characters) from one language code to another
// with the stored key. Throws VoiceError, or Error with the transport's sentence.
QCoro::Task<std::string> translate(VoiceClient& client, std::string text, std::string source, std::string target,
                                   std::optional<Gender> gender = std::nullopt);

// Sends a WAVE clip to speech-to-text ("codemix" without a language). Throws
// VoiceError, or Error when the clip cannot be read (before anything is sent).
QCoro::Task<std::vector<Phrase>> transcribe(VoiceClient& client, std::filesystem::path clip,
                                            std::optional<std::string> language);

// The 37 Bulbul speakers, in lower case, the first the default.
inline constexpr const char* kSpeakers[] = {
    "shubh",  "aditya",   "ritu",   "priya",   "neha",  "rahul", "pooja", "rohan", "simran", "kavya",
    "amit",   "dev",      "ishita", "shreya",  "ratan", "varun", "manan", "sumit", "roopa",  "kabir",
    "aayan",  "ashutosh", "advait", "anand",   "tanya", "tarun", "sunny", "mani",  "gokul",  "vijay",
    "shruti", "suhani",   "mohit",  "kavitha", "rehan", "soham", "rupali"};
// The 23 languages of Sarvam's speech services, by tag and name, in the order the
// voice lists show them.
struct Language {
  std::string_view code, name;
};
inline constexpr Language kLanguages[] = {
    {"hi-IN", "Hindi"},     {"en-IN", "English (India)"}, {"bn-IN", "Bengali"},  {"ta-IN", "Tamil"},
    {"te-IN", "Telugu"},    {"mr-IN", "Marathi"},         {"gu-IN", "Gujarati"}, {"kn-IN", "Kannada"},
    {"ml-IN", "Malayalam"}, {"pa-IN", "Punjabi"},         {"od-IN", "Odia"},     {"as-IN", "Assamese"},
    {"ur-IN", "Urdu"},      {"ne-IN", "Nepali"},          {"sa-IN", "Sanskrit"}, {"kok-IN", "Konkani"},
    {"mai-IN", "Maithili"}, {"mni-IN", "Manipuri"},       {"sd-IN", "Sindhi"},   {"ks-IN", "Kashmiri"},
    {"doi-IN", "Dogri"},    {"brx-IN", "Bodo"},           {"sat-IN", "Santali"}};
// The 11 language tags Bulbul speaks.
inline constexpr std::string_view kSpeechLanguages[] = {"bn-IN", "en-IN", "gu-IN", "hi-IN", "kn-IN", "ml-IN",
                                                        "mr-IN", "od-IN", "pa-IN", "ta-IN", "te-IN"};
// Whether Bulbul speaks the language of a code (through languageCode()).
bool speaks(std::string_view code);
// "Bulbul doesn't speak Spanish": the one wording for a language Bulbul lacks, which
// the Dub sheet ends with a full stop and dub_plan with the languages it does speak.
std::string doesNotSpeak(std::string_view languageName);

// The longest text one speech request carries, in characters.
inline constexpr std::size_t kLongestSpeech = 2500;

// The body of a text-to-speech request: the text's first 2500 characters in a
// language tag's voice, the speaker in lower case, bulbul:v3 at 24 kHz and `pace`.
Json speechBody(const std::string& text, const std::string& language, const std::string& speaker, double pace);
// The audio of a text-to-speech reply: its first Base64 "audios" entry. Throws
// VoiceError "no audio".
QByteArray readSpeech(const QByteArray& reply);
// Speaks the text with a Sarvam speaker: a WAVE file's bytes at 24 kHz. Throws VoiceError.
QCoro::Task<QByteArray> speech(VoiceClient& client, std::string text, std::string language, std::string speaker,
                               double pace);

}  // namespace Sarvam

}  // namespace brevanto
