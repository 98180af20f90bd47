/*
 * Turns corrections of misheard words into a vocabulary, applies that vocabulary to transcripts,
 * and renders the whole memory as JSON or as prompt lines. termKey ties these together: it decides
 * whether two terms are the same, it is the form in which learnTerm stores heard phrases, and
 * applyVocabulary reduces each transcript word to it before matching. Stored heard forms are not
 * recomputed on use, so a change to termKey would leave saved ones out of step with new words. The
 * field tables drive reading and writing alike, and unknown keys travel beside them in otherKeys.
 */
#include "memory/CreatorMemory.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include "foundation/Error.h"
#include "foundation/JsonFields.h"
#include "foundation/Numbers.h"
#include "foundation/Text.h"

namespace brevanto {

namespace {

icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// Runs of spaces give no empty pieces: "a  b" yields "a" and "b", and an empty text yields
// nothing. When no space is left, find returns npos, min turns it into the text's size, and the
// next start lies past the end, which stops the loop. Only the plain space separates; a tab stays
// inside its piece.
std::vector<std::string> splitAtSpaces(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(' ', start), text.size());
    if (end > start) out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

bool isLetterOrNumber(UChar32 c) { return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0; }

bool isMark(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0; }

// The run at the end of a word of characters that are neither letters nor numbers
// ("," of "bit,"). A character is judged by its first scalar, so a vowel sign or a
// combining accent stays with its letter instead of trailing after the term.
std::string trailingMarks(std::string_view text) {
  const icu::UnicodeString u = unicode(text);
  int32_t start = u.length();
  icu::BreakIterator* breaks = nullptr;
  try {
    breaks = &characterBreakIterator();
  } catch (const Error&) {
    // Correcting words never fails; below, marks at least stay with their base.
  }
  if (breaks != nullptr) {
    breaks->setText(u);
    breaks->last();
    // Walks back one user-perceived character at a time and moves start only past those that do
    // not begin with a letter or number. A word with no letter or number at all is therefore
    // returned whole.
    for (int32_t from = breaks->previous(); from != icu::BreakIterator::DONE; from = breaks->previous()) {
      if (isLetterOrNumber(u.char32At(from))) break;
      start = from;
    }
  } else {
    while (start > 0) {
      int32_t base = start;
      UChar32 c = 0;
      // Steps back over combining marks to the character they sit on, so "e" followed by a
      // combining accent is judged as "e" and ends the run. U16_LENGTH moves two units for a
      // character stored as a surrogate pair.
      do {
        c = u.char32At(base - 1);
        base -= U16_LENGTH(c);
      } while (base > 0 && isMark(c));
      if (isLetterOrNumber(c)) break;
      start = base;
    }
  }
  std::string out;
  u.tempSubString(start).toUTF8String(out);
  return out;
}

// A heard phrase split into word keys, with the spelling that replaces it. The pointer refers to a
// term's text inside the vocabulary, so a Pattern must not outlive that vocabulary or a change to
// it.
struct Pattern {
  std::vector<std::string> tokens;
  const std::string* replacement;
};

}  // namespace

// The same table decodes and encodes, so renaming a key here changes both directions at once and
// files saved under the old key no longer match it.
const auto kTermFields = std::tuple{
    field("text", &CreatorMemory::Term::text),
    field("heardAs", &CreatorMemory::Term::heardAs),
    field("uses", &CreatorMemory::Term::uses),
};

const auto kNoteFields = std::tuple{
    field("id", &CreatorMemory::Note::id),
    field("text", &CreatorMemory::Note::text),
    field("source", &CreatorMemory::Note::source),
    field("created", &CreatorMemory::Note::created, InternetDateCodec{}),
};

const auto kPreferencesFields = std::tuple{
    field("captions", &CreatorMemory::Preferences::captions),
    field("cleanup", &CreatorMemory::Preferences::cleanup),
    field("exportPreset", &CreatorMemory::Preferences::exportPreset),
    field("brand", &CreatorMemory::Preferences::brand),
};

const auto kCreatorMemoryFields = std::tuple{
    field("version", &CreatorMemory::version),         field("vocabulary", &CreatorMemory::vocabulary),
    field("preferences", &CreatorMemory::preferences), field("notes", &CreatorMemory::notes),
    field("profile", &CreatorMemory::profile),
};

CreatorMemory::Term CreatorMemory::Term::fromJson(const Json& j) { return decodeFields<Term>(j, kTermFields); }
Json CreatorMemory::Term::toJson() const { return encodeFields(*this, kTermFields); }

CreatorMemory::Note CreatorMemory::Note::fromJson(const Json& j) { return decodeFields<Note>(j, kNoteFields); }
Json CreatorMemory::Note::toJson() const { return encodeFields(*this, kNoteFields); }

CreatorMemory::Preferences CreatorMemory::Preferences::fromJson(const Json& j) {
  return decodeFields<Preferences>(j, kPreferencesFields);
}
Json CreatorMemory::Preferences::toJson() const { return encodeFields(*this, kPreferencesFields); }

namespace {
// Must name the same keys as kCreatorMemoryFields. A known key missing here would also be copied
// to otherKeys, and toJson would then write back its old value even after an optional field such
// as profile had been cleared.
constexpr std::string_view kMemoryKeys[] = {"version", "vocabulary", "preferences", "notes", "profile"};
}  // namespace

CreatorMemory CreatorMemory::fromJson(const Json& j) {
  CreatorMemory memory = decodeFields<CreatorMemory>(j, kCreatorMemoryFields);
  // Keys a later program wrote are kept for it.
  for (const auto& [key, value] : j.items())
    if (std::ranges::find(kMemoryKeys, key) == std::end(kMemoryKeys)) memory.otherKeys[key] = value;
  return memory;
}

Json CreatorMemory::toJson() const {
  // The kept keys go in first and the known fields are laid over them, so on a clash the field's
  // current value wins. Anything but an object is replaced by an empty one, since keys are
  // assigned below.
  Json out = otherKeys.get();
  if (!out.is_object()) out = Json::object();
  Json fields = encodeFields(*this, kCreatorMemoryFields);
  for (auto& [key, value] : fields.items()) out[key] = std::move(value);
  return out;
}

std::vector<std::string> CreatorMemory::topTerms() const {
  std::vector<const Term*> sorted;
  for (const auto& t : vocabulary) sorted.push_back(&t);
  // Sorts pointers, leaving the vocabulary itself in the order terms were added. The sort has to
  // be stable for terms with equal uses to keep that order.
  std::stable_sort(sorted.begin(), sorted.end(), [](const Term* a, const Term* b) { return a->uses > b->uses; });
  std::vector<std::string> out;
  for (std::size_t i = 0; i < sorted.size() && i < maxTopTerms; ++i) out.push_back(sorted[i]->text);
  return out;
}

// Lowercases, drops every other kind of character, composes accents and then collapses spaces, so
// " Don't  Stop!" becomes "dont stop". The root locale keeps the result independent of the user's
// language; Turkish rules, for one, would lowercase "I" differently. Normalizing comes after the
// filter because dropping a character can bring a letter and an accent together.
std::string CreatorMemory::termKey(std::string_view text) {
  icu::UnicodeString u = unicode(text);
  u.toLower(icu::Locale::getRoot());
  icu::UnicodeString kept;
  for (int32_t i = 0; i < u.length();) {
    const UChar32 c = u.char32At(i);
    i += U16_LENGTH(c);
    if (c == '\t' || (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK | U_GC_ZS_MASK)) != 0) kept.append(c);
  }
  std::string flat;
  kept.toUTF8String(flat);
  flat = nfcNormalized(flat);
  std::string key;
  for (const auto& piece : splitAtSpaces(flat)) key += (key.empty() ? "" : " ") + piece;
  return key;
}

