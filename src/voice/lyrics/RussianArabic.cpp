/*
 * Splits Russian lines and Arabic or Urdu words into syllables, each weighted 0, 1 or 2. The
 * Russian path cuts the scan hint into tokens, reads a stressed vowel index from each and applies
 * it to the word at the same position; without a usable hint only ё shows the stress. The Arabic
 * path first gathers letters with their marks, then walks them by the marks if short vowels are
 * written, or by the letters alone if not.
 */
#include "voice/lyrics/RussianArabic.h"

#include <unordered_set>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "foundation/Text.h"
#include "voice/lyrics/Scalars.h"

namespace brevanto::Scansion {

namespace {

constexpr std::u32string_view russianVowels = U"аеёиоуыэюя";
constexpr std::u32string_view reducedVowels = U"оаея";

const std::unordered_set<std::string>& russianClitics() {
  static const std::unordered_set<std::string> words{"и",  "в",  "во", "на",  "не",  "ни",  "с",    "со", "к",  "ко",
                                                     "по", "за", "из", "от",  "до",  "а",   "но",   "же", "ли", "бы",
                                                     "у",  "о",  "об", "что", "как", "мой", "твой", "я",  "ты"};
  return words;
}

using lyrics::scalars;

bool isIn(char32_t c, std::u32string_view set) { return set.find(c) != std::u32string_view::npos; }

struct ArabicLetter {
  char32_t letter;
  std::u32string marks;
  bool has(char32_t first, char32_t last) const {
    for (char32_t m : marks)
      if (m >= first && m <= last) return true;
    return false;
  }
};

bool isArabicLetter(char32_t c) { return (c >= 0x0621 && c <= 0x064A) || (c >= 0x0671 && c <= 0x06D3); }
bool isArabicMark(char32_t c) { return (c >= 0x064B && c <= 0x0652) || c == 0x0670; }
// Urdu writes its ya as U+06CC and its final e as U+06D2, never as the Arabic
// ya: both are long vowels there as ي is in Arabic (میری is me-ri, not three).
bool isLongVowelLetter(char32_t c) {
  return c == 0x0627 || c == 0x0648 || c == 0x064A || c == 0x0649 || c == 0x06CC || c == 0x06D2;
}
bool isInitialAlif(char32_t c) { return c == 0x0627 || c == 0x0623 || c == 0x0625 || c == 0x0671; }

}  // namespace

std::vector<std::string> hintTokens(std::string_view hint) {
  std::vector<std::string> out;
  std::u32string current;
  const auto flush = [&] {
    if (current.empty()) return;
    out.push_back(lyrics::utf8(current));
    current.clear();
  };
  // Hyphens split too: the line's words split где-то in two, and a hint that
  // kept it whole would never have as many tokens as the line has words.
  for (char32_t c : scalars(hint)) {
    if (u_isUWhiteSpace(static_cast<UChar32>(c)) || isIn(c, U",.!?;:—–\"«»-\u2010\u2011"))
      flush();
    else
      current.push_back(c);
  }
  flush();
  return out;
}

// Counts vowels as it goes, so an acute belongs to the vowel just before it, and one ahead of the
// first vowel is ignored. In вода́ the о is 0 and the а is 1, so the result is 1. The last mark in
// a token wins.
std::optional<int> russianStress(std::string_view token) {
  int vowel = -1;
  std::optional<int> stress;
  for (char32_t c : scalars(lowercased(token))) {
    if (isIn(c, russianVowels)) {
      ++vowel;
      if (c == U'ё') stress = vowel;
    } else if (c == 0x0301 && vowel >= 0) {
      stress = vowel;
    }
  }
  return stress;
}

RussianScan russianLine(const std::vector<std::string>& words, std::optional<std::string_view> hint) {
  RussianScan out;
  std::vector<std::optional<int>> marks;
  if (hint) {
    const auto tokens = hintTokens(*hint);
    // Marks match words by position alone, so a hint with another number of tokens is dropped
    // whole rather than shifted onto the wrong words.
    if (tokens.size() == words.size())
      for (const auto& t : tokens) marks.push_back(russianStress(t));
  }
  out.stressKnown = !marks.empty();
  const int base = out.stressKnown ? 2 : 1;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string lw = lowercased(words[i]);
    std::u32string vowels;
    for (char32_t c : scalars(lw))
      if (isIn(c, russianVowels)) vowels.push_back(c);
    // A word without vowels, such as в, gives no syllable but still uses up its index, which keeps
    // marks[i] on the right word.
    if (vowels.empty()) continue;
    std::optional<int> k;
    if (out.stressKnown && marks[i]) k = marks[i];
    if (!k)
      if (const auto yo = vowels.find(U'ё'); yo != std::u32string::npos) k = static_cast<int>(yo);
    const bool clitic = russianClitics().contains(lw);
    for (std::size_t j = 0; j < vowels.size(); ++j) {
      const char32_t v = vowels[j];
      Syllable s;
      s.text = words[i];
      s.wordStart = j == 0;
      s.romanized = lyrics::utf8(std::u32string(1, v));
      // A single vowel needs no mark: a clitic gets 0, another word 2 beside a usable hint and 1
      // without. With several vowels, вода stressed on vowel 1 gives 0 and 2 with the о reduced;
      // if the stress is unknown, both get 1.
      if (vowels.size() == 1) {
        s.weight = clitic ? 0 : base;
        s.reduced = clitic && isIn(v, reducedVowels);
      } else if (!k) {
        s.weight = 1;
      } else if (static_cast<int>(j) == *k) {
        s.weight = 2;
      } else {
        s.weight = 0;
        s.reduced = isIn(v, reducedVowels);
      }
      out.syllables.push_back(std::move(s));
    }
  }
  return out;
}

