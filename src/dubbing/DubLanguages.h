#pragma once
// Thread: any. The languages a dub can be made in: 13 Indian languages, then
// English and 13 others, each with its English and its own name.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brevanto::DubLanguages {

struct Language {
  std::string_view code;    // the base code ("or" for Odia)
  std::string_view name;    // in English
  std::string_view native;  // in the language itself
  bool indian = false;
};

std::span<const Language> all();
// The lower-cased code before the first "-" or "_" ("pt-BR" gives "pt").
std::string baseCode(std::string_view tag);
// The base code with "od" written "or": how a dub's language is named in its
// folder, its job and its cached takes.
std::string dubCode(std::string_view tag);
// The table's entry for a tag's base code ("od" read as "or"), or none.
std::optional<Language> language(std::string_view tag);
// The English name of a tag's language, else the tag itself.
std::string nameOf(std::string_view tag);
// The name of a dub's folder and the last part of its job key: the base code with
// "od" written "or". None unless it is 2 or 3 ASCII letters naming a language of
// the table, so that no tag from outside can lead a path anywhere else.
std::optional<std::string> folderCode(std::string_view tag);

// Sarvam translates between two different languages of the table, each Indian or English.
bool sarvamTranslates(std::string_view source, std::string_view target);
// ElevenLabs' automatic dubbing takes every language of the table but Bengali and Odia.
bool automaticDubbingSupports(std::string_view target);
// A typical speaking rate in characters per second for a base code (od and or
// both Odia, sa Sanskrit), none for a code the table lacks.
std::optional<double> typicalRate(std::string_view code);

}  // namespace brevanto::DubLanguages
