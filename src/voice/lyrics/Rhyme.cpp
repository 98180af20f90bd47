/*
 * Grades the ends of two lyric lines as a full, loose or missing rhyme. The entry point, between,
 * takes the last word of each line, settles repeated words at once and then picks a rule by
 * language code, or by script when no code matches. The word rules cut each word to a tail and
 * compare: equal tails rhyme fully, and a weaker match, such as the vowels alone, rhymes loosely.
 * The Russian rule also uses stress weights and the Mandarin rule romanized forms, so both depend
 * on syllables already filled in by the scan.
 */
#include "voice/lyrics/Rhyme.h"

#include <map>
#include <optional>
#include <vector>

#include <unicode/normalizer2.h>

#include "foundation/Folding.h"
#include "foundation/Text.h"
#include "voice/lyrics/PronunciationData.h"
#include "voice/lyrics/Romance.h"
#include "voice/lyrics/Scalars.h"

namespace brevanto::Rhyme {

namespace {

using lyrics::scalars;
using lyrics::utf8;

// The last `n` scalars of a text (all of it when shorter).
std::u32string lastScalars(std::u32string_view s, std::size_t n) {
  return std::u32string(s.size() > n ? s.substr(s.size() - n) : s);
}

// Counts scalars rather than bytes, so an accented or Cyrillic letter is never cut in half.
std::string lastOf(std::string_view text, std::size_t n) { return utf8(lastScalars(scalars(text), n)); }

// Order and repeats are kept: "asa" reduced to its vowels is "aa", so two words match only on the
// same sequence of vowels.
std::string onlyOf(std::string_view text, std::u32string_view keep) {
  std::u32string out;
  for (char32_t c : scalars(text))
    if (keep.find(c) != std::u32string_view::npos) out.push_back(c);
  return utf8(out);
}

std::optional<std::pair<std::string, std::string>> lastWords(const ScannedLine& a, const ScannedLine& b) {
  const auto wa = Scansion::words(a.text);
  const auto wb = Scansion::words(b.text);
  // Past this check both lists have a last element to take.
  if (wa.empty() || wb.empty()) return std::nullopt;
  return std::pair{wa.back(), wb.back()};
}

// Drops the stress digit, so that AY1 and AY2 compare as the same vowel.
std::string lettersOnly(std::string_view phoneme) {
  std::string out;
  for (char c : phoneme)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) out.push_back(c);
  return out;
}

// From the last stressed syllable to the end, the romanized forms joined and folded.
std::optional<std::string> stressedTail(const ScannedLine& line) {
  // The size stands for "no stress found". The loop does not stop at a hit, so the last syllable
  // of weight 2 wins.
  std::size_t last = line.syllables.size();
  for (std::size_t i = 0; i < line.syllables.size(); ++i)
    if (line.syllables[i].weight == 2) last = i;
  if (last == line.syllables.size()) return std::nullopt;
  std::string joined;
  for (std::size_t i = last; i < line.syllables.size(); ++i)
    if (line.syllables[i].romanized) joined += *line.syllables[i].romanized;
  return russianFold(joined);
}

}  // namespace

const std::unordered_set<std::string>& consonants() {
  static const std::unordered_set<std::string> set{"P",  "B",  "T", "D", "K",  "G",  "M",  "N",  "NG", "F", "V",
                                                   "TH", "DH", "S", "Z", "SH", "ZH", "HH", "CH", "JH", "L", "R"};
  return set;
}

std::string fold(std::string_view text) { return foldedForLookup(text); }

// Walks back over the final consonants to the last vowel, then over the vowels joined to it:
// "nation" stops at the o, takes in the i and gives "ion". A word without a vowel is returned
// whole. The vowel list is lower case, so the word must be too.
std::string rime(std::string_view word) {
  static constexpr std::u32string_view vowels = U"aeiouyàâäéèêëîïôöùûüœæ";
  const std::u32string w = scalars(word);
  const auto isVowel = [](char32_t c) { return vowels.find(c) != std::u32string_view::npos; };
  std::size_t i = w.size();
  while (i > 0 && !isVowel(w[i - 1])) --i;
  if (i == 0) return std::string(word);
  --i;
  while (i > 0 && isVowel(w[i - 1])) --i;
  return utf8(std::u32string_view(w).substr(i));
}

