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
// The table's entry for a tag's base code ("od" read as "or"), or none.
std::optional<Language> language(std::string_view tag);

}  // namespace brevanto::DubLanguages
