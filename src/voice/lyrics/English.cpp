/*
 * Splits a word of English, or of a language handled like German, into syllables weighted 2 for
 * the main stress, 1 for a lesser one and 0 for none. latinWord is the way in: it lowercases and
 * trims the word, calls itself for hyphenated parts, and then picks one source of weights. For
 * English that is the pronouncing table, then the table again for a dropped g, then the spelling;
 * otherwise it is the German spelling rule alone. Word lists have the last say on English words of
 * one syllable.
 */
#include "voice/lyrics/English.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_set>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "foundation/Text.h"
#include "voice/lyrics/PronunciationData.h"
#include "voice/lyrics/Scalars.h"

namespace brevanto::Scansion {

namespace {

const std::unordered_set<std::string>& englishWeakWords() {
  static const std::unordered_set<std::string> words{
      "a",      "an",   "the",   "of",   "to",  "in",    "on",   "at",   "by",  "for",   "from", "with",  "as",
      "and",    "or",   "but",   "nor",  "if",  "than",  "that", "so",   "is",  "am",    "are",  "was",   "were",
      "be",     "been", "do",    "does", "did", "has",   "have", "had",  "can", "could", "will", "would", "shall",
      "should", "may",  "might", "must", "its", "it's",  "it",   "'s",   "'re", "'ll",   "'d",   "'ve",   "'m",
      "my",     "your", "his",   "her",  "our", "their", "us",   "them", "him", "'em",   "into", "onto",  "up"};
  return words;
}

const std::unordered_set<std::string>& englishSecondaryWords() {
  static const std::unordered_set<std::string> words{"i",     "you",     "he",   "she",   "we",   "they",
                                                     "me",    "i'm",     "i'll", "i'd",   "i've", "you're",
                                                     "we're", "they're", "this", "these", "those"};
  return words;
}

bool isVowel(char32_t c) { return std::u32string_view(U"aeiouy").find(c) != std::u32string_view::npos; }

// The table's digits are not in order of strength: 1 is the main stress, 2 the secondary one and 0
// none, so 1 becomes 2 and 2 becomes 1.
std::vector<int> weightsOf(const PronunciationData::Entry& entry) {
  std::vector<int> out;
  for (int d : entry.stresses) out.push_back(d == 1 ? 2 : d == 2 ? 1 : 0);
  return out;
}

std::string_view trimMarks(std::string_view w) {
  while (!w.empty() && (w.front() == '\'' || w.front() == '-')) w.remove_prefix(1);
  while (!w.empty() && (w.back() == '\'' || w.back() == '-')) w.remove_suffix(1);
  return w;
}

}  // namespace

std::vector<int> englishWeights(std::string_view word) {
  std::u32string letters;
  for (char32_t c : lyrics::scalars(word))
    if ((U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0) letters.push_back(c);
  const std::size_t m = letters.size();
  int n = 0;
  bool inRun = false;
  for (std::size_t i = 0; i < m; ++i) {
    // A y counts as a vowel except as the first letter, so "yes" has one run and "city" two.
    const bool vowel = isVowel(letters[i]) && !(i == 0 && letters[i] == U'y');
    if (vowel && !inRun) ++n;
    inRun = vowel;
  }
  const std::u32string_view l = letters;
  if (n >= 2) {
    bool done = false;
    // Two separate vowel runs need at least three letters, so l[m - 2] exists here. A final e
    // after a consonant is silent ("make" goes from 2 to 1), but after a consonant and l it is
    // sung ("table" stays at 2), while "whale" with a vowel before the l drops to 1.
    if (l.back() == U'e' && !isVowel(l[m - 2])) {
      if (l[m - 2] == U'l' && m != 2) {
        if (m >= 3 && isVowel(l[m - 3])) --n;
      } else {
        --n;
      }
      if (n <= 1) {
        n = 1;
        done = true;
      }
    }
    // The endings are read on the word as written (a trailing digit is no -ed),
    // the letter before them on its letters.
    if (!done && word.ends_with("ed") && m != 2) {
      // After t or d the ending is its own syllable: "wanted" keeps 2, "walked" drops to 1.
      if (!(m >= 3 && (l[m - 3] == U't' || l[m - 3] == U'd'))) --n;
      if (n < 2) {
        n = 1;
        done = true;
      }
    }
    if (!done && word.ends_with("es") && m >= 3) {
      // After a hissing sound the ending is sung: "boxes" and "dishes" keep 2, "makes" drops to 1.
      const bool keep =
          std::u32string_view(U"sxzgc").find(l[m - 3]) != std::u32string_view::npos || word.ends_with("hes");
      if (!keep) --n;
    }
  }
  const int count = n < 2 ? 1 : n;
  std::vector<int> weights(static_cast<std::size_t>(count), 0);
  const auto endsWithAny = [&word](std::initializer_list<std::string_view> suffixes) {
    for (auto s : suffixes)
      if (word.ends_with(s)) return true;
    return false;
  };
  // Without a listed suffix the stress stays on the first syllable. "education" has four, so its
  // stress falls on index 2; "ability" has four and gets index 1. "city" also ends in "ity" but
  // has only two, and count - 3 would be negative, hence the separate case.
  int s = 0;
  if (n >= 2) {
    if (endsWithAny({"tion", "sion", "ic", "ics", "ial", "ian"}))
      s = count - 2;
    else if (endsWithAny({"ity", "ify"}))
      s = n == 2 ? 0 : count - 3;
    else if (endsWithAny({"ee", "eer", "ique", "esque", "oon"}))
      s = count - 1;
  }
  weights[static_cast<std::size_t>(s)] = 2;
  return weights;
}

std::vector<int> germanWeights(std::string_view word) {
  static constexpr std::u32string_view vowels = U"aeiouy\u00e4\u00f6\u00fc";
  int n = 0;
  bool inRun = false;
  bool first = true;
  for (char32_t c : lyrics::scalars(word)) {
    if ((U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) == 0) continue;
    const bool vowel = vowels.find(c) != std::u32string_view::npos && !(first && c == U'y');
    if (vowel && !inRun) ++n;
    inRun = vowel;
    first = false;
  }
  // A word without vowels still takes one syllable, which also makes the write to weights[0]
  // valid.
  std::vector<int> weights(static_cast<std::size_t>(std::max(n, 1)), 0);
  weights[0] = 2;
  return weights;
}

std::vector<Syllable> latinWord(std::string_view word, bool english) {
  const std::string lower = lowercased(word);
  const std::string w(trimMarks(lower));
  if (w.empty()) return {};
  // Each part is looked up alone and starts a word of its own. Empty parts, as between two
  // hyphens, are skipped.
  if (w.find('-') != std::string::npos) {
    std::vector<Syllable> out;
    std::size_t start = 0;
    while (start <= w.size()) {
      std::size_t end = w.find('-', start);
      if (end == std::string::npos) end = w.size();
      if (end > start)
        for (auto& s : latinWord(std::string_view(w).substr(start, end - start), english)) out.push_back(std::move(s));
      start = end + 1;
    }
    return out;
  }
  const auto& table = PronunciationData::cmu();
  std::vector<int> weights;
  if (!english) {
    weights = germanWeights(w);
  } else if (auto it = table.find(w); it != table.end()) {
    // The test needs lower because trimming has already taken the apostrophe off w: "singin'" is
    // looked up as "singing" once "singin" itself is not found.
    weights = weightsOf(it->second);
  } else if (auto g = lower.ends_with("in'") ? table.find(w + "g") : table.end(); g != table.end()) {
    weights = weightsOf(g->second);
  } else {
    weights = englishWeights(w);
  }
  // The lists replace whatever weight was found: "and" becomes 0 and "they" 1, while a word in
  // neither list keeps its own.
  if (english && weights.size() == 1) {
    if (englishWeakWords().contains(w))
      weights = {0};
    else if (englishSecondaryWords().contains(w))
      weights = {1};
  }
  std::vector<Syllable> out;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    Syllable s;
    // The word is not cut up: its syllables all carry the whole text, and LineFit's runWords folds
    // such repeats when it quotes them.
    s.text = std::string(word);
    s.weight = weights[i];
    s.wordStart = i == 0;
    s.romanized = w;
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace brevanto::Scansion
