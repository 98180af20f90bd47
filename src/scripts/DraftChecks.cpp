/*
 * Measures the beats of a script draft and searches their wording, and turns each finding into a
 * sentence for the writer. The structural checks take one beat or a length and return an empty
 * list when it passes; review() walks the whole script, collects findings by kind and words them
 * at the end. Phrases are found as plain substrings of lowercased text, so the helpers that take a
 * "lowered" argument rely on the caller to lowercase it. The only shared state is constant tables
 * and patterns compiled once.
 */
#include "scripts/DraftChecks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <set>

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <fmt/format.h>

#include "foundation/Numbers.h"
#include "foundation/Text.h"

namespace brevanto::DraftChecks {

namespace {

using Kind = Script::Block::Kind;

constexpr std::array<std::string_view, 5> kDemoWords = {"demo", "step", "show", "walkthrough", "feature"};
// Entries must be lowercase, because titles are lowercased before the search. The space in "get "
// asks for something after it: "Get started" matches, a title that ends in "get" doesn't.
constexpr std::array<std::string_view, 11> kCallTitleWords = {
    "cta", "call to action", "wrap", "outro", "close", "closing", "next", "end", "sign", "try", "get "};
constexpr std::array<std::string_view, 13> kCallPhrases = {
    "try ",   "download",    "sign up",    "subscribe", "link",   "visit", "join",
    "follow", "get started", "start your", "install",   "book a", "buy"};
constexpr std::array<std::string_view, 41> kStockPhrases = {"in today's fast-paced world",
                                                            "in today's digital world",
                                                            "in today's world",
                                                            "let's dive in",
                                                            "dive into",
                                                            "dive deep",
                                                            "deep dive",
                                                            "delve",
                                                            "game-changer",
                                                            "game changer",
                                                            "unlock the power",
                                                            "unlock your",
                                                            "seamless",
                                                            "seamlessly",
                                                            "revolutionize",
                                                            "revolutionise",
                                                            "elevate your",
                                                            "look no further",
                                                            "without further ado",
                                                            "buckle up",
                                                            "supercharge",
                                                            "take it to the next level",
                                                            "harness the power",
                                                            "a testament to",
                                                            "tapestry",
                                                            "embark on",
                                                            "in the realm of",
                                                            "it's important to note",
                                                            "pivotal",
                                                            "showcase",
                                                            "groundbreaking",
                                                            "cutting-edge",
                                                            "world-class",
                                                            "serves as",
                                                            "stands as",
                                                            "here's the thing",
                                                            "let that sink in",
                                                            "the real question is",
                                                            "imagine a world",
                                                            "in this video, we'll",
                                                            "i hope this helps"};
// The leading spaces make these match only after other text, as in "ann once said".
constexpr std::array<std::string_view, 6> kAttributions = {" once said",   " famously said",     " said it best",
                                                           " put it best", "as the saying goes", " wrote that"};
constexpr std::array<std::string_view, 5> kFigurePhrases = {"studies show", "research shows", "statistics show",
                                                            "experts agree", "according to"};

// The extra 0.001 s keeps rounding in the floating-point sums from failing a beat that lasts
// exactly 4, 15 or 5 s.
constexpr double kHookWords = 10, kHookSeconds = 4.001, kDemoSeconds = 15.001, kTolerance = 0.15, kCallSeconds = 5.001;
// A sentence is reported from kSentenceWords upwards, so 25 words pass and 26 don't.
constexpr std::size_t kSentenceWords = 26, kStockNamed = 4, kMessagesPerKind = 2, kQuotedWords = 6;

// The values index the table in compiled(), so both must keep the same order and length.
enum class Pattern { fill, contrast, percentage, multiplier };

// Compiles all the patterns on the first call; initialising a function's static is thread-safe,
// and the patterns are only read afterwards. A pattern that fails to compile is null here, which
// matches() treats as no match and withoutFills() as nothing to remove.
const icu::RegexPattern* compiled(Pattern which) {
  static const auto patterns = [] {
    // Only the fill pattern ignores case, since fills() searches the text as written. The others
    // expect lowercased text: "37.5 %" and "40 percent" are percentages, "3x faster" and "2.5
    // times more" are multipliers.
    const std::array<std::pair<const char*, uint32_t>, 4> sources = {{
        {R"(\[fill:\s*([^\]]+)\])", UREGEX_CASE_INSENSITIVE},
        {R"(\b(?:not|isn't|aren't|it's not)\s+(?:just|only|about)\b)", 0},
        {R"(\d+(?:[.,]\d+)?\s?(?:%|percent\b))", 0},
        {R"(\d+(?:\.\d+)?\s?(?:x|times)\s+(?:faster|more|better|cheaper|less)\b)", 0},
    }};
    std::array<std::unique_ptr<icu::RegexPattern>, 4> out;
    for (std::size_t k = 0; k < sources.size(); ++k) {
      UErrorCode status = U_ZERO_ERROR;
      UParseError parse;
      out[k].reset(icu::RegexPattern::compile(toUnicode(sources[k].first), sources[k].second, parse, status));
    }
    return out;
  }();
  return patterns[static_cast<std::size_t>(which)].get();
}

// Every match, left to right: the whole match, or the given group trimmed.
std::vector<std::string> matches(Pattern which, std::string_view text, int group = 0) {
  std::vector<std::string> out;
  const icu::RegexPattern* pattern = compiled(which);
  if (!pattern) return out;
  UErrorCode status = U_ZERO_ERROR;
  // The matcher refers to this string without copying it, so the string must outlive the matcher.
  const icu::UnicodeString units = toUnicode(text);
  std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(units, status));
  while (U_SUCCESS(status) && m->find(status) && U_SUCCESS(status)) {
    std::string piece;
    m->group(group, status).toUTF8String(piece);
    out.emplace_back(group == 0 ? std::string(piece) : std::string(trimHorizontalWhitespace(piece)));
  }
  return out;
}

// Cuts the blanks out so that their contents aren't judged as speech: "saves [fill: 40%] of the
// time" no longer holds a percentage. The spaces on both sides stay, which does no harm because
// review() skips runs of white space when it counts words. If the replacement fails, the text
// comes back unchanged.
std::string withoutFills(std::string_view text) {
  const icu::RegexPattern* pattern = compiled(Pattern::fill);
  if (!pattern) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString units = toUnicode(text);
  std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(units, status));
  const icu::UnicodeString replaced = m->replaceAll(icu::UnicodeString(), status);
  return U_SUCCESS(status) ? toUtf8(replaced) : std::string(text);
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The quotation marks are part of the label, so messages add none around it.
std::string label(const Script::Beat& beat) {
  return beat.title.empty() ? std::string("the opening") : "\"" + beat.title + "\"";
}

std::int64_t wordsOf(const Script::Beat& beat) {
  std::int64_t words = 0;
  for (const auto& block : beat.blocks) words += block.wordCount();
  return words;
}

// Keeps a zero, negative or non-finite pace out of the divisions that use it.
double paceOf(double wordsPerMinute) {
  return std::isfinite(wordsPerMinute) && wordsPerMinute > 0 ? wordsPerMinute : Script::kDefaultWordsPerMinute;
}

// A linear search that keeps the order of first appearance, which decides what the shortened
// messages name.
template <typename T>
void addOnce(std::vector<T>& list, const T& value) {
  if (std::ranges::find(list, value) == list.end()) list.push_back(value);
}

}  // namespace