void markLastHeavy(std::vector<Syllable>& syllables) {
  if (!syllables.empty()) syllables.back().weight = 2;
}

std::vector<Syllable> arabicWord(std::string_view word) {
  std::vector<ArabicLetter> letters;
  bool pointed = false;
  // Urdu's do-chashmi he (U+06BE) after a consonant only aspirates it (بھی is
  // bhi, کچھ is kuch): it belongs to that letter and makes no syllable.
  constexpr char32_t aspiration = 0x06BE;
  for (char32_t c : scalars(word)) {
    // Only tanwin and the short vowels count as pointing; a word with just a shadda or sukun is
    // still read by its letters.
    if (c >= 0x064B && c <= 0x0650) pointed = true;
    if (c == aspiration && !letters.empty()) continue;
    if (isArabicLetter(c))
      letters.push_back({c, {}});
    else if (isArabicMark(c) && !letters.empty())
      letters.back().marks.push_back(c);
  }
  std::vector<Syllable> out;
  const auto add = [&out, word](int weight) {
    Syllable s;
    s.text = std::string(word);
    s.weight = weight;
    s.wordStart = out.empty();
    out.push_back(std::move(s));
  };
  const std::size_t n = letters.size();
  for (std::size_t i = 0; i < n;) {
    const ArabicLetter& l = letters[i];
    const bool last = i + 1 == n;
    if (last && l.letter == 0x0629) break;  // teh marbuta
    // A doubled consonant also closes the syllable before it: كَلَّمَ gives 2, 1, 1.
    if (l.has(0x0651, 0x0651) && !out.empty()) markLastHeavy(out);
    if (i == 0 && isInitialAlif(l.letter)) {
      add(1);
      i = 1;
      continue;
    }
    if (pointed) {
      const bool voweled = l.has(0x064B, 0x0650) || l.has(0x0670, 0x0670);
      // In a pointed word a bare consonant closes the syllable before it, as the final ب of كِتَاب
      // does; a bare long vowel letter adds nothing unless no syllable has been opened yet.
      if (l.has(0x0652, 0x0652) || !voweled) {
        if (isLongVowelLetter(l.letter)) {
          if (out.empty()) add(1);
        } else if (out.empty()) {
          add(1);
        } else {
          markLastHeavy(out);
        }
        ++i;
        continue;
      }
      int weight = l.has(0x064B, 0x064D) || l.has(0x0670, 0x0670) ? 2 : 1;
      std::size_t next = i + 1;
      // A long vowel letter is taken into this syllable unless fatha, damma, kasra or shadda makes
      // it a consonant: هُوَ gives 1, 1.
      if (!last && isLongVowelLetter(letters[i + 1].letter) && !letters[i + 1].has(0x064E, 0x0651)) {
        weight = 2;
        ++next;
      }
      add(weight);
      i = next;
      continue;
    }
    if (last && !out.empty()) {
      markLastHeavy(out);
      break;
    }
    // Without points, a letter plus a long vowel letter is one heavy syllable: سلام gives 1, 2. At
    // the start of a word و or ي may itself be the consonant, so يوم is a single syllable.
    if (!last && isLongVowelLetter(letters[i + 1].letter) && (i == 0 || !isLongVowelLetter(l.letter))) {
      add(2);
      i += 2;
      continue;
    }
    if (isLongVowelLetter(l.letter) && !out.empty()) {
      ++i;
      continue;
    }
    add(1);
    ++i;
  }
  return out;
}

}  // namespace brevanto::Scansion
