/*
 * Finds topics, speaker turns and the moment of a reveal in timed words and picture-change
 * samples. Words are compared in the form normalised() gives them. For topics, the longest
 * transcript passages are chosen, keywords() ranks the words of each, and topic() builds a label
 * and a prompt from the top three. For the reveal, words become weighted cues that cueStrength()
 * adds to smoothed motion; words alone decide when no sample qualifies. Results depend only on the
 * arguments and three fixed word sets.
 */
#include "model/recipes/RecipeMoments.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/Json.h"
#include "foundation/Text.h"
#include "model/transcript/TranscriptSections.h"

namespace brevanto::RecipeMoments {

// Reads the same three keys that toJson() writes, so a key must be changed in both.
Face Face::fromJson(const Json& j) {
  requireObject(j);
  return Face{readRequired<double>(j, "x"), readRequired<double>(j, "y"), readRequired<double>(j, "height")};
}

Json Face::toJson() const {
  Json out = Json::object();
  put(out, "x", x);
  put(out, "y", y);
  put(out, "height", height);
  return out;
}

// Entries must be lower case, since they are matched against normalised words. The set is built
// once, on first use, and shared by reference.
const std::unordered_set<std::string>& stopWords() {
  static const std::unordered_set<std::string> words{
      "the",   "and",   "that",     "this",      "with",   "have",      "from",     "they",       "what",  "your",
      "about", "just",  "like",     "really",    "there",  "their",     "which",    "would",      "could", "should",
      "been",  "were",  "when",     "then",      "than",   "them",      "into",     "some",       "also",  "very",
      "know",  "think", "going",    "because",   "these",  "those",     "thing",    "things",     "yeah",  "okay",
      "right", "kind",  "actually", "basically", "pretty", "where",     "here",     "want",       "make",  "made",
      "gonna", "doing", "being",    "other",     "people", "something", "anything", "everything", "maybe", "well",
      "much",  "many",  "more",     "most",      "only",   "even",      "still",    "over",       "after", "before",
      "said",  "says",  "will",     "dont",      "didnt",  "it's",      "that's",   "you're",     "i'm"};
  return words;
}

// Strong hints: each weighs 0.5 in reveal(), and only these count when there are no motion samples
// to use.
const std::unordered_set<std::string>& revealWords() {
  static const std::unordered_set<std::string> words{"unbox", "unboxing", "reveal", "open",  "opening",
                                                     "lid",   "finally",  "wow",    "here's"};
  return words;
}

// Everyday words that weigh only 0.2, enough to tip a choice between samples with similar motion.
const std::unordered_set<std::string>& softRevealWords() {
  static const std::unordered_set<std::string> words{"here", "look", "inside", "out", "this", "boom"};
  return words;
}

std::string normalised(std::string_view text) {
  const std::string lower = lowercased(text);
  std::string_view t = lower;
  // Removing punctuation can uncover white space and the reverse, so passes repeat until one
  // removes nothing: "Lens ," becomes "lens " and then "lens".
  for (;;) {
    const std::string_view trimmed = trimPunctuation(trimWhitespace(t));
    if (trimmed.size() == t.size()) break;
    t = trimmed;
  }
  return std::string(t);
}

std::vector<std::string> keywords(const std::vector<std::string>& texts, std::size_t count) {
  struct Counted {
    std::string word;
    std::size_t count = 0;
    std::size_t first = 0;
  };
  std::vector<Counted> counted;
  std::map<std::string, std::size_t> at;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::string w = normalised(texts[i]);
    if (characterCount(w) <= 3 || stopWords().contains(w) || hasNumber(w)) continue;
    // `at` maps a word to its slot in `counted`. The size passed here is the slot a new word is
    // about to take, and the map gets a copy because `w` is moved from below.
    auto [it, fresh] = at.emplace(w, counted.size());
    if (fresh) counted.push_back({std::move(w), 0, i});
    // New words enter with a count of 0, so their first appearance is counted here as well.
    ++counted[it->second].count;
  }
  // For "camera lens camera light" and a count of 2 this gives "camera" (twice), then "lens",
  // which came before "light".
  std::stable_sort(counted.begin(), counted.end(), [](const Counted& a, const Counted& b) {
    if (a.count != b.count) return a.count > b.count;
    return a.first < b.first;
  });
  std::vector<std::string> out;
  for (std::size_t i = 0; i < counted.size() && i < count; ++i) out.push_back(counted[i].word);
  return out;
}

std::vector<Turn> turns(std::span<const Word> words) {
  std::vector<Turn> out;
  for (const Word& w : words) {
    // Words without a speaker compare equal to each other, so they form a turn of their own. A
    // pause doesn't split a turn, however long it is.
    if (!out.empty() && out.back().speaker == w.speaker) {
      out.back().toMs = w.endMs;
    } else {
      out.push_back({w.speaker, w.startMs, w.endMs});
    }
  }
  return out;
}

