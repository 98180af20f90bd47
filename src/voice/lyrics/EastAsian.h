#pragma once
// Thread: any. Chinese, Japanese and Korean lines, sung one written unit at a time:
// Mandarin one syllable per Han character with its pinyin tone (the neutral-tone
// particles weak), Cantonese one per character with its tone from the table,
// Japanese by mora (each kana one, small kana joining the one before, each kanji
// two) and Korean one per Hangul block, heavy with a final consonant.

#include <string>
#include <string_view>
#include <vector>

#include "voice/lyrics/Syllable.h"

namespace brevanto::Scansion {

std::vector<Syllable> mandarinLine(std::string_view line);
std::vector<Syllable> cantoneseLine(std::string_view line);
std::vector<Syllable> japaneseLine(std::string_view line);
std::vector<Syllable> koreanLine(std::string_view line);

// One Han character with its tone-marked pinyin reading.
Syllable mandarinSyllable(std::string_view character, std::string_view reading);

// 1 to 4 from the reading's first tone mark; 0 when it has none.
int pinyinTone(std::string_view reading);

}  // namespace brevanto::Scansion
