/*
 * Places transcript words on the edit timeline and groups them into caption pages. Mapping finds
 * the segment that holds a word's midpoint and converts its times by that segment's edit start and
 * speed. Paging then works out the facts of each word once, walks the words in time order, and
 * closes a page before a word that doesn't fit or after one that ends a clause. Page ends are
 * settled last, because they depend on where the next page starts.
 */
#include "model/captions/CaptionPage.h"

#include <algorithm>
#include <numeric>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "foundation/Text.h"
#include "model/analysis/Sentences.h"

namespace brevanto {

namespace {

// Finds the first segment, in play order, whose source range holds a time. Segments
// that do not overlap (the usual edit: pieces of one recording, perhaps touching)
// are searched by their sorted starts; any other list is walked in order.
class SegmentFinder {
 public:
  // Sorts indices, not segments, so a hit can be reported by its place in play order. The span is
  // kept without a copy, so the segments must outlive the finder.
  explicit SegmentFinder(std::span<const Timeline::Segment> segments) : segments_(segments) {
    for (std::size_t i = 0; i < segments.size(); ++i)
      if (segments[i].sourceStartMs <= segments[i].sourceEndMs) byStart_.push_back(i);  // others hold nothing
    std::sort(byStart_.begin(), byStart_.end(), [&](std::size_t a, std::size_t b) {
      const auto& x = segments[a];
      const auto& y = segments[b];
      if (x.sourceStartMs != y.sourceStartMs) return x.sourceStartMs < y.sourceStartMs;
      if (x.sourceEndMs != y.sourceEndMs) return x.sourceEndMs < y.sourceEndMs;
      return a < b;
    });
    // Touching ranges still count as disjoint: 0–1000 and 1000–2000 pass because 1000 >= 1000. A
    // single overlap sends all lookups to the linear walk, since a long early segment could then
    // hold a time that the backward scan stops short of.
    for (std::size_t k = 1; k < byStart_.size() && disjoint_; ++k)
      disjoint_ = segments[byStart_[k]].sourceStartMs >= segments[byStart_[k - 1]].sourceEndMs;
    starts_.reserve(byStart_.size());
    for (std::size_t i : byStart_) starts_.push_back(segments[i].sourceStartMs);
  }

  std::optional<std::size_t> find(double ms) const {
    if (!disjoint_) {
      for (std::size_t i = 0; i < segments_.size(); ++i)
        if (segments_[i].sourceStartMs <= ms && ms <= segments_[i].sourceEndMs) return i;
      return std::nullopt;
    }
    // Sorted and disjoint, the ends never decrease: the segments holding the time
    // sit just before the first start past it (several only where they touch).
    auto k = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), ms) - starts_.begin());
    // At time 1000 with ranges 0–1000 and 1000–2000, both starts are at or before it, so the scan
    // visits both. The lower index wins, which gives the same answer as walking the list in play
    // order.
    std::optional<std::size_t> first;
    while (k > 0 && segments_[byStart_[k - 1]].sourceEndMs >= ms) {
      --k;
      first = std::min(first.value_or(byStart_[k]), byStart_[k]);
    }
    return first;
  }

 private:
  std::span<const Timeline::Segment> segments_;
  std::vector<std::size_t> byStart_;
  std::vector<double> starts_;
  bool disjoint_ = true;
};

int32_t graphemeBreak(UChar32 c) { return u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK); }

// What paging needs of one word, worked out once.
struct WordFacts {
  std::size_t characters = 0;
  bool joinsSpaceBefore = false;  // its first character joins the space before it
  bool joinsSpaceAfter = false;   // its last character joins the space after it
  bool endsSentence = false;
  bool endsClause = false;

  // Works out length, closing marks and joining once per word, so the paging loop can add up page
  // lengths without building and measuring the joined text.
  explicit WordFacts(std::string_view text) : characters(characterCount(text)) {
    const auto mark = lastMark(text);
    endsSentence = mark && sentenceEndMarks().contains(*mark);
    endsClause = mark && clauseMarks().contains(*mark);
    // An ASCII character neither joins a space before it nor one after it.
    if (text.empty() ||
        (static_cast<unsigned char>(text.front()) < 0x80 && static_cast<unsigned char>(text.back()) < 0x80))
      return;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    // The ICU macros index with int32_t, so longer text is read only up to that limit.
    const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    int32_t at = 0;
    UChar32 first;
    U8_NEXT(s, at, length, first);
    // U8_NEXT yields a negative value for ill-formed UTF-8, which is treated as a character that
    // joins nothing.
    const int32_t before = first < 0 ? U_GCB_OTHER : graphemeBreak(first);
    joinsSpaceBefore = before == U_GCB_EXTEND || before == U_GCB_ZWJ || before == U_GCB_SPACING_MARK;
    at = length;
    UChar32 last;
    U8_PREV(s, 0, at, last);
    joinsSpaceAfter = last >= 0 && graphemeBreak(last) == U_GCB_PREPEND;
  }
};

// The characters one more word adds to a page: a joining space, less any character
// the space merges into on either side.
std::size_t addedCharacters(const WordFacts& previous, const WordFacts& next) {
  // A four-character word normally adds 5. If it begins with a combining mark, that mark merges
  // with the space and the word adds 4.
  std::size_t added = 1 + next.characters;
  if (previous.joinsSpaceAfter) --added;
  if (next.joinsSpaceBefore) --added;
  return added;
}

// Equal start times count as in order.
bool inTimeOrder(std::span<const CaptionWord> words) {
  for (std::size_t i = 1; i < words.size(); ++i)
    if (words[i].startMs < words[i - 1].startMs) return false;
  return true;
}

