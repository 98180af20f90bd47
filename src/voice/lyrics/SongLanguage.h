#pragma once
// Thread: any. The song languages the lyric checks know, the scripts their lyrics
// are written in and the prosody model that measures a line against a meter.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/EnumTable.h"

namespace brevanto {

enum class SongScript {
  latin,
  cyrillic,
  devanagari,
  bengali,
  gurmukhi,
  tamil,
  telugu,
  kannada,
  malayalam,
  arabic,
  han,
  hangul,
  kana,
};

template <>
struct EnumTable<SongScript> {
  using S = SongScript;
  static constexpr std::array<std::pair<S, std::string_view>, 13> entries{{
      {S::latin, "latin"},
      {S::cyrillic, "cyrillic"},
      {S::devanagari, "devanagari"},
      {S::bengali, "bengali"},
      {S::gurmukhi, "gurmukhi"},
      {S::tamil, "tamil"},
      {S::telugu, "telugu"},
      {S::kannada, "kannada"},
      {S::malayalam, "malayalam"},
      {S::arabic, "arabic"},
      {S::han, "han"},
      {S::hangul, "hangul"},
      {S::kana, "kana"},
  }};
};

// Whether one scalar lies in the script's blocks. Digits, punctuation and spaces
// belong to none; kana also takes every han block, since Japanese lyrics mix kana
// and kanji.
bool scriptContains(SongScript script, char32_t scalar);

// The first scalar of a Brahmic script's block (U+0900 for devanagari ...); nothing
// for the scripts that are not Indic.
std::optional<char32_t> brahmicBlockStart(SongScript script);

enum class StressModel {
  stressLexical,
  stressFixedFinal,
  stressFixedPenult,
  syllableTimed,
  moraTimed,
  quantity,
  tonalStrict,
  tonalLoose,
};

template <>
struct EnumTable<StressModel> {
  using M = StressModel;
  static constexpr std::array<std::pair<M, std::string_view>, 8> entries{{
      {M::stressLexical, "stress-lexical"},
      {M::stressFixedFinal, "stress-fixed-final"},
      {M::stressFixedPenult, "stress-fixed-penult"},
      {M::syllableTimed, "syllable-timed"},
      {M::moraTimed, "mora-timed"},
      {M::quantity, "quantity"},
      {M::tonalStrict, "tonal-strict"},
      {M::tonalLoose, "tonal-loose"},
  }};
};

// Tone languages, matched strictly or loosely.
constexpr bool isTonal(StressModel m) { return m == StressModel::tonalStrict || m == StressModel::tonalLoose; }

// Languages measured by counting syllables (or long and short ones): the line fit
// speaks of a "long syllable" for them and judges line ends by vowel length.
constexpr bool isSyllableCounting(StressModel m) {
  return m == StressModel::syllableTimed || m == StressModel::quantity;
}

struct SongLanguage {
  std::string code;  // lower case, two letters except "yue"
  std::string name;  // English, as shown and as matched by find
  SongScript script = SongScript::latin;
  StressModel stressModel = StressModel::stressLexical;

  // The 21 song languages; the order decides which a name prefix finds.
  static const std::vector<SongLanguage>& all();

  // The fallback: English, built apart from the table.
  static SongLanguage english();

  // The language a code, a name or a name followed by more words stands for
  // ("hi", "Hindi", "Hindi film song"); English for anything else. Never fails.
  static SongLanguage find(std::optional<std::string_view> text);

  bool operator==(const SongLanguage&) const = default;
};

}  // namespace brevanto

template <>
struct std::hash<brevanto::SongLanguage> {
  std::size_t operator()(const brevanto::SongLanguage& l) const noexcept;
};
