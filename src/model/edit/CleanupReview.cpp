/*
 * Collects proposed cuts from three sources: hits on words, silences around words, and earlier
 * takes still in the edit. Each source appends to one list with id 0; the list is then sorted by
 * source time and numbered, so an id has meaning only within the list it came in. Proposals are
 * checked against the timeline so that material already cut is not offered again. Keep rules don't
 * remove a word cut but mark it with a reason, and they are not consulted for pauses or earlier
 * takes. The chosen cuts finally become merged cut operations. Words are expected in time order
 * throughout.
 */
#include "model/edit/CleanupReview.h"

#include <algorithm>
#include <cstdio>

#include "foundation/Text.h"
#include "model/analysis/Sentences.h"
#include "model/timeline/Ranges.h"

namespace brevanto {

namespace {

constexpr int kContextWords = 4;
constexpr std::string_view kOpenMark = "\u00AB";
constexpr std::string_view kCloseMark = "\u00BB";
constexpr std::string_view kEmptyCut = "\u00AB\u00B7\u00BB";
constexpr std::string_view kKeptWordOpen = "\u201C";
constexpr std::string_view kKeptWordClose = "\u201D is a word you keep";
constexpr std::string_view kPauseText = " pause";
constexpr std::string_view kLeadInText = " before you start";
constexpr std::string_view kTailText = " after you finish";
constexpr std::string_view kEarlierTakeText = " earlier take";

constexpr double kFillerPadMs = 120;       // how far a word cut reaches past its words
constexpr double kPlainPauseKeepMs = 120;  // silence kept on each side of a pause without a rhythm
constexpr double kSectionGapMs = 1200;     // a sentence end followed by this much silence ends a section
// The two shares add up to 1, so the silence left in a pause is exactly the rhythm's length, with
// slightly more of it after the word that was just spoken.
constexpr double kKeptBeforeShare = 0.55;  // of the kept silence, after the word before the pause
constexpr double kKeptAfterShare = 0.45;
constexpr double kLeadInSlackMs = 100;   // kept before the first word
constexpr double kTailSlackMs = 500;     // kept after the last word
constexpr double kShortestEdgeMs = 300;  // a shorter lead-in or tail is left alone
constexpr double kOverlapMs = 50;        // how much of a range the edit must still hold at both ends

// "2.3 s", as the review shows lengths.
std::string seconds(double ms) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f s", ms / 1000);
  return buffer;
}

std::string wordsText(std::span<const Word> words, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += ' ';
    out += words[i].text;
  }
  return out;
}

CleanupCut::Reason reasonOf(CleanupHit::Kind kind) {
  switch (kind) {
    case CleanupHit::Kind::filler:
      return CleanupCut::Reason::filler;
    case CleanupHit::Kind::phrase:
      return CleanupCut::Reason::phrase;
    case CleanupHit::Kind::stutter:
      return CleanupCut::Reason::stutter;
    case CleanupHit::Kind::retake:
      return CleanupCut::Reason::retake;
  }
  return CleanupCut::Reason::filler;
}

// Keep words go through the same normalising as the transcript's words, so the two compare equal.
// Entries that normalise to nothing are dropped; otherwise one of them would protect every word
// that also normalises to nothing.
Cleanup::WordSet keepSet(std::span<const std::string> keepWords) {
  Cleanup::WordSet out;
  for (const auto& word : keepWords)
    if (auto normal = Cleanup::normalise(word); !normal.empty()) out.insert(std::move(normal));
  return out;
}

