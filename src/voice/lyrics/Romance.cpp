/*
 * Cuts Romance words into syllables by their vowels and marks where the stress falls. For Spanish,
 * Italian and Portuguese, romanceWord splits and stresses a single word, and romanceLine runs it
 * over a line, weakening function words and merging a vowel-final word with a vowel-initial one.
 * French takes two calls in order: frenchPhraseEnds finds the words that close a phrase, and
 * frenchLine uses their indices to place the stress. All of them first cut elided prefixes and
 * respell silent letters, so that each vowel run left in a word can be treated as sound.
 */
#include "voice/lyrics/Romance.h"

#include <algorithm>
#include <map>
#include <memory>
#include <unordered_set>

#include <unicode/regex.h>
#include <unicode/uchar.h>

#include "foundation/Text.h"
#include "voice/lyrics/Scalars.h"

namespace brevanto::Scansion {

namespace {

const std::u32string strongVowels = U"aeoáéóàèòâêôãõíúìùî";
const std::u32string weakVowels = U"iuüy";
// ã and õ are absent: a tilde carries the stress only when no accent does, so romanceWord tests
// for it separately and later.
const std::u32string accentedVowels = U"áéíóúàèìòùâêôî";
const std::u32string frenchVowels = U"aeiouyàâäéèêëîïôöùûüœæ";

bool isOneOf(char32_t c, std::u32string_view set) { return set.find(c) != std::u32string_view::npos; }
bool isRomanceVowel(char32_t c) { return isOneOf(c, strongVowels) || isOneOf(c, weakVowels); }

// A pattern compiled once; patterns are immutable, so threads share them, each
// with a matcher of its own.
std::unique_ptr<icu::RegexPattern> compile(const char16_t* pattern) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(icu::UnicodeString(pattern), 0, status));
  // A pattern that fails to compile becomes null, which replaceAll takes as "change nothing".
  return U_SUCCESS(status) ? std::move(p) : nullptr;
}

icu::UnicodeString replaceAll(const icu::RegexPattern* pattern, const icu::UnicodeString& text,
                              const char16_t* replacement) {
  if (!pattern) return text;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(text, status));
  if (U_FAILURE(status)) return text;
  icu::UnicodeString out = m->replaceAll(icu::UnicodeString(replacement), status);
  return U_SUCCESS(status) ? out : text;
}

// Lower case, and only the part after the first apostrophe (l'amore gives amore).
// Composed, so that a decomposed "ó" still reads as one accented vowel.
icu::UnicodeString afterElision(std::string_view word) {
  icu::UnicodeString w = toUnicode(nfcNormalized(lowercased(word)));
  const int32_t apostrophe = w.indexOf(u'\'');
  if (apostrophe >= 0) w.remove(0, apostrophe + 1);
  return w;
}

std::u32string utf32Of(const icu::UnicodeString& u) { return lyrics::scalars(brevanto::toUtf8(u)); }

const std::map<std::string, std::unordered_set<std::string>, std::less<>>& romanceWeakWords() {
  static const std::map<std::string, std::unordered_set<std::string>, std::less<>> words{
      {"es", {"el", "la",  "los", "las", "un",  "una", "unos", "de", "del", "en",  "y",  "e",
              "o",  "u",   "que", "se",  "me",  "te",  "le",   "lo", "les", "nos", "mi", "tu",
              "su", "mis", "tus", "sus", "por", "con", "a",    "al", "sin", "ni",  "si"}},
      {"it", {"il", "lo",  "la", "i",   "gli", "le",  "un",  "una", "uno", "di", "a",  "da",
              "in", "con", "su", "per", "tra", "fra", "e",   "o",   "che", "mi", "ti", "si",
              "ci", "vi",  "ne", "del", "al",  "dal", "nel", "sul", "non", "ma", "se"}},
      {"pt", {"o",  "a",  "os",  "as", "um", "uma", "de",  "em", "e",   "que", "se",  "me",  "te",  "lhe", "por", "com",
              "no", "na", "nos", "do", "da", "dos", "das", "ao", "aos", "meu", "teu", "seu", "mas", "nem", "sem"}},
  };
  return words;
}

}  // namespace

bool isStrongRomanceVowel(char32_t c) { return isOneOf(c, strongVowels); }

