#include "model/timeline/Timeline.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/Ids.h"
#include "foundation/JsonFields.h"

namespace brevanto {

// ---- JSON -------------------------------------------------------------------------------

namespace {

using Segment = Timeline::Segment;
using Zoom = Timeline::Zoom;

// Times and speeds are held to what the editor can make where they are read: a
// file may hold 1e308, and an edit of that speed lasts nothing (1e-300: longer than
// any number prints).
struct EditTimes {
  static constexpr double lowest = -Timeline::longestMs;
  static constexpr double highest = Timeline::longestMs;
};
using EditTime = BoundedReal<EditTimes>;

const auto kSegmentFields = std::tuple{
    field("id", &Segment::id),
    field("sourceStartMs", &Segment::sourceStartMs, EditTime{}),
    field("sourceEndMs", &Segment::sourceEndMs, EditTime{}),
    field("speed", &Segment::speed),
    field("layout", &Segment::layout),
    field("transitionIn", &Segment::transitionIn),
    field("freeze", &Segment::freeze),
    field("reversed", &Segment::reversed),
    field("muted", &Segment::muted),
    field("design", &Segment::design),
    field("hardCut", &Segment::hardCut),
    field("pictureOffsetMs", &Segment::pictureOffsetMs, EditTime{}),
    field("locked", &Segment::locked),
    field("callout", &Segment::callout),
    field("hidesCaptions", &Segment::hidesCaptions),
};

// A zoom's magnification is limited where it is read: a file may hold 1e-9 or
// 1e300, which no drawing could honour.
struct ZoomScaleCodec {
  static double decode(const Json& j) {
    return std::clamp(decodeJson<double>(j), Zoom::smallestScale, Zoom::largestScale);
  }
  static Json encode(double scale) { return encodeJson(scale); }
};

const auto kZoomFields = std::tuple{
    field("id", &Zoom::id),
    field("sourceStartMs", &Zoom::sourceStartMs, EditTime{}),
    field("sourceEndMs", &Zoom::sourceEndMs, EditTime{}),
    field("scale", &Zoom::scale, ZoomScaleCodec{}),
    field("centerX", &Zoom::centerX),
    field("centerY", &Zoom::centerY),
    field("followsCursor", &Zoom::followsCursor),
};

const auto kTimelineFields = std::tuple{
    field("sourceDurationMs", &Timeline::sourceDurationMs, EditTime{}),
    field("segments", &Timeline::segments),
    fieldOr("zooms", &Timeline::zooms),
    fieldOr("tracks", &Timeline::tracks),
    fieldOr("markers", &Timeline::markers),
};

}  // namespace

Segment Segment::fromJson(const Json& j) {
  Segment s = decodeFields<Segment>(j, kSegmentFields);
  // Only a frozen frame plays slower than the slowest speed (it holds one frame).
  const double slowest = s.isFreeze() ? Timeline::slowestFreezeSpeed : Timeline::slowestSpeed;
  if (!(s.speed >= slowest && s.speed <= Timeline::fastestSpeed)) {
    auto e = DecodingError::outOfRange(slowest, Timeline::fastestSpeed);
    e.prependKey("speed");
    throw e;
  }
  return s;
}
Json Segment::toJson() const { return encodeFields(*this, kSegmentFields); }
void Segment::writeJson(JsonWriter& out) const { writeFields(out, *this, kSegmentFields); }

Zoom Zoom::fromJson(const Json& j) { return decodeFields<Zoom>(j, kZoomFields); }
Json Zoom::toJson() const { return encodeFields(*this, kZoomFields); }
void Zoom::writeJson(JsonWriter& out) const { writeFields(out, *this, kZoomFields); }

Timeline Timeline::fromJson(const Json& j) { return decodeFields<Timeline>(j, kTimelineFields); }
Json Timeline::toJson() const { return encodeFields(*this, kTimelineFields); }
void Timeline::writeJson(JsonWriter& out) const { writeFields(out, *this, kTimelineFields); }

// ---- time measures ------------------------------------------------------------------------
// Straight loops without caching or allocation (but for the list of starts): they run
// for every frame the editor draws. Starts are running sums in list order, so every
// measure adds the same lengths in the same order and agrees with the others.

double Timeline::durationMs() const {
  double total = 0;
  for (const auto& s : segments) total += s.outputLengthMs();
  return total;
}

std::vector<double> Timeline::segmentStartsMs() const { return segmentStartsMs(segments); }

std::vector<double> Timeline::segmentStartsMs(std::span<const Segment> segments) {
  std::vector<double> starts;
  starts.reserve(segments.size());
  double at = 0;
  for (const auto& s : segments) {
    starts.push_back(at);
    at += s.outputLengthMs();
  }
  return starts;
}

std::optional<double> Timeline::outputMs(double atSourceMs) const {
  double start = 0;
  for (const auto& s : segments) {
    if (s.sourceStartMs <= atSourceMs && atSourceMs <= s.sourceEndMs) {
      double offset = s.isReversed() ? s.sourceEndMs - atSourceMs : atSourceMs - s.sourceStartMs;
      return offset / s.measuredSpeed() + start;
    }
    start += s.outputLengthMs();
  }
  return std::nullopt;
}

std::optional<OutputRange> Timeline::outputSpan(double sourceFromMs, double sourceToMs) const {
  std::optional<OutputRange> span;
  if (!(sourceFromMs <= sourceToMs)) return span;
  double start = 0;
  for (const auto& s : segments) {
    // The part of the range this segment holds, ends included as outputMs holds them.
    const double from = std::max(sourceFromMs, s.sourceStartMs), to = std::min(sourceToMs, s.sourceEndMs);
    if (from <= to) {
      const auto at = [&](double t) {
        return (s.isReversed() ? s.sourceEndMs - t : t - s.sourceStartMs) / s.measuredSpeed() + start;
      };
      const double a = std::min(at(from), at(to)), b = std::max(at(from), at(to));
      span = span ? OutputRange{std::min(span->start, a), std::max(span->end, b)} : OutputRange{a, b};
    }
    start += s.outputLengthMs();
  }
  return span;
}

std::optional<Timeline::Position> Timeline::sourcePosition(double atOutputMs) const {
  if (segments.empty()) return std::nullopt;
  double c = atOutputMs <= 0 ? 0.0 : atOutputMs;
  double length = durationMs();
  if (length < c) c = length;

  // The last segment in play order whose start is at or before c; lengths are never
  // negative, so starts never decrease and a forward walk finds the same segment
  // as a backward search over the list of starts.
  std::size_t index = 0;
  double indexStart = 0;
  double start = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (start > c) break;
    index = i;
    indexStart = start;
    start += segments[i].outputLengthMs();
  }