// At 150 words a minute, 30 words take 12 s; in a typed block the pace drops to 90 and the same
// words take 20 s.
double seconds(const std::vector<Script::Block>& blocks, double wordsPerMinute) {
  const double pace = paceOf(wordsPerMinute);
  double total = 0;
  for (const auto& block : blocks)
    total += static_cast<double>(block.wordCount()) / (block.kind == Kind::type ? pace * 0.6 : pace) * 60;
  return total;
}

// The comparison with the rounded value is exact, so 12.0 gives "12" but 11.96 gives "12.0". A
// non-finite value gives "0".
std::string secondsText(double value) {
  if (!std::isfinite(value)) return "0";
  const double whole = std::round(value);
  if (whole == value) return std::to_string(clampedInt64(whole));
  return fmt::format("{:.1f}", value);
}

// The title decides first; failing that, a single cue block is enough to make it a demo beat.
bool isDemoBeat(const Script::Beat& beat) {
  const std::string title = lowercased(beat.title);
  if (std::ranges::any_of(kDemoWords, [&](std::string_view w) { return contains(title, w); })) return true;
  return std::ranges::any_of(beat.blocks, [](const Script::Block& b) { return b.kind == Kind::cue; });
}

bool isCallToAction(const Script::Beat& beat) {
  const std::string title = lowercased(beat.title);
  if (std::ranges::any_of(kCallTitleWords, [&](std::string_view w) { return contains(title, w); })) return true;
  std::string spoken;
  // Only say and cue blocks count here. They are joined with a space, so a phrase split over two
  // blocks, "sign" and "up today", is still found.
  for (const auto& block : beat.blocks)
    if (block.kind == Kind::say || block.kind == Kind::cue) spoken += (spoken.empty() ? "" : " ") + block.plain;
  spoken = lowercased(spoken);
  return std::ranges::any_of(kCallPhrases, [&](std::string_view p) { return contains(spoken, p); });
}

