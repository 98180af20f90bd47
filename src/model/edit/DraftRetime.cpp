/*
 * Moves the timings of an edit from one reading of a script to another, and puts pinned items back
 * on their words after a cut. retime builds one time map from the two word lists and sends
 * segments, zooms, markers and items through it. Segments go first, because items anchored in edit
 * time leave retimeItems as take source times and can be turned back only against the new cut.
 * repinWords needs no map: it looks phrases up among the words the segments still play. clickWarp
 * stands apart and works on plain lists of times.
 */
#include "model/edit/DraftRetime.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "foundation/Error.h"

namespace brevanto::DraftRetime {

namespace {

// An item closer than this to its word is left where it is.
constexpr double kRepinToleranceMs = 30;

// The source spans the segments play, sorted and joined, so that whether a source
// moment is in the edit (Timeline::outputMs gives a time) is one binary search.
std::vector<Timeline::SourceRange> playedSpans(const Timeline& timeline) {
  // Segments of 0 to 5000, 1000 to 2000 and 5000 to 6000 ms join into one span of 0 to 6000. The
  // larger end is kept because a later span can lie wholly inside an earlier one.
  std::vector<Timeline::SourceRange> spans;
  spans.reserve(timeline.segments.size());
  for (const auto& s : timeline.segments)
    if (s.sourceStartMs <= s.sourceEndMs) spans.push_back({s.sourceStartMs, s.sourceEndMs});
  auto earlier = [](const auto& a, const auto& b) { return a.fromMs < b.fromMs; };
  // Segments mostly play in source order already.
  if (!std::is_sorted(spans.begin(), spans.end(), earlier)) std::sort(spans.begin(), spans.end(), earlier);
  std::vector<Timeline::SourceRange> joined;
  for (const auto& span : spans) {
    // Closed spans: one that starts where the last ends shares that moment.
    if (!joined.empty() && span.fromMs <= joined.back().toMs)
      joined.back().toMs = std::max(joined.back().toMs, span.toMs);
    else
      joined.push_back(span);
  }
  return joined;
}

// The spans must be sorted and disjoint, as playedSpans leaves them: then only the last span
// starting at or before the moment can hold it. With 0 to 1000 and 3000 to 4000, the moment 2000
// is checked against the first and is not played.
bool isPlayed(const std::vector<Timeline::SourceRange>& spans, double sourceMs) {
  auto after = std::upper_bound(spans.begin(), spans.end(), sourceMs,
                                [](double ms, const Timeline::SourceRange& s) { return ms < s.fromMs; });
  return after != spans.begin() && sourceMs <= std::prev(after)->toMs;
}

bool anyPinned(const Timeline& timeline) {
  return std::any_of(timeline.tracks.begin(), timeline.tracks.end(), [](const Track& track) {
    return std::any_of(track.items.begin(), track.items.end(), [](const TrackItem& i) { return i.word.has_value(); });
  });
}

// NaN fails both comparisons and comes back unchanged, so callers that drop short pieces must also
// drop NaN.
double clampInto(double ms, double takeMs) { return ms < 0 ? 0 : (ms > takeMs ? takeMs : ms); }

// Pause spans of the take, ascending: from the word before plus the margin to the
// word after less it.
std::vector<Timeline::SourceRange> pausesOf(const std::vector<Word>& words) {
  // A word ending at 1000 ms and the next starting at 2500 leave a gap of exactly 1500, which
  // counts, and give the pause 1200 to 2300.
  std::vector<Timeline::SourceRange> pauses;
  for (std::size_t i = 1; i < words.size(); ++i)
    if (words[i].startMs - words[i - 1].endMs >= pauseGapMs)
      pauses.push_back({words[i - 1].endMs + pauseMarginMs, words[i].startMs - pauseMarginMs});
  return pauses;
}

bool inPause(const std::vector<Timeline::SourceRange>& pauses, double ms) {
  // Pauses follow the take's word order; a take whose words are out of order is
  // searched whole rather than trusted to be sorted.
  for (const auto& p : pauses)
    if (p.fromMs <= ms && ms <= p.toMs) return true;
  return false;
}

}  // namespace

Result retime(const EditDocument& draft, const std::vector<Word>& draftWords, const std::vector<Word>& takeWords,
              double takeMs) {
  if (!std::isfinite(takeMs) || !(takeMs > 0))
    throw Error(
        "The take has no length to re-time the draft onto: its length must be a number of milliseconds above 0.");
  // Refers to the draft, not to the copy in `out`, so the old segments stay readable while the new
  // ones are built.
  const Timeline& from = draft.timeline;
  const Timemap::WordMatch match = Timemap::fromWordMatch(draftWords, takeWords, 2);
  const Timemap& map = match.map;

  Result out;
  out.document = draft;
  Timeline& to = out.document.timeline;
  to.sourceDurationMs = takeMs;

  to.segments.clear();
  for (const auto& s : from.segments) {
    // An edge within 1 ms of the draft's own start or end goes to the take's start or end instead
    // of through the map, so an uncut opening or ending stays uncut however long the take's is.
    const double start = s.sourceStartMs <= 1 ? 0.0 : clampInto(map.map(s.sourceStartMs), takeMs);
    const double end = s.sourceEndMs >= from.sourceDurationMs - 1 ? takeMs : clampInto(map.map(s.sourceEndMs), takeMs);
    // Written as a negation so that a NaN length is dropped too.
    if (!(end - start >= Timeline::minimumPieceMs)) continue;
    Timeline::Segment moved = s;
    moved.sourceStartMs = start;
    moved.sourceEndMs = end;
    to.segments.push_back(std::move(moved));
  }
  // When no segment survives, the whole take plays at normal speed, so the result has at least one
  // segment.
  if (to.segments.empty()) {
    Timeline::Segment whole;
    whole.id = "s1";
    whole.sourceStartMs = 0;
    whole.sourceEndMs = takeMs;
    whole.speed = 1;
    to.segments.push_back(std::move(whole));
  }

  to.zooms.clear();
  // A zoom mapped wholly past the take's end is clamped to zero length and dropped here; markers
  // below are clamped but kept.
  for (const auto& z : from.zooms) {
    Timeline::Zoom moved = z;
    moved.sourceStartMs = clampInto(map.map(z.sourceStartMs), takeMs);
    moved.sourceEndMs = clampInto(map.map(z.sourceEndMs), takeMs);
    if (moved.sourceEndMs - moved.sourceStartMs >= shortestZoomMs) to.zooms.push_back(std::move(moved));
  }

  for (auto& m : to.markers) m.sourceMs = clampInto(map.map(m.sourceMs), takeMs);

  std::vector<std::string> notSaid;
  for (auto& track : to.tracks)
    track.items = retimeItems(std::move(track.items), from.segments, map, takeWords, notSaid, takeMs);

  // Edit-time anchors were carried as take source times; they go back to edit time
  // in the new cut, where that moment still plays.
  for (auto& track : to.tracks)
    for (auto& item : track.items)
      if (!item.anchor.isSource() && !item.fillsEdit)
        if (const auto at = to.outputMs(item.anchor.ms)) item.anchor.ms = *at;

  if (match.matchedFraction < wellMatchedFraction)
    out.warnings.push_back(fmt::format(
        "Only {} % of the draft's words were found in the take, so some timings are guesses. Check the graphics, or "
        "record closer to the script.",
        static_cast<long long>(std::round(match.matchedFraction * 100))));
  // Runs once the anchors are final. Only source anchors are compared, because pauses are in take
  // source time and the other anchors are in edit time by now.
  const auto pauses = pausesOf(takeWords);
  if (!pauses.empty())
    for (const auto& track : to.tracks)
      for (const auto& item : track.items)
        if (!item.fillsEdit && item.kind != TrackItem::Kind::audio && item.anchor.isSource() &&
            inPause(pauses, item.anchor.ms))
          out.warnings.push_back(
              fmt::format("{} now starts in a pause ({:.1f} s); pin it to a word (at_word) or move it.", item.title,
                          item.anchor.ms / 1000));
  if (!notSaid.empty()) {
    std::string phrases;
    for (const auto& phrase : notSaid) phrases += (phrases.empty() ? "" : ", ") + ("\u201C" + phrase + "\u201D");
    out.warnings.push_back("Not said in the take: " + phrases + "; those items moved with the timing instead.");
  }
  // Moved out last, since the warning above still reads it.
  out.unmatchedWords = std::move(notSaid);
  return out;
}

std::vector<TrackItem> retimeItems(std::vector<TrackItem> items, std::span<const Timeline::Segment> draftSegments,
                                   const Timemap& map, const std::vector<Word>& takeWords,
                                   std::vector<std::string>& notSaid, double takeMs) {
  // Edit-time anchors were measured in the draft's cut, so its segments are needed to find their
  // source moments.
  Timeline draftCut;
  draftCut.segments.assign(draftSegments.begin(), draftSegments.end());
  // Made only when some item is pinned to a phrase.
  std::unique_ptr<WordLookup> lookup;
  const auto everyWord = [](std::size_t) { return true; };

  for (TrackItem& item : items) {
    if (item.fillsEdit) continue;
    // From here `start` is a draft source time. If the cut has no position at an edit-time anchor,
    // the anchor's number goes through the map as it is.
    double start = item.anchor.ms;
    if (!item.anchor.isSource())
      if (const auto at = draftCut.sourcePosition(item.anchor.ms)) start = at->sourceMs;
    double newStart = map.map(start);
    if (item.word) {
      if (!lookup) lookup = std::make_unique<WordLookup>(takeWords);
      if (const auto index = lookup->find(WordLookup::Phrase::parse(*item.word), everyWord))
        newStart = takeWords[*index].startMs;
      else
        notSaid.push_back(*item.word);
    }

    if (item.kind != TrackItem::Kind::audio) {
      // A warped item is measured by the last point's `to`, its length before warping, because
      // durationMs of a warped composition is the `from` side.
      const double length = item.warp && !item.warp->points.empty() ? item.warp->points.back().to : item.durationMs;
      // The difference of two mapped ends, as the map can stretch each part differently: 2000 to
      // 2500 and 4000 to 5000 turn 2000 ms into 2500. It uses `start`, so a pin changes the anchor
      // but not the length.
      const double newLength = map.map(start + length) - map.map(start);
      if (item.kind == TrackItem::Kind::composition) {
        item.warp = Timemap::warp(map, start, start + length);
        if (item.warp) item.durationMs = item.warp->points.back().from;
      } else if (newLength >= TrackItem::shortestMs) {
        // With 5000 ms of media entered at 4200, a new length of 1200 becomes 800.
        double duration = newLength;
        // A clip never plays past its media; one with less media left than the
        // shortest item keeps the length it had.
        if (item.kind == TrackItem::Kind::video && item.mediaDurationMs)
          duration = std::min(newLength, *item.mediaDurationMs - item.inMs);
        if (duration >= TrackItem::shortestMs) item.durationMs = duration;
      }
    }
    // For an edit-time anchor this stores a take source time although isSource() is still false;
    // the caller has to convert it, as retime does with outputMs.
    item.anchor.ms = clampInto(newStart, takeMs);
  }
  return items;
}

std::optional<ClickWarp> clickWarp(const std::vector<double>& clicksMs, const std::vector<double>& targetsMs,
                                   double clipMs) {
  if (!std::isfinite(clipMs)) return std::nullopt;
  struct Pair {
    double click, target;
  };
  std::vector<Pair> pairs;
  for (std::size_t i = 0; i < clicksMs.size() && i < targetsMs.size(); ++i)
    if (clicksMs[i] > 0 && clicksMs[i] < clipMs && targetsMs[i] > 0 && std::isfinite(targetsMs[i]))
      pairs.push_back({clicksMs[i], targetsMs[i]});
  if (pairs.empty()) return std::nullopt;
  // Stable, so of two clicks at the same time the one given first is placed and the other is
  // skipped below.
  std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.click < b.click; });

  ClickWarp out;
  out.points.push_back({0, 0});
  for (const Pair& p : pairs) {
    // Each stretch is measured from where the previous click really landed, so a miss can be made
    // up later. Click 2200 with target 500 lands at 1000, the 2.2 times limit, missing by 500;
    // click 3200 with target 3500 then lands at 3000, the half speed limit.
    const Timemap::Point last = out.points.back();
    const double diff = p.click - last.to;
    // A click within 1 ms of the last point gets neither a point nor a miss, so missesMs can be
    // shorter than the input lists.
    if (!(diff > 1)) continue;
    // Between half speed (twice the clip's time) and 2.2 times speed.
    const double from = last.from + std::min(2 * diff, std::max(diff / 2.2, p.target - last.from));
    out.points.push_back({from, p.click});
    out.missesMs.push_back(std::abs(from - p.target));
  }
  const Timemap::Point last = out.points.back();
  // The rest keeps normal speed: after the point 3000, 3200 a clip of 5000 ends at item time 4800.
  if (clipMs - last.to > 1) out.points.push_back({last.from + (clipMs - last.to), clipMs});
  return out;
}

Timeline repinWords(Timeline timeline, std::span<const Word> words) {
  // The lookup is built only when some item is pinned.
  if (anyPinned(timeline)) repinWords(timeline, WordLookup(words));
  return timeline;
}

void repinWords(Timeline& timeline, const WordLookup& words) {
  if (!anyPinned(timeline)) return;
  // Computed once for all items: re-pinning moves anchors and leaves the segments alone.
  const auto spans = playedSpans(timeline);
  const std::span<const Word> all = words.words();
  // A word counts as played by its start alone, even if a cut removes its end.
  const auto played = [&](std::size_t index) { return isPlayed(spans, all[index].startMs); };

  for (Track& track : timeline.tracks) {
    for (TrackItem& item : track.items) {
      if (!item.word || !item.anchor.isSource()) continue;
      const auto index = words.find(WordLookup::Phrase::parse(*item.word), played);
      if (!index) continue;
      const double startMs = all[*index].startMs;
      // Exactly 30 ms off stays, 31 moves.
      if (std::abs(startMs - item.anchor.ms) > kRepinToleranceMs) item.anchor.ms = startMs;
    }
  }
}

}  // namespace brevanto::DraftRetime