  const Segment& s = segments[index];
  double d = (c - indexStart) * s.measuredSpeed();
  if (d <= 0) d = 0;
  double span = s.sourceEndMs - s.sourceStartMs;
  if (span < 0) span = 0;
  if (d > span) d = span;
  double source = s.isReversed() ? s.sourceEndMs - d : s.sourceStartMs + d;
  return Position{index, source};
}

// ---- identifiers ----------------------------------------------------------------------------

std::vector<std::int64_t> Timeline::segmentNumbers() const {
  return identifierNumbers(segments, [](const Segment& s) -> const std::string& { return s.id; });
}

std::string Timeline::nextSegmentID() const { return nextIdentifier("s", segmentNumbers()); }

std::string Timeline::nextSegmentID(const std::vector<std::string>& avoiding) const {
  auto numbers = segmentNumbers();
  for (const auto& id : avoiding)
    if (auto n = identifierNumber(id)) numbers.push_back(*n);
  return nextIdentifier("s", std::move(numbers));
}

std::string Timeline::nextZoomID() const {
  return nextIdentifier("z", identifierNumbers(zooms, [](const Zoom& z) -> const std::string& { return z.id; }));
}

std::string Timeline::nextItemID() const {
  std::vector<std::int64_t> numbers;
  for (const auto& track : tracks)
    for (const auto& item : track.items)
      if (auto n = identifierNumber(item.id)) numbers.push_back(*n);
  return nextIdentifier("i", std::move(numbers));
}