std::vector<std::string> hookProblems(const Script::Beat& hook, double wordsPerMinute) {
  const std::int64_t words = wordsOf(hook);
  const double time = seconds(hook.blocks, wordsPerMinute);
  // Both limits must hold: 10 words pass at 150 words a minute (4 s) but not at 120 (5 s). A hook
  // without words passes.
  if (words <= kHookWords && time <= kHookSeconds) return {};
  return {fmt::format("The hook (\"{}\") is {} words, about {} s: keep it to 10 words or fewer and under 4 s.",
                      hook.title, words, secondsText(time))};
}

std::vector<std::string> demoProblems(const Script::Beat& beat, double wordsPerMinute) {
  if (!isDemoBeat(beat) || beat.blocks.empty()) return {};
  const double time = seconds(beat.blocks, wordsPerMinute);
  // At 150 words a minute, 37 words take 14.8 s and pass, while 38 take 15.2 s and are reported.
  if (time <= kDemoSeconds) return {};
  return {fmt::format(
      "The demo beat \"{}\" runs about {} s: keep demo beats to 8\u201315 s, one on-screen action each (split it).",
      beat.title, secondsText(time))};
}

std::vector<std::string> targetProblems(double estimate, double target, double wordsPerMinute) {
  // A target of zero would otherwise be a divisor below.
  if (!std::isfinite(target) || target <= 0 || !std::isfinite(estimate)) return {};
  const double pace = paceOf(wordsPerMinute);
  // For example, 78 s against a target of 60 s gives 0.3, shown as "+30 %", and at 150 words a
  // minute the advice is 150 words. A run of 69 s is exactly 15 % over and passes. Only the plus
  // sign is added by hand, as a negative number brings its own.
  const double deviation = (estimate - target) / target;
  if (std::abs(deviation) <= kTolerance) return {};
  return {fmt::format(
      "It runs about {} s for a {} s target ({}{} %): aim for about {} spoken words at {} words a minute.",
      secondsText(estimate), secondsText(target), deviation > 0 ? "+" : "", clampedInt64(std::round(deviation * 100)),
      clampedInt64(std::round(pace * target / 60)), clampedInt64(std::trunc(pace)))};
}

