/*
 * Finds what can be cut from a word-timed transcript: hesitations, filler words and phrases,
 * stutters, abandoned first attempts, and short timeline segments that hold no speech. fillers()
 * and stutters() each build a Context, which normalises every word once and settles the language,
 * then walk the words from left to right and return hits as half-open word index ranges.
 * timeRanges() turns such hits into millisecond ranges, so it must be given the same words the
 * hits were found in. silentSegments() works apart from the hits, on segments and word midpoints.
 * The word lists, compiled patterns and rhythms are constants shared by all callers, built on
 * first use; the one thing that keeps changing is a per-thread memory of hesitation answers.
 */
#include "model/analysis/Cleanup.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>

#include "foundation/Text.h"
#include "model/analysis/Sentences.h"
#include "model/transcript/SpeechLanguage.h"

namespace brevanto::Cleanup {

namespace {

using Rows = std::vector<std::pair<std::string_view, std::vector<std::string_view>>>;
using Table = std::map<std::string, WordSet, std::less<>>;

// ---- the language lists, as written; normalised once when first used -------------

// Hesitation sounds. English has none of its own: the pattern covers it.
Rows hesitationRows() {
  // A row matters even when it is empty or stands alone: language() accepts a code by its key.
  // Japanese, Chinese, Korean and Russian have no discourse row, so these rows are what keeps them
  // from being treated as unlisted.
  return {
      {"en", {}},
      {"es", {"eh", "em", "mmm"}},
      {"fr", {"euh", "heu", "bah", "beh"}},
      {"de", {"äh", "ähm", "öhm", "hm"}},
      {"pt", {"hã", "ãh", "éh", "hum"}},
      {"it", {"ehm", "mmh", "beh"}},
      {"nl", {"eh", "ehm", "uhm"}},
      {"hi", {"उम", "अं", "हम्म", "उम्म", "अम्म"}},
      {"te", {"అమ్", "ఉమ్", "హ్మ్", "మ్మ్"}},
      {"ta", {"ம்ம்", "ஹ்ம்", "உம்", "அம்"}},
      {"ja", {"えー", "えーと", "えっと", "あのー", "うーん", "ええと"}},
      {"zh", {"嗯", "呃", "额", "啊"}},
      {"ko", {"음", "어"}},
      {"ru", {"э", "эм", "ээ", "ну-у"}},
  };
}

// Words that are filler only where the sentence does not need them.
Rows discourseWordRows() {
  // Some words are openers as well, such as Spanish "bueno" or German "also". fillers() tries the
  // opener rule first, and the rule for these words only where that one did not apply.
  return {
      {"en", {"like", "basically", "literally", "actually"}},
      {"es", {"pues", "bueno", "este", "tipo"}},
      {"fr", {"genre", "ben", "voilà", "quoi"}},
      {"de", {"halt", "also", "sozusagen"}},
      {"pt", {"tipo", "né", "então"}},
      {"it", {"cioè", "tipo", "allora", "praticamente"}},
      {"nl", {"zeg", "maar", "eigenlijk"}},
      {"hi", {"मतलब", "यानी", "वैसे", "बेसिकली", "एक्चुअली"}},
      {"te", {"అంటే", "అసలు", "ఏంటంటే"}},
      {"ta", {"அதாவது", "வந்து", "பேசிக்கலி", "ஆக்சுவலி"}},
  };
}

// Filler phrases, tried in this order; each is split at spaces into words.
Rows discoursePhraseRows() {
  return {
      {"en", {"you know", "i mean", "kind of", "sort of", "you see"}},
      {"es", {"o sea"}},
      {"fr", {"tu vois"}},
      {"de", {"weißt du"}},
      {"pt", {"sabe né"}},
      {"it", {}},
      {"nl", {"weet je"}},
      {"hi", {"क्या बोलते हैं", "क्या कहते हैं"}},
      {"te", {}},
      {"ta", {}},
  };
}

// Filler only when they open a sentence.
Rows openerRows() {
  return {
      {"en", {"so", "well", "okay", "ok", "alright", "anyway", "now"}},
      {"es", {"bueno", "pues", "entonces"}},
      {"fr", {"alors", "bon", "donc"}},
      {"de", {"also", "naja", "so"}},
      {"pt", {"então", "bom", "enfim"}},
      {"it", {"allora", "dunque", "ecco"}},
      {"nl", {"dus", "nou", "oké"}},
      {"hi", {"तो", "अच्छा", "ओके", "सो"}},
      {"te", {"సో", "సరే", "ఓకే", "మరి"}},
      {"ta", {"சரி", "சோ", "ஓகே", "அப்போ"}},
  };
}

// After these, English "like" is a verb or a comparison.
std::vector<std::string_view> likeGuardList() {
  // The list goes through normalise(), which turns a curly apostrophe into a straight one, so
  // "don't" here also meets a transcript that writes it with the curly form.
  return {
      "i",     "you",    "we",      "they",  "he",     "she",    "would", "i'd",       "you'd",   "we'd",     "they'd",
      "don't", "didn't", "doesn't", "do",    "does",   "did",    "to",    "look",      "looks",   "looked",   "looking",
      "feel",  "feels",  "felt",    "sound", "sounds", "seem",   "seems", "something", "nothing", "anything", "more",
      "less",  "much",   "exactly", "just",  "really", "people", "kids",  "would've",
  };
}

// Before a discourse phrase these make it part of the sentence ("what I mean is").
std::vector<std::string_view> phraseGuardList() {
  return {
      "do", "did", "don't", "didn't", "if", "would", "should", "could", "will", "to", "what", "as", "i",
  };
}

// Said twice on purpose ("very very", "no no"): never a stutter.
std::vector<std::string_view> repeatableList() {
  return {
      "very", "no",   "yes",   "yeah", "really", "so",   "bye", "ha", "haha", "go",
      "much", "more", "many",  "now",  "again",  "that", "had", "is", "hey",  "please",
      "wait", "come", "knock", "tick", "tock",   "boom", "la",  "na",
  };
}

// A pause this long starts a sentence whatever the pause threshold.
constexpr double kSentencePauseMs = 700;
// A repeat further apart than this is no stutter.
constexpr double kStutterGapMs = 1000;

struct NamedRhythm {
  std::string_view name;
  Rhythm rhythm;
};
// Names must be in lower case here, because Rhythm::named() lower-cases what it is asked for and
// then compares exactly.
constexpr std::array<NamedRhythm, 4> kNamedRhythms{{
    {"clean", {150, 300, 500}},
    {"kinetic", {100, 200, 350}},
    {"story", {180, 400, 650}},
    {"even", {240, 240, 240}},
}};

// Lists and transcript words go through the same normalise(), so an entry may be written
// naturally: "ну-у" is stored without its hyphen, just as the spoken word will be.
WordSet normalisedSet(const std::vector<std::string_view>& words) {
  WordSet out;
  for (auto w : words) out.insert(normalise(w));
  return out;
}

// Keys must be unique within a list: emplace keeps the first row of a key and drops a later one.
Table normalisedTable(const Rows& rows) {
  Table out;
  for (const auto& [key, words] : rows) out.emplace(std::string(key), normalisedSet(words));
  return out;
}

using Phrase = std::vector<std::string>;

// Phrases stay as word sequences rather than sets, since phraseAt() compares them word by word and
// in list order.
const std::map<std::string, std::vector<Phrase>, std::less<>>& discoursePhrases() {
  static const auto table = [] {
    std::map<std::string, std::vector<Phrase>, std::less<>> out;
    for (const auto& [key, phrases] : discoursePhraseRows()) {
      auto& list = out[std::string(key)];
      for (auto phrase : phrases) {
        Phrase words;
        // Normalised piece by piece, after the split: normalise() drops spaces, so doing it to the
        // whole phrase would give "youknow", which no single word matches.
        for (const auto& piece : splitWords(phrase)) words.push_back(normalise(piece));
        list.push_back(std::move(words));
      }
    }
    return out;
  }();
  return table;
}

const Table& discourseWords() {
  static const Table table = normalisedTable(discourseWordRows());
  return table;
}

const Table& openers() {
  static const Table table = normalisedTable(openerRows());
  return table;
}

const WordSet& likeGuard() {
  static const WordSet set = normalisedSet(likeGuardList());
  return set;
}

const WordSet& phraseGuard() {
  static const WordSet set = normalisedSet(phraseGuardList());
  return set;
}

const WordSet& repeatable() {
  static const WordSet set = normalisedSet(repeatableList());
  return set;
}

const WordSet& emptySet() {
  static const WordSet set;
  return set;
}

// A language without a row gets the shared empty set, so callers can ask contains() without a
// check. The reference points into static data and stays valid.
const WordSet& row(const Table& table, std::string_view key) {
  const auto it = table.find(key);
  return it == table.end() ? emptySet() : it->second;
}

// The instance belongs to ICU and is not deleted here. Null when ICU cannot provide it;
// normalise() then goes on without composing the text.
const icu::Normalizer2* nfkc() {
  static const icu::Normalizer2* normalizer = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFKCInstance(status);
    return U_SUCCESS(status) ? n : nullptr;
  }();
  return normalizer;
}

// How many words' hesitation answers one thread keeps.
constexpr std::size_t kRememberedHesitations = 16384;

// Compiled once; a pattern is immutable and hands out matchers to any thread.
const icu::RegexPattern* hesitationPattern() {
  static const std::unique_ptr<icu::RegexPattern> pattern = [] {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> p(
        icu::RegexPattern::compile(toUnicode(hesitationPatternText), 0, parseError, status));
    // Null marks a pattern that did not compile. matchesHesitationPattern() then answers false,
    // and only the word lists find hesitations.
    if (U_FAILURE(status)) p.reset();
    return p;
  }();
  return pattern.get();
}

// Dash, dots or ellipsis at the very end, perhaps followed by closing characters.
const icu::RegexPattern* dashPattern() {
  static const std::unique_ptr<icu::RegexPattern> pattern = [] {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> p(
        icu::RegexPattern::compile(u"(?:-|\u2013|\u2014|\\.\\.\\.|\u2026)[\"')\\]]*$", 0, parseError, status));
    if (U_FAILURE(status)) p.reset();
    return p;
  }();
  return pattern.get();
}

// Everything one detection pass needs about the words, worked out once.
struct Context {
  // A view, not a copy: the caller's words must outlive the Context.
  std::span<const Word> words;
  std::vector<std::string> normalised;
  // A code as language() returns it, not a locale, so it can be looked up in the tables directly.
  std::string language;