RhymeKind latin(std::string_view a, std::string_view b) {
  const std::string ra = rime(a);
  const std::string rb = rime(b);
  if (ra == rb) return RhymeKind::perfect;
  if (onlyOf(ra, U"aeiouy") == onlyOf(rb, U"aeiouy") && !ra.empty()) return RhymeKind::slant;
  return RhymeKind::none;
}

// Looks both words up in the pronouncing table and compares the rhyme parts, going from the
// strictest test to the loosest.
RhymeKind english(std::string_view a, std::string_view b) {
  const auto normalize = [](std::string_view w) {
    std::string s = lowercased(w);
    const std::size_t first = s.find_first_not_of('\'');
    // A word of apostrophes alone becomes empty; otherwise both searches below find a letter, and
    // "'cause" is looked up as "cause".
    if (first == std::string::npos) return std::string();
    return s.substr(first, s.find_last_not_of('\'') - first + 1);
  };
  const std::string na = normalize(a);
  const std::string nb = normalize(b);
  const auto& table = PronunciationData::cmu();
  const auto ea = table.find(na);
  const auto eb = table.find(nb);
  // One unknown word is enough to drop to spelling for both, since a pronunciation cannot be
  // compared with letters. Only the last four scalars count there.
  if (ea == table.end() || eb == table.end()) return latin(lastOf(na, 4), lastOf(nb, 4));
  if (ea->second.rhyme == eb->second.rhyme) return RhymeKind::perfect;
  const auto pa = lyrics::splitAtSpaces(ea->second.rhyme);
  const auto pb = lyrics::splitAtSpaces(eb->second.rhyme);
  const std::string va = pa.empty() ? std::string() : lettersOnly(pa.front());
  const std::string vb = pb.empty() ? std::string() : lettersOnly(pb.front());
  // Same stressed vowel, different ending: "AY1 M" and "AY1 N" (time, line) both reduce to AY.
  if (va == vb) return RhymeKind::slant;
  // Same final consonant after different vowels: "AH1 V" and "UW1 V" (love, move). Two phonemes
  // are required so that the last one is not the stressed vowel itself.
  if (pa.size() >= 2 && pb.size() >= 2 && pa.back() == pb.back() && consonants().contains(pa.back()))
    return RhymeKind::slant;
  return RhymeKind::none;
}

// Joins the pieces from the stressed one on, then drops what stands before the first vowel.
// "canción" is cut into "canc" and "ión"; the glide goes, leaving "ón", and folding gives "on".
// "casa" gives "asa".
std::string romanceTail(std::string_view word, std::string_view code) {
  const Scansion::RomanceWord cut = Scansion::romanceWord(word, code);
  if (cut.pieces.empty()) return fold(word);
  std::u32string joined;
  for (std::size_t i = static_cast<std::size_t>(std::max(cut.stressed, 0)); i < cut.pieces.size(); ++i)
    joined += scalars(cut.pieces[i]);
  // An unaccented i or u before the stressed vowel is a glide, not part of the rhyme:
  // canción rhymes with corazón, cuore with amore. At the word's end (mio, via) the
  // pair is more often two syllables, and stays whole.
  const std::size_t vowel = joined.find_first_of(U"aeiouüáéíóúàèìòùâêôãõî");
  // The + 2 asks for at least one letter after the vowel pair: "cuore" has it and becomes "ore",
  // while "mio" ends with the pair and keeps "io".
  if (vowel != std::u32string::npos && vowel + 2 < joined.size() &&
      std::u32string_view(U"iuü").find(joined[vowel]) != std::u32string_view::npos &&
      Scansion::isStrongRomanceVowel(joined[vowel + 1]))
    joined.erase(0, vowel + 1);
  // Folding comes before the search for a vowel, because that search knows only the five plain
  // ones.
  const std::string folded = fold(utf8(joined));
  const std::size_t first = folded.find_first_of("aeiou");
  return first == std::string::npos ? std::string() : folded.substr(first);
}

