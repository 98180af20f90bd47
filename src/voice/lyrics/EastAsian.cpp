/*
 * Turns one Chinese, Japanese or Korean line into weighted syllables, with one function per
 * language that needs none of the others. The line is cut into grapheme clusters or code points,
 * what is not of the script is dropped without a trace, and the rest get a weight from 0 to 2.
 * Mandarin readings come from ICU with tone marks on, and tone and weight are taken from the marks
 * before they are stripped; Cantonese tones come from a table; Japanese and Korean set none.
 * Except in Korean, the last unit may then be raised to 2, so a line must be passed in whole.
 */
#include "voice/lyrics/EastAsian.h"

#include <memory>
#include <unordered_set>

#include <unicode/normalizer2.h>
#include <unicode/translit.h>

#include "foundation/Text.h"
#include "voice/lyrics/PronunciationData.h"
#include "voice/lyrics/Scalars.h"
#include "voice/lyrics/SongLanguage.h"

namespace brevanto::Scansion {

namespace {

const std::unordered_set<std::string>& mandarinParticles() {
  static const std::unordered_set<std::string> particles{"的", "了", "着", "吗", "呢", "吧", "啊", "呀",
                                                         "么", "嘛", "啦", "哦", "得", "地", "们"};
  return particles;
}

// っ and ッ are not among these, so they keep a mora of their own: きょう gives two units, がっこう four.
constexpr std::u32string_view smallKana = U"ゃゅょぁぃぅぇぉゎャュョァィゥェォヮ";

// Transliterators keep working state, so each thread has its own; none on a
// system whose ICU lacks the transform.
icu::Transliterator* transform(const char* id, std::unique_ptr<icu::Transliterator>& slot, bool& tried) {
  // Set before the attempt, so a transform that ICU cannot build is tried once per slot and later
  // calls return null at once.
  if (!tried) {
    tried = true;
    UErrorCode status = U_ZERO_ERROR;
    slot.reset(icu::Transliterator::createInstance(icu::UnicodeString::fromUTF8(id), UTRANS_FORWARD, status));
    if (U_FAILURE(status)) slot.reset();
  }
  return slot.get();
}

std::string toPinyin(std::string_view text) {
  thread_local std::unique_ptr<icu::Transliterator> slot;
  thread_local bool tried = false;
  auto* t = transform("Han-Latin", slot, tried);
  if (!t) return {};
  icu::UnicodeString u = toUnicode(text);
  t->transliterate(u);
  return toUtf8(u);
}

// The diaeresis goes along with the tone mark, so lǜ becomes lu. Without the transform the text
// comes back with its marks on.
std::string withoutMarks(std::string_view text) {
  thread_local std::unique_ptr<icu::Transliterator> slot;
  thread_local bool tried = false;
  auto* t = transform("NFD; [:Nonspacing Mark:] Remove; NFC", slot, tried);
  if (!t) return std::string(text);
  icu::UnicodeString u = toUnicode(text);
  t->transliterate(u);
  return toUtf8(u);
}

// The line's characters (grapheme clusters), each with its scalars.
struct Character {
  std::string text;
  std::u32string scalars;
};

std::vector<Character> characters(std::string_view line) {
  std::vector<Character> out;
  const icu::UnicodeString u = toUnicode(line);
  icu::BreakIterator& it = characterBreakIterator();
  // The iterator reads u in place, so u must stay alive and unchanged until the loop is done.
  it.setText(u);
  int32_t start = it.first();
  for (int32_t end = it.next(); end != icu::BreakIterator::DONE; start = end, end = it.next()) {
    const icu::UnicodeString piece(u, start, end - start);
    Character c;
    c.text = toUtf8(piece);
    c.scalars = lyrics::scalars(c.text);
    out.push_back(std::move(c));
  }
  return out;
}

std::vector<std::string> hanCharacters(std::string_view line) {
  std::vector<std::string> out;
  for (auto& c : characters(line)) {
    // A cluster passes only if each of its scalars is Han; a single other scalar drops the whole
    // character.
    bool han = !c.scalars.empty();
    for (char32_t s : c.scalars) han = han && scriptContains(SongScript::han, s);
    if (han) out.push_back(std::move(c.text));
  }
  return out;
}

Syllable unit(std::string text, int weight, bool wordStart) {
  Syllable s;
  s.text = std::move(text);
  s.weight = weight;
  s.wordStart = wordStart;
  return s;
}

}  // namespace

// Decomposing first parts a letter from its marks, so four cases cover all vowels: ǚ becomes u,
// U+0308, U+030C, the diaeresis is passed over and the result is 3.
int pinyinTone(std::string_view reading) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  icu::UnicodeString u = toUnicode(reading);
  if (U_SUCCESS(status) && nfd) u = nfd->normalize(u, status);
  for (int32_t i = 0; i < u.length();) {
    const UChar32 c = u.char32At(i);
    switch (c) {
      case 0x0304:
        return 1;
      case 0x0301:
        return 2;
      case 0x030C:
        return 3;
      case 0x0300:
        return 4;
      default:
        break;
    }
    i += U16_LENGTH(c);
  }
  return 0;
}

