/*
 * Turns one lyric line into weighted syllables by sending it to the rules for its script or
 * language. The line is trimmed first; kana, hangul and han lines go whole to their own scanners,
 * while the others are cut into words and scanned by language code, then by Indic script, with the
 * non-English Latin rules as the last resort. A hint is used for Russian, Arabic and Urdu alone.
 * The small functions at the end read a finished syllable list.
 */
#include "voice/lyrics/Scansion.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>

#include "foundation/Text.h"
#include "voice/lyrics/Brahmic.h"
#include "voice/lyrics/EastAsian.h"
#include "voice/lyrics/English.h"
#include "voice/lyrics/Romance.h"
#include "voice/lyrics/RussianArabic.h"

namespace brevanto::Scansion {

namespace {

bool holdsLetter(const icu::UnicodeString& token) {
  for (int32_t i = 0; i < token.length();) {
    const UChar32 c = token.char32At(i);
    if ((U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK)) != 0) return true;
    i += U16_LENGTH(c);
  }
  return false;
}

}  // namespace

std::vector<std::string> words(std::string_view text) {
  icu::UnicodeString u = toUnicode(text);
  u.findAndReplace(icu::UnicodeString(static_cast<UChar32>(0x2019)), icu::UnicodeString(u'\''));
  std::vector<std::string> out;
  UErrorCode status = U_ZERO_ERROR;
  // A fresh iterator for every call, so that calls on many threads share nothing.
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
  // If ICU gives no iterator the result is an empty list, the same as for a text without words.
  if (U_FAILURE(status) || !it) return out;
  it->setText(u);
  int32_t start = it->first();
  for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
    if (it->getRuleStatus() == UBRK_WORD_NONE) continue;
    const icu::UnicodeString token(u, start, end - start);
    // Number tokens get past the rule status test above, so it is this letter test that drops 42.
    if (holdsLetter(token)) out.push_back(toUtf8(token));
  }
  return out;
}

ScannedLine scan(std::string_view text, std::string_view code, SongScript script,
                 std::optional<std::string_view> hint) {
  ScannedLine out;
  out.text = std::string(trimHorizontalWhitespace(text));
  // t looks into out.text, so that string must stay unchanged while the scanners read it.
  const std::string_view t = out.text;
  if (script == SongScript::kana) {
    out.syllables = japaneseLine(t);
    return out;
  }
  if (script == SongScript::hangul) {
    out.syllables = koreanLine(t);
    return out;
  }
  if (script == SongScript::han) {
    out.syllables = code == "yue" ? cantoneseLine(t) : mandarinLine(t);
    return out;
  }
  std::vector<std::string> w = words(t);
  const auto eachWord = [&out](const std::vector<std::string>& list, auto&& scanWord) {
    for (const auto& word : list)
      for (auto& s : scanWord(word)) out.syllables.push_back(std::move(s));
  };
  if (code == "en" || code == "de") {
    const bool english = code == "en";
    eachWord(w, [english](const std::string& word) { return latinWord(word, english); });
  } else if (code == "es" || code == "it" || code == "pt") {
    out.syllables = romanceLine(w, code);
  } else if (code == "fr") {
    out.syllables = frenchLine(w, frenchPhraseEnds(t, w));
  } else if (code == "ru") {
    auto russian = russianLine(w, hint);
    out.syllables = std::move(russian.syllables);
    out.stressKnown = russian.stressKnown;
  } else if (code == "ar" || code == "ur") {
    if (hint) {
      auto pointed = words(*hint);
      // The pointed words replace the plain ones only when the counts agree, since they stand for
      // each other by position. The syllables then show the pointed spelling, because arabicWord
      // copies the word it is given into text.
      if (pointed.size() == w.size()) w = std::move(pointed);
    }
    eachWord(w, [](const std::string& word) { return arabicWord(word); });
  } else if (brahmicBlockStart(script)) {
    // Tested after the codes above, so a language named there never comes here, whatever its
    // script.
    out.syllables = indicLine(w, code, script);
  } else {
    eachWord(w, [](const std::string& word) { return latinWord(word, false); });
  }
  return out;
}

std::vector<Syllable> indicLine(const std::vector<std::string>& words, std::string_view code, SongScript script) {
  std::vector<Syllable> out;
  const auto block = brahmicBlockStart(script);
  if (!block) return out;
  const Brahmic::Schwa schwa = code == "hi" || code == "mr" || code == "pa" ? Brahmic::Schwa::finalAndMedialDropped
                               : code == "bn"                               ? Brahmic::Schwa::finalDropped
                                                                            : Brahmic::Schwa::kept;
  for (const auto& word : words)
    for (auto& s : Brahmic::syllables(word, *block, schwa)) {
      s.word = word;
      out.push_back(std::move(s));
    }
  // Tamil sings a final u short.
  constexpr std::string_view tamilU = "\u0BC1";
  // Only the very last syllable of the line is tested, not the end of each word. The check for an
  // empty list must come first, since back() needs an element.
  if (code == "ta" && !out.empty() && std::string_view(out.back().text).ends_with(tamilU)) out.back().reduced = true;
  return out;
}

std::size_t optionalCount(const std::vector<Syllable>& syllables) {
  std::size_t n = 0;
  for (const auto& s : syllables) n += s.optional ? 1 : 0;
  return n;
}

std::vector<int> weights(const std::vector<Syllable>& syllables) {
  std::vector<int> out;
  out.reserve(syllables.size());
  for (const auto& s : syllables) out.push_back(s.weight);
  return out;
}

std::string shape(const std::vector<Syllable>& syllables) {
  std::string out;
  out.reserve(syllables.size());
  for (const auto& s : syllables) out.push_back(s.weight == 2 ? '/' : s.weight == 1 ? '\\' : 'x');
  return out;
}

}  // namespace brevanto::Scansion
