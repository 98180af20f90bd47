#pragma once
// Thread: any (plain values and pure functions). The sentences the judges of a
// take reason in, and the rules of the retake judge: which sentences may redo an
// earlier one, the questions put to the decision model window by window, and the
// cuts its answers make. Asking belongs to the decision model's client.

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevanto {

// A stretch that a judge found could be cut: an abandoned attempt said again
// later, or a sentence started and dropped.
struct JudgedCut {
  enum class Kind { retake, falseStart };
  Kind kind = Kind::retake;
  double sourceFromMs = 0;
  double sourceToMs = 0;
  std::string text;        // what the cut removes
  double probability = 0;  // 0...1: that cutting loses nothing
  bool operator==(const JudgedCut&) const = default;

  static std::string_view rawValue(Kind kind);  // "retake", "falseStart"
};

namespace RetakeJudge {

// One sentence of timed words.
struct Sentence {
  std::string text;                 // the words' texts joined with single spaces
  double startMs = 0;               // the first word's start
  double endMs = 0;                 // the last word's end
  std::vector<std::string> tokens;  // the words spoken in the text

  bool operator==(const Sentence&) const = default;
};

// Sentence `to` may redo the attempt of sentences from ..< to.
struct Candidate {
  int from = 0;
  int to = 0;
  bool operator==(const Candidate&) const = default;
};

// One window's request: the sentences shown and the yes-or-no questions by key.
struct Request {
  int from = 0, to = 0;                                        // the window's sentences, end excluded
  int contextFrom = 0;                                         // the first sentence shown (3 before the window)
  std::vector<std::string> sentences;                          // texts of contextFrom ..< to
  std::vector<std::pair<std::string, std::string>> questions;  // key, question text
};

inline constexpr std::string_view about =
    "A transcript of someone talking to camera, split into sentences. Speakers often stop and say a sentence again, "
    "or start one and drop it.";
inline constexpr int lookahead = 3;
inline constexpr int leadIn = 3;
inline constexpr int longestFalseStart = 14;  // tokens
inline constexpr double sentencePauseMs = 700;

// Pairs of sentences with at least two tokens each, the later at most `ahead`
// after the earlier, that open with the same two tokens or share at least 3
// distinct tokens, half of the smaller sentence's; ordered by from, then to.
std::vector<Candidate> candidates(std::span<const Sentence> sentences, int ahead);

// The requests of the whole walk, in order: windows of `window` sentences (below 1
// counts as 1), each candidate asked in the window of its redo and each sentence
// but the last of at most 14 tokens asked as a false start. Windows without a
// question are left out.
std::vector<Request> requests(std::span<const Sentence> sentences, int window);

// The cuts of one request's answers (the probability of yes by key). Only keys the
// request asked count; values are held to 0...1 and those that are not numbers are
// dropped.
std::vector<JudgedCut> cuts(std::span<const Sentence> sentences, const Request& request,
                            const std::map<std::string, double>& answers);

// The cuts at or above minProbability, sorted by start, overlapping ones merged
// (the first's kind, the later end, both texts, the higher probability).
std::vector<JudgedCut> merged(std::vector<JudgedCut> cuts, double minProbability);

}  // namespace RetakeJudge

}  // namespace brevanto
