/*
 * Turns runs of sentences into clip candidates, puts questions about them and converts the numeric
 * answers into scored highlights. The steps run in order: candidates() finds the spans, requests()
 * groups them into windows with keyed questions, highlights() rebuilds the same keys to look up
 * the answers, and top() ranks the result. Candidates index the full sentence list, whereas
 * question texts count from the request's first context sentence, so highlights() must be given
 * the list that requests() saw.
 */
#include "model/planning/HighlightJudge.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

#include "model/planning/ShortsTools.h"

namespace brevanto::HighlightJudge {

namespace {

std::string reference(int index) { return RetakeJudge::sentenceReference(index); }
std::string label(int first, int last) { return RetakeJudge::sentenceLabel(first, last); }

// The hook key holds only the first sentence, so candidates starting together share one hook
// answer. The span 4 to 7 gets h4, c4-7 and p4-7.
std::string hookKey(int from) { return "h" + std::to_string(from); }
std::string clarityKey(const Candidate& c) { return "c" + std::to_string(c.from) + "-" + std::to_string(c.to); }
std::string payoffKey(const Candidate& c) { return "p" + std::to_string(c.from) + "-" + std::to_string(c.to); }

// The rating of a level answer; none when it was not given or is not a number.
std::optional<double> rating(const std::map<std::string, double>& answers, const std::set<std::string>& asked,
                             const std::string& key) {
  if (!asked.count(key)) return std::nullopt;
  const auto it = answers.find(key);
  if (it == answers.end() || !std::isfinite(it->second)) return std::nullopt;
  // Maps 0...3 onto 0...1, clamping what lies outside: 2 becomes about 0.67 and 5 becomes 1.
  return std::clamp(it->second / 3, 0.0, 1.0);
}

// The weights over the largest of them: the same shares, whose sum cannot
// overflow however large the caller's numbers are.
Weights scaled(Weights w) {
  const double largest = std::max({std::abs(w.clarity), std::abs(w.hook), std::abs(w.payoff)});
  // Zero or infinite weights are returned unchanged, since dividing by them would give NaN;
  // highlights() then settles on a score of 0.
  if (!(largest > 0) || !std::isfinite(largest)) return w;
  return {w.clarity / largest, w.hook / largest, w.payoff / largest};
}

}  // namespace

const std::vector<std::string>& hookLevels() {
  // Ordered from weakest to strongest. The divisor 3 in rating() fits lists of four levels, so
  // adding or removing one means changing it too.
  static const std::vector<std::string> levels{
      "Flat: filler, a greeting, housekeeping or a plain continuation (\"so\", \"and then\", \"hi everyone\"); nobody "
      "would stop scrolling for it",
      "Mild: states the topic plainly but gives no reason to keep watching",
      "Interesting: a clear promise, a surprising fact or a concrete problem that makes the viewer want the next "
      "sentence",
      "Gripping: a bold claim, an open question or a striking result that would stop someone scrolling on its own"};
  return levels;
}

const std::vector<std::string>& clarityLevels() {
  static const std::vector<std::string> levels{
      "Lost without context: leans on earlier parts (\"as I said\", \"this one\", \"that\" with nothing to point to) "
      "or starts mid-thought",
      "Mostly follows, but a key reference or term only makes sense with what came before",
      "Clear on its own: someone seeing only this would understand what is being said",
      "Fully self-contained: a complete thought with its own setup and ending, nothing missing"};
  return levels;
}

const std::vector<std::string>& payoffLevels() {
  static const std::vector<std::string> levels{
      "Nothing to take away: setup, transition, filler or an unfinished thought",
      "A little: a minor detail or an opinion without substance",
      "Useful: a concrete tip, step, explanation or result the viewer can use",
      "Strong: a memorable insight, a reveal, a satisfying result or a punchline that makes the clip worth sharing"};
  return levels;
}

std::vector<Request> requests(std::span<const RetakeJudge::Sentence> sentences, std::span<const Candidate> candidates,
                              bool skipPayoff, int window) {
  const int n = static_cast<int>(sentences.size());
  if (n == 0 || candidates.empty()) return {};
  // A window below 1 would keep the loop from advancing.
  const int size = std::max(1, window);
  std::vector<Request> out;
  for (int e = 0; e < n;) {
    // Added as long long because a very large window would overflow int.
    const int f = static_cast<int>(std::min<long long>(n, static_cast<long long>(e) + size));
    Request request;
    request.from = e;
    request.to = f;
    request.contextFrom = std::max(0, e - leadIn);
    request.contextTo = std::min(f + lookOn, n);
    const int c = request.contextFrom;
    for (const auto& candidate : candidates) {
      if (candidate.from < 0 || candidate.from >= candidate.to || candidate.to > n) continue;
      // The start alone decides the window, so a candidate lands in at most one request. With a
      // window of 10, the span 8 to 12 belongs to the first window, provided its trailing context
      // reaches 12; a span running past the context is not asked about at all.
      if (candidate.from >= e && candidate.from < f && candidate.to <= request.contextTo)
        request.candidates.push_back(candidate);
    }
    if (!request.candidates.empty()) {
      for (int i = c; i < request.contextTo; ++i)
        request.sentences.push_back(sentences[static_cast<std::size_t>(i)].text);
      std::set<int> hooks;
      for (const auto& candidate : request.candidates) {
        // The insert succeeds only for a new start, which keeps hook keys unique within the
        // request.
        if (hooks.insert(candidate.from).second)
          request.questions.push_back({hookKey(candidate.from),
                                       "As the first line of a short clip, how strongly does " +
                                           reference(candidate.from - c) + " make a viewer want to keep watching?",
                                       hookLevels()});
        // Numbers are relative to the context, and the end becomes inclusive: with context from 6,
        // the span 8 to 11 is named by indexes 2 and 4. Keys keep the absolute numbers.
        const std::string named = label(candidate.from - c, candidate.to - 1 - c);
        request.questions.push_back(
            {clarityKey(candidate),
             "If a viewer saw only " + named + ", with nothing before or after, how well would they understand it?",
             clarityLevels()});
        if (!skipPayoff)
          request.questions.push_back(
              {payoffKey(candidate),
               "How much does a viewer get out of " + named + " as a clip on its own: what is its payoff?",
               payoffLevels()});
      }
      out.push_back(std::move(request));
    }
    e = f;
  }
  return out;
}

std::vector<Highlight> highlights(std::span<const RetakeJudge::Sentence> sentences, const Request& request,
                                  const std::map<std::string, double>& answers, bool skipPayoff, Weights weights) {
  std::set<std::string> asked;
  for (const auto& q : request.questions) asked.insert(q.key);
  weights = scaled(weights);
  const double sum = weights.clarity + weights.hook + weights.payoff;
  std::vector<Highlight> out;
  for (const auto& candidate : request.candidates) {
    const auto clarity = rating(answers, asked, clarityKey(candidate));
    // Clarity is required: without a usable answer the candidate is dropped, while a missing hook
    // or payoff merely counts as 0.
    if (!clarity) continue;
    Highlight h;
    h.sourceFromMs = sentences[static_cast<std::size_t>(candidate.from)].startMs;
    h.sourceToMs = sentences[static_cast<std::size_t>(candidate.to - 1)].endMs;
    for (int i = candidate.from; i < candidate.to; ++i) {
      if (i > candidate.from) h.text += ' ';
      h.text += sentences[static_cast<std::size_t>(i)].text;
    }
    h.clarity = *clarity;
    h.hook = rating(answers, asked, hookKey(candidate.from)).value_or(0);
    h.payoff = skipPayoff ? 0 : rating(answers, asked, payoffKey(candidate)).value_or(0);
    // A weighted mean. Weights 2, 1, 1 scale to 1, 0.5, 0.5 with sum 2; ratings 1, 2/3, 1/3 then
    // give 0.75. A sum that is not positive gives 0.
    h.score = sum > 0 ? (weights.clarity * h.clarity + weights.hook * h.hook + weights.payoff * h.payoff) / sum : 0;
    if (!std::isfinite(h.score)) h.score = 0;
    out.push_back(std::move(h));
  }
  return out;
}

std::vector<Candidate> candidates(std::span<const RetakeJudge::Sentence> sentences,
                                  std::span<const Timeline::Segment> segments, int maxSentences, double minMs,
                                  double maxMs) {
  std::vector<Candidate> out;
  // A NaN maxMs would make the length check below false every time, leaving spans without an upper
  // limit.
  if (std::isnan(minMs) || std::isnan(maxMs)) return out;
  std::vector<Timeline::Segment> kept;
  for (const auto& s : segments)
    if (!s.isFreeze()) kept.push_back(s);
  const int n = static_cast<int>(sentences.size());
  const int most = std::max(1, maxSentences);
  for (int from = 0; from < n; ++from) {
    const double startMs = sentences[static_cast<std::size_t>(from)].startMs;
    for (int to = from + 1; to <= n && to - from <= most; ++to) {
      const double endMs = sentences[static_cast<std::size_t>(to - 1)].endMs;
      const double length = endMs - startMs;
      // Stopping here relies on sentences being in time order, so that adding another cannot
      // shorten the span.
      if (length > maxMs) break;
      // Spans still too short keep growing. With back-to-back sentences of 4 s and limits of 10 to
      // 15 s, start 0 yields only 0 to 3 (12 s), if that stretch is kept; 16 s ends the loop.
      if (length >= minMs && ShortsTools::spanIsKept(kept, startMs, endMs)) out.push_back({from, to});
    }
  }
  return out;
}

std::vector<Highlight> top(std::vector<Highlight> highlights, int count) {
  if (count < 1) return {};
  return topHighlights(std::move(highlights), count);
}

}  // namespace brevanto::HighlightJudge