  // Whether each word ends a sentence; asked many times over for the same words.
  std::vector<char> sentenceEnds;

  Context(std::span<const Word> w, std::optional<std::string_view> locale)
      : words(w), language(Cleanup::language(locale)) {
    normalised.reserve(words.size());
    sentenceEnds.reserve(words.size());
    for (const auto& word : words) {
      normalised.push_back(normalise(word.text));
      // Qualified because the member of the same name, which takes an index, hides the free
      // function. One char per word, so that vector<bool> packing stays out of it.
      sentenceEnds.push_back(brevanto::endsSentence(word.text) ? 1 : 0);
    }
  }

  std::size_t size() const { return words.size(); }
  const std::string& n(std::size_t i) const { return normalised[i]; }

  // Needs a word after i; callers check that first. Negative when the two words overlap in time.
  double gapAfter(std::size_t i) const { return words[i + 1].startMs - words[i].endMs; }

  // The pattern is tried for every language, the list only for this one. A word with nothing left
  // after normalising, such as a lone dash, is no hesitation.
  bool hesitation(std::size_t i) const {
    const auto& k = normalised[i];
    return !k.empty() && (matchesHesitationPattern(k) || row(fillerWordSets(), language).contains(k));
  }

  bool endsSentence(std::size_t i) const { return sentenceEnds[i] != 0; }

