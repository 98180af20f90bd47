/*
 * Finds sentences that may be abandoned attempts or false starts, words yes-or-no questions about
 * them, and turns the answered probabilities into cuts. requests() walks the take in windows and
 * asks about the pairs from candidates() and about short sentences; cuts() reads one request's
 * answers, and merged() joins the cuts it is given. The link between asking and reading is the
 * question key, "r8-11" or "f8", which holds indexes into the whole sentence list. So cuts() needs
 * the same sentences as requests().
 */
#include "model/analysis/RetakeJudge.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <set>

namespace brevanto {

std::string_view JudgedCut::rawValue(Kind kind) { return kind == Kind::retake ? "retake" : "falseStart"; }

namespace RetakeJudge {

namespace {

std::string reference(int index) { return "`sentences[" + std::to_string(index) + "]`"; }

std::string label(int first, int last) {
  return first == last ? reference(first) : reference(first) + " through " + reference(last);
}

std::string retakeQuestion(int first, int last, int redo) {
  const std::string named = label(first, last);
  return "Is " + named + " an attempt the speaker abandoned and then said again, better, in " + reference(redo) +
         ", so that cutting " + named + " loses nothing the viewer needs?";
}

std::string falseStartQuestion(int index) {
  return "Does the speaker start " + reference(index) +
         " and drop it partway (a false start, cut off or trailing away, not a complete thought), so that cutting it "
         "loses nothing?";
}

std::string joined(std::span<const Sentence> sentences, int from, int to) {
  std::string out;
  for (int i = from; i < to; ++i) {
    if (i > from) out += ' ';
    out += sentences[static_cast<std::size_t>(i)].text;
  }
  return out;
}

// The decimal numbers of a key after its letter, split at "-"; parts that do not
// read are skipped.
std::vector<long long> keyNumbers(std::string_view key) {
  std::vector<long long> out;
  // Skips the key's letter. An empty key would make substr() throw; the keys requests() writes
  // start with "r" or "f".
  std::string_view rest = key.substr(1);
  while (true) {
    const auto dash = rest.find('-');
    const std::string_view part = rest.substr(0, dash);
    long long n = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), n);
    // A part counts only when it was read to its end, so "3x" is skipped instead of giving 3.
    if (error == std::errc() && end == part.data() + part.size() && !part.empty()) out.push_back(n);
    // Must come before the next line: npos + 1 wraps to 0, which would leave `rest` unchanged and
    // the loop endless.
    if (dash == std::string_view::npos) break;
    rest = rest.substr(dash + 1);
  }
  return out;
}

}  // namespace

std::vector<Candidate> candidates(std::span<const Sentence> sentences, int ahead) {
  std::vector<Candidate> out;
  const int n = static_cast<int>(sentences.size());
  std::vector<std::set<std::string>> distinct;
  distinct.reserve(sentences.size());
  // Sets count a repeated word once, and building them up front saves doing it again for each
  // pair.
  for (const auto& s : sentences) distinct.emplace_back(s.tokens.begin(), s.tokens.end());
  for (int j = 0; j < n; ++j) {
    const auto& a = sentences[static_cast<std::size_t>(j)];
    if (a.tokens.size() < 2) continue;
    // The sum is made in long long so that a large `ahead` cannot overflow int.
    for (int k = j + 1; k <= std::min<long long>(n - 1, static_cast<long long>(j) + ahead); ++k) {
      const auto& b = sentences[static_cast<std::size_t>(k)];
      if (b.tokens.size() < 2) continue;
      const bool sameOpening = a.tokens[0] == b.tokens[0] && a.tokens[1] == b.tokens[1];
      bool overlap = false;
      if (!sameOpening) {
        const auto& da = distinct[static_cast<std::size_t>(j)];
        const auto& db = distinct[static_cast<std::size_t>(k)];
        std::size_t shared = 0;
        for (const auto& t : da) shared += db.count(t);
        const std::size_t smaller = std::min(da.size(), db.size());
        // Three shared tokens pass when the smaller sentence has 4 distinct ones (0.75) but not
        // when it has 7 (0.43).
        overlap = shared >= 3 && static_cast<double>(shared) / static_cast<double>(smaller) >= 0.5;
      }
      if (sameOpening || overlap) out.push_back({j, k});
    }
  }
  return out;
}

