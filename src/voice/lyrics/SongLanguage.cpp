/*
 * Holds the table of song languages and answers questions about their scripts. find turns free
 * text into a language, or English when nothing fits; scriptContains tests one scalar against
 * fixed ranges; brahmicBlockStart tells which scripts take the Indic path. The table is built on
 * first use and never changes afterwards, so references to its rows stay good while the program
 * runs.
 */
#include "voice/lyrics/SongLanguage.h"

#include "foundation/Text.h"

namespace brevanto {

namespace {

struct Block {
  char32_t first;
  char32_t last;
};

// Both ends of a block belong to it.
bool inAny(char32_t c, std::initializer_list<Block> blocks) {
  for (const auto& b : blocks)
    if (c >= b.first && c <= b.last) return true;
  return false;
}

bool isHan(char32_t c) { return inAny(c, {{0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xF900, 0xFAFF}, {0x20000, 0x2FFFF}}); }

}  // namespace

bool scriptContains(SongScript script, char32_t c) {
  switch (script) {
    case SongScript::latin:
      return inAny(c, {{U'A', U'Z'}, {U'a', U'z'}, {0x00C0, 0x024F}, {0x1E00, 0x1EFF}});
    case SongScript::cyrillic:
      return inAny(c, {{0x0400, 0x04FF}});
    case SongScript::devanagari:
      return inAny(c, {{0x0900, 0x097F}});
    case SongScript::bengali:
      return inAny(c, {{0x0980, 0x09FF}});
    case SongScript::gurmukhi:
      return inAny(c, {{0x0A00, 0x0A7F}});
    case SongScript::tamil:
      return inAny(c, {{0x0B80, 0x0BFF}});
    case SongScript::telugu:
      return inAny(c, {{0x0C00, 0x0C7F}});
    case SongScript::kannada:
      return inAny(c, {{0x0C80, 0x0CFF}});
    case SongScript::malayalam:
      return inAny(c, {{0x0D00, 0x0D7F}});
    case SongScript::arabic:
      return inAny(c, {{0x0600, 0x06FF}, {0x0750, 0x077F}, {0xFB50, 0xFDFF}, {0xFE70, 0xFEFF}});
    case SongScript::han:
      return isHan(c);
    case SongScript::hangul:
      return inAny(c, {{0xAC00, 0xD7A3}, {0x1100, 0x11FF}, {0x3130, 0x318F}});
    case SongScript::kana:
      return inAny(c, {{0x3040, 0x30FF}}) || isHan(c);
  }
  // Reached only by a value outside the enumerators; each named script returns above.
  return false;
}

std::optional<char32_t> brahmicBlockStart(SongScript script) {
  switch (script) {
    case SongScript::devanagari:
      return 0x0900;
    case SongScript::bengali:
      return 0x0980;
    case SongScript::gurmukhi:
      return 0x0A00;
    case SongScript::tamil:
      return 0x0B80;
    case SongScript::telugu:
      return 0x0C00;
    case SongScript::kannada:
      return 0x0C80;
    case SongScript::malayalam:
      return 0x0D00;
    // An empty result is what sends scan past the Indic rules and makes indicLine return no
    // syllables.
    default:
      return std::nullopt;
  }
}

const std::vector<SongLanguage>& SongLanguage::all() {
  using S = SongScript;
  using M = StressModel;
  // Codes must stay in lower case, since find lowers the wanted text but compares the code as it
  // stands.
  static const std::vector<SongLanguage> table{
      {"en", "English", S::latin, M::stressLexical},
      {"es", "Spanish", S::latin, M::stressFixedPenult},
      {"pt", "Portuguese", S::latin, M::stressFixedPenult},
      {"it", "Italian", S::latin, M::stressFixedPenult},
      {"fr", "French", S::latin, M::stressFixedFinal},
      {"de", "German", S::latin, M::stressLexical},
      {"ru", "Russian", S::cyrillic, M::stressLexical},
      {"ar", "Arabic", S::arabic, M::quantity},
      {"zh", "Chinese (Mandarin)", S::han, M::tonalLoose},
      {"yue", "Cantonese", S::han, M::tonalStrict},
      {"hi", "Hindi", S::devanagari, M::quantity},
      {"mr", "Marathi", S::devanagari, M::quantity},
      {"ur", "Urdu", S::arabic, M::quantity},
      {"pa", "Punjabi", S::gurmukhi, M::quantity},
      {"bn", "Bengali", S::bengali, M::quantity},
      {"ta", "Tamil", S::tamil, M::syllableTimed},
      {"te", "Telugu", S::telugu, M::syllableTimed},
      {"kn", "Kannada", S::kannada, M::syllableTimed},
      {"ml", "Malayalam", S::malayalam, M::syllableTimed},
      {"ja", "Japanese", S::kana, M::moraTimed},
      {"ko", "Korean", S::hangul, M::moraTimed},
  };
  return table;
}

SongLanguage SongLanguage::english() { return {"en", "English", SongScript::latin, StressModel::stressLexical}; }

// Tries exact matches first, then the Chinese names, then a language name at the start of the
// text. "Hindi film song" equals no row but starts with "hindi", so it finds hi. A code followed
// by more words, such as "hi song", matches nothing and gives English.
SongLanguage SongLanguage::find(std::optional<std::string_view> text) {
  if (!text) return english();
  const std::string wanted = lowercased(trimHorizontalWhitespace(*text));
  if (wanted.empty()) return english();
  const auto& table = all();
  for (const auto& row : table)
    if (wanted == row.code || wanted == lowercased(row.name)) return row;
  // That row's name in lower case is "chinese (mandarin)", so neither "chinese ballad" nor
  // "mandarin" would find it without this step.
  if (wanted.starts_with("chinese") || wanted.starts_with("mandarin"))
    for (const auto& row : table)
      if (row.code == "zh") return row;
  for (const auto& row : table)
    if (wanted.starts_with(lowercased(row.name))) return row;
  return english();
}

}  // namespace brevanto

// Takes in the four fields that equality compares, so equal languages hash alike; a field that
// equality ignored would break this. Each step works on the hash so far, so the order of the
// fields matters too.
std::size_t std::hash<brevanto::SongLanguage>::operator()(const brevanto::SongLanguage& l) const noexcept {
  std::size_t h = std::hash<std::string>{}(l.code);
  const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(std::hash<std::string>{}(l.name));
  mix(std::hash<std::string_view>{}(brevanto::toText(l.script)));
  mix(std::hash<std::string_view>{}(brevanto::toText(l.stressModel)));
  return h;
}