// Needs words sorted by start time, which paginate ensures. Limits, pauses and sentence ends are
// tested before a word is added, and clause marks after, so the word with the comma stays on the
// page it closes.
std::vector<CaptionPage> paginateInOrder(std::span<const CaptionWord> words, const CaptionLook& look) {
  std::vector<WordFacts> facts;
  facts.reserve(words.size());
  std::size_t sentenceEnds = 0;
  for (const auto& w : words) {
    facts.emplace_back(w.text);
    sentenceEnds += facts.back().endsSentence ? 1 : 0;
  }
  // With one sentence end, 60 words count as punctuated (60 >= 60) and 61 do not. Unpunctuated
  // speech gets the shorter pause limit as a substitute for the missing marks.
  const bool punctuated = sentenceEnds * CaptionPage::wordsPerSentenceMark >= words.size();
  // Negative limits become 0 before the unsigned conversion, which would otherwise turn them into
  // huge ones. A limit of 0 still gives pages of one word, because the first word of a page is not
  // tested.
  const auto maxWords = static_cast<std::size_t>(std::max(look.maxWords, 0));
  const auto maxCharacters = static_cast<std::size_t>(std::max(look.maxCharacters, 0));

  std::vector<CaptionPage> pages;
  std::size_t first = 0;  // the current page holds words first ..< i
  std::size_t characters = 0;
  auto close = [&](std::size_t end) {
    // Nothing is held right after a clause mark closed a page, or when there are no words;
    // returning here keeps the final call from adding an empty page.
    if (end == first) return;
    CaptionPage page;
    page.startMs = words[first].startMs;
    page.endMs = words[end - 1].endMs;
    page.words.assign(words.begin() + static_cast<std::ptrdiff_t>(first),
                      words.begin() + static_cast<std::ptrdiff_t>(end));
    pages.push_back(std::move(page));
    first = end;
    characters = 0;
  };

  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::size_t held = i - first;
    if (held > 0) {
      const std::size_t last = i - 1;
      const double gap = words[i].startMs - words[last].endMs;
      const bool full = held >= maxWords || characters + addedCharacters(facts[last], facts[i]) > maxCharacters;
      const bool pause =
          gap > CaptionPage::longestGapMs || (!punctuated && held >= 3 && gap >= CaptionPage::unpunctuatedPauseMs);
      // Measured to the end of the incoming word, so the limit covers the page as it would be with
      // that word on it.
      const bool tooLong = words[i].endMs - words[first].startMs > CaptionPage::longestPageMs;
      if (full || pause || tooLong || facts[last].endsSentence) close(i);
    }
    // If the page was just closed, first equals i and the count restarts with this word alone.
    characters = i == first ? facts[i].characters : characters + addedCharacters(facts[i - 1], facts[i]);
    // A clause mark on the first or second word is ignored, so "Well, then" doesn't leave a
    // one-word page.
    if (i + 1 - first >= 3 && facts[i].endsClause) close(i + 1);
  }
  close(words.size());

  // A page ending at 1000 lingers until 1400, or until 1200 if the next page starts then, so the
  // linger doesn't run into the next page.
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const double lingered = pages[p].endMs + CaptionPage::lingerMs;
    pages[p].endMs = p + 1 < pages.size() ? std::min(lingered, pages[p + 1].startMs) : lingered;
  }
  return pages;
}

}  // namespace

std::vector<CaptionWord> CaptionWord::mapToTimeline(std::span<const Word> words,
                                                    std::span<const Timeline::Segment> clips, bool skipHidden) {
  const std::vector<double> editStarts = Timeline::segmentStartsMs(clips);
  const SegmentFinder finder(clips);

  std::vector<CaptionWord> out;
  out.reserve(words.size());
  for (const auto& w : words) {
    // The midpoint decides for words that straddle a cut: one with more than half its length
    // inside the segment is kept and shortened to fit.
    const auto index = finder.find((w.startMs + w.endMs) / 2);
    if (!index) continue;
    const auto& s = clips[*index];
    if (skipHidden && s.hidesCaptions.value_or(false)) continue;
    // For a segment with source 5000–9000, edit start 2000 and speed 2, source time 6000 lands at
    // 2000 + 1000 / 2 = 2500.
    auto place = [&](double ms) {
      return editStarts[*index] +
             (std::clamp(ms, s.sourceStartMs, s.sourceEndMs) - s.sourceStartMs) / s.measuredSpeed();
    };
    out.push_back({w.text, place(w.startMs), place(w.endMs)});
  }
  return out;
}

std::vector<CaptionPage> CaptionPage::paginate(std::span<const CaptionWord> words, const CaptionLook& look) {
  if (inTimeOrder(words)) return paginateInOrder(words, look);
  std::vector<CaptionWord> sorted(words.begin(), words.end());
  // The stable sort keeps words with the same start in the order they came.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const CaptionWord& a, const CaptionWord& b) { return a.startMs < b.startMs; });
  return paginateInOrder(sorted, look);
}

std::string CaptionPage::text() const {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ' ';
    out += words[i].text;
  }
  return out;
}

std::vector<CaptionPage> subtitlePages(std::span<const Word> words, std::span<const Timeline::Segment> segments,
                                       const std::optional<CaptionStyle>& style) {
  const CaptionLook look = style ? style->look() : CaptionLook::preset(CaptionLook::classicID);
  return CaptionPage::paginate(CaptionWord::mapToTimeline(words, segments, false), look);
}

}  // namespace brevanto
