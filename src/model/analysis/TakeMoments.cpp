/*
 * Picks a take's hook, key phrases, mentions and section starts from its transcript, either by
 * fixed rules or from a model's draft. The rules run first in both cases, because their result is
 * the fallback when the model fails and fills the gaps when its draft is thin. The model sees
 * numbered sentences and answers with sentence numbers and quoted words, so the prompt and the
 * reading of the draft must use the same sentence list. Quoted words are looked up in the
 * transcript, and what cannot be found there is dropped.
 */
#include "model/analysis/TakeMoments.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "foundation/JsonFields.h"
#include "foundation/Text.h"
#include "model/analysis/Sentences.h"
#include "model/analysis/SpeechWords.h"

namespace brevanto {

namespace {

// SpokenWindows.cpp splits with the same three values, so both get the same sentence borders from
// the same words.
constexpr double kSentencePauseMs = 1200;
constexpr double kSentenceMinPauseMs = 500;
constexpr double kSentenceMaxMs = 12000;
constexpr std::size_t kMostKeyPhrases = 6;
constexpr std::size_t kMostMentions = 6;
// Below this number of phrases from a draft, the rules' phrases fill up the list.
constexpr std::size_t kFewestKeyPhrases = 3;
constexpr double kKeyPhraseSpacingMs = 6000;
constexpr double kMentionSpacingMs = 5000;
// A section needs both a pause before it and enough distance from the section start before it.
constexpr double kSectionPauseMs = 1200;
constexpr double kSectionSpacingMs = 15000;

// Lower-cased, then without punctuation or symbols at its ends.
std::string normalized(std::string_view text) { return std::string(trimPunctuationAndSymbols(lowercased(text))); }

// Does no range check: the index must come from a range that lies inside these words.
const Word& at(std::span<const Word> words, int i) { return words[static_cast<std::size_t>(i)]; }

std::string joinedTexts(std::span<const Word> words, WordRange range) {
  std::string out;
  for (int i = range.first; i <= range.last; ++i) {
    if (i > range.first) out += ' ';
    out += at(words, i).text;
  }
  return out;
}

// Strips the two ends of the joined text only, so the comma in "Well, yes." stays and the full
// stop goes.
std::string strippedText(std::span<const Word> words, WordRange range) {
  return std::string(trimPunctuation(joinedTexts(words, range)));
}

// Ranges include their last word, so {3, 3} is one word.
int wordCount(WordRange range) { return range.last - range.first + 1; }

bool overlaps(WordRange a, WordRange b) { return a.first <= b.last && b.first <= a.last; }

// Decodes the first character as UTF-8, so an accented capital counts too. Empty or malformed text
// gives false.
bool startsUppercase(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  if (length == 0) return false;
  int32_t i = 0;
  UChar32 c;
  U8_NEXT(s, i, length, c);
  return c >= 0 && u_isupper(c);
}

TakeMoments::Phrase wholeSentence(std::span<const Word> words, WordRange sentence) {
  return {sentence, joinedTexts(words, sentence)};
}

// Prefers a question or exclamation of at least four words among the first three sentences, then
// the first sentence of 4 to 20 words anywhere, then simply the first one. It gives nothing only
// when there are no sentences.
std::optional<WordRange> chooseHook(std::span<const Word> words, std::span<const WordRange> sentences) {
  if (sentences.empty()) return std::nullopt;
  for (std::size_t s = 0; s < std::min<std::size_t>(3, sentences.size()); ++s) {
    const std::string_view last = at(words, sentences[s].last).text;
    if (wordCount(sentences[s]) >= 4 && (last.ends_with('?') || last.ends_with('!'))) return sentences[s];
  }
  for (const auto& sentence : sentences)
    if (wordCount(sentence) >= 4 && wordCount(sentence) <= 20) return sentence;
  return sentences.front();
}

// Takes at most one word from a sentence: a number if there is one, otherwise the longest word of
// at least six characters that is not common. The hook's sentence is passed over, so the hook is
// not repeated as a phrase.
std::vector<TakeMoments::Phrase> ruleKeyPhrases(std::span<const Word> words, std::span<const WordRange> sentences,
                                                std::optional<WordRange> hook) {
  std::vector<TakeMoments::Phrase> out;
  std::optional<double> lastMs;
  const auto& common = TakeMoments::commonWords();
  for (const auto& sentence : sentences) {
    if (out.size() >= kMostKeyPhrases) break;
    if (hook && sentence == *hook) continue;
    // Measured from the last picked word to the start of this sentence, not to the word it would
    // give. With a pick at 10000 ms, a sentence starting at 15000 is skipped even if its best word
    // comes at 17000.
    if (lastMs && at(words, sentence.first).startMs - *lastMs < kKeyPhraseSpacingMs) continue;
    std::optional<int> best;
    std::size_t bestScore = 0;
    std::string bestText;
    for (int i = sentence.first; i <= sentence.last; ++i) {
      std::string normal = normalized(at(words, i).text);
      const bool numeric = hasNumber(normal);
      const std::size_t length = characterCount(normal);
      if (!numeric && (length < 6 || common.contains(normal))) continue;
      // The fixed 100 puts a number ahead of ordinary words, whose score is their length. The
      // strict comparison below keeps the earlier of two equal words.
      const std::size_t score = numeric ? 100 : length;
      if (!best || score > bestScore) {
        best = i;
        bestScore = score;
        bestText = std::move(normal);
      }
    }
    if (!best) continue;
    // The text is the normalized word, so it is lower-case, while phrases from a draft keep the
    // transcript's case.
    out.push_back({{*best, *best}, std::move(bestText)});
    lastMs = at(words, *best).startMs;
  }
  return out;
}

// These are capitalised anywhere in a sentence and would otherwise pass as names.
bool excludedName(std::string_view stripped) { return stripped == "I'm" || stripped == "I've" || stripped == "I'll"; }

std::vector<TakeMoments::Mention> ruleMentions(std::span<const Word> words, std::span<const WordRange> sentences) {
  using Kind = TakeMoments::Mention::Kind;
  std::vector<TakeMoments::Mention> out;
  std::optional<double> lastMs;
  for (const auto& sentence : sentences) {
    if (out.size() >= kMostMentions) break;
    for (int i = sentence.first; i <= sentence.last; ++i) {
      const Word& word = at(words, i);
      // Spacing runs from the start of the last mention taken. The negated form also skips a word
      // when the difference is not a number.
      if (lastMs && !(word.startMs - *lastMs >= kMentionSpacingMs)) continue;
      const std::string_view stripped = trimPunctuation(word.text);
      WordRange range{i, i};
      Kind kind = Kind::name;
      // A number counts anywhere in the sentence. A capitalised word counts as a name only after
      // the first word, since a sentence's opening capital tells nothing.
      if (hasNumber(stripped)) {
        kind = Kind::number;
        // Takes in the next word, usually the unit, as in "20 minutes". A number that ends its
        // sentence stands alone, so the range never runs into the next sentence.
        if (i < sentence.last) range.last = i + 1;
      } else if (i == sentence.first || !startsUppercase(stripped) || characterCount(stripped) < 3 ||
                 excludedName(stripped)) {
        continue;
      }
      out.push_back({range, strippedText(words, range), kind});
      lastMs = word.startMs;
    }
  }
  return out;
}

// The first sentence is never listed, as the take begins there. Distance is counted from the
// take's first word and then from each section found: with a first word at 0 and long enough
// pauses, a sentence at 14000 ms is passed over and one at 16000 is taken.
std::vector<int> ruleSectionStarts(std::span<const Word> words, std::span<const WordRange> sentences) {
  std::vector<int> out;
  if (sentences.size() < 2) return out;
  double lastMs = words.front().startMs;
  for (std::size_t s = 1; s < sentences.size(); ++s) {
    const Word& first = at(words, sentences[s].first);
    const double pause = first.startMs - at(words, sentences[s - 1].last).endMs;
    if (pause >= kSectionPauseMs && first.startMs - lastMs >= kSectionSpacingMs) {
      out.push_back(sentences[s].first);
      lastMs = first.startMs;
    }
  }
  return out;
}

// The words a draft quotes, found in the sentence it names: the first place where
// each quoted word, compared in normalized form, matches the transcript's.
std::optional<WordRange> locate(std::span<const Word> words, std::span<const WordRange> sentences, int sentence,
                                std::string_view quoted) {
  // The number comes from the model's answer and may be anything, including the -1 that
  // sentenceNumber gives for values beyond an int.
  if (sentence < 0 || static_cast<std::size_t>(sentence) >= sentences.size()) return std::nullopt;
  // Written pieces between white space, as the transcript's words are written.
  std::vector<std::string> pieces;
  for (std::size_t from = 0; from < quoted.size();) {
    const std::size_t space = std::min(quoted.find_first_of(" \t\r\n", from), quoted.size());
    // A piece made only of punctuation becomes empty and is left out, so a loose dash in the quote
    // does not prevent a match.
    if (auto normal = normalized(quoted.substr(from, space - from)); !normal.empty())
      pieces.push_back(std::move(normal));
    from = space + 1;
  }
  if (pieces.empty()) return std::nullopt;
  const WordRange range = sentences[static_cast<std::size_t>(sentence)];
  const int count = static_cast<int>(pieces.size());
  if (wordCount(range) < count) return std::nullopt;
  // For two pieces in words 10 to 14, the starts tried are 10 to 13, so the match never leaves the
  // named sentence.
  for (int start = range.first; start + count - 1 <= range.last; ++start) {
    bool all = true;
    for (int k = 0; k < count && all; ++k)
      all = normalized(at(words, start + k).text) == pieces[static_cast<std::size_t>(k)];
    if (all) return WordRange{start, start + count - 1};
  }
  return std::nullopt;
}

// Tests the kind the model gave against the words actually found, since the model may label them
// wrongly.
bool fitsKind(std::span<const Word> words, WordRange range, TakeMoments::Mention::Kind kind) {
  using Kind = TakeMoments::Mention::Kind;
  switch (kind) {
    case Kind::number:
      for (int i = range.first; i <= range.last; ++i)
        if (hasNumber(at(words, i).text)) return true;
      return false;
    case Kind::quote:
      return wordCount(range) >= 4;
    case Kind::name: {
      // A name has at most four words, each with a capital and none repeated, and at least three
      // characters in all. "New York" passes; "Go Go" fails on the repeat.
      if (wordCount(range) > 4) return false;
      std::set<std::string> seen;
      std::string joined;
      for (int i = range.first; i <= range.last; ++i) {
        const std::string_view text = at(words, i).text;
        const std::string_view stripped = trimPunctuation(text);
        if (stripped.empty() || !startsUppercase(stripped)) return false;
        std::string normal = normalized(text);
        joined += normal;
        if (!seen.insert(std::move(normal)).second) return false;
      }
      return characterCount(joined) >= 3;
    }
  }
  return false;
}

}  // namespace

// ---- records ---------------------------------------------------------------------------

WordRange WordRange::fromJson(const Json& j) {
  const auto pair = decodeJson<std::array<int, 2>>(j);
  return {pair[0], pair[1]};
}

// Written as the pair [first, last], the form fromJson reads back.
Json WordRange::toJson() const { return Json::array({first, last}); }

namespace {

// Each of these tables serves both reading and writing, so a member added to its struct but not
// here would be neither stored nor restored.
const auto kPhraseFields = std::tuple{
    field("words", &TakeMoments::Phrase::words),
    field("text", &TakeMoments::Phrase::text),
};

const auto kMentionFields = std::tuple{
    field("words", &TakeMoments::Mention::words),
    field("text", &TakeMoments::Mention::text),
    field("kind", &TakeMoments::Mention::kind),
};

const auto kMomentsFields = std::tuple{
    field("hook", &TakeMoments::hook),         field("keyPhrases", &TakeMoments::keyPhrases),
    field("mentions", &TakeMoments::mentions), field("sectionStarts", &TakeMoments::sectionStarts),
    field("picker", &TakeMoments::picker),
};

}  // namespace

TakeMoments::Phrase TakeMoments::Phrase::fromJson(const Json& j) { return decodeFields<Phrase>(j, kPhraseFields); }
Json TakeMoments::Phrase::toJson() const { return encodeFields(*this, kPhraseFields); }
TakeMoments::Mention TakeMoments::Mention::fromJson(const Json& j) { return decodeFields<Mention>(j, kMentionFields); }
Json TakeMoments::Mention::toJson() const { return encodeFields(*this, kMentionFields); }
TakeMoments TakeMoments::fromJson(const Json& j) { return decodeFields<TakeMoments>(j, kMomentsFields); }
Json TakeMoments::toJson() const { return encodeFields(*this, kMomentsFields); }

// The hook comes first, then the key phrases in their stored order.
std::vector<KeepRange> TakeMoments::labels() const {
  std::vector<KeepRange> out;
  if (hook) out.push_back({hook->words, std::string(hookLabel)});
  for (const auto& phrase : keyPhrases) out.push_back({phrase.words, std::string(keyPhraseLabel)});
  return out;
}

// ruleKeyPhrases looks words up in normalized form, so an entry has to be lower-case to match
// there.
const std::unordered_set<std::string>& TakeMoments::commonWords() {
  static const std::unordered_set<std::string> words{
      "about",  "after", "again", "because", "before", "being",    "could",   "doesn't", "should",   "something",
      "there",  "these", "thing", "things",  "think",  "those",    "through", "really",  "actually", "basically",
      "going",  "where", "which", "while",   "would",  "you're",   "they're", "we're",   "that's",   "what's",
      "it's",   "gonna", "wanna", "other",   "people", "little",   "right",   "first",   "every",    "never",
      "always", "maybe", "still", "might",   "their",  "anything",
  };
  return words;
}

// Sentence numbers in a prompt or draft are positions in this list, so changing the split changes
// what they point at.
std::vector<WordRange> momentSentences(std::span<const Word> words) {
  return sentenceRanges(words, kSentencePauseMs, kSentenceMinPauseMs, kSentenceMaxMs);
}

// The hook is chosen before the key phrases because they have to avoid it. Mentions and section
// starts do not depend on it.
TakeMoments TakeMoments::byRules(std::span<const Word> words) {
  TakeMoments out;
  const auto sentences = momentSentences(words);
  if (sentences.empty()) return out;
  const auto hook = chooseHook(words, sentences);
  if (hook) out.hook = wholeSentence(words, *hook);
  out.keyPhrases = ruleKeyPhrases(words, sentences, hook);
  out.mentions = ruleMentions(words, sentences);
  out.sectionStarts = ruleSectionStarts(words, sentences);
  return out;
}

// Checks each part of the draft on its own, so a bad hook or phrase costs only itself. The
// sentences must be the ones the prompt was made from, and the rules' result must come from the
// same words.
TakeMoments TakeMoments::fromDraft(const MomentsDraft& draft, std::span<const Word> words,
                                   std::span<const WordRange> sentences, const TakeMoments& rules) {
  TakeMoments out;
  out.picker = std::string(onDevicePicker);
  const auto n = static_cast<int>(sentences.size());

  // A number out of range, or a sentence under four words, leaves the hook to the rules.
  if (draft.hookSentence >= 0 && draft.hookSentence < n &&
      wordCount(sentences[static_cast<std::size_t>(draft.hookSentence)]) >= 4)
    out.hook = wholeSentence(words, sentences[static_cast<std::size_t>(draft.hookSentence)]);
  else
    out.hook = rules.hook;
  // Reads the hook just settled, so the hook has to be decided before phrases are tested.
  const auto clearOfHook = [&](WordRange range) { return !out.hook || !overlaps(range, out.hook->words); };

  for (const auto& phrase : draft.keyPhrases) {
    const auto found = locate(words, sentences, phrase.sentence, phrase.words);
    // A phrase that is not in its sentence, shares a word with the hook or is longer than four
    // words is dropped.
    if (!found || !clearOfHook(*found) || wordCount(*found) > 4) continue;
    out.keyPhrases.push_back({*found, strippedText(words, *found)});
  }
  // Fills up to three phrases, each at least six seconds from those already kept. With draft
  // phrases at 10 s and 30 s, a rule phrase at 14 s is passed over and one at 40 s is taken.
  for (const auto& phrase : rules.keyPhrases) {
    if (out.keyPhrases.size() >= kFewestKeyPhrases) break;
    if (!clearOfHook(phrase.words)) continue;
    const double startMs = at(words, phrase.words.first).startMs;
    const bool spaced = std::ranges::all_of(out.keyPhrases, [&](const Phrase& kept) {
      return std::abs(at(words, kept.words.first).startMs - startMs) >= kKeyPhraseSpacingMs;
    });
    if (spaced) out.keyPhrases.push_back(phrase);
  }
  // The fill-ins were added at the end, so the list is put back into transcript order.
  std::ranges::stable_sort(out.keyPhrases, {}, [](const Phrase& p) { return p.words.first; });

  std::vector<MomentsDraft::Mention> mentions = draft.mentions;
  // The spacing test below compares with the mention kept last and so needs rising times. An
  // earlier one coming late would give a negative distance and be dropped.
  std::ranges::stable_sort(mentions, {}, &MomentsDraft::Mention::sentence);
  std::set<std::string> seen;
  std::optional<double> lastMs;
  for (const auto& mention : mentions) {
    if (out.mentions.size() >= kMostMentions) break;
    const auto found = locate(words, sentences, mention.sentence, mention.words);
    if (!found) continue;
    // An unknown kind is treated as a name and must then pass the tests for one.
    const Mention::Kind kind = fromText<Mention::Kind>(mention.kind).value_or(Mention::Kind::name);
    if (!fitsKind(words, *found, kind)) continue;
    std::string text = strippedText(words, *found);
    // The same text in another case counts as a repeat, and the first one wins.
    if (!seen.insert(lowercased(text)).second) continue;
    const double startMs = at(words, found->first).startMs;
    if (lastMs && !(startMs - *lastMs >= kMentionSpacingMs)) continue;
    out.mentions.push_back({*found, std::move(text), kind});
    lastMs = startMs;
  }

  // Turns sentence numbers into word indices: if sentence 2 starts at word 14, a 2 becomes 14. The
  // set sorts them and removes repeats, and 0 is refused because the take begins there. If none is
  // left, the rules' sections are used.
  std::set<int> starts;
  for (const int v : draft.sectionStarts)
    if (v > 0 && v < n) starts.insert(sentences[static_cast<std::size_t>(v)].first);
  out.sectionStarts.assign(starts.begin(), starts.end());
  if (out.sectionStarts.empty()) out.sectionStarts = rules.sectionStarts;
  return out;
}

// ---- asking a model ----------------------------------------------------------------------

namespace MomentsRequest {

// Shares about 9000 characters among the sentences: 50 sentences get 180 each. From 112 on each
// gets 80, so a long take still shows a readable piece of every sentence while the total grows.
std::string prompt(std::span<const Word> words, std::span<const WordRange> sentences) {
  const std::size_t n = sentences.size();
  const std::size_t budget = n > 112 ? 80 : 9000 / std::max<std::size_t>(n, 1);
  std::string out = "Numbered sentences:\n";
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += '\n';
    // Counting starts at 0, so the number the model returns is used as an index without
    // conversion.
    out += "[" + std::to_string(i) + "] ";
    out += firstCharacters(joinedTexts(words, sentences[i]), budget);
  }
  return out;
}

namespace {

Json integer(std::string_view description) { return {{"type", "integer"}, {"description", description}}; }
Json text(std::string_view description) { return {{"type", "string"}, {"description", description}}; }

// Builds the schema of an object that must have the required members and may have no others.
Json object(Json properties, std::vector<std::string> required) {
  return {{"type", "object"},
          {"properties", std::move(properties)},
          {"required", required},
          {"additionalProperties", false}};
}

Json list(Json items, std::string_view description, int least, int most) {
  return {{"type", "array"},
          {"items", std::move(items)},
          {"description", description},
          {"minItems", least},
          {"maxItems", most}};
}

// Throws for a value that is not a whole number, which makes the entire answer fail, while a whole
// number too large for an int becomes -1 and drops only its own entry.
int sentenceNumber(const Json& value, std::string_view key) {
  if (!value.is_number_integer()) throw DecodingError::described(std::string(key) + " is not a whole number.");
  // Anything beyond an int names no sentence: it is dropped like any number out of range.
  if (value.is_number_unsigned()) {
    // A number held as unsigned is read as unsigned, because a very large one could turn negative
    // in a signed read.
    const auto v = value.get<std::uint64_t>();
    return v > static_cast<std::uint64_t>(std::numeric_limits<int>::max()) ? -1 : static_cast<int>(v);
  }
  const auto v = value.get<std::int64_t>();
  return v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max() ? -1 : static_cast<int>(v);
}

// Returns a reference into the object given, so it is valid only as long as that object lives. A
// missing member throws, and pickMoments then falls back to the rules.
const Json& member(const Json& object, std::string_view key) {
  if (!object.is_object()) throw DecodingError::described("The answer is not an object.");
  const auto it = object.find(std::string(key));
  if (it == object.end()) throw DecodingError::described(std::string(key) + " is missing.");
  return *it;
}

std::string textMember(const Json& object, std::string_view key) {
  const Json& value = member(object, key);
  if (!value.is_string()) throw DecodingError::described(std::string(key) + " is not a text.");
  return value.get<std::string>();
}

const Json& listMember(const Json& object, std::string_view key) {
  const Json& value = member(object, key);
  if (!value.is_array()) throw DecodingError::described(std::string(key) + " is not a list.");
  return value;
}

}  // namespace

// The member names here must be the ones draftFromJson reads, and the kinds must be texts that
// fromDraft can turn back into a kind.
Json draftSchema() {
  const Json phrase =
      object({{"sentence", integer("The sentence number")}, {"words", text("The exact words from that sentence")}},
             {"sentence", "words"});
  Json kind = text("What it is");
  kind["enum"] = {"number", "name", "quote"};
  const Json mention = object({{"sentence", integer("The sentence number")},
                               {"words", text("The exact words from that sentence")},
                               {"kind", std::move(kind)}},
                              {"sentence", "words", "kind"});
  return object({{"hookSentence",
                  integer("The sentence number that would best open the video: a question, a bold claim or a promise")},
                 {"keyPhrases",
                  list(phrase, "Short phrases (1-3 words) that land the main points, worth showing as big text", 2, 6)},
                 {"mentions",
                  list(mention,
                       "Things named that a card could show: numbers with their unit, product or person names, a short "
                       "quotable line",
                       0, 8)},
                 {"sectionStarts",
                  list({{"type", "integer"}}, "Sentence numbers where the talk moves to a new topic (not 0)", 0, 8)}},
                {"hookSentence", "keyPhrases", "mentions", "sectionStarts"});
}

// Reads strictly: one missing or wrongly typed member throws and no part of the draft is used.
// Lists are cut at the schema's maximum of 6 or 8, because the answer may not keep to it, and
// entries past the cut are not looked at.
MomentsDraft draftFromJson(const Json& answer) {
  MomentsDraft draft;
  draft.hookSentence = sentenceNumber(member(answer, "hookSentence"), "hookSentence");
  const Json& phrases = listMember(answer, "keyPhrases");
  for (std::size_t i = 0; i < std::min<std::size_t>(phrases.size(), 6); ++i)
    draft.keyPhrases.push_back(
        {sentenceNumber(member(phrases[i], "sentence"), "sentence"), textMember(phrases[i], "words")});
  const Json& mentions = listMember(answer, "mentions");
  for (std::size_t i = 0; i < std::min<std::size_t>(mentions.size(), 8); ++i)
    draft.mentions.push_back({sentenceNumber(member(mentions[i], "sentence"), "sentence"),
                              textMember(mentions[i], "words"), textMember(mentions[i], "kind")});
  const Json& starts = listMember(answer, "sectionStarts");
  for (std::size_t i = 0; i < std::min<std::size_t>(starts.size(), 8); ++i)
    draft.sectionStarts.push_back(sentenceNumber(starts[i], "sectionStarts"));
  return draft;
}

}  // namespace MomentsRequest

