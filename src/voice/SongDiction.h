#pragma once
// Thread: any. How clearly a take sings its words: the take transcribed on this
// computer in the song's language by the recogniser seam (a general transcriber
// first, then a dictation module for languages only it knows; none: no score), and
// the transcript compared letter by letter with the singable part of the lyrics
// after both are brought to Latin letters without marks. No state.

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto {
class SpeechRecognizer;
}

namespace brevanto::SongDiction {

// The lyrics without their section tag lines (those beginning, past spaces and
// tabs, with "["), the other lines joined by " ", each "(aside)" replaced by " ".
std::string singableLyrics(std::string_view lyrics);
// Latin script, no diacritics, lower case, letters, marks and digits only.
std::string normalized(std::string_view text);
// The text's user-perceived characters.
std::vector<std::string> characters(std::string_view text);
// Levenshtein distance with unit costs, two rows kept.
std::size_t editDistance(const std::vector<std::string>& a, const std::vector<std::string>& b);
// 0 to 100: how much of the singable lyrics the transcript holds; 0 when nothing
// of the lyrics is singable.
int score(std::string_view transcript, std::string_view lyrics);

// A locale as a language and an optional region ("en-US", "en_US", "en").
struct Locale {
  std::optional<std::string> language;
  std::optional<std::string> region;
  static Locale parse(std::string_view identifier);
  bool operator==(const Locale&) const = default;
};
// Same language (both absent counts as same); regions equal when both have one.
bool localeMatches(const Locale& supported, const Locale& wanted);

// The recognisers a take may be transcribed with: the general transcriber (preset
// "transcription") and the dictation module ("longDictation"), either absent.
struct Modules {
  const SpeechRecognizer* transcriber = nullptr;
  const SpeechRecognizer* dictation = nullptr;
  // This computer's: its one recogniser as the general transcriber.
  static Modules system();
};
// Which module and locale a wanted locale is heard with; nothing when none has it.
struct Choice {
  const SpeechRecognizer* recognizer = nullptr;
  std::string locale;
  std::string preset;
};
std::optional<Choice> choose(const Modules& modules, const Locale& wanted);

// The take's words in the locale, the results joined by " "; nothing when no module
// supports a matching locale. Throws the recogniser's, the model's and the file's
// errors, and Error "The transcription was stopped." once `stop` is asked for.
std::optional<std::string> transcribe(const std::filesystem::path& take, const Locale& locale,
                                      const Modules& modules = Modules::system(), std::stop_token stop = {});

}  // namespace brevanto::SongDiction
