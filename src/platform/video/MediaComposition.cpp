#include "platform/video/MediaComposition.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

namespace brevanto {

namespace {

const MediaTime kZero = MediaTime::zero();

// The source time at a target time inside a segment.
MediaTime sourceTimeAt(const CompositionSegment& s, MediaTime t) {
  return s.source->range.start + (t - s.target.start).scaled(s.source->range.duration, s.target.duration);
}

// The first segment starting at or after t. Segments lie end to end in time order,
// so it is found by bisection: a build inserts its pieces one after another, each
// at or near the end, and must not scan what lies before.
std::vector<CompositionSegment>::iterator firstStartingFrom(std::vector<CompositionSegment>& segs, MediaTime t) {
  return std::lower_bound(segs.begin(), segs.end(), t,
                          [](const CompositionSegment& s, MediaTime v) { return s.target.start < v; });
}

// Splits the segment that strictly contains t into two at t; only it is copied.
void splitAt(CompositionTrack& track, MediaTime t) {
  auto& segs = track.segments;
  auto it = std::upper_bound(segs.begin(), segs.end(), t,
                             [](MediaTime v, const CompositionSegment& s) { return v < s.target.start; });
  if (it == segs.begin()) return;
  --it;
  const MediaTimeRange target = it->target;
  if (!(target.start < t && t < target.end())) return;
  CompositionSegment second = *it;
  second.target = {t, target.end() - t};
  if (it->source) {
    const MediaTime at = sourceTimeAt(*it, t);
    it->source->range.duration = at - it->source->range.start;
    second.source->range = {at, second.source->range.end() - at};
  }
  it->target.duration = t - target.start;
  segs.insert(std::next(it), std::move(second));
}

}  // namespace

const std::filesystem::path& SharedPath::empty() {
  static const std::filesystem::path none;
  return none;
}

const std::filesystem::path& SharedPath::kept(const std::filesystem::path& path) {
  static std::mutex lock;
  // Never destroyed: a path may be read by any thread until the program ends. The
  // map's elements stay where they are as it grows.
  static auto& paths = *new std::unordered_map<std::string, const std::filesystem::path>;
  const std::lock_guard<std::mutex> hold(lock);
  return paths.try_emplace(path.native(), path).first->second;
}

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

void MediaComposition::insert(std::int32_t trackID, const MediaSource& source, const MediaTimeRange& sourceRange,
                              MediaTime at) {
  auto it = std::find_if(tracks_.begin(), tracks_.end(), [&](const auto& t) { return t.trackID == trackID; });
  if (it == tracks_.end()) throw MediaError(fmt::format("The composition has no track {}.", trackID));
  if (sourceRange.isEmpty() || sourceRange.start < kZero)
    throw MediaError(fmt::format("The range {} + {} of {} cannot be inserted.", sourceRange.start.text(),
                                 sourceRange.duration.text(), source.file.filename().string()));
  if (at < kZero) throw MediaError("Media cannot be inserted before the start of the composition.");
  CompositionTrack& track = *it;
  const MediaTime end = track.end();
  if (at > end) track.segments.push_back({{end, at - end}, std::nullopt});
  CompositionSegment inserted{{at, sourceRange.duration}, CompositionSegment::Source{source, sourceRange}};
  // A build places most pieces at the track's end: nothing to split or move.
  if (at >= end) {
    track.segments.push_back(std::move(inserted));
    return;
  }
  splitAt(track, at);
  const auto pos = firstStartingFrom(track.segments, at);
  for (auto later = pos; later != track.segments.end(); ++later) later->target.start += sourceRange.duration;
  track.segments.insert(pos, std::move(inserted));
}

void MediaComposition::reserve(std::int32_t trackID, std::size_t segments) {
  for (auto& t : tracks_)
    if (t.trackID == trackID) t.segments.reserve(segments);
}

void MediaComposition::scaleTracks(MediaTimeRange range, MediaTime toDuration, std::optional<std::int32_t> onlyTrack) {
  if (range.isEmpty() || !(toDuration > kZero)) return;
  const MediaTime from = range.start, to = range.end();
  auto map = [&](MediaTime t) {
    if (t <= from) return t;
    if (t >= to) return t + (toDuration - range.duration);
    return from + (t - from).scaled(toDuration, range.duration);
  };
  for (auto& track : tracks_) {
    if (onlyTrack && track.trackID != *onlyTrack) continue;
    splitAt(track, from);
    splitAt(track, to);
    // What ends before the range stays where it is.
    for (auto s = firstStartingFrom(track.segments, from); s != track.segments.end(); ++s) {
      const MediaTime start = map(s->target.start), end = map(s->target.end());
      s->target = {start, end - start};
    }
  }
}

void MediaComposition::scale(MediaTimeRange range, MediaTime toDuration) { scaleTracks(range, toDuration, {}); }

void MediaComposition::scale(std::int32_t trackID, MediaTimeRange range, MediaTime toDuration) {
  scaleTracks(range, toDuration, trackID);
}

MediaTime MediaComposition::duration() const {
  MediaTime d = kZero;
  for (const auto& t : tracks_) d = std::max(d, t.end());
  return d;
}

}  // namespace brevanto