  // The order of the tests matters: i == 0 has to be settled before anything looks at word i - 1.
  bool startsSentence(std::size_t i) const {
    return i == 0 || endsSentence(i - 1) || gapAfter(i - 1) >= kSentencePauseMs;
  }

  std::string text(std::size_t from, std::size_t to) const {
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
      if (i > from) out += ' ';
      out += words[i].text;
    }
    return out;
  }

  // The range is half-open: to is the first word that stays. The text is the words as written, not
  // the normalised forms.
  CleanupHit hit(std::size_t from, std::size_t to, CleanupHit::Kind kind) const {
    return {static_cast<int>(from), static_cast<int>(to), kind, text(from, to)};
  }
};

// The first phrase of the language that the words from i on spell out.
const Phrase* phraseAt(const Context& c, std::size_t i) {
  // The pointer returned leads into the static phrase table, so it outlives the Context. Null
  // means no phrase starts here.
  const auto table = discoursePhrases().find(c.language);
  if (table == discoursePhrases().end()) return nullptr;
  for (const auto& phrase : table->second) {
    // A phrase that would run past the last word is skipped before n() is asked for words that do
    // not exist.
    if (i + phrase.size() > c.size()) continue;
    bool same = true;
    for (std::size_t t = 0; t < phrase.size() && same; ++t) same = c.n(i + t) == phrase[t];
    if (same) return &phrase;
  }
  return nullptr;
}