// Returns a usable result whether or not a model answers. Without words the result is empty, and
// without a failure handler the fallback is silent.
TakeMoments pickMoments(std::span<const Word> words, MomentsModel* model,
                        const std::function<void(const std::string&)>& logFailure) {
  if (words.empty()) return {};
  TakeMoments rules = TakeMoments::byRules(words);
  // The null test must come before the call on the model. A transcript over the word limit is not
  // sent at all.
  if (model == nullptr || words.size() > MomentsRequest::kMostWords || !model->isAvailable()) return rules;
  // Splits the same words in the same way as byRules did, so the rules' ranges and the draft's
  // sentence numbers agree.
  const auto sentences = momentSentences(words);
  // Covers asking, decoding and checking the draft, so an exception from any of them leads to the
  // rules' result, which was finished beforehand.
  try {
    const Json answer = model->respond(MomentsRequest::kInstructions, MomentsRequest::prompt(words, sentences),
                                       MomentsRequest::draftSchema());
    return TakeMoments::fromDraft(MomentsRequest::draftFromJson(answer), words, sentences, rules);
  } catch (const std::exception& e) {
    if (logFailure) logFailure(std::string(MomentsRequest::kFellBack) + printable(e.what()));
    return rules;
  }
}

}  // namespace brevanto
