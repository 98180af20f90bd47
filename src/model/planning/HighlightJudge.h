#pragma once
// Thread: any (plain values and pure functions). The rules of the highlight
// judge: candidate moments of whole sentences rated by the decision model for
// hook, clarity and payoff, window by window, and combined with the caller's
// weights. Asking belongs to the decision model's client.

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/analysis/RetakeJudge.h"
#include "model/planning/Highlight.h"
#include "model/timeline/Timeline.h"

namespace brevanto::HighlightJudge {

// The sentences from ..< to.
struct Candidate {
  int from = 0;
  int to = 0;
  bool operator==(const Candidate&) const = default;
};

struct Weights {
  double clarity = 0.35;
  double hook = 0.3;
  double payoff = 0.35;
  bool operator==(const Weights&) const = default;
};

// A rating question: its text and its four level texts, level 0 first.
struct Question {
  std::string key;
  std::string text;
  std::vector<std::string> levels;
  bool operator==(const Question&) const = default;
};

// One window's request.
struct Request {
  int from = 0, to = 0;                // the window, end excluded
  int contextFrom = 0, contextTo = 0;  // two sentences before it, four after
  std::vector<std::string> sentences;  // texts of contextFrom ..< contextTo
  std::vector<Candidate> candidates;   // judged in this window, in the caller's order
  std::vector<Question> questions;
};

inline constexpr std::string_view about =
    "Part of the transcript of a video of someone talking (a tutorial, demo or talk), split into sentences. We're "
    "looking for moments that would work as a short clip on their own.";
inline constexpr int leadIn = 2;
inline constexpr int lookOn = 4;
inline constexpr int levelCount = 4;

const std::vector<std::string>& hookLevels();
const std::vector<std::string>& clarityLevels();
const std::vector<std::string>& payoffLevels();

// The requests of the whole walk: windows of `window` sentences (below 1 counts as
// 1), each with the candidates that start in it and end at most four sentences
// past it; windows without such candidates are left out. Candidates outside the
// sentences are ignored.
std::vector<Request> requests(std::span<const RetakeJudge::Sentence> sentences, std::span<const Candidate> candidates,
                              bool skipPayoff, int window);

// The highlights of one request's answers (levels 0...3 by key), in candidate
// order. A candidate without a clarity answer is dropped; a missing hook or payoff
// rates 0. Only keys the request asked count; a level that is not a number counts
// as missing, and a rating is held to 0...1. The score is the ratings weighted by
// their shares of the weights' sum (any size of weight); a sum of 0 or less, or a
// weight that is not finite, scores 0.
std::vector<Highlight> highlights(std::span<const RetakeJudge::Sentence> sentences, const Request& request,
                                  const std::map<std::string, double>& answers, bool skipPayoff, Weights weights);

// The spans worth judging: for each sentence in order, it alone, then it with the
// next, and so on up to `maxSentences` (below 1 counts as 1), stopping once a span
// is longer than maxMs. A span at least minMs long is a candidate when one segment
// that is no freeze frame holds it, with ShortsTools::keptSlackMs of slack at each
// end. Listed by first sentence, then by length. Numbers that are not finite take
// nothing: no span is shorter than a NaN or longer than infinity.
std::vector<Candidate> candidates(std::span<const RetakeJudge::Sentence> sentences,
                                  std::span<const Timeline::Segment> segments, int maxSentences, double minMs,
                                  double maxMs);

// At most `count` highlights, best first, none overlapping another (touching is
// not overlapping); a count below 1 gives none.
std::vector<Highlight> top(std::vector<Highlight> highlights, int count);

}  // namespace brevanto::HighlightJudge