RhymeKind romance(std::string_view a, std::string_view b, std::string_view code) {
  const std::string ta = romanceTail(a, code);
  const std::string tb = romanceTail(b, code);
  if (ta == tb) return RhymeKind::perfect;
  // Equal vowels with different consonants rhyme loosely: "casa" and "cama" have the tails "asa"
  // and "ama", both "aa".
  const std::string va = onlyOf(ta, U"aeiou");
  if (!va.empty() && va == onlyOf(tb, U"aeiou")) return RhymeKind::slant;
  return RhymeKind::none;
}

// Removes at most one ending, so that "belle" and "belles" both become "bell".
std::string frenchStem(std::string_view word) {
  const std::u32string w = scalars(fold(word));
  // Longer endings stand before the shorter ones they contain, or "belles" would lose only its s.
  // At least two letters must remain: "les" is too short to lose "es" and becomes "le".
  for (std::u32string_view ending : {U"ent", U"es", U"e", U"s", U"t", U"x", U"d"}) {
    if (w.size() >= ending.size() + 2 && std::u32string_view(w).ends_with(ending))
      return utf8(std::u32string_view(w).substr(0, w.size() - ending.size()));
  }
  return utf8(w);
}

// Maps five vowel letters to a partner, so that endings spelled with either letter of a pair
// compare equal: "моя" becomes "моа".
std::string russianFold(std::string_view word) {
  std::u32string w = scalars(lowercased(word));
  for (char32_t& c : w) {
    switch (c) {
      case U'ё':
        c = U'о';
        break;
      case U'э':
        c = U'е';
        break;
      case U'я':
        c = U'а';
        break;
      case U'ю':
        c = U'у';
        break;
      case U'ы':
        c = U'и';
        break;
      default:
        break;
    }
  }
  return utf8(w);
}

RhymeKind russian(const ScannedLine& a, const ScannedLine& b) {
  const auto words = lastWords(a, b);
  if (!words) return RhymeKind::none;
  const std::u32string fa = scalars(russianFold(words->first));
  const std::u32string fb = scalars(russianFold(words->second));
  const auto same = [&](std::size_t n) { return lastScalars(fa, n) == lastScalars(fb, n); };
  // Three equal final letters settle it before stress is consulted: "любовь" and "кровь" share
  // "овь". A shorter word is compared whole.
  if (same(3)) return RhymeKind::perfect;
  if (a.stressKnown && b.stressKnown) {
    const auto ta = stressedTail(a);
    const auto tb = stressedTail(b);
    if (ta && tb) {
      // Where both stresses are known, differing stressed tails rule the rhyme out, even if the
      // last two letters agree. With equal tails, two shared letters make it full and one makes it
      // loose.
      if (*ta != *tb) return RhymeKind::none;
      if (same(2)) return RhymeKind::perfect;
      return same(1) ? RhymeKind::slant : RhymeKind::none;
    }
  }
  // Without a stress on both sides, two shared letters are weaker evidence and count only as a
  // loose rhyme.
  return same(2) ? RhymeKind::slant : RhymeKind::none;
}

RhymeKind chinese(const ScannedLine& a, const ScannedLine& b) {
  if (a.syllables.empty() || b.syllables.empty()) return RhymeKind::none;
  const auto& pa = a.syllables.back().romanized;
  const auto& pb = b.syllables.back().romanized;
  if (!pa || !pb) return RhymeKind::none;
  // Tone marks are folded away, so the same syllable in two tones is a full rhyme. "hao" and "yao"
  // differ here but share a class below, which makes them slant.
  if (fold(*pa) == fold(*pb)) return RhymeKind::perfect;
  return mandarinClass(*pa) == mandarinClass(*pb) ? RhymeKind::slant : RhymeKind::none;
}

