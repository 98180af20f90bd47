#pragma once
// Thread: any. The sung syllables of a lyric line, as the scansion of each
// language family gives them, and how mute e syllables count.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/EnumTable.h"

namespace brevanto {

struct Syllable {
  std::string text;  // what the syllable is shown as (often the whole word)
  // 2 stressed, heavy or long; 1 secondary, light or unknown; 0 weak or unstressed.
  int weight = 1;
  std::optional<int> tone;  // Mandarin 1...4 (0 neutral), Cantonese 1...6
  bool optional = false;    // may be left out in singing (the French mute e)
  bool reduced = false;     // a short, reduced vowel
  bool wordStart = false;   // the first syllable of a word
  std::optional<std::string> romanized;
  std::optional<std::string> word;  // the whole word, where text holds a part of it

  bool operator==(const Syllable&) const = default;
};

// How the optional syllables of a line count: one each, none, or one half.
enum class EMuet { sung, elided, mixed };

template <>
struct EnumTable<EMuet> {
  static constexpr std::array<std::pair<EMuet, std::string_view>, 3> entries{{
      {EMuet::sung, "sung"},
      {EMuet::elided, "elided"},
      {EMuet::mixed, "mixed"},
  }};
};

}  // namespace brevanto