// Walks the letters, closing a piece whenever a new nucleus begins, then picks the stressed piece
// by accent or by ending. "corazón" gives "cor", "az", "ón", with the accent choosing index 2.
RomanceWord romanceWord(std::string_view word, std::string_view code) {
  static const auto qu = compile(u"qu([eiéí])");
  static const auto gu = compile(u"gu([eiéí])");
  static const auto silentI = compile(u"([cg])i([aou])");
  icu::UnicodeString u = afterElision(word);
  // Without the u, "que" is read as "qe" and its u cannot pass for a vowel. A ü does not match the
  // g pattern, so "pingüino" keeps it.
  u = replaceAll(qu.get(), u, u"q$1");
  u = replaceAll(gu.get(), u, u"g$1");
  // The i here only softens the consonant: "giorno" becomes "gorno", with no glide in the stressed
  // piece.
  if (code == "it") u = replaceAll(silentI.get(), u, u"$1$2");
  const std::u32string w = utf32Of(u);

  RomanceWord out;
  // The code below reads the first and last letter and needs at least one piece.
  if (w.empty()) return out;
  std::vector<std::u32string> pieces;
  std::u32string current;
  bool currentHasVowel = false;
  // Set only while the letter just before was a vowel. It tells a vowel that continues a run from
  // one that starts a new nucleus after consonants.
  std::optional<char32_t> previousVowel;
  const auto close = [&] {
    pieces.push_back(current);
    current.clear();
    currentHasVowel = false;
  };
  for (std::size_t i = 0; i < w.size(); ++i) {
    const char32_t c = w[i];
    bool vowel = isRomanceVowel(c);
    // Before a vowel y acts as a consonant ("yo"); elsewhere, as in "muy", it stays a vowel.
    if (c == U'y' && i + 1 < w.size() && isRomanceVowel(w[i + 1])) vowel = false;
    if (!vowel) {
      current.push_back(c);
      previousVowel.reset();
      continue;
    }
    if (!previousVowel) {
      // Consonants between two nuclei have already joined the earlier piece, so "casa" is cut as
      // "cas" and "a".
      if (currentHasVowel) close();
    } else {
      const char32_t p = *previousVowel;
      // Two strong vowels part, as does any vowel next to an accented i or u: "día" gives "dí",
      // "a". A weak vowel glides, so "ió" stays together. The nasal pairs are an exception, or
      // "são" would fall into two.
      const bool nasalGlide = (p == U'ã' || p == U'õ') && (c == U'o' || c == U'e');
      const bool split =
          (isOneOf(p, strongVowels) && isOneOf(c, strongVowels)) || isOneOf(c, U"íúìù") || isOneOf(p, U"íúìù");
      if (!nasalGlide && split) close();
    }
    current.push_back(c);
    currentHasVowel = true;
    previousVowel = c;
  }
  if (!current.empty()) close();

  const int n = static_cast<int>(pieces.size());
  int stressed = -1;
  // A written accent outranks every other rule; with several, the last accented piece wins.
  for (int i = n - 1; i >= 0 && stressed < 0; --i)
    if (std::any_of(pieces[i].begin(), pieces[i].end(), [](char32_t c) { return isOneOf(c, accentedVowels); }))
      stressed = i;
  // Runs only when no accent was found, so "órfão" keeps its stress on "órf" while "manhã" takes
  // it on "ã".
  if (stressed < 0 && code == "pt")
    for (int i = n - 1; i >= 0 && stressed < 0; --i)
      if (pieces[i].find_first_of(U"ãõ") != std::u32string::npos) stressed = i;
  if (stressed < 0) {
    const char32_t x = w.back();
    const std::u32string_view ws = w;
    // With no mark, the ending decides. Spanish "canta" (cant, a) is stressed on the first piece
    // and "cantar" (cant, ar) on the last; Portuguese has its own list of endings that draw the
    // stress to the last piece; otherwise it is the last but one.
    if (code == "es")
      stressed = isOneOf(x, U"aeiouns") ? n - 2 : n - 1;
    else if (code == "pt")
      stressed = isOneOf(x, U"rlzxiu") || ws.ends_with(U"im") || ws.ends_with(U"um") || ws.ends_with(U"ns") ||
                         ws.ends_with(U"is") || ws.ends_with(U"us")
                     ? n - 1
                     : n - 2;
    else
      stressed = n - 2;
  }
  // A word of one piece gives n - 2 = -1, which is raised to 0.
  out.stressed = std::clamp(stressed, 0, n - 1);
  for (const auto& p : pieces) out.pieces.push_back(lyrics::utf8(p));
  // An elided word such as "l'amore" really begins with a consonant, although w holds only
  // "amore", so it must not merge with the word before. An initial h before a vowel counts as
  // silent.
  if (word.find('\'') == std::string_view::npos)
    out.startsWithVowel = isRomanceVowel(w[0]) || (w[0] == U'h' && w.size() > 1 && isRomanceVowel(w[1]));
  out.endsWithVowel = isRomanceVowel(w.back()) && w.back() != U'y';
  return out;
}