// Tells whether a phrase already found at s can go without harming the sentence. It needs a
// boundary behind it: "you know" before a pause is filler, "you know the answer" said in one go is
// not.
bool phraseIsFiller(const Context& c, const Phrase& phrase, std::size_t s, double pauseMs) {
  const std::size_t last = s + phrase.size() - 1;
  // "kind of," standing alone between boundaries; before a noun it is meant.
  if (phrase.back() == "of") return boundaryBefore(s, c.words, pauseMs) && endsClause(c.words[last].text);
  if (!boundaryAfter(last, c.words, pauseMs)) return false;
  // "what I mean is" keeps its "I mean".
  const bool guarded = s > 0 && phraseGuard().contains(c.n(s - 1)) && !boundaryBefore(s, c.words, pauseMs);
  return !guarded;
}

bool discourseWordIsFiller(const Context& c, std::size_t i, double pauseMs) {
  const auto& word = c.words[i];
  // This comes before the boundary tests, so "looks like" keeps its "like" even with pauses around
  // it. A clause mark on the word before lifts the guard.
  if (c.language == "en" && c.n(i) == "like" && i > 0 && likeGuard().contains(c.n(i - 1)) &&
      !endsClause(c.words[i - 1].text))
    return false;
  // With pauseMs 300, a previous word ending at 1000, "basically" from 1400 to 1800 and the next
  // word at 2200, both gaps are 400, so the word stands alone and is filler. Were the next word at
  // 1900, the 100 ms gap would keep it, unless "basically" carried a clause mark.
  const bool before = boundaryBefore(i, c.words, pauseMs);
  if (endsClause(word.text) && before) return true;
  if (before && boundaryAfter(i, c.words, pauseMs) && !c.endsSentence(i)) return true;
  // In "like like" the first one goes whatever the pauses; the second is then judged by itself.
  return c.n(i) == "like" && i + 1 < c.size() && c.n(i + 1) == "like";
}

}  // namespace

// Case does not matter. No name and an unknown name both give nullopt, which leaves the default to
// the caller.
std::optional<Rhythm> Rhythm::named(std::optional<std::string_view> name) {
  if (!name) return std::nullopt;
  const std::string key = lowercased(*name);
  for (const auto& entry : kNamedRhythms)
    if (entry.name == key) return entry.rhythm;
  return std::nullopt;
}