// The rules run in a fixed order and the first that applies gives the reason. The word indices are
// clamped to the list, so a range reaching outside it is not read out of bounds.
std::optional<std::string> protectionBy(int from, int to, std::span<const Word> words, std::string_view language,
                                        const Cleanup::WordSet& keep, std::span<const KeepRange> keepRanges) {
  const int count = static_cast<int>(words.size());
  const int first = std::max(from, 0);
  const int end = std::min(to, count);
  // Starts as true, so a range without words counts as unprotected, just like one made up of
  // hesitation sounds only. This check comes first so that neither a keep word nor a keep range
  // can hold on to a plain hesitation.
  bool onlyHesitations = true;
  for (int i = first; i < end && onlyHesitations; ++i)
    onlyHesitations = Cleanup::isHesitation(words[static_cast<std::size_t>(i)].text, language);
  if (onlyHesitations) return std::nullopt;

  for (int i = first; i < end; ++i) {
    const auto& text = words[static_cast<std::size_t>(i)].text;
    if (keep.contains(Cleanup::normalise(text)))
      return std::string(kKeptWordOpen) + std::string(trimPunctuation(text)) + std::string(kKeptWordClose);
  }
  // A keep range includes its last word while `to` is one past the end, hence `to - 1`. A cut of
  // words 5 ..< 8 meets a keep range of 7 to 9, but not one of 8 to 9.
  for (const auto& range : keepRanges)
    if (range.words.first <= to - 1 && range.words.last >= from) return range.label;
  return std::nullopt;
}

// Whether some segment holds more than the edges of the source range.
bool heldByEdit(const Timeline& timeline, double from, double to) {
  // For a range of 1000 to 2000 ms, a segment ending at 1040 or starting at 1960 does not count.
  // Slivers left at the edges by a cut made before therefore don't bring the same proposal back.
  return std::any_of(timeline.segments.begin(), timeline.segments.end(), [&](const Timeline::Segment& s) {
    return s.sourceEndMs > from + kOverlapMs && s.sourceStartMs < to - kOverlapMs;
  });
}

// The index of the first word starting at or after a time (words are in time order).
int firstWordFrom(std::span<const Word> words, double ms) {
  const auto it = std::partition_point(words.begin(), words.end(), [&](const Word& w) { return w.startMs < ms; });
  return static_cast<int>(it - words.begin());
}

// Each hit becomes its own cut, even where hits overlap; overlaps are only joined when the chosen
// cuts are turned into operations.
void addWordCuts(std::vector<CleanupCut>& cuts, std::span<const Word> words, const Timeline& timeline,
                 std::optional<std::string_view> locale, const CleanupReview::Options& options) {
  const std::string language = Cleanup::language(locale);
  const Cleanup::WordSet keep = keepSet(options.keepWords);
  const auto count = static_cast<int>(words.size());
  for (const auto& hit : CleanupReview::hits(words, locale)) {
    // The indices are used on `words` below without further checks, so empty, reversed or
    // out-of-range hits have to be dropped here.
    if (!(hit.from >= 0 && hit.from < hit.to && hit.to <= count)) continue;
    bool plays = false;
    for (int i = hit.from; i < hit.to && !plays; ++i) {
      const auto& w = words[static_cast<std::size_t>(i)];
      // The middle of the word is tested, so a cut that only trims a word's edge does not make it
      // count as gone. One word still playing is enough to propose the whole hit.
      plays = timeline.outputMs((w.startMs + w.endMs) / 2).has_value();
    }
    if (!plays) continue;  // already cut
    const auto ranges = Cleanup::timeRanges(std::span(&hit, 1), words, kFillerPadMs);
    if (ranges.empty()) continue;
    CleanupCut cut;
    cut.reason = reasonOf(hit.kind);
    cut.fromMs = ranges.front().lower;
    cut.toMs = ranges.front().upper;
    cut.text = hit.text;
    cut.context = CleanupCut::contextFrom(words, hit.from, hit.to);
    cut.protectedBy = protectionBy(hit.from, hit.to, words, language, keep, options.keepRanges);
    cuts.push_back(std::move(cut));
  }
}