Syllable mandarinSyllable(std::string_view character, std::string_view reading) {
  const int t = pinyinTone(reading);
  // The particle list overrules the reading: 地 read as dì still gets tone 0 and weight 0.
  const bool neutral = mandarinParticles().contains(std::string(character));
  Syllable s;
  s.text = std::string(character);
  s.weight = t == 0 || neutral ? 0 : 1;
  s.tone = neutral ? 0 : t;
  s.reduced = t == 0 || neutral;
  s.wordStart = true;
  s.romanized = withoutMarks(reading);
  return s;
}

std::vector<Syllable> mandarinLine(std::string_view line) {
  const auto han = hanCharacters(line);
  if (han.empty()) return {};
  std::string joined;
  for (const auto& c : han) joined += (joined.empty() ? "" : " ") + c;
  auto readings = lyrics::splitAtSpaces(toPinyin(joined));
  // Readings are paired with characters by position, so a differing count would shift the tones;
  // each character is then read alone. Where toPinyin has no transform, this leaves one empty
  // reading per character, and the line keeps its length with weight 0 throughout.
  if (readings.size() != han.size()) {
    readings.clear();
    for (const auto& c : han) readings.push_back(toPinyin(c));
  }
  std::vector<Syllable> out;
  for (std::size_t i = 0; i < std::min(han.size(), readings.size()); ++i)
    out.push_back(mandarinSyllable(han[i], readings[i]));
  // A neutral ending stays weak: 我爱你 gets 1, 1, 2, but 好的 gets 1, 0.
  if (!out.empty() && out.back().weight > 0) out.back().weight = 2;
  return out;
}

std::vector<Syllable> cantoneseLine(std::string_view line) {
  const auto& tones = PronunciationData::cantoneseTones();
  std::vector<Syllable> out;
  for (auto& c : hanCharacters(line)) {
    Syllable s = unit(c, 1, true);
    // A character the table lacks is given no tone, which is not the same as 0: LineFit leaves it
    // out of its comparisons.
    if (auto it = tones.find(c); it != tones.end()) s.tone = it->second;
    out.push_back(std::move(s));
  }
  if (!out.empty()) out.back().weight = 2;
  return out;
}

std::vector<Syllable> japaneseLine(std::string_view line) {
  // 々 repeats the kanji before it (人々, 日々), so it is sung as one.
  constexpr char32_t kanjiRepeat = 0x3005;
  std::vector<Syllable> out;
  for (auto& c : characters(line)) {
    const char32_t first = c.scalars.empty() ? 0 : c.scalars.front();
    const bool kanji = scriptContains(SongScript::han, first) || first == kanjiRepeat;
    if (!kanji && !scriptContains(SongScript::kana, first)) continue;
    if (smallKana.find(first) != std::u32string_view::npos) continue;
    // No reading is looked up, so a kanji counts as two morae whatever its real length, and only
    // the first starts a word. 食べる gives four units.
    if (kanji) {
      out.push_back(unit(c.text, 1, true));
      out.push_back(unit(c.text, 1, false));
    } else {
      out.push_back(unit(c.text, 1, true));
    }
  }
  if (!out.empty() && std::string_view("ーんン").find(out.back().text) != std::string_view::npos) out.back().weight = 2;
  return out;
}

std::vector<Syllable> koreanLine(std::string_view line) {
  std::vector<Syllable> out;
  const icu::UnicodeString u = toUnicode(line);
  for (int32_t i = 0; i < u.length();) {
    const UChar32 c = u.char32At(i);
    i += U16_LENGTH(c);
    // Only precomposed blocks count. They are laid out in groups of 28, each led by the block
    // without a final consonant: 가 has offset 0 and gets 1; 한 has offset 10588, remainder 4, and
    // gets 2.
    if (c < 0xAC00 || c > 0xD7A3) continue;
    out.push_back(unit(toUtf8(icu::UnicodeString(c)), (c - 0xAC00) % 28 == 0 ? 1 : 2, true));
  }
  return out;
}

}  // namespace brevanto::Scansion