std::string normalise(std::string_view text) {
  // ASCII is its own NFKC form and lower-cases letter by letter: most words of a
  // transcript never need ICU, and a long take asks for tens of thousands.
  if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    // This path must keep to the same rules as the ICU path below, or a word would compare
    // differently depending on its spelling. "Don`t," becomes "don't": the backtick turns into an
    // apostrophe, the capital is lowered and the comma is dropped.
    std::string kept;
    kept.reserve(text.size());
    for (char c : text) {
      if (c == '`') c = '\'';
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c == '\'' || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) kept += c;
    }
    return kept;
  }
  icu::UnicodeString u = toUnicode(text);
  if (const icu::Normalizer2* n = nfkc()) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString composed = n->normalize(u, status);
    // When normalising fails, the text goes on as it was: a word that may miss its list entry is
    // better than none.
    if (U_SUCCESS(status)) u = std::move(composed);
  }
  // The root locale keeps the result independent of the machine's settings; under Turkish rules
  // "I" would become a dotless i and miss the lists.
  u.toLower(icu::Locale::getRoot());
  icu::UnicodeString kept;
  for (int32_t i = 0; i < u.length();) {
    UChar32 c = u.char32At(i);
    // Steps by whole code points, since a character outside the basic plane takes two UTF-16
    // units.
    i += U16_LENGTH(c);
    if (c == 0x2019 || c == 0x60) c = '\'';
    const int32_t category = U_GET_GC_MASK(c);
    // Marks are kept along with letters and decimal digits because Indic vowel signs are marks;
    // without them different Hindi, Telugu or Tamil words would fall together.
    if (c == '\'' || (category & (U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK)) != 0) kept.append(c);
  }
  return toUtf8(kept);
}

// Chooses whose lists apply. No locale means English, and so does a code nobody knows.
std::string language(std::optional<std::string_view> locale) {
  const std::string code = locale ? languageCode(*locale) : std::string("en");
  if (fillerWordSets().contains(code) || discourseWords().contains(code)) return code;
  // A language that speech recognition knows but that has no lists here gets noLists instead of
  // English, whose words could mean something else in it.
  if (SpeechLanguage::find(code)) return std::string(noLists);
  return "en";
}

// Unlike language(), this has no English fallback: an unknown code is simply not supported.
// English counts through its discourse words, as its hesitation row is empty.
bool supports(std::optional<std::string_view> locale) {
  const std::string code = locale ? languageCode(*locale) : std::string("en");
  return !row(fillerWordSets(), code).empty() || discourseWords().contains(code);
}

bool matchesHesitationPattern(std::string_view normalised) {
  const icu::RegexPattern* pattern = hesitationPattern();
  if (!pattern || normalised.empty()) return false;
  // A transcript repeats its words many times over and every pass asks about each
  // of them: remember the answers (per thread, since matchers are not shared).
  thread_local std::unordered_map<std::string, bool> known;
  if (const auto it = known.find(std::string(normalised)); it != known.end()) return it->second;
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString input = toUnicode(normalised);
  std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
  // A failure to make a matcher is not remembered, so the word is tried afresh next time.
  if (U_FAILURE(status) || !matcher) return false;
  const bool whole = matcher->matches(status);
  const bool matches = U_SUCCESS(status) && whole;
  // Emptied in one go when full. That bounds the memory and costs only repeated matching, since
  // the answers depend on the word alone.
  if (known.size() >= kRememberedHesitations) known.clear();
  known.emplace(normalised, matches);
  return matches;
}

const std::map<std::string, WordSet, std::less<>>& fillerWordSets() {
  static const Table table = normalisedTable(hesitationRows());
  return table;
}

const WordSet& fillerWords(std::optional<std::string_view> locale) { return row(fillerWordSets(), language(locale)); }

// Takes the text as written, but the language as language() returns it: a full locale such as
// "es-MX" finds no row, and only the pattern is then tried.
bool isHesitation(std::string_view text, std::string_view language) {
  const std::string k = normalise(text);
  return !k.empty() && (matchesHesitationPattern(k) || row(fillerWordSets(), language).contains(k));
}

bool endsClause(std::string_view text) {
  const auto mark = lastMark(text);
  if (mark && clauseMarks().contains(*mark)) return true;
  // A colon is tested separately from the marks, on trimmed text, so a trailing space does not
  // hide it.
  return trimWhitespace(text).ends_with(':');
}

// The last word, and an index past the end, count as having a boundary after them.
bool boundaryAfter(std::size_t index, std::span<const Word> words, double pauseMs) {
  if (index + 1 >= words.size()) return true;
  const auto& word = words[index];
  return endsClause(word.text) || endsSentence(word.text) || words[index + 1].startMs - word.endMs >= pauseMs;
}