std::string Timeline::nextTrackID() const {
  return nextIdentifier("t", identifierNumbers(tracks, [](const Track& t) -> const std::string& { return t.id; }));
}

std::string Timeline::nextMarkerID() const {
  return nextIdentifier("m", identifierNumbers(markers, [](const Marker& m) -> const std::string& { return m.id; }));
}

// ---- tracks and items -----------------------------------------------------------------------

std::optional<ItemLocation> Timeline::locateItem(std::string_view id) const {
  for (std::size_t t = 0; t < tracks.size(); ++t)
    for (std::size_t i = 0; i < tracks[t].items.size(); ++i)
      if (tracks[t].items[i].id == id) return ItemLocation{t, i};
  return std::nullopt;
}

const TrackItem* Timeline::item(std::string_view id) const {
  const auto at = locateItem(id);
  return at ? &tracks[at->track].items[at->item] : nullptr;
}

std::size_t Timeline::overlayTrack(double freeFromMs, double durationMs) {
  const double from = freeFromMs;
  const double to = freeFromMs + durationMs;
  const double length = this->durationMs();
  std::size_t overlayCount = 0;
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    const Track& track = tracks[t];
    if (track.kind != Track::Kind::overlay) continue;
    ++overlayCount;
    if (track.isLocked) continue;
    bool free = true;
    for (const auto& item : track.items) {
      auto range = item.outputRange(*this, length);
      // Spans that touch, or overlap by less than half a millisecond, leave room.
      if (range && range->start < to - 0.5 && from < range->end - 0.5) {
        free = false;
        break;
      }
    }
    if (free) return t;
  }
  Track track;
  track.id = nextTrackID();
  track.kind = Track::Kind::overlay;
  track.name = overlayCount == 0 ? std::string("Overlay") : "Overlay " + std::to_string(overlayCount + 1);
  tracks.push_back(std::move(track));
  return tracks.size() - 1;
}

void Timeline::rippleDeleteItems(const std::set<std::string>& ids) {
  if (ids.empty()) return;
  const double length = durationMs();
  for (auto& track : tracks) {
    std::vector<OutputRange> removed;
    bool named = false;
    for (const auto& item : track.items) {
      if (!ids.count(item.id)) continue;
      named = true;
      if (auto range = item.outputRange(*this, length)) removed.push_back(*range);
    }
    if (!named) continue;

    // Items that never play leave no gap, but they go all the same: the person
    // asked for them to be deleted.
    std::vector<TrackItem> kept;
    kept.reserve(track.items.size());
    for (auto& item : track.items)
      if (!ids.count(item.id)) kept.push_back(std::move(item));
    track.items = std::move(kept);
    if (removed.empty()) continue;

    for (auto& item : track.items) {
      double start = 0;
      if (item.anchor.isSource()) {
        auto mapped = outputMs(item.anchor.ms);
        if (!mapped) continue;  // cut out: left where it is
        start = *mapped;
      } else {
        start = item.anchor.ms;
      }
      double total = 0;
      for (const auto& r : removed)
        if (r.end <= start + 0.5) total += r.end - r.start;
      if (!(total > 0)) continue;
      double moved = start - total;
      if (moved < 0) moved = 0;
      if (moved > length) moved = length;
      if (item.anchor.isSource()) {
        if (auto position = sourcePosition(moved))
          item.anchor.ms = position->sourceMs;
        else
          item.anchor.ms = moved;
      } else {
        item.anchor.ms = moved;
      }
    }
  }
}

double meanByteDifference(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  if (a.empty() || b.empty() || a.size() != b.size()) return 0;
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += static_cast<std::uint64_t>(std::abs(int(a[i]) - int(b[i])));
  return static_cast<double>(sum) / static_cast<double>(a.size()) / 255.0;
}

}  // namespace brevanto
