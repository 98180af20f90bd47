/*
 * Splits a word into syllables in three passes over offsets inside the script's block. Code points
 * are gathered into aksharas, consonants without a vowel are folded into the syllable before them,
 * and silent inherent vowels are marked. The order matters: the marking looks at neighbouring
 * aksharas, so the dead consonants must already be folded away. The last step merges each marked
 * akshara into the syllable before it and derives the weights.
 */
#include "voice/lyrics/Brahmic.h"

#include <cstdint>
#include <optional>
#include <string>

#include <unicode/utf8.h>

namespace brevanto::Brahmic {

namespace {

struct Akshara {
  std::string text;
  int consonants = 0;
  std::optional<int> vowel;  // absent for the inherent vowel
  bool hasVowel = false;
  // Set by a consonant and cleared by a vowel sign or virama; only an akshara that still has it
  // can lose its vowel in pass 3.
  bool inherent = false;
  bool isLong = false;
  bool closed = false;
  bool deleted = false;
  bool reduced = false;
};

bool in(int o, int first, int last) { return o >= first && o <= last; }

// Pass 1: code points grouped into aksharas.
std::vector<Akshara> group(std::string_view word, char32_t blockStart) {
  std::vector<Akshara> out;
  bool afterVirama = false;
  const bool malayalam = blockStart == 0x0D00;
  const auto* s = reinterpret_cast<const uint8_t*>(word.data());
  const auto length = static_cast<int32_t>(word.size());
  for (int32_t i = 0; i < length;) {
    const int32_t at = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    // Malformed bytes give a negative c. Skipped code points, such as a joiner after a virama,
    // leave afterVirama set, so the next consonant still joins the cluster.
    if (c < 0 || static_cast<char32_t>(c) < blockStart || static_cast<char32_t>(c) >= blockStart + 0x80) continue;
    const std::string_view letter = word.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(i - at));
    const int o = static_cast<int>(static_cast<char32_t>(c) - blockStart);
    if (in(o, 0x05, 0x14) || in(o, 0x60, 0x61)) {
      Akshara a;
      a.text = letter;
      a.vowel = o;
      a.hasVowel = true;
      a.isLong = longVowels().contains(o);
      out.push_back(std::move(a));
      afterVirama = false;
      continue;
    }
    if (in(o, 0x15, 0x39) || in(o, 0x58, 0x5F)) {
      if (afterVirama && !out.empty()) {
        auto& last = out.back();
        last.text += letter;
        ++last.consonants;
        // The virama had cleared both flags; the joined consonant brings an inherent vowel of its
        // own.
        last.hasVowel = last.inherent = true;
      } else {
        Akshara a;
        a.text = letter;
        a.consonants = 1;
        a.hasVowel = a.inherent = true;
        out.push_back(std::move(a));
      }
      afterVirama = false;
      continue;
    }
    // Every other sign belongs to the akshara before it; one before any is dropped.
    if (out.empty()) continue;
    auto& last = out.back();
    last.text += letter;
    if (in(o, 0x3E, 0x4C) || in(o, 0x62, 0x63)) {
      last.vowel = o;
      last.inherent = false;
      last.isLong = longVowels().contains(o);
    } else if (in(o, 0x55, 0x57)) {
      last.isLong = true;
    } else if (o == 0x4D) {
      last.hasVowel = last.inherent = false;
      afterVirama = true;
    } else if (in(o, 0x02, 0x03) || (malayalam && in(o, 0x7A, 0x7F))) {
      // Anusvara, visarga and the Malayalam chillu letters act as a coda, which makes the syllable
      // heavy.
      last.closed = true;
    }
  }
  return out;
}

// Pass 2: dead consonants moved into the coda of the syllable before them.
std::vector<Akshara> codas(std::vector<Akshara> aksharas, bool malayalam) {
  std::vector<Akshara> out;
  for (std::size_t k = 0; k < aksharas.size(); ++k) {
    auto& a = aksharas[k];
    // A dead consonant that ends a Malayalam word stays a syllable of its own, marked reduced,
    // unless it is the word's only akshara.
    const bool finalInMalayalam = malayalam && k + 1 == aksharas.size() && k != 0;
    if (a.hasVowel || finalInMalayalam) {
      // A cluster at the start of an akshara also makes the syllable before it heavy, as its first
      // consonant is heard as that syllable's coda.
      if (a.consonants >= 2 && !out.empty()) out.back().closed = true;
      if (!a.hasVowel) a.hasVowel = a.reduced = true;
      out.push_back(std::move(a));
    } else if (!out.empty()) {
      out.back().closed = true;
      out.back().text += a.text;
    }
  }
  return out;
}

// Pass 3: the silent inherent vowels marked.
void deleteSchwas(std::vector<Akshara>& a, Schwa schwa) {
  const std::size_t n = a.size();
  if (schwa == Schwa::kept || n <= 1) return;
  if (a[n - 1].inherent && a[n - 1].consonants == 1) a[n - 1].deleted = true;
  if (schwa != Schwa::finalAndMedialDropped || n <= 2) return;
  // Right to left: of two candidates side by side only the right one goes.
  for (std::size_t i = n - 2; i >= 1; --i) {
    // With four plain consonants the last is already deleted, the third stays because its right
    // neighbour is deleted, and the second goes, leaving two heavy syllables of two letters each.
    if (a[i].inherent && a[i].consonants == 1 && !a[i - 1].deleted && a[i - 1].hasVowel && !a[i + 1].deleted &&
        a[i + 1].consonants == 1)
      a[i].deleted = true;
  }
}

}  // namespace

const std::set<int>& longVowels() {
  static const std::set<int> offsets{0x06, 0x08, 0x0A, 0x0F, 0x10, 0x13, 0x14, 0x60, 0x61, 0x3E,
                                     0x40, 0x42, 0x47, 0x48, 0x4B, 0x4C, 0x55, 0x56, 0x57};
  return offsets;
}

std::vector<Syllable> syllables(std::string_view word, char32_t blockStart, Schwa schwa) {
  auto aksharas = codas(group(word, blockStart), blockStart == 0x0D00);
  deleteSchwas(aksharas, schwa);
  std::vector<Syllable> out;
  for (auto& a : aksharas) {
    if (a.deleted) {
      if (out.empty()) continue;
      out.back().text += a.text;
      // The consonant left without its vowel closes this syllable, so it becomes heavy.
      out.back().weight = 2;
      continue;
    }
    Syllable s;
    s.text = std::move(a.text);
    s.weight = a.isLong || a.closed ? 2 : 1;
    s.reduced = a.reduced;
    s.wordStart = out.empty();
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace brevanto::Brahmic