bool boundaryBefore(std::size_t index, std::span<const Word> words, double pauseMs) {
  // Past the end the last word is before it, and the last word always ends a run.
  if (index == 0 || index >= words.size()) return true;
  const auto& previous = words[index - 1];
  if (endsClause(previous.text) || endsSentence(previous.text)) return true;
  const double gap = words[index].startMs - previous.endMs;
  // A pause of kSentencePauseMs is a boundary here even under a higher threshold, which
  // boundaryAfter() does not grant: with pauseMs 900 and a gap of 800, there is a boundary before
  // the second word but none after the first.
  return gap >= kSentencePauseMs || gap >= pauseMs;
}

bool endsWithDash(std::string_view text) {
  const icu::RegexPattern* pattern = dashPattern();
  if (!pattern) return false;
  UErrorCode status = U_ZERO_ERROR;
  // Works on the raw text, because normalise() drops the very dashes and dots looked for here. The
  // pattern is anchored only at the end, hence find() and not matches().
  const icu::UnicodeString input = toUnicode(trimWhitespace(text));
  std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
  if (U_FAILURE(status) || !matcher) return false;
  const bool found = matcher->find(status);
  return U_SUCCESS(status) && found;
}

// Each word is tried as a hesitation, then as the start of a phrase, an opener and a discourse
// word; the first rule that fits takes it. Hits therefore come out in order and never overlap.
std::vector<CleanupHit> fillers(std::span<const Word> words, std::optional<std::string_view> locale, double pauseMs) {
  const Context c(words, locale);
  const auto& openerRow = row(openers(), c.language);
  const auto& discourseRow = row(discourseWords(), c.language);
  std::vector<CleanupHit> hits;
  std::size_t i = 0;
  while (i < c.size()) {
    if (c.n(i).empty()) {
      ++i;
      continue;
    }
    if (c.hesitation(i)) {
      hits.push_back(c.hit(i, i + 1, CleanupHit::Kind::filler));
      ++i;
      continue;
    }
    // A phrase that is found but needed by its sentence falls through, so its first word is still
    // tried by the rules below.
    if (const Phrase* phrase = phraseAt(c, i); phrase && phraseIsFiller(c, *phrase, i, pauseMs)) {
      hits.push_back(c.hit(i, i + phrase->size(), CleanupHit::Kind::phrase));
      i += phrase->size();
      continue;
    }
    // The last word always has a boundary after it, so without this check an answer of just "Okay"
    // would be cut as an opener.
    const bool isLast = i + 1 == c.size();
    if (!isLast && c.startsSentence(i) && openerRow.contains(c.n(i)) && boundaryAfter(i, words, pauseMs)) {
      hits.push_back(c.hit(i, i + 1, CleanupHit::Kind::filler));
      ++i;
      continue;
    }
    if (discourseRow.contains(c.n(i)) && discourseWordIsFiller(c, i, pauseMs))
      hits.push_back(c.hit(i, i + 1, CleanupHit::Kind::filler));
    ++i;
  }
  return hits;
}