namespace {

bool isLetterMarkOrDigit(UChar32 c) { return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0; }

// The text without the characters at either end that are neither letters, marks nor digits.
std::string trimToWord(std::string_view text) {
  const icu::UnicodeString u = unicode(text);
  int32_t start = 0, end = u.length();
  while (start < end && !isLetterMarkOrDigit(u.char32At(start))) start += U16_LENGTH(u.char32At(start));
  while (end > start) {
    // moveIndex32 goes back a whole code point, so a surrogate pair is never cut in half.
    const int32_t before = u.moveIndex32(end, -1);
    if (isLetterMarkOrDigit(u.char32At(before))) break;
    end = before;
  }
  std::string out;
  u.tempSubStringBetween(start, end).toUTF8String(out);
  return out;
}

}  // namespace

void CreatorMemory::addTerm(std::string_view text) {
  const std::string_view trimmed = trimWhitespace(text);
  const std::string key = termKey(trimmed);
  if (trimmed.empty() || key.empty()) return;  // a lone tab has a key, but is no word
  // Compares keys rather than spellings, so "dont" is not added beside "Don't".
  if (std::ranges::any_of(vocabulary, [&](const Term& t) { return termKey(t.text) == key; })) return;
  vocabulary.push_back(Term{std::string(trimmed), {}, 1});
}

