#include "model/edit/DraftRetime.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace brevanto::DraftRetime {

namespace {

// An item closer than this to its word is left where it is.
constexpr double kRepinToleranceMs = 30;

// The source spans the segments play, sorted and joined, so that whether a source
// moment is in the edit (Timeline::outputMs gives a time) is one binary search.
std::vector<Timeline::SourceRange> playedSpans(const Timeline& timeline) {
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

}  // namespace

Timeline repinWords(Timeline timeline, std::span<const Word> words) {
  if (anyPinned(timeline)) repinWords(timeline, WordLookup(words));
  return timeline;
}

void repinWords(Timeline& timeline, const WordLookup& words) {
  if (!anyPinned(timeline)) return;
  const auto spans = playedSpans(timeline);
  const std::span<const Word> all = words.words();
  const auto played = [&](std::size_t index) { return isPlayed(spans, all[index].startMs); };

  for (Track& track : timeline.tracks) {
    for (TrackItem& item : track.items) {
      if (!item.word || !item.anchor.isSource()) continue;
      const auto index = words.find(WordLookup::Phrase::parse(*item.word), played);
      if (!index) continue;
      const double startMs = all[*index].startMs;
      if (std::abs(startMs - item.anchor.ms) > kRepinToleranceMs) item.anchor.ms = startMs;
    }
  }
}

}  // namespace brevanto::DraftRetime