// Returns what to cut and leaves the last try standing: "the the the cat" gives one hit over words
// 0 to 2 (exclusive), and the third "the" stays. Hits come in order and do not overlap.
std::vector<CleanupHit> stutters(std::span<const Word> words, std::optional<std::string_view> locale,
                                 int maxAttemptWords, double restartPauseMs) {
  const Context c(words, locale);
  const std::size_t count = c.size();
  // A negative maximum counts as 0. Below 2, no retake is found, as an attempt has at least two
  // words; stutters still are.
  const std::size_t maxAttempt = maxAttemptWords > 0 ? static_cast<std::size_t>(maxAttemptWords) : 0;
  std::vector<CleanupHit> hits;
  std::size_t i = 0;
  while (i < count) {
    if (c.n(i).empty() || c.hesitation(i)) {
      ++i;
      continue;
    }

    // The same word again and again, close together and within one sentence.
    std::size_t j = i;
    while (j + 1 < count && c.n(j + 1) == c.n(i) && c.gapAfter(j) < kStutterGapMs && !c.endsSentence(j)) ++j;
    if (j > i && !repeatable().contains(c.n(i))) {
      hits.push_back(c.hit(i, j, CleanupHit::Kind::stutter));  // the last one stays
      // Goes on from the word that stays, which may itself begin an attempt that is said again.
      i = j;
      continue;
    }

    // A first attempt i ..< r that the words from r on say again.
    std::optional<std::size_t> restart;
    if (count >= 2) {
      // At least two words must remain from r on, since a shorter match is not accepted. The check
      // on count above keeps this unsigned subtraction from wrapping.
      const std::size_t lastCandidate = std::min(i + maxAttempt, count - 2);
      for (std::size_t r = i + 2; r <= lastCandidate; ++r) {
        // An attempt reaching past this sentence end would span it, so longer ones are not tried.
        if (c.endsSentence(r - 1)) break;
        std::size_t k = 0;
        while (i + k < r && r + k < count && !c.n(r + k).empty() && c.n(i + k) == c.n(r + k)) ++k;
        if (k < 2) continue;
        if (endsWithDash(words[r - 1].text) || c.gapAfter(r - 1) >= restartPauseMs || k == r - i ||
            c.hesitation(r - 1)) {
          restart = r;
          break;
        }
      }
    }
    if (restart) {
      hits.push_back(c.hit(i, *restart, CleanupHit::Kind::retake));
      i = *restart;
      continue;
    }
    ++i;
  }
  return hits;
}

// Returns the source ranges of segments shorter than shorterThanMs in which no word has its
// midpoint. Frozen and reversed segments are left out.
std::vector<MsRange> silentSegments(std::span<const Timeline::Segment> segments, std::span<const Word> words,
                                    double shorterThanMs) {
  std::vector<MsRange> out;
  // The only segment of a timeline is never offered for cutting.
  if (segments.size() < 2) return out;
  // The words' midpoints in order, so that each segment is one search rather than
  // a pass over a long take's words. A midpoint that is no number lies in no segment.
  std::vector<double> mids;
  mids.reserve(words.size());
  for (const auto& w : words)
    if (const double mid = (w.startMs + w.endMs) / 2; !std::isnan(mid)) mids.push_back(mid);
  // The binary search below needs this order, and a NaN among the values would break the sort,
  // which is why they are filtered out first.
  std::ranges::sort(mids);
  for (const auto& segment : segments) {
    const double length = segment.sourceEndMs - segment.sourceStartMs;
    // A segment ending before it starts (only a hand-edited file holds one) has
    // nothing to cut and would make an inverted range.
    if (!(length >= 0) || !(length < shorterThanMs) || segment.isFreeze() || segment.isReversed()) continue;
    const auto first = std::ranges::lower_bound(mids, segment.sourceStartMs);
    // Both ends count as inside. A word that merely reaches in does not: for a segment from 1000
    // to 1200, a word from 1150 to 1290 has its midpoint at 1220, so the segment is still silent.
    const bool holdsWord = first != mids.end() && *first <= segment.sourceEndMs;
    if (!holdsWord) out.push_back({segment.sourceStartMs, segment.sourceEndMs});
  }
  return out;
}

std::vector<MsRange> timeRanges(std::span<const CleanupHit> hits, std::span<const Word> words, double padMs) {
  std::vector<MsRange> ranges;
  const auto count = static_cast<long long>(words.size());
  for (const auto& hit : hits) {
    // Hits that are empty, inverted or outside these words are skipped, so the indexing below
    // stays in bounds.
    if (hit.from < 0 || hit.from >= hit.to || hit.to > count) continue;
    const double start = words[static_cast<std::size_t>(hit.from)].startMs;
    double end = words[static_cast<std::size_t>(hit.to - 1)].endMs;
    // The padding stops where the next word starts. A word ending at 300 with padMs 80 would be
    // cut to 380, but a next word at 340 limits it to 340. After the last word nothing is added.
    if (hit.to < count) end = std::min(end + padMs, words[static_cast<std::size_t>(hit.to)].startMs);
    // If the next word overlaps so far that it starts no later than the hit does, nothing is left
    // to cut.
    if (end > start) ranges.push_back({start, end});
  }
  return mergeRanges(std::move(ranges));
}

}  // namespace brevanto::Cleanup