// Handles the gaps between neighbouring words first, then the silence before the first word and
// after the last. Without words there is nothing to measure from, so nothing is proposed, not even
// for a silent recording.
void addPauseCuts(std::vector<CleanupCut>& cuts, std::span<const Word> words, const Timeline& timeline,
                  const CleanupReview::Options& options) {
  if (words.empty()) return;
  std::vector<MsRange> gaps;
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    const double end = words[i].endMs;
    const double next = words[i + 1].startMs;
    const double gap = next - end;
    if (!(gap > options.minPauseMs)) continue;
    double from = end + kPlainPauseKeepMs;
    double to = next - kPlainPauseKeepMs;
    // With a rhythm, the silence to keep depends on what the pause separates: two words, two
    // sentences, or two sections when a sentence end is followed by 1200 ms or more. If a word
    // ends at 2000, the next starts at 3000 and 400 ms are kept, the cut runs from 2220 to 2820.
    if (const auto& rhythm = options.rhythm) {
      double kept = rhythm->wordMs;
      if (endsSentence(words[i].text)) kept = gap < kSectionGapMs ? rhythm->sentenceMs : rhythm->sectionMs;
      from = end + kKeptBeforeShare * kept;
      to = next - kKeptAfterShare * kept;
    }
    // The rhythm may ask for more silence than the gap holds, for instance 700 ms in a gap of 650;
    // the ends then cross and the pause is left alone.
    if (to > from) gaps.push_back({from, to});
  }
  for (const auto& range : mergeRanges(std::move(gaps))) {
    if (!heldByEdit(timeline, range.lower, range.upper)) continue;
    // The cut stops short of the next word, so the first word starting at or after its end is the
    // one that follows the pause. Passing that index twice makes an empty range, which puts the
    // mark between the words on either side.
    const int at = firstWordFrom(words, range.upper);
    cuts.push_back({0, CleanupCut::Reason::pause, range.lower, range.upper,
                    seconds(range.upper - range.lower) + std::string(kPauseText),
                    CleanupCut::contextFrom(words, at, at), std::nullopt});
  }

  // A first word at 1200 ms gives a lead-in cut of 0 to 1100; one at 350 would give only 250 ms,
  // which is below the shortest edge, so nothing is proposed.
  const double lead = std::max(0.0, words.front().startMs - kLeadInSlackMs);
  if (lead >= kShortestEdgeMs && heldByEdit(timeline, 0, lead))
    cuts.push_back({0, CleanupCut::Reason::pause, 0, lead, seconds(lead) + std::string(kLeadInText),
                    CleanupCut::contextFrom(words, 0, 0), std::nullopt});

  const double tailStart = words.back().endMs + kTailSlackMs;
  // When the recording ends within the slack after the last word, the tail gets a length of zero
  // rather than a negative one and is dropped below.
  const double tailEnd = std::max(tailStart, timeline.sourceDurationMs);
  const auto count = static_cast<int>(words.size());
  if (tailEnd - tailStart >= kShortestEdgeMs && heldByEdit(timeline, tailStart, tailEnd))
    cuts.push_back({0, CleanupCut::Reason::pause, tailStart, tailEnd,
                    seconds(tailEnd - tailStart) + std::string(kTailText), CleanupCut::contextFrom(words, count, count),
                    std::nullopt});
}

// Lists the retakes that the timeline's segments still hold, whatever the filler and pause options
// say. Their text is gathered from the transcript's words lying within the retake.
void addEarlierTakes(std::vector<CleanupCut>& cuts, std::span<const Word> words, const Timeline& timeline,
                     const CleanupReview::Options& options) {
  for (const auto& retake : Retake::inTimeline(options.earlierTakes, timeline.segments)) {
    std::optional<std::size_t> first;
    std::size_t last = 0;
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
      // The 1 ms of slack on each side still counts a word whose edge falls a fraction outside the
      // retake's range.
      if (words[i].startMs >= retake.sourceFromMs - 1 && words[i].endMs <= retake.sourceToMs + 1) {
        if (!first) first = i;
        last = i;
        text += (text.empty() ? "" : " ") + words[i].text;
      }
    }
    // With no word inside the range there is nothing to quote, so the length of the take stands in
    // for its text.
    if (!first) text = seconds(retake.sourceToMs - retake.sourceFromMs) + std::string(kEarlierTakeText);
    const int from = first ? static_cast<int>(*first) : 0;
    const int to = first ? static_cast<int>(last) + 1 : 0;
    cuts.push_back({0, CleanupCut::Reason::earlierTake, retake.sourceFromMs, retake.sourceToMs, std::move(text),
                    CleanupCut::contextFrom(words, from, to), std::nullopt});
  }
}

}  // namespace