// Every syllable carries its whole word as text and its own piece as the romanized form. "la hora"
// becomes "la‿hora" (romanized "lahor", weight 2) followed by "a".
std::vector<Syllable> romanceLine(const std::vector<std::string>& words, std::string_view code) {
  std::vector<Syllable> out;
  bool previousEndsWithVowel = false;
  const auto& weak = romanceWeakWords();
  const auto weakHere = weak.find(code);
  for (const auto& word : words) {
    const RomanceWord cut = romanceWord(word, code);
    if (cut.pieces.empty()) continue;
    std::vector<Syllable> own;
    for (std::size_t i = 0; i < cut.pieces.size(); ++i) {
      Syllable s;
      s.text = word;
      s.weight = static_cast<int>(i) == cut.stressed ? 2 : 0;
      s.wordStart = i == 0;
      s.romanized = cut.pieces[i];
      own.push_back(std::move(s));
    }
    // A lone piece was given weight 2 above, since it is its word's stressed piece; listed
    // function words lose it again.
    if (own.size() == 1 && weakHere != weak.end() && weakHere->second.contains(lowercased(word))) own[0].weight = 0;
    // The last syllable already in the output is taken back and merged with this word's first. It
    // keeps the earlier word's start flag and the greater weight. A one-syllable word can be
    // merged on both sides, as the middle one in "va a hablar".
    if (previousEndsWithVowel && cut.startsWithVowel && !out.empty()) {
      Syllable joined = std::move(out.back());
      out.pop_back();
      const Syllable& first = own.front();
      joined.text += "\u203F" + word;
      joined.weight = std::max(joined.weight, first.weight);
      joined.romanized = joined.romanized.value_or("") + first.romanized.value_or("");
      own.front() = std::move(joined);
    }
    for (auto& s : own) out.push_back(std::move(s));
    previousEndsWithVowel = cut.endsWithVowel;
  }
  return out;
}

std::set<int> frenchPhraseEnds(std::string_view line, const std::vector<std::string>& words) {
  // With no words the set holds 0, an index that frenchLine then never reaches.
  std::set<int> ends{words.empty() ? 0 : static_cast<int>(words.size()) - 1};
  const std::u32string punctuation = U",;:—–!?.";
  // The words read a typographic apostrophe as a plain one; so does the search, or
  // "t’aime," would never be found and its comma missed.
  std::string text(line);
  for (std::size_t at = text.find("\u2019"); at != std::string::npos; at = text.find("\u2019", at + 1))
    text.replace(at, std::string_view("\u2019").size(), "'");
  // The search resumes after the previous word, so a word that occurs twice is matched at its own
  // place.
  std::size_t from = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::size_t at = text.find(words[i], from);
    if (at == std::string_view::npos || words[i].empty()) continue;
    from = at + words[i].size();
    const std::u32string after = lyrics::scalars(text.substr(from));
    for (char32_t c : after) {
      // The next letter ends the look-ahead, so a mark counts only for the word just before it: in
      // "Viens, mon amour" the comma belongs to word 0, and the result is {0, 2}.
      if ((U_GET_GC_MASK(c) & U_GC_L_MASK) != 0) break;
      if (isOneOf(c, punctuation)) {
        ends.insert(static_cast<int>(i));
        break;
      }
    }
  }
  return ends;
}

// Makes one syllable per run of vowels, then settles the mute e, then the stress. The stress must
// come last, because it skips syllables the mute e has made optional.
std::vector<Syllable> frenchLine(const std::vector<std::string>& words, const std::set<int>& phraseEnds) {
  static const auto gu = compile(u"gu([eéèêi])");
  std::vector<Syllable> out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    icu::UnicodeString u = afterElision(words[i]);
    // Left in place, the u would join the vowel after it: "musique" would end in the group "ue"
    // and fail the mute e test below, which wants a lone "e". "longue" needs the same for gu.
    u.findAndReplace(u"qu", u"q");
    u = replaceAll(gu.get(), u, u"g$1");
    const std::u32string w = utf32Of(u);
    std::vector<std::u32string> groups;
    std::u32string run;
    for (char32_t c : w) {
      if (isOneOf(c, frenchVowels)) {
        run.push_back(c);
      } else if (!run.empty()) {
        groups.push_back(run);
        run.clear();
      }
    }
    if (!run.empty()) groups.push_back(run);
    if (groups.empty()) continue;
    std::vector<Syllable> own;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      Syllable s;
      s.text = words[i];
      s.wordStart = g == 0;
      s.romanized = lyrics::utf8(groups[g]);
      own.push_back(std::move(s));
    }
    const std::u32string_view ws = w;
    // Two groups are required so that "le" keeps its only vowel. "amie" ends in the group "ie",
    // not a lone "e", and is left alone.
    if (groups.size() >= 2 && groups.back() == U"e" && (ws.ends_with(U"e") || ws.ends_with(U"es"))) {
      std::optional<char32_t> next;
      if (i + 1 < words.size()) {
        const std::u32string n = lyrics::scalars(lowercased(words[i + 1]));
        if (!n.empty()) next = n.front();
      }
      const auto mark = [&own] {
        own.back().optional = true;
        own.back().weight = 0;
      };
      // Before a vowel or h the e is dropped: "belle amie" sings one syllable for "belle". With a
      // final s, as in "belles amies", it stays but is optional, as it does before a consonant or
      // at the end of the line.
      if (next && (isOneOf(*next, frenchVowels) || *next == U'h')) {
        if (ws.ends_with(U"es"))
          mark();
        else
          own.pop_back();
      } else {
        mark();
      }
    }
    // Searches backwards for the last syllable that is not optional, so a closing "belle" is
    // stressed on its first vowel.
    if (phraseEnds.contains(static_cast<int>(i)))
      for (auto it = own.rbegin(); it != own.rend(); ++it)
        if (!it->optional) {
          it->weight = 2;
          break;
        }
    for (auto& s : own) out.push_back(std::move(s));
  }
  return out;
}

}  // namespace brevanto::Scansion