std::vector<std::string> callToActionProblems(const Script::Beat& last, double wordsPerMinute) {
  // A closing beat that isn't a call to action gets only this message; its length isn't measured.
  if (!isCallToAction(last)) return {std::string(kNoCallToAction)};
  const double time = seconds(last.blocks, wordsPerMinute);
  if (time <= kCallSeconds) return {};
  return {
      fmt::format("The call to action \"{}\" runs about {} s: keep it to 5 s or less.", last.title, secondsText(time))};
}

// Lists the blanks in script order with repeats kept, taking the text after the colon: "[fill:
// price ]" gives "price". Blanks outside say blocks aren't listed.
std::vector<std::string> fills(const Script& script) {
  std::vector<std::string> out;
  for (const auto& beat : script.beats)
    for (const auto& block : beat.blocks)
      if (block.kind == Kind::say)
        for (std::string& fill : matches(Pattern::fill, block.plain, 1)) out.push_back(std::move(fill));
  return out;
}

bool isAttribution(std::string_view lowered) {
  if (std::ranges::any_of(kAttributions, [&](std::string_view p) { return contains(lowered, p); })) return true;
  // One opening curly mark or two straight ones count as a quotation. A lone straight mark
  // doesn't, so an inch sign in "he said 24\" is enough" isn't taken for a quote.
  const bool quotation = contains(lowered, "\u201C") || std::ranges::count(lowered, '"') > 1;
  return quotation && (contains(lowered, " said") || contains(lowered, " says"));
}

// Returns the claims as they stand in the text, percentages first, then multipliers, then the
// stock phrases, so that review() can look each one up in the known text.
std::vector<std::string> numberClaims(std::string_view lowered) {
  std::vector<std::string> out = matches(Pattern::percentage, lowered);
  for (std::string& claim : matches(Pattern::multiplier, lowered)) out.push_back(std::move(claim));
  for (const std::string_view phrase : kFigurePhrases)
    if (contains(lowered, phrase)) out.emplace_back(phrase);
  return out;
}

std::vector<std::string> sentences(std::string_view text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (from <= text.size()) {
    // With no stop left, find_first_of returns npos; min turns that into the text's length, so the
    // rest becomes the last piece and the loop ends. Without it, npos + 1 would wrap to 0 and
    // start over. The stops are ASCII and can't fall inside a multi-byte UTF-8 character.
    const std::size_t stop = std::min(text.find_first_of(".!?", from), text.size());
    const std::string_view piece = trimHorizontalWhitespace(text.substr(from, stop - from));
    if (!piece.empty()) out.emplace_back(piece);
    from = stop + 1;
  }
  return out;
}

