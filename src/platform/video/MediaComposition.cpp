#include "platform/video/MediaComposition.h"

#include <algorithm>

#include <fmt/format.h>

namespace brevanto {

namespace {

const MediaTime kZero = MediaTime::zero();

// The source time at a target time inside a segment.
MediaTime sourceTimeAt(const CompositionSegment& s, MediaTime t) {
  return s.source->range.start + (t - s.target.start).scaled(s.source->range.duration, s.target.duration);
}

// Splits the segment that strictly contains t into two at t.
void splitAt(CompositionTrack& track, MediaTime t) {
  auto& segs = track.segments;
  for (std::size_t i = 0; i < segs.size(); ++i) {
    const CompositionSegment s = segs[i];
    if (!(s.target.start < t && t < s.target.end())) continue;
    CompositionSegment first = s, second = s;
    first.target.duration = t - s.target.start;
    second.target = {t, s.target.end() - t};
    if (s.source) {
      const MediaTime at = sourceTimeAt(s, t);
      first.source->range.duration = at - s.source->range.start;
      second.source->range = {at, s.source->range.end() - at};
    }
    segs[i] = first;
    segs.insert(segs.begin() + static_cast<std::ptrdiff_t>(i) + 1, second);
    return;
  }
}

}  // namespace

MediaTime MediaSource::fileTime(MediaTime t) const {
  if (!reversed) return t;
  const MediaTime f = reverseEnd - t;
  return f < kZero ? MediaTime{0, f.timescale} : f;
}

MediaTime CompositionTrack::end() const { return segments.empty() ? kZero : segments.back().target.end(); }

std::optional<CompositionTrack::Sample> CompositionTrack::sampleAt(MediaTime t) const {
  // Segments are in time order: find the last one starting at or before t.
  auto it = std::upper_bound(segments.begin(), segments.end(), t,
                             [](MediaTime v, const CompositionSegment& s) { return v < s.target.start; });
  if (it == segments.begin()) return std::nullopt;
  const CompositionSegment& s = *std::prev(it);
  if (!s.target.contains(t) || !s.source) return std::nullopt;
  return Sample{s.source->media, sourceTimeAt(s, t)};
}

std::optional<std::int32_t> MediaComposition::addTrack(MediaType type, std::int32_t preferredID) {
  if (preferredID < 0) return std::nullopt;
  if (preferredID == 0) {
    // Chosen numbers stay clear of the fixed ones the builder asks for by role.
    std::int32_t highest = 999;
    for (const auto& t : tracks_) highest = std::max(highest, t.trackID);
    preferredID = highest + 1;
  } else if (track(preferredID) != nullptr) {
    return std::nullopt;
  }
  tracks_.push_back(CompositionTrack{preferredID, type, {}});
  return preferredID;
}

const CompositionTrack* MediaComposition::track(std::int32_t trackID) const {
  for (const auto& t : tracks_)
    if (t.trackID == trackID) return &t;
  return nullptr;
}

void MediaComposition::insert(std::int32_t trackID, const MediaSource& source, MediaTimeRange sourceRange, MediaTime at) {
  auto it = std::find_if(tracks_.begin(), tracks_.end(), [&](const auto& t) { return t.trackID == trackID; });
  if (it == tracks_.end()) throw MediaError(fmt::format("The composition has no track {}.", trackID));
  if (sourceRange.isEmpty() || sourceRange.start < kZero)
    throw MediaError(fmt::format("The range {} + {} of {} cannot be inserted.", sourceRange.start.text(),
                                 sourceRange.duration.text(), source.file.filename().string()));
  if (at < kZero) throw MediaError("Media cannot be inserted before the start of the composition.");
  CompositionTrack& track = *it;
  const MediaTime end = track.end();
  if (at > end) track.segments.push_back({{end, at - end}, std::nullopt});
  splitAt(track, at);
  CompositionSegment inserted{{at, sourceRange.duration}, CompositionSegment::Source{source, sourceRange}};
  auto pos = std::find_if(track.segments.begin(), track.segments.end(),
                          [&](const CompositionSegment& s) { return s.target.start >= at; });
  for (auto later = pos; later != track.segments.end(); ++later) later->target.start += sourceRange.duration;
  track.segments.insert(pos, inserted);
}

void MediaComposition::scale(MediaTimeRange range, MediaTime toDuration) {
  if (range.isEmpty() || !(toDuration > kZero)) return;
  const MediaTime from = range.start, to = range.end();
  auto map = [&](MediaTime t) {
    if (t <= from) return t;
    if (t >= to) return t + (toDuration - range.duration);
    return from + (t - from).scaled(toDuration, range.duration);
  };
  for (auto& track : tracks_) {
    splitAt(track, from);
    splitAt(track, to);
    for (auto& s : track.segments) {
      const MediaTime start = map(s.target.start), end = map(s.target.end());
      s.target = {start, end - start};
    }
  }
}

MediaTime MediaComposition::duration() const {
  MediaTime d = kZero;
  for (const auto& t : tracks_) d = std::max(d, t.end());
  return d;
}

}  // namespace brevanto