// Cutting word 2 ..< 3 of "so we um start now" gives "so we «um» start now". Near the ends of the
// list fewer than four words appear on that side.
std::string CleanupCut::contextFrom(std::span<const Word> words, int from, int to) {
  const int count = static_cast<int>(words.size());
  std::vector<std::string_view> parts;
  for (int i = std::max(0, from - kContextWords); i < std::min(from, count); ++i)
    parts.push_back(words[static_cast<std::size_t>(i)].text);
  std::string cut;
  if (from < 0 || from >= to || to > count) {
    cut = kEmptyCut;
  } else {
    cut = std::string(kOpenMark) + wordsText(words, static_cast<std::size_t>(from), static_cast<std::size_t>(to)) +
          std::string(kCloseMark);
  }
  // `parts` holds views, not copies, so `cut` has to be finished before this line and stay
  // unchanged until the pieces are joined below.
  parts.push_back(cut);
  for (int i = std::max(to, 0); i < std::min(to + kContextWords, count); ++i)
    parts.push_back(words[static_cast<std::size_t>(i)].text);

  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += ' ';
    out += parts[i];
  }
  return out;
}

std::optional<std::string> CleanupCut::protection(int from, int to, std::span<const Word> words,
                                                  std::optional<std::string_view> locale,
                                                  std::span<const std::string> keepWords,
                                                  std::span<const KeepRange> keepRanges) {
  return protectionBy(from, to, words, Cleanup::language(locale), keepSet(keepWords), keepRanges);
}

std::set<int> CleanupCut::unprotected(std::span<const CleanupCut> cuts) {
  std::set<int> out;
  for (const auto& cut : cuts)
    if (!cut.protectedBy) out.insert(cut.id);
  return out;
}

// Merging comes before the operations are made, so cuts that share some time, such as a filler
// inside an earlier take, don't remove it twice.
std::vector<EditOp> CleanupCut::mergedRanges(std::span<const CleanupCut> cuts) {
  std::vector<MsRange> ranges;
  ranges.reserve(cuts.size());
  for (const auto& cut : cuts) ranges.push_back({cut.fromMs, cut.toMs});
  std::vector<EditOp> ops;
  for (const auto& range : mergeRanges(std::move(ranges))) ops.emplace_back(EditOp::CutRange{range.lower, range.upper});
  return ops;
}

std::vector<KeepRange> takeKeepRanges(std::span<const Word> words) { return TakeMoments::byRules(words).labels(); }

namespace CleanupReview {

// Overlapping hits are all kept, so one word can appear in several proposals.
std::vector<CleanupHit> hits(std::span<const Word> words, std::optional<std::string_view> locale) {
  std::vector<CleanupHit> out = Cleanup::fillers(words, locale);
  auto repeats = Cleanup::stutters(words, locale);
  out.insert(out.end(), std::make_move_iterator(repeats.begin()), std::make_move_iterator(repeats.end()));
  std::stable_sort(out.begin(), out.end(), [](const CleanupHit& a, const CleanupHit& b) { return a.from < b.from; });
  return out;
}

std::vector<CleanupCut> findCuts(std::span<const Word> words, const Timeline& timeline,
                                 std::optional<std::string_view> locale, const Options& options) {
  std::vector<CleanupCut> cuts;
  if (options.fillers) addWordCuts(cuts, words, timeline, locale, options);
  if (options.pauses) addPauseCuts(cuts, words, timeline, options);
  addEarlierTakes(cuts, words, timeline, options);
  // Being stable, the sort keeps cuts with the same start in the order they were added: words,
  // then pauses, then earlier takes.
  std::stable_sort(cuts.begin(), cuts.end(),
                   [](const CleanupCut& a, const CleanupCut& b) { return a.fromMs < b.fromMs; });
  // Numbering has to follow the sort. The ids are positions, so another edit or other options can
  // give the same cut a different id.
  for (std::size_t i = 0; i < cuts.size(); ++i) cuts[i].id = static_cast<int>(i) + 1;
  return cuts;
}

}  // namespace CleanupReview

}  // namespace brevanto