// Judges only say blocks; notes serve as sources for quotes. Findings are gathered over all the
// beats first, so the messages come out in a fixed order of kinds, whatever their order in the
// script.
Review review(const Script& script, std::string_view knownText) {
  Review out;
  out.fills = fills(script);
  const std::string known = lowercased(knownText);
  std::vector<std::string> stock, quotes, figures, longOnes, punctuation;
  std::size_t contrasts = 0;
  for (const auto& beat : script.beats) {
    const std::string name = label(beat);
    std::vector<std::string> notes;
    // Gathered before the say blocks are read, so a source note counts even when it follows the
    // quote. It has to be in the same beat and begin with "source" in either case.
    for (const auto& block : beat.blocks)
      if (block.kind == Kind::note) notes.push_back(lowercased(block.plain));
    for (const auto& block : beat.blocks) {
      if (block.kind != Kind::say) continue;
      const std::string text = withoutFills(block.plain);
      // The lowercased copy is for searching; text keeps its capitals for the sentence openings
      // quoted to the writer.
      const std::string lower = lowercased(text);
      for (const std::string_view phrase : kStockPhrases)
        if (contains(lower, phrase)) addOnce(stock, std::string(phrase));
      // Counted over the whole script, so two contrasts in different beats add up.
      contrasts += matches(Pattern::contrast, lower).size();
      if (isAttribution(lower) &&
          std::ranges::none_of(notes, [](const std::string& n) { return n.starts_with("source"); }))
        quotes.push_back(name);
      // Compared as exact text: "40%" in the draft is covered by "cut costs by 40%" in the known
      // text, but not by "40 %".
      for (const std::string& claim : numberClaims(lower))
        if (!contains(known, claim)) figures.push_back(name + " (\"" + claim + "\")");
      for (const std::string& sentence : sentences(text)) {
        std::vector<std::string> words;
        const icu::UnicodeString units = toUnicode(sentence);
        std::string word;
        // Steps by code point, one or two UTF-16 units at a time, so a character outside the basic
        // plane isn't split. The white space test is Unicode's, so a no-break space separates
        // words too.
        for (int32_t k = 0; k < units.length();) {
          const UChar32 c = units.char32At(k);
          k += U16_LENGTH(c);
          if (u_isUWhiteSpace(c)) {
            // The exchange hands over the finished word and leaves an empty one to build on.
            if (!word.empty()) words.push_back(std::exchange(word, {}));
          } else {
            icu::UnicodeString(c).toUTF8String(word);
          }
        }
        // The last word has no white space after it to complete it.
        if (!word.empty()) words.push_back(std::move(word));
        if (words.size() < kSentenceWords) continue;
        std::string opening;
        for (std::size_t k = 0; k < kQuotedWords && k < words.size(); ++k) opening += (k ? " " : "") + words[k];
        longOnes.push_back(fmt::format("{}: \"{}\u2026\" ({} words)", name, opening, words.size()));
      }
      if (contains(text, ";") || contains(text, "(") || contains(text, "\u2014") || contains(text, " - ") ||
          contains(text, " \u2013 "))
        punctuation.push_back(name);
    }
  }
  if (!stock.empty()) {
    std::string named;
    for (std::size_t k = 0; k < stock.size() && k < kStockNamed; ++k)
      named += (k ? ", " : "") + ("\"" + stock[k] + "\"");
    out.problems.push_back("Stock phrases make it sound machine-written: " + named + ". Say it plainly.");
  }
  // One contrast is accepted; from two on, the message gives the total.
  if (contrasts >= 2)
    out.problems.push_back(fmt::format("{} \"not just X, but Y\" contrasts: keep one at most.", contrasts));
  // A beat with several offending say blocks puts the same name in the list more than once;
  // without this, repeats could use up the places for messages.
  const auto distinct = [](const std::vector<std::string>& list) {
    std::vector<std::string> kept;
    for (const auto& item : list) addOnce(kept, item);
    return kept;
  };
  // Takes the list by value, so shortening it leaves the caller's list whole.
  const auto firstOf = [](std::vector<std::string> list, std::size_t most) {
    if (list.size() > most) list.resize(most);
    return list;
  };
  for (const auto& name : firstOf(distinct(quotes), kMessagesPerKind))
    out.problems.push_back(
        "Beat " + name +
        " quotes someone: keep it only if it's real, with [note: source: who, where] in the beat, or cut it.");
  for (const auto& entry : firstOf(distinct(figures), kMessagesPerKind))
    out.problems.push_back("Beat " + entry +
                           " cites a figure the person didn't give: use [fill: the real figure] instead.");
  // Not passed through distinct(), so a long sentence spoken twice can fill both places.
  for (const auto& entry : firstOf(longOnes, kMessagesPerKind))
    out.problems.push_back("Hard to say in one breath, " + entry + ": keep spoken sentences under 25 words.");
  // Only the first beat concerned is named, however many there are.
  if (!punctuation.empty())
    out.problems.push_back(
        "Beat " + punctuation.front() +
        " has a semicolon, brackets or a dash, which don't read aloud: use a full stop, a comma or // for a pause.");
  return out;
}

}  // namespace brevanto::DraftChecks
