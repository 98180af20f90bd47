#include "model/analysis/Sentences.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include <unicode/brkiter.h>
#include <unicode/locid.h>

#include "foundation/Error.h"
#include "foundation/Text.h"
#include "model/analysis/SpeechWords.h"

namespace brevanto {

namespace {

bool isClosingUnit(char16_t unit) {
  switch (unit) {
    case u'"':
    case u'\'':
    case u')':
    case u']':
    case u'\u00BB':
    case u'\u201D':
    case u'\u2019':
      return true;
    default:
      return false;
  }
}

bool isClosing(const icu::UnicodeString& character) {
  return character.length() == 1 && isClosingUnit(character.charAt(0));
}

bool isASCII(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

std::optional<std::string> lastMark(std::string_view text) {
  const std::string_view trimmed = trimHorizontalWhitespace(text);
  if (trimmed.empty()) return std::nullopt;
  // Most words are ASCII, where every character is one byte but CR LF: no break
  // iterator needed.
  if (isASCII(trimmed)) {
    std::size_t end = trimmed.size();
    while (end > 0 && isClosingUnit(static_cast<char16_t>(trimmed[end - 1]))) --end;
    if (end == 0) return std::nullopt;
    if (end >= 2 && trimmed[end - 1] == '\n' && trimmed[end - 2] == '\r') return std::string("\r\n");
    return std::string(1, trimmed[end - 1]);
  }
  const icu::UnicodeString u = toUnicode(trimmed);
  icu::BreakIterator& breaks = characterBreakIterator();
  breaks.setText(u);
  int32_t end = breaks.last();
  for (int32_t start = breaks.previous(); start != icu::BreakIterator::DONE; end = start, start = breaks.previous()) {
    icu::UnicodeString character(u, start, end - start);
    if (!isClosing(character)) return toUtf8(character);
  }
  return std::nullopt;
}

const std::set<std::string, std::less<>>& sentenceEndMarks() {
  static const std::set<std::string, std::less<>> marks{
      ".", "?", "!", "\u3002", "\uFF1F", "\uFF01", "\u0964", "\u0965", "\u06D4", "\u061F",
  };
  return marks;
}

const std::set<std::string, std::less<>>& clauseMarks() {
  static const std::set<std::string, std::less<>> marks{",", ";", "\uFF0C", "\u3001", "\u060C", "\u061B"};
  return marks;
}

bool endsSentence(std::string_view text) {
  const auto mark = lastMark(text);
  return mark && sentenceEndMarks().contains(*mark);
}

namespace {

double gapAfter(std::span<const Word> words, std::size_t j) {
  if (j + 1 >= words.size()) return std::numeric_limits<double>::infinity();
  return words[j + 1].startMs - words[j].endMs;
}

// The gaps between the words, the widest found over any stretch of them in
// logarithmic time: long unpunctuated runs are cut many times, and a scan per cut
// would cost the square of the run. Gaps that are not numbers count as the
// narrowest possible, so they are never chosen.
class GapTree {
 public:
  explicit GapTree(std::span<const Word> words) {
    const std::size_t count = words.size() > 1 ? words.size() - 1 : 1;
    while (size_ < count) size_ *= 2;
    tree_.assign(2 * size_, kNone);
    for (std::size_t j = 0; j + 1 < words.size(); ++j) {
      const double gap = gapAfter(words, j);
      tree_[size_ + j] = std::isnan(gap) ? kNone : gap;
    }
    for (std::size_t i = size_ - 1; i > 0; --i) tree_[i] = std::max(tree_[2 * i], tree_[2 * i + 1]);
  }

  // The widest gap after words lo...hi.
  double widest(std::size_t lo, std::size_t hi) const {
    double best = kNone;
    for (std::size_t l = lo + size_, r = hi + size_ + 1; l < r; l /= 2, r /= 2) {
      if (l & 1) best = std::max(best, tree_[l++]);
      if (r & 1) best = std::max(best, tree_[--r]);
    }
    return best;
  }

  // The first word in lo...hi whose gap is at least `value`, if any.
  std::optional<std::size_t> firstAtLeast(std::size_t lo, std::size_t hi, double value) const {
    return first(1, 0, size_ - 1, lo, hi, value);
  }
  // The last word in lo...hi whose gap is at least `value`, if any.
  std::optional<std::size_t> lastAtLeast(std::size_t lo, std::size_t hi, double value) const {
    return last(1, 0, size_ - 1, lo, hi, value);
  }

  static constexpr double kNone = -std::numeric_limits<double>::infinity();

 private:
  std::optional<std::size_t> first(std::size_t node, std::size_t nodeLo, std::size_t nodeHi, std::size_t lo,
                                   std::size_t hi, double value) const {
    if (nodeHi < lo || nodeLo > hi || tree_[node] < value) return std::nullopt;
    if (nodeLo == nodeHi) return nodeLo;
    const std::size_t mid = (nodeLo + nodeHi) / 2;
    if (auto found = first(2 * node, nodeLo, mid, lo, hi, value)) return found;
    return first(2 * node + 1, mid + 1, nodeHi, lo, hi, value);
  }
  std::optional<std::size_t> last(std::size_t node, std::size_t nodeLo, std::size_t nodeHi, std::size_t lo,
                                  std::size_t hi, double value) const {
    if (nodeHi < lo || nodeLo > hi || tree_[node] < value) return std::nullopt;
    if (nodeLo == nodeHi) return nodeLo;
    const std::size_t mid = (nodeLo + nodeHi) / 2;
    if (auto found = last(2 * node + 1, mid + 1, nodeHi, lo, hi, value)) return found;
    return last(2 * node, nodeLo, mid, lo, hi, value);
  }

  std::size_t size_ = 1;
  std::vector<double> tree_;
};

// Runs this short are scanned for their widest gap: quicker than the tree.
constexpr std::size_t kScannedRun = 64;

// Where to cut the run first...last (after the returned word): its widest gap,
// the one nearest the middle on a tie, the earlier at equal distance. Nothing when
// no gap is a number.
std::optional<std::size_t> cutPoint(std::span<const Word> words, std::size_t first, std::size_t last,
                                    const GapTree* tree) {
  const double middle = (static_cast<double>(first) + static_cast<double>(last)) * 0.5;
  const auto distance = [&](std::size_t a) { return std::abs(static_cast<double>(a) - middle); };
  if (tree == nullptr) {
    std::optional<std::size_t> best;
    double bestGap = 0;
    for (std::size_t a = first; a < last; ++a) {
      const double gap = gapAfter(words, a);
      if (std::isnan(gap)) continue;
      if (!best || gap > bestGap || (gap == bestGap && distance(a) < distance(*best))) {
        best = a;
        bestGap = gap;
      }
    }
    return best;
  }
  const double widest = tree->widest(first, last - 1);
  if (widest == GapTree::kNone) return std::nullopt;
  const auto lowMiddle = static_cast<std::size_t>(std::floor(middle));
  const auto highMiddle = static_cast<std::size_t>(std::ceil(middle));
  const auto before = tree->lastAtLeast(first, std::min(lowMiddle, last - 1), widest);
  const auto after = highMiddle <= last - 1 ? tree->firstAtLeast(highMiddle, last - 1, widest) : std::nullopt;
  if (before && after) return distance(*after) < distance(*before) ? after : before;
  return before ? before : after;
}

// The pieces of the run first...last, in order: cut at its widest gaps until each
// piece spans at most maxMs or is a single word. Iterative, so a run of any
// length cannot exhaust the stack.
void splitAtWidestPause(std::size_t first, std::size_t last, std::span<const Word> words, double maxMs,
                        std::optional<GapTree>& tree, std::vector<WordRange>& out) {
  std::vector<std::pair<std::size_t, std::size_t>> pending{{first, last}};
  while (!pending.empty()) {
    const auto [f, l] = pending.back();
    pending.pop_back();
    std::optional<std::size_t> cut;
    if (l > f && words[l].endMs - words[f].startMs > maxMs) {
      const bool scan = l - f < kScannedRun;
      if (!scan && !tree) tree.emplace(words);
      cut = cutPoint(words, f, l, scan ? nullptr : &*tree);
    }
    if (!cut) {
      out.push_back({static_cast<int>(f), static_cast<int>(l)});
      continue;
    }
    pending.emplace_back(*cut + 1, l);
    pending.emplace_back(f, *cut);
  }
}

}  // namespace

std::vector<WordRange> sentenceRanges(std::span<const Word> words, double pauseMs, double minPauseMs, double maxMs) {
  std::vector<WordRange> ranges;
  if (words.empty()) return ranges;
  std::vector<bool> marked(words.size());
  std::size_t marks = 0;
  for (std::size_t j = 0; j < words.size(); ++j)
    if ((marked[j] = endsSentence(words[j].text))) ++marks;
  const bool punctuated = marks * 60 >= words.size();

  std::optional<GapTree> tree;
  std::size_t begin = 0;
  for (std::size_t j = 0; j < words.size(); ++j) {
    const double gap = gapAfter(words, j);
    const bool last = j + 1 == words.size();
    if (punctuated) {
      if (!(last || marked[j] || gap >= pauseMs)) continue;
      ranges.push_back({static_cast<int>(begin), static_cast<int>(j)});
    } else {
      if (!(last || gap >= minPauseMs)) continue;
      splitAtWidestPause(begin, j, words, maxMs, tree, ranges);
    }
    begin = j + 1;
  }
  return ranges;
}

std::vector<RetakeJudge::Sentence> splitSentences(std::span<const Word> words, double pauseMs) {
  std::vector<RetakeJudge::Sentence> out;
  for (const auto& range : sentenceRanges(words, pauseMs, 500, 12000)) {
    RetakeJudge::Sentence sentence;
    for (int i = range.first; i <= range.last; ++i) {
      if (i > range.first) sentence.text += ' ';
      sentence.text += words[static_cast<std::size_t>(i)].text;
    }
    sentence.startMs = words[static_cast<std::size_t>(range.first)].startMs;
    sentence.endMs = words[static_cast<std::size_t>(range.last)].endMs;
    sentence.tokens = speechWords(sentence.text);
    out.push_back(std::move(sentence));
  }
  return out;
}

}  // namespace brevanto
