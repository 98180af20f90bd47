/*
 * Turns a take's words into a sparse list of emoji pops. One pass over the words first drops those
 * that are cut, too early or too close to the last pop, then looks the cleaned word up in the
 * keyword table, falling back to the question emoji. The table is built on first use and holds
 * views of string literals, so the names handed out stay valid.
 */
#include "model/analysis/EmojiPops.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/Text.h"

namespace brevanto::EmojiPops {

// Keywords are compared whole with a lower-cased, trimmed word, so each must be written that way
// and inflections need their own entry: "cost" does not cover "costs".
const std::vector<Entry>& table() {
  static const std::vector<Entry> entries{
      {"fire", {"fire", "lit", "insane", "crazy", "wild"}},
      {"money_bag",
       {"money", "price", "cost", "costs", "paid", "pay", "dollars", "revenue", "profit", "cheap", "expensive"}},
      {"high_voltage", {"fast", "faster", "fastest", "speed", "instant", "instantly", "quick", "quickly"}},
      {"red_heart", {"love", "loved", "favorite", "favourite", "heart"}},
      {"light_bulb", {"idea", "ideas", "tip", "trick", "hack", "insight"}},
      {"warning", {"careful", "warning", "danger", "mistake", "mistakes", "risk", "avoid"}},
      {"hundred_points", {"perfect", "hundred", "100"}},
      {"stopwatch", {"minutes", "seconds", "hours", "deadline"}},
      {"shushing_face", {"secret", "secrets", "hidden", "nobody"}},
      {"trophy", {"win", "won", "winner", "champion", "award"}},
      {"face_with_tears_of_joy", {"funny", "hilarious", "joke", "laugh"}},
      {"exploding_head", {"mind", "blown", "unbelievable", "shocking"}},
      {"check_mark_button", {"finished", "solved", "fixed"}},
      {"cross_mark", {"wrong", "broken", "fail", "failed", "fails"}},
      {"rocket", {"launch", "launched", "ship", "shipped", "rocket", "growth", "grow"}},
      {"eyes", {"notice", "watch"}},
      {"brain", {"smart", "brain", "learn", "learning"}},
      {"party_popper", {"celebrate", "party", "congrats", "finally"}},
      {"chart_increasing", {"increase", "increased", "doubled", "tripled"}},
      {"bullseye", {"goal", "target", "exactly", "focus", "precise"}},
      {"locked", {"private", "privacy", "secure", "security", "locked", "safe"}},
  };
  return entries;
}

std::vector<std::string_view> names() {
  std::vector<std::string_view> out;
  for (const auto& entry : table()) out.push_back(entry.name);
  out.push_back(kQuestionEmoji);
  return out;
}

namespace {

constexpr int kFirstQuestionIndex = 3;  // the opening words are greetings more than questions

std::string_view emojiFor(const std::string& cleaned) {
  for (const auto& entry : table())
    if (std::ranges::find(entry.keywords, cleaned) != entry.keywords.end()) return entry.name;
  return {};
}

}  // namespace

std::vector<Pop> pick(std::span<const Word> words, int max, const Timeline& timeline, double minGapMs,
                      double minStartMs) {
  std::vector<Pop> pops;
  // Minus infinity makes the first gap infinite, so the first pop is held back only by minStartMs.
  double lastMs = -std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < words.size(); ++i) {
    const Word& w = words[i];
    if (!timeline.outputMs((w.startMs + w.endMs) / 2)) continue;
    if (w.startMs < minStartMs) continue;
    if (w.startMs - lastMs < minGapMs) continue;
    if (static_cast<int>(pops.size()) >= max) continue;
    const std::string cleaned{trimPunctuationAndSymbols(lowercased(w.text))};
    std::string_view name = emojiFor(cleaned);
    if (name.empty()) {
      // The raw text is tested because trimming has already removed the "?" from cleaned. Words 0
      // to 2 can still pop through a keyword.
      if (!w.text.ends_with('?') || i < kFirstQuestionIndex) continue;
      name = kQuestionEmoji;
    }
    // A repeat leaves lastMs alone, so it does not delay the next pop: with a 3000 ms gap, "money"
    // at 1000 and a skipped "price" at 5000 still allow "fast" at 6000.
    if (!pops.empty() && pops.back().name == name) continue;
    pops.push_back(Pop{std::string(name), w.startMs, cleaned});
    lastMs = w.startMs;
  }
  return pops;
}

}  // namespace brevanto::EmojiPops