std::optional<Topic> topic(double startMs, std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t begin = 0;
  while (begin <= text.size()) {
    std::size_t end = text.find(' ', begin);
    if (end == std::string_view::npos) end = text.size();
    if (end > begin) pieces.emplace_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  const auto words = keywords(pieces, 3);
  if (words.empty()) return std::nullopt;
  // With three keywords the label reads "camera, lens, light" and the phrase "camera, lens and
  // light"; a single keyword serves as both.
  std::string phrase = words.back();
  std::string label = words.front();
  for (std::size_t i = 1; i < words.size(); ++i) label += ", " + words[i];
  if (words.size() > 1) {
    std::string head = words.front();
    for (std::size_t i = 1; i + 1 < words.size(); ++i) head += ", " + words[i];
    phrase = head + " and " + words.back();
  }
  Topic t;
  t.atMs = startMs + 3000;
  t.label = std::move(label);
  t.prompt = "Cinematic B-roll about " + phrase +
             ": a calm, detailed shot that shows it, gentle camera movement, "
             "natural light, shallow depth of field, no text, no logos, nobody talking to camera.";
  return t;
}

std::vector<Topic> topics(std::span<const Word> words, int count) {
  std::vector<TranscriptSections::Word> plain;
  plain.reserve(words.size());
  for (const Word& w : words) plain.push_back({w.text, w.startMs, w.endMs});
  const auto passages = TranscriptSections::passages(plain, topicPassageMs);
  if (passages.empty() || count <= 0) return {};
  const double lastEnd = words.empty() ? 0 : words.back().endMs;
  std::vector<std::size_t> order(passages.size());
  std::vector<double> lengths(passages.size());
  for (std::size_t i = 0; i < passages.size(); ++i) {
    order[i] = i;
    // A passage lasts until the next one starts, so the silence after it counts towards its
    // length; the last one ends with the last word.
    const double end = i + 1 < passages.size() ? passages[i + 1].startMs : lastEnd;
    lengths[i] = end - passages[i].startMs;
  }
  // Indices are sorted, not the passages, and equal lengths stay in time order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return lengths[a] > lengths[b]; });
  std::vector<Topic> out;
  // A passage without keywords still uses up one of the `count` places, so fewer topics may come
  // back.
  for (std::size_t k = 0; k < order.size() && k < static_cast<std::size_t>(count); ++k) {
    if (auto t = topic(passages[order[k]].startMs, passages[order[k]].text)) out.push_back(std::move(*t));
  }
  return out;
}

double cueStrength(std::span<const Cue> cues, double atMs) {
  // Binary search needs the cues in time order. For a time of 10000 the window runs from 7500 to
  // 11000, both ends included.
  auto it = std::lower_bound(cues.begin(), cues.end(), atMs - 2500, [](const Cue& c, double t) { return c.ms < t; });
  double best = 0;
  for (; it != cues.end() && it->ms <= atMs + 1000; ++it) {
    best = std::max(best, it->weight);
    // 0.5 is the largest weight reveal() gives, so the search can stop; a heavier cue there would
    // need a higher limit here.
    if (best >= 0.5) break;
  }
  return best;
}

std::optional<double> reveal(std::span<const Motion> motion, std::span<const Word> words, double durationMs) {
  std::vector<Cue> cues;
  for (const Word& w : words) {
    const std::string n = normalised(w.text);
    if (revealWords().contains(n))
      cues.push_back({w.startMs, 0.5});
    else if (softRevealWords().contains(n))
      cues.push_back({w.startMs, 0.2});
  }
  std::stable_sort(cues.begin(), cues.end(), [](const Cue& a, const Cue& b) { return a.ms < b.ms; });

  std::vector<Motion> selected;
  // The first 3 s and last 2 s are left out, so a recording shorter than 5 s has no samples and
  // falls through to the words.
  for (const Motion& m : motion)
    if (m.ms >= 3000 && m.ms <= durationMs - 2000) selected.push_back(m);

  if (!selected.empty()) {
    const std::size_t n = selected.size();
    std::vector<double> smooth(n);
    // The small floor prevents a division by zero when the picture never changes; the cues alone
    // then decide.
    double peak = 0.0001;
    for (std::size_t j = 0; j < n; ++j) {
      // Averages each sample with its neighbours, two values at the ends: changes of 0.1, 0.8 and
      // 0.3 become 0.45, 0.4 and 0.55.
      const std::size_t from = j == 0 ? 0 : j - 1;
      const std::size_t to = std::min(j + 1, n - 1);
      double sum = 0;
      for (std::size_t k = from; k <= to; ++k) sum += selected[k].change;
      smooth[j] = sum / static_cast<double>(to - from + 1);
      peak = std::max(peak, smooth[j]);
    }
    std::optional<double> best;
    double bestScore = 0;
    for (std::size_t j = 0; j < n; ++j) {
      // Motion gives at most 1 and a cue at most 0.5, so a sample at 0.7 of the peak beside a
      // strong word (1.2) beats the peak without one (1.0). On a tie the earlier sample stays.
      const double score = smooth[j] / peak + cueStrength(cues, selected[j].ms);
      if (!best || score > bestScore) {
        best = selected[j].ms;
        bestScore = score;
      }
    }
    return best;
  }

  for (const Word& w : words) {
    // The moment is 800 ms after the word ends, capped at the duration: a word ending at 5000
    // gives 5800, or 5400 in a recording of that length.
    if (w.startMs >= 3000 && revealWords().contains(normalised(w.text))) return std::min(w.endMs + 800, durationMs);
  }
  return std::nullopt;
}

}  // namespace brevanto::RecipeMoments