std::vector<Request> requests(std::span<const Sentence> sentences, int window) {
  const int n = static_cast<int>(sentences.size());
  if (n < 2) return {};
  // A window of 0 or less would keep `u` from advancing, and the loop would not end.
  const int size = std::max(1, window);
  const auto found = candidates(sentences, lookahead);
  std::vector<Request> out;
  for (int u = 0; u < n;) {
    const int w = static_cast<int>(std::min<long long>(n, static_cast<long long>(u) + size));
    Request request;
    request.from = u;
    request.to = w;
    request.contextFrom = std::max(0, u - leadIn);
    const int c = request.contextFrom;
    for (int i = c; i < w; ++i) request.sentences.push_back(sentences[static_cast<std::size_t>(i)].text);
    for (const auto& [e, f] : found) {
      // Windows do not overlap, so testing only the redo's index puts each pair in exactly one
      // request, even if its attempt began in an earlier window.
      if (f < u || f >= w) continue;
      // An attempt reaching back before the lead-in is not shown whole: it is named
      // from the first sentence shown.
      const int first = std::max(e, c);
      // The key keeps indexes of the whole list, while the question counts from the first sentence
      // shown. With u = 10 and c = 7, the pair 8, 11 gets the key "r8-11" and asks about sentences
      // 1 through 3, redone in 4.
      request.questions.emplace_back("r" + std::to_string(e) + "-" + std::to_string(f),
                                     retakeQuestion(first - c, f - 1 - c, f - c));
    }
    for (int j = u; j < w; ++j) {
      // The last sentence is left out because a false start is cut up to the start of the next
      // one.
      if (j + 1 >= n || sentences[static_cast<std::size_t>(j)].tokens.size() > longestFalseStart) continue;
      request.questions.emplace_back("f" + std::to_string(j), falseStartQuestion(j - c));
    }
    if (!request.questions.empty()) out.push_back(std::move(request));
    u = w;
  }
  return out;
}

std::vector<JudgedCut> cuts(std::span<const Sentence> sentences, const Request& request,
                            const std::map<std::string, double>& answers) {
  const long long n = static_cast<long long>(sentences.size());
  const auto start = [&](long long i) { return sentences[static_cast<std::size_t>(i)].startMs; };
  std::vector<JudgedCut> out;
  // Walking the questions and not the answers ignores keys that were not asked and gives the cuts
  // in question order.
  for (const auto& [key, question] : request.questions) {
    const auto answer = answers.find(key);
    if (answer == answers.end() || !std::isfinite(answer->second)) continue;
    const double probability = std::clamp(answer->second, 0.0, 1.0);
    const auto numbers = keyNumbers(key);
    if (key.front() == 'r' && numbers.size() == 2) {
      const long long e = numbers[0], f = numbers[1];
      if (e < 0 || e >= f || f >= n) continue;
      // The cut ends where the redo starts, not where the attempt ends, so the pause between them
      // goes too.
      out.push_back({JudgedCut::Kind::retake, start(e), start(f),
                     joined(sentences, static_cast<int>(e), static_cast<int>(f)), probability});
    } else if (key.front() == 'f' && !numbers.empty()) {
      const long long i = numbers[0];
      if (i < 0 || i + 1 >= n) continue;
      out.push_back({JudgedCut::Kind::falseStart, start(i), start(i + 1), sentences[static_cast<std::size_t>(i)].text,
                     probability});
    }
  }
  return out;
}

std::vector<JudgedCut> merged(std::vector<JudgedCut> cuts, double minProbability) {
  // Written as a negated >= so that a NaN probability is removed as well.
  std::erase_if(cuts, [&](const JudgedCut& c) { return !(c.probability >= minProbability); });
  // Merging compares each cut only with the last one kept, which needs them sorted by start. Equal
  // starts keep their given order, and that decides whose kind survives.
  std::stable_sort(cuts.begin(), cuts.end(),
                   [](const JudgedCut& a, const JudgedCut& b) { return a.sourceFromMs < b.sourceFromMs; });
  std::vector<JudgedCut> out;
  for (auto& c : cuts) {
    // Cuts that only touch stay separate. 1000...3000 at 0.6 and 2000...5000 at 0.9 become
    // 1000...5000 at 0.9.
    if (!out.empty() && out.back().sourceToMs > c.sourceFromMs) {
      JudgedCut& last = out.back();
      // A cut lying wholly inside the last one adds no text, but it can still raise the
      // probability below.
      if (c.sourceToMs > last.sourceToMs) {
        last.sourceToMs = c.sourceToMs;
        last.text += " " + c.text;
      }
      last.probability = std::max(last.probability, c.probability);
      continue;
    }
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace RetakeJudge

}  // namespace brevanto