void CreatorMemory::learnTerm(std::string_view heard, std::string_view correct) {
  const std::string_view heardText = trimWhitespace(heard);
  const std::string_view correctText = trimWhitespace(correct);
  if (correctText.empty()) return;
  // Compares the texts, not their keys: "dont" corrected to "Don't" has the same key on both sides
  // but is still worth learning. Normalizing makes composed and decomposed accents count as equal.
  if (nfcNormalized(lowercased(heardText)) == nfcNormalized(lowercased(correctText))) return;
  const std::string key = termKey(correctText);
  if (key.empty()) return;
  const std::string heardKey = termKey(heardText);
  const auto found =
      std::find_if(vocabulary.begin(), vocabulary.end(), [&](const Term& t) { return termKey(t.text) == key; });
  if (found != vocabulary.end()) {
    if (found->uses < std::numeric_limits<int>::max()) ++found->uses;  // a file may hold the largest count
    // An empty heard key, from an empty text or bare punctuation, is not recorded, yet the
    // correction still counts as a use. A form already listed is not added twice.
    if (!heardKey.empty() && std::find(found->heardAs.begin(), found->heardAs.end(), heardKey) == found->heardAs.end())
      found->heardAs.push_back(heardKey);
    return;
  }
  Term added{trimToWord(correctText), {}, 1};
  if (!heardKey.empty()) added.heardAs.push_back(heardKey);
  vocabulary.push_back(std::move(added));
}