// Strips the initial from a syllable, restores the final that pinyin spelling shortens or
// disguises, and looks that final up. "hao" loses its h and "ao" belongs to "yao-tiao".
std::string mandarinClass(std::string_view pinyin) {
  static const std::map<std::string, std::string, std::less<>> classes = [] {
    const std::pair<std::string_view, std::vector<std::string_view>> rows[] = {
        {"fa-hua", {"a", "ia", "ua"}},
        {"suo-bo", {"o", "e", "uo"}},
        {"mie-xie", {"ie", "ve", "ue"}},
        {"yi-qi", {"i", "v", "er"}},
        {"gu-su", {"u"}},
        {"huai-lai", {"ai", "uai"}},
        {"hui-dui", {"ei", "ui", "uei"}},
        {"yao-tiao", {"ao", "iao"}},
        {"you-qiu", {"ou", "iu", "iou"}},
        {"yan-qian", {"an", "ian", "uan", "van"}},
        {"ren-chen", {"en", "in", "un", "vn", "uen"}},
        {"jiang-yang", {"ang", "iang", "uang"}},
        {"zhong-dong", {"eng", "ing", "ong", "iong", "ueng"}},
    };
    std::map<std::string, std::string, std::less<>> m;
    for (const auto& [name, finals] : rows)
      for (auto f : finals) m.emplace(std::string(f), std::string(name));
    return m;
  }();
  const std::string lower = lowercased(pinyin);
  // Decomposed, every ü (tone-marked or not) is u with a diaeresis: v stands for it.
  icu::UnicodeString u = toUnicode(lower);
  UErrorCode status = U_ZERO_ERROR;
  if (const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status); U_SUCCESS(status) && nfd)
    u = nfd->normalize(u, status);
  // This has to precede fold, which would drop the diaeresis and make "lü" the same as "lu". Any
  // tone mark left on the v is folded away next.
  u.findAndReplace(icu::UnicodeString(u"u\u0308").unescape(), u"v");
  const std::string syllable = fold(toUtf8(u));
  const bool palatal = !syllable.empty() && std::string_view("jqxy").find(syllable[0]) != std::string_view::npos;
  std::string final = syllable;
  // The two-letter initials come first, or "zhong" would lose only its z and leave "hong". A
  // syllable that is nothing but an initial is kept whole, so the final is not empty for it.
  for (std::string_view initial : {"zh", "ch", "sh", "b", "p", "m", "f", "d", "t", "n", "l", "g",
                                   "k",  "h",  "j",  "q", "x", "r", "z", "c", "s", "y", "w"}) {
    if (syllable.starts_with(initial) && syllable.size() > initial.size()) {
      final = syllable.substr(initial.size());
      break;
    }
  }
  // After j, q, x and y a written u stands for ü: "xue" leaves "ue", becomes "ve" and falls in
  // "mie-xie", while "gu" keeps its u.
  if (palatal && final.starts_with('u')) final[0] = 'v';
  // "ye" leaves a bare "e", which would fall in "suo-bo"; with the i put back it is "ie", in
  // "mie-xie".
  if (lower.starts_with('y') && final.starts_with('e')) final = "i" + final;
  const auto found = classes.find(final);
  return found == classes.end() ? final : found->second;
}

RhymeKind between(const ScannedLine& a, const ScannedLine& b, const SongLanguage& language) {
  const auto words = lastWords(a, b);
  if (!words) return RhymeKind::none;
  const auto& [wa, wb] = *words;
  // A repeated word is a full rhyme in every language, so this stands before the choice of rule,
  // including the codes that otherwise give none.
  if (fold(wa) == fold(wb)) return RhymeKind::perfect;
  const std::string_view code = language.code;
  if (code == "en") return english(wa, wb);
  if (code == "es" || code == "it" || code == "pt") return romance(wa, wb, code);
  if (code == "fr") return latin(frenchStem(wa), frenchStem(wb));
  if (code == "ru") return russian(a, b);
  if (code == "zh") return chinese(a, b);
  if (code == "yue") return RhymeKind::none;
  if (language.script == SongScript::latin) return latin(lastOf(fold(wa), 3), lastOf(fold(wb), 3));
  if (a.syllables.empty() || b.syllables.empty()) return RhymeKind::none;
  const std::u32string la = scalars(a.syllables.back().text);
  const std::u32string lb = scalars(b.syllables.back().text);
  // A syllable of one scalar (a Hangul block, a kana) is its own last two: the same
  // last syllable is a full rhyme.
  if (!la.empty() && lastScalars(la, 2) == lastScalars(lb, 2)) return RhymeKind::perfect;
  // Only the final scalar agrees. Both texts are checked because back() needs a non-empty one.
  if (!la.empty() && !lb.empty() && la.back() == lb.back()) return RhymeKind::slant;
  return RhymeKind::none;
}

}  // namespace brevanto::Rhyme
