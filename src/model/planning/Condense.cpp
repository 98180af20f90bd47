/*
 * Shortens a talk toward a target length by keeping whole passages of speech. condense drives the
 * work: it optionally cuts fillers and stutters, groups the sentences still in the edit into
 * passages, scores them, and numbers their sections by shared vocabulary. selectPassages then
 * picks passages and returns the stretches between them as cuts, which EditApplier applies.
 * Passages, cuts and locked stretches are all in source time, and the words must be sorted by
 * start because score finds them by binary search. A rating callback, when given, runs after
 * scoring and sectioning and before the choice.
 */
#include "model/planning/Condense.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "foundation/Error.h"
#include "foundation/Text.h"
#include "model/analysis/Cleanup.h"
#include "model/analysis/Sentences.h"
#include "model/edit/EditApplier.h"
#include "model/planning/ShortsTools.h"

namespace brevanto {

namespace {

constexpr double kSectionUnitMs = 480000;  // eight minutes
constexpr int kMostSections = 12;
constexpr double kMarginMs = 150;
// Lets a word or filler that oversteps a passage's bounds by up to 1 ms still count as inside it.
constexpr double kWordSlackMs = 1;

// Tokens of letters and apostrophes, lower-cased.
std::vector<std::string> letterTokens(std::string_view text) {
  std::vector<std::string> out;
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  std::int32_t start = -1;
  // Ends the open token at a byte offset. A start of -1 means none is open, so a run of separators
  // adds no empty tokens.
  auto close = [&](std::int32_t end) {
    if (start >= 0) out.push_back(lowercased(text.substr(std::size_t(start), std::size_t(end - start))));
    start = -1;
  };
  while (i < length) {
    const std::int32_t at = i;
    UChar32 c = 0;
    // Moves i past one whole code point, so accented letters stay within a token. Ill-formed bytes
    // give a negative c, which ends the token; at still holds the offset before the separator.
    U8_NEXT(s, i, length, c);
    const bool inToken = c == '\'' || (c >= 0 && u_isalpha(c));
    if (inToken && start < 0) start = at;
    if (!inToken) close(at);
  }
  close(length);
  return out;
}

std::set<std::string> wordSet(const Condense::Passage& p) {
  std::set<std::string> out;
  const auto& stop = Condense::stopWords();
  for (auto& token : letterTokens(p.text))
    if (characterCount(token) >= 5 && !stop.contains(token)) out.insert(std::move(token));
  return out;
}

// The sentences, in order, whose midpoint lies inside a segment of the timeline
// (its bounds included).
std::vector<RetakeJudge::Sentence> sentencesInside(std::vector<RetakeJudge::Sentence> sentences, const Timeline& t) {
  std::vector<Timeline::SourceRange> ranges;
  for (const auto& s : t.segments) ranges.push_back({s.sourceStartMs, s.sourceEndMs});
  std::sort(ranges.begin(), ranges.end(), [](const auto& a, const auto& b) { return a.fromMs < b.fromMs; });
  // Prefix maxima of the ends, so one search answers whether any range holds a time.
  std::vector<double> reach(ranges.size());
  double most = -INFINITY;
  for (std::size_t i = 0; i < ranges.size(); ++i) reach[i] = most = std::max(most, ranges[i].toMs);
  std::vector<RetakeJudge::Sentence> out;
  for (auto& sentence : sentences) {
    const double mid = (sentence.startMs + sentence.endMs) / 2;
    // Ranges from here on start after the middle and cannot hold it. With ranges 0 to 100 and 20
    // to 50 and a middle of 70, both start early enough, and the reach of 100 answers yes although
    // the nearer range ends at 50.
    const auto after = std::upper_bound(ranges.begin(), ranges.end(), mid,
                                        [](double v, const Timeline::SourceRange& r) { return v < r.fromMs; });
    if (after == ranges.begin()) continue;
    if (reach[std::size_t(after - ranges.begin()) - 1] >= mid) out.push_back(std::move(sentence));
  }
  return out;
}

// The cuts with the segment's source range taken out of them.
std::vector<Timeline::SourceRange> sparing(std::vector<Timeline::SourceRange> cuts, const Timeline::Segment& s) {
  // A cut that overlaps the segment leaves up to two pieces: 100 to 900 around a segment from 300
  // to 500 becomes 100 to 300 and 500 to 900. Pieces of 1 ms or less are dropped, and a cut lying
  // wholly inside the segment vanishes.
  std::vector<Timeline::SourceRange> out;
  for (const auto& c : cuts) {
    if (c.toMs <= s.sourceStartMs || c.fromMs >= s.sourceEndMs) {
      out.push_back(c);
      continue;
    }
    if (s.sourceStartMs - c.fromMs > 1) out.push_back({c.fromMs, s.sourceStartMs});
    if (c.toMs - s.sourceEndMs > 1) out.push_back({s.sourceEndMs, c.toMs});
  }
  return out;
}

}  // namespace

// Entries must be in lower case, since wordSet looks up lower-cased tokens. The set is built on
// the first call and shared afterwards.
const std::unordered_set<std::string>& Condense::stopWords() {
  static const std::unordered_set<std::string> words{
      "about",    "after",   "again",   "because",   "before",    "being",   "could", "doesn't",  "don't",
      "going",    "gonna",   "should",  "something", "there",     "these",   "thing", "things",   "think",
      "those",    "through", "really",  "actually",  "basically", "where",   "which", "while",    "would",
      "you're",   "they're", "we're",   "that's",    "what's",    "it's",    "right", "other",    "people",
      "little",   "every",   "never",   "always",    "maybe",     "still",   "their", "anything", "everything",
      "kind",     "just",    "like",    "yeah",      "okay",      "alright", "first", "great",    "pretty",
      "probably", "wanna",   "there's", "here's"};
  return words;
}

// score counts each entry on its own, so phrases that contain one another add up: normalised text
// with "let me know in the chat" also matches "in the chat" and "the chat", three hits in all.
const std::vector<std::string_view>& Condense::chatterPhrases() {
  static const std::vector<std::string_view> phrases{"can you hear me",
                                                     "can you guys hear",
                                                     "can everyone hear",
                                                     "is my mic",
                                                     "is the audio",
                                                     "my audio",
                                                     "let me know in the chat",
                                                     "in the chat",
                                                     "the chat",
                                                     "thanks for the follow",
                                                     "thank you for the follow",
                                                     "thanks for following",
                                                     "thanks for the sub",
                                                     "super chat",
                                                     "donation",
                                                     "subscribe",
                                                     "hit the like",
                                                     "smash that",
                                                     "welcome back",
                                                     "welcome everyone",
                                                     "welcome in",
                                                     "be right back",
                                                     "brb",
                                                     "give me a second",
                                                     "give me a sec",
                                                     "one sec",
                                                     "one second",
                                                     "hold on",
                                                     "bear with me",
                                                     "waiting for",
                                                     "few more people",
                                                     "people to join",
                                                     "people join",
                                                     "while people",
                                                     "let's get started",
                                                     "are we live",
                                                     "we're live",
                                                     "going live",
                                                     "stream",
                                                     "streaming",
                                                     "mute",
                                                     "unmute",
                                                     "technical difficulties",
                                                     "my screen"};
  return phrases;
}

std::vector<Condense::Passage> Condense::passages(std::span<const RetakeJudge::Sentence> sentences, double minMs,
                                                  double maxMs, double pauseMs) {
  std::vector<Passage> out;
  std::size_t open = 0;
  for (std::size_t i = 0; i < sentences.size(); ++i) {
    bool closes = i + 1 == sentences.size();
    if (!closes) {
      const double length = sentences[i].endMs - sentences[open].startMs;
      const double gap = sentences[i + 1].startMs - sentences[i].endMs;
      // A pause closes a passage only once it is long enough; the upper limit closes it before the
      // sentence that would overstep it. With a minimum of 10 s and a pause of 700 ms, a gap of
      // 800 ms ends a passage of 12 s but not one of 8 s. A single sentence beyond the limit still
      // becomes a passage by itself.
      closes = (length >= minMs && gap >= pauseMs) || sentences[i + 1].endMs - sentences[open].startMs > maxMs;
    }
    if (!closes) continue;
    Passage p;
    p.from = static_cast<int>(open);
    // One past the last sentence, so from and to form a half-open range of sentence indexes.
    p.to = static_cast<int>(i + 1);
    p.startMs = sentences[open].startMs;
    p.endMs = sentences[i].endMs;
    for (std::size_t k = open; k <= i; ++k) p.text += (k == open ? "" : " ") + sentences[k].text;
    out.push_back(std::move(p));
    open = i + 1;
  }
  return out;
}

Condense::Scored Condense::score(const Passage& passage, std::span<const Word> words, int fillers) {
  const auto first = std::lower_bound(words.begin(), words.end(), passage.startMs - kWordSlackMs,
                                      [](const Word& w, double v) { return w.startMs < v; });
  std::vector<std::string> normalised;
  std::size_t n = 0;
  for (auto w = first; w != words.end() && w->startMs <= passage.endMs + kWordSlackMs; ++w) {
    // Skipped rather than ending the loop, because a later word may still end within the passage.
    if (w->endMs > passage.endMs + kWordSlackMs) continue;
    ++n;
    if (auto text = Cleanup::normalise(w->text); !text.empty()) normalised.push_back(std::move(text));
  }
  const double duration = passage.endMs - passage.startMs;
  // Without this, the divisions by duration and by n below could divide by zero.
  if (n == 0 || !(duration > 0)) return {std::string(noSpeech), 0};

  const double rate = double(n) / (duration / 1000);
  // One word a second or fewer scores 0 and 2.6 or more scores 1; 1.8 words a second gives 0.5.
  const double pace = (rate - 1) / 1.6;
  const double paceScore = pace <= 0 ? 0 : std::min(pace, 1.0);

  double contentScore = 0;
  if (!normalised.empty()) {
    std::unordered_set<std::string_view> distinct;
    for (const auto& w : normalised)
      if (characterCount(w) >= 5) distinct.insert(w);
    // Distinct words of five or more characters as a share of all words, with 0.35 earning the
    // full 0.4. Among 100 words, 21 such words give 0.21 / 0.35 * 0.4 = 0.24.
    const double variety = double(distinct.size()) / double(normalised.size());
    contentScore = std::min(variety / 0.35, 1.0) * 0.4;
  }

  // Spaces around every word make a phrase match whole words only: "stream" is not found inside
  // "streaming".
  std::string joined = " ";
  for (const auto& w : normalised) joined += w + " ";
  double hits = 0;
  for (const auto phrase : chatterPhrases()) {
    const std::string needle = " " + std::string(phrase) + " ";
    for (auto at = joined.find(needle); at != std::string::npos; at = joined.find(needle, at + needle.size())) ++hits;
  }
  // Hits per 30 seconds, with shorter passages treated as 30 seconds long so that one hit in a
  // brief passage is not magnified.
  const double chatterRate = hits / std::max(1.0, duration / 30000);
  const double fillerRate = double(fillers) / double(n);

  // Full pace and content reach 0.45 + 0.15 + 0.4 = 1. With half pace, full content, a chatter
  // rate of 1 and one filler in ten words, it is 0.225 + 0.15 + 0.4 - 0.35 - 0.15 = 0.275.
  double score = 0.45 * paceScore + 0.15 + contentScore - 0.35 * std::min(chatterRate, 1.5) - 1.5 * fillerRate;
  score = score <= 0 ? 0 : std::min(score, 1.0);
  std::optional<std::string> note;
  // The first reason that fits wins. A note has effect beyond display: selectPassages does not
  // take a noted passage as the intro or as the lead of a section.
  if (chatterRate >= 0.5)
    note = std::string(streamChatter);
  else if (paceScore < 0.2)
    note = std::string(slow);
  else if (fillerRate > 0.12)
    note = std::string(lotsOfFillers);
  return {std::move(note), score};
}

int Condense::sectionCount(int passages, double durationMs) {
  const double units = std::isfinite(durationMs) && durationMs > 0 ? std::round(durationMs / kSectionUnitMs) : 0;
  // One section per eight minutes, but at least three passages for each: 40 minutes with 30
  // passages give min(10, 5, 12) = 5, and with 7 passages give 2. An unusable duration ends up as
  // one section.
  const double count = std::min({double(passages / 3), units, double(kMostSections)});
  return std::max(1, static_cast<int>(count));
}

std::vector<int> Condense::sections(std::span<const Passage> passages, int count) {
  const std::size_t n = passages.size();
  std::vector<int> out(n, 0);
  if (count < 2 || n < 3) return out;
  std::vector<std::set<std::string>> sets;
  sets.reserve(n);
  for (const auto& p : passages) sets.push_back(wordSet(p));

  std::vector<std::pair<double, std::size_t>> gaps;
  // Gap g lies between passages g and g + 1. Up to two passages on either side are pooled, so a
  // single short passage does not decide alone whether the subject changed.
  for (std::size_t g = 0; g + 1 < n; ++g) {
    std::set<std::string> before, after;
    for (std::size_t k = g == 0 ? 0 : g - 1; k <= g; ++k) before.insert(sets[k].begin(), sets[k].end());
    for (std::size_t k = g + 1; k <= std::min(g + 2, n - 1); ++k) after.insert(sets[k].begin(), sets[k].end());
    std::size_t both = 0;
    for (const auto& w : before) both += after.contains(w) ? 1 : 0;
    const std::size_t either = before.size() + after.size() - both;
    // Shared words over all distinct words: 10 and 8 words with 3 in common give 3 / 15 = 0.2. Low
    // values suggest a change of subject; two empty sides count as 0 too.
    gaps.emplace_back(either == 0 ? 0.0 : double(both) / double(either), g);
  }
  // Least similar first, with the earlier gap ahead on a tie.
  std::stable_sort(gaps.begin(), gaps.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<bool> chosen(n, false);
  int picked = 0;
  for (const auto& [similarity, g] : gaps) {
    if (picked >= count - 1) break;
    // Two neighbouring gaps are not both taken, so a section between two boundaries holds at least
    // two passages; the first or last may hold one. This can leave fewer sections than asked for.
    if ((g > 0 && chosen[g - 1]) || chosen[g] || (g + 1 < n && chosen[g + 1])) continue;
    chosen[g] = true;
    ++picked;
  }
  int section = 0;
  for (std::size_t k = 0; k < n; ++k) {
    out[k] = section;
    // Raised after passage k has its number, because the chosen gap lies behind it.
    if (chosen[k]) ++section;
  }
  return out;
}

Condense::Selection Condense::selectPassages(std::vector<Passage> passages, bool keepIntro,
                                             std::span<const Timeline::Segment> segments, double targetMs,
                                             double totalMs) {
  const std::size_t n = passages.size();
  std::vector<double> measure(n);
  for (std::size_t i = 0; i < n; ++i)
    measure[i] = ShortsTools::passageLengthMs(passages[i].startMs, passages[i].endMs, segments);

  std::vector<bool> kept(n, false);
  // Locked passages are kept before anything is weighed, even if together they exceed the target.
  for (std::size_t i = 0; i < n; ++i) kept[i] = passages[i].locked;
  if (keepIntro)
    for (std::size_t i = 0; i < n; ++i)
      if (!passages[i].note && passages[i].startMs < totalMs * 0.25) {
        kept[i] = true;
        break;
      }
  double keptMs = 0;
  std::set<int> covered;
  for (std::size_t i = 0; i < n; ++i)
    if (kept[i]) {
      keptMs += measure[i];
      covered.insert(passages[i].section);
    }

  std::vector<std::size_t> rest;
  for (std::size_t i = 0; i < n; ++i)
    if (!kept[i]) rest.push_back(i);
  // Best score first; passages with equal scores stay in the order of the talk.
  std::stable_sort(rest.begin(), rest.end(),
                   [&](std::size_t a, std::size_t b) { return passages[a].score > passages[b].score; });
  std::vector<std::size_t> candidates;
  std::vector<bool> leads(n, false);
  for (const std::size_t i : rest)
    if (!passages[i].note && covered.insert(passages[i].section).second) {
      candidates.push_back(i);
      leads[i] = true;
    }
  for (const std::size_t i : rest)
    if (!leads[i]) candidates.push_back(i);

  const double limit = 1.1 * targetMs;
  for (const std::size_t i : candidates) {
    if (kept[i]) continue;
    // With nothing kept so far, a passage is taken whatever its length, so the result is not
    // empty. Later ones must fit within 110 %: for a target of 60 s with 50 s kept, one of 20 s is
    // passed over, a following one of 12 s is taken, and 62 s ends the search.
    if (keptMs == 0 || keptMs + measure[i] <= limit) {
      kept[i] = true;
      keptMs += measure[i];
    }
    if (keptMs >= targetMs) break;
  }

  Selection out;
  for (std::size_t i = 0; i < n; ++i)
    if (kept[i]) out.kept.push_back(static_cast<int>(i));
  if (out.kept.empty()) {
    if (totalMs > 1) out.cuts.push_back({0, totalMs});
  } else {
    // The cuts are what lies between kept passages, less a margin on each side: a passage ending
    // at 10000 and the next kept one starting at 20000 give a cut from 10150 to 19850.
    const Passage& p = passages[std::size_t(out.kept.front())];
    const double lead = std::max(p.startMs - kMarginMs, 0.0);
    if (lead > 1) out.cuts.push_back({0, lead});
    double pos = std::min(totalMs, p.endMs + kMarginMs);
    for (std::size_t k = 1; k < out.kept.size(); ++k) {
      const Passage& q = passages[std::size_t(out.kept[k])];
      // Passages next to each other in the list keep the pause between them, so no cut is made
      // there.
      if (out.kept[k] != out.kept[k - 1] + 1) {
        // With a short gap the two margins can overlap; the maximum then makes the cut empty
        // instead of reversed.
        const double end = std::max(pos, q.startMs - kMarginMs);
        if (end - pos > 1) out.cuts.push_back({pos, end});
      }
      pos = std::min(totalMs, q.endMs + kMarginMs);
    }
    if (totalMs - pos > 1) out.cuts.push_back({pos, totalMs});
  }
  out.keptMs = keptMs;
  // Moved only now, because the loops above still read the passages through references.
  out.passages = std::move(passages);
  return out;
}

std::optional<std::int64_t> Condense::wholeMinutes(double minutes) {
  if (!std::isfinite(minutes)) return std::nullopt;
  // Anything under a minute becomes 1, and halves round away from zero, so 2.5 becomes 3.
  const double whole = std::round(std::max(1.0, minutes));
  // Checked before the cast, since converting a double beyond the integer's range is undefined
  // behaviour.
  if (whole >= 9223372036854775807.0) return std::nullopt;  // 2^63
  return static_cast<std::int64_t>(whole);
}

std::string Condense::versionName(std::int64_t wholeMinutes) {
  return std::string(versionPrefix) + std::to_string(wholeMinutes) + " min";
}

Condense::Plan Condense::condense(const Timeline& timeline, std::span<const Word> words,
                                  std::optional<std::string_view> locale, double targetMs, const Rating& rating,
                                  bool cleanUp) {
  if (!std::isfinite(targetMs) || !(targetMs > 0)) throw Error("The target length must be a positive length of time.");
  if (timeline.segments.empty()) throw Error(std::string(noSpeechLeft));
  Plan plan;
  // These pointers refer to the caller's timeline, which stays unchanged here, so they outlive the
  // edits made to the plan's copies.
  std::vector<const Timeline::Segment*> locked;
  for (const auto& s : timeline.segments)
    if (s.isLocked()) locked.push_back(&s);

  // The clean-up cuts fillers and stutters as the editor's does, but never inside a
  // locked stretch: the person asked for it to stay as it is.
  auto hits = Cleanup::fillers(words, locale, Cleanup::editorPauseMs);
  auto stutters = Cleanup::stutters(words, locale, Cleanup::editorAttemptWords, Cleanup::editorRestartPauseMs);
  // The combined hits serve twice: as cuts for the clean-up and as the filler count that lowers a
  // passage's score, the latter even when cleanUp is false.
  hits.insert(hits.end(), stutters.begin(), stutters.end());
  std::vector<Timeline::SourceRange> cleanup;
  for (const auto& r : Cleanup::timeRanges(hits, words, Cleanup::editorPadMs)) cleanup.push_back({r.lower, r.upper});
  for (const auto* s : locked) cleanup = sparing(std::move(cleanup), *s);
  // Set before the cut is tried, so a refusal by EditApplier leaves the edit as it came in.
  plan.cleaned = timeline;
  if (cleanUp && !cleanup.empty()) {
    auto outcome = EditApplier::cutSourceRanges(cleanup, timeline, words);
    if (auto* t = std::get_if<Timeline>(&outcome)) plan.cleaned = std::move(*t);
  }

  // Whole sentences of the talk, kept where their middle lies in the edit.
  const auto sentences = sentencesInside(splitSentences(words, sentencePauseMs), plan.cleaned);
  auto found = passages(sentences, passageMinMs, passageMaxMs, passagePauseMs);
  if (found.empty()) throw Error(std::string(noSpeechLeft));

  std::vector<double> hitStarts;
  for (const auto& h : hits)
    if (h.from >= 0 && std::size_t(h.from) < words.size()) hitStarts.push_back(words[std::size_t(h.from)].startMs);
  std::sort(hitStarts.begin(), hitStarts.end());

  for (auto& p : found) {
    // Both searches need hitStarts sorted; the distance between them is the number of hits that
    // start within the passage.
    const auto from = std::lower_bound(hitStarts.begin(), hitStarts.end(), p.startMs - kWordSlackMs);
    const auto to = std::upper_bound(hitStarts.begin(), hitStarts.end(), p.endMs + kWordSlackMs);
    auto [note, value] = score(p, words, static_cast<int>(to - from));
    p.note = std::move(note);
    p.score = value;
    p.locked = std::any_of(locked.begin(), locked.end(), [&](const Timeline::Segment* s) {
      // Any real overlap locks the whole passage; merely touching at a bound does not.
      return s->sourceStartMs < p.endMs && s->sourceEndMs > p.startMs;
    });
  }
  const auto numbers = sections(found, sectionCount(static_cast<int>(found.size()), plan.cleaned.durationMs()));
  // sections returns one number per passage in the same order, so the indexes match.
  for (std::size_t i = 0; i < found.size(); ++i) found[i].section = numbers[i];
  if (rating) rating(sentences, found);

  // The length of the source rather than of the edit, because the cuts chosen below are in source
  // time.
  const double totalMs = plan.cleaned.sourceDurationMs > 0 ? plan.cleaned.sourceDurationMs : timeline.sourceDurationMs;
  plan.selection = selectPassages(std::move(found), true, plan.cleaned.segments, targetMs, totalMs);
  // The margins around kept passages may reach into a locked stretch the passage
  // only touches; a locked stretch is kept whole.
  for (const auto* s : locked) plan.selection.cuts = sparing(std::move(plan.selection.cuts), *s);
  if (plan.selection.cuts.empty()) {
    plan.condensed = plan.cleaned;
  } else {
    auto cut = EditApplier::cutSourceRanges(plan.selection.cuts, plan.cleaned, words);
    if (auto* t = std::get_if<Timeline>(&cut))
      plan.condensed = std::move(*t);
    else if (std::get<EditApplier::Reason>(cut).message == EditApplier::refusal::nothingToRemove)
      plan.condensed = plan.cleaned;
    else
      throw Error(std::string(leavesNothing));
  }
  if (plan.condensed.segments.empty()) throw Error(std::string(leavesNothing));
  return plan;
}

}  // namespace brevanto