std::vector<Word> CreatorMemory::applyVocabulary(const std::vector<Word>& words) const {
  std::vector<Pattern> patterns;
  for (const auto& term : vocabulary)
    for (const auto& heard : term.heardAs) {
      auto tokens = splitAtSpaces(heard);  // stored keys are used as they stand
      if (!tokens.empty()) patterns.push_back(Pattern{std::move(tokens), &term.text});
    }
  // Longest first lets "new york city" win over "new york" where both would match. The stable sort
  // leaves phrases of equal length in vocabulary order.
  std::stable_sort(patterns.begin(), patterns.end(),
                   [](const Pattern& a, const Pattern& b) { return a.tokens.size() > b.tokens.size(); });
  if (patterns.empty()) return words;

  std::vector<std::string> keys;
  keys.reserve(words.size());
  // One key per word keeps keys and words index for index. A word of bare punctuation has an empty
  // key, which equals no token, so it is copied through and a phrase cannot match across it.
  for (const auto& w : words) keys.push_back(termKey(w.text));

  // Only patterns that start with a word's key can match there: each first token
  // lists its patterns in the order they are tried.
  std::unordered_map<std::string_view, std::vector<const Pattern*>> byFirstToken;
  // The map holds views of the tokens and pointers into patterns, so patterns must already be
  // sorted and must not change from here on.
  for (const auto& p : patterns) byFirstToken[p.tokens.front()].push_back(&p);

  std::vector<Word> out;
  out.reserve(words.size());
  std::size_t i = 0;
  while (i < words.size()) {
    const Pattern* match = nullptr;
    if (const auto candidates = byFirstToken.find(keys[i]); candidates != byFirstToken.end())
      for (const Pattern* p : candidates->second) {
        const std::size_t n = p->tokens.size();
        // The bound is checked before std::equal, which would otherwise read past the last key. A
        // shorter candidate later in the list may still fit.
        if (i + n > words.size()) continue;
        if (std::equal(p->tokens.begin(), p->tokens.end(), keys.begin() + static_cast<std::ptrdiff_t>(i))) {
          match = p;
          break;
        }
      }
    if (match == nullptr) {
      out.push_back(words[i]);
      ++i;
      continue;
    }
    const std::size_t n = match->tokens.size();
    const Word& first = words[i];
    const Word& last = words[i + n - 1];
    // With "sour dough" heard for "Sourdough", the words "sour" (100 to 400 ms) and "dough," (400
    // to 900 ms) become one word "Sourdough," from 100 to 900 ms.
    out.push_back(Word{*match->replacement + trailingMarks(last.text), first.startMs, last.endMs, 1.0, std::nullopt});
    // Skips all matched words, so matches never overlap and a replacement is not itself matched
    // again.
    i += n;
  }
  return out;
}

std::string CreatorMemory::promptText() const {
  using Limits = PromptTextLimits;
  std::vector<std::string> lines;
  if (profile) lines.push_back(profile->summary());
  if (!vocabulary.empty()) {
    auto terms = topTerms();
    // topTerms allows up to 100 terms but the prompt takes 30; as they are sorted by use, the cut
    // drops the least used.
    if (terms.size() > Limits::words) terms.resize(Limits::words);
    std::string line = "Words they use (spell them this way): ";
    for (std::size_t i = 0; i < terms.size(); ++i) line += (i ? ", " : "") + singleLine(terms[i], Limits::term);
    lines.push_back(std::move(line));
  }
  if (preferences.captions) lines.push_back("Usual captions: " + preferences.captions->look().name);
  // The default clean-up reads "fillers kept, pauses over 600 ms kept". The threshold is a double,
  // converted to an integer so that it prints without decimals.
  if (const auto& c = preferences.cleanup)
    lines.push_back(std::string("Usual cleanup: fillers ") + (c->fillers ? "removed" : "kept") + ", pauses over " +
                    std::to_string(clampedInt64(c->minPauseMs)) + " ms " + (c->pauses ? "removed" : "kept"));
  if (preferences.exportPreset)
    lines.push_back("Usual export: " + singleLine(*preferences.exportPreset, Limits::exportPreset));
  if (const auto& b = preferences.brand) {
    std::vector<std::string> set;
    const auto add = [&](const char* label, const std::optional<std::string>& value) {
      if (value) set.push_back(label + singleLine(*value, Limits::brandField));
    };
    add("name ", b->name);
    add("handle ", b->handle);
    add("primary ", b->primary);
    add("accent ", b->accent);
    add("font ", b->font);
    // A brand with none of its fields set adds no line.
    if (!set.empty()) {
      std::string line = "Brand: ";
      for (std::size_t i = 0; i < set.size(); ++i) line += (i ? ", " : "") + set[i];
      lines.push_back(std::move(line));
    }
  }
  // The newest notes are at the end, so with 25 notes the loop starts at index 5. The comparison
  // guards the unsigned subtraction, which would wrap around with fewer than 20.
  const std::size_t firstNote = notes.size() > Limits::notes ? notes.size() - Limits::notes : 0;
  for (std::size_t i = firstNote; i < notes.size(); ++i)
    lines.push_back("Note: " + singleLine(notes[i].text, Limits::note));
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

}  // namespace brevanto
