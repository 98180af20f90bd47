/*
 * Reads and writes boxes, track items, tracks and markers as JSON, and works out the span of edit
 * time in which an item plays. One field table per type drives decoding, both forms of encoding
 * and, for items, the merging of a change, so these stay in step. Anchors have no table, because
 * the key that is present tells their kind. Times, volumes and speeds pass through bounded readers
 * as they are decoded. For the span, the anchor is first turned into output time through the
 * timeline, then the item is cut at the edit's end.
 */
#include "model/timeline/Track.h"

#include "foundation/JsonFields.h"
#include "model/timeline/Timeline.h"

namespace brevanto {

bool hasAudio(TrackItem::Kind kind) { return kind == TrackItem::Kind::video || kind == TrackItem::Kind::audio; }

// Music and sfx tracks take audio items alone and an overlay track takes the other four kinds, so
// no kind fits both sorts of track.
bool accepts(Track::Kind track, TrackItem::Kind item) {
  if (track == Track::Kind::overlay) return item != TrackItem::Kind::audio;
  return item == TrackItem::Kind::audio;
}

// ---- JSON -------------------------------------------------------------------------------

namespace {

// Held where they are read to what the editor can set (Timeline.cpp says why).
struct EditTimes {
  // The range is symmetric, so a time read from JSON may be negative. A negative durationMs, for
  // example, gives an end before the start, which outputRange turns into nothing unless the item
  // fills the edit.
  static constexpr double lowest = -Timeline::longestMs;
  static constexpr double highest = Timeline::longestMs;
};
struct Volumes {
  static constexpr double lowest = 0.0;
  static constexpr double highest = TrackItem::loudestVolume;
};
struct ClipSpeeds {
  static constexpr double lowest = Timeline::slowestSpeed;
  static constexpr double highest = Timeline::fastestSpeed;
};
using EditTime = BoundedReal<EditTimes>;
using Volume = BoundedReal<Volumes>;
using ClipSpeedRange = BoundedReal<ClipSpeeds>;

}  // namespace

// When both keys are present sourceMs wins. outputMs is required only once sourceMs has yielded no
// value.
Anchor Anchor::fromJson(const Json& j) {
  if (auto source = readOptional<double, EditTime>(j, "sourceMs")) return Anchor::source(*source);
  return Anchor::output(readRequired<double, EditTime>(j, "outputMs"));
}

Json Anchor::toJson() const {
  Json j = Json::object();
  put(j, kind == Kind::source ? "sourceMs" : "outputMs", ms);
  return j;
}

namespace {

const auto kBoxFields = std::tuple{
    field("x", &Box::x),
    field("y", &Box::y),
    field("w", &Box::w),
    field("h", &Box::h),
};

// A new TrackItem member has to be listed here as well: loading, saving and withChanges see only
// what this table names, while the defaulted operator== compares every member. The strings are the
// stored keys, so changing one cuts the field off from values already saved under it.
const auto kTrackItemFields = std::tuple{
    field("id", &TrackItem::id),
    field("kind", &TrackItem::kind),
    field("file", &TrackItem::file),
    field("assetID", &TrackItem::assetID),
    field("title", &TrackItem::title),
    field("credit", &TrackItem::credit),
    field("anchor", &TrackItem::anchor),
    field("durationMs", &TrackItem::durationMs, EditTime{}),
    field("inMs", &TrackItem::inMs, EditTime{}),
    field("mediaDurationMs", &TrackItem::mediaDurationMs, EditTime{}),
    field("fillsEdit", &TrackItem::fillsEdit),
    field("loops", &TrackItem::loops),
    field("box", &TrackItem::box),
    field("fit", &TrackItem::fit),
    field("opacity", &TrackItem::opacity),
    field("volume", &TrackItem::volume, Volume{}),
    field("ducks", &TrackItem::ducks),
    field("duckedVolume", &TrackItem::duckedVolume, Volume{}),
    field("fadeInMs", &TrackItem::fadeInMs, EditTime{}),
    field("fadeOutMs", &TrackItem::fadeOutMs, EditTime{}),
    field("templateID", &TrackItem::templateID),
    field("variables", &TrackItem::variables),
    field("keyframes", &TrackItem::keyframes),
    field("maskStyle", &TrackItem::maskStyle),
    field("grade", &TrackItem::grade),
    field("behindPerson", &TrackItem::behindPerson),
    field("behindNear", &TrackItem::behindNear),
    field("parallax", &TrackItem::parallax),
    field("locked", &TrackItem::locked),
    field("device", &TrackItem::device),
    field("word", &TrackItem::word),
    field("warp", &TrackItem::warp),
    field("drone", &TrackItem::drone),
    field("speed", &TrackItem::speed, ClipSpeedRange{}),
    field("ramp", &TrackItem::ramp),
    field("aerial", &TrackItem::aerial),
};

const auto kTrackFields = std::tuple{
    field("id", &Track::id),
    field("kind", &Track::kind),
    field("name", &Track::name),
    field("items", &Track::items),
    field("isMuted", &Track::isMuted),
    field("isLocked", &Track::isLocked),
    field("isHidden", &Track::isHidden),
};

const auto kMarkerFields = std::tuple{
    field("id", &Marker::id),
    field("sourceMs", &Marker::sourceMs, EditTime{}),
    field("label", &Marker::label),
    field("color", &Marker::color),
};

}  // namespace

Box Box::fromJson(const Json& j) { return decodeFields<Box>(j, kBoxFields); }
Json Box::toJson() const { return encodeFields(*this, kBoxFields); }
void Box::writeJson(JsonWriter& out) const { writeFields(out, *this, kBoxFields); }

TrackItem TrackItem::fromJson(const Json& j) { return decodeFields<TrackItem>(j, kTrackItemFields); }
Json TrackItem::toJson() const { return encodeFields(*this, kTrackItemFields); }
void TrackItem::writeJson(JsonWriter& out) const { writeFields(out, *this, kTrackItemFields); }

// Starts from the current item and overwrites just the fields that the change touched. If `was`
// has volume 1 and `now` has 0.5, the result gets 0.5 but keeps a title that this item gained in
// the meantime.
TrackItem TrackItem::withChanges(const TrackItem& was, const TrackItem& now) const {
  TrackItem out = *this;
  copyChangedFields(out, was, now, kTrackItemFields);
  return out;
}

Track Track::fromJson(const Json& j) { return decodeFields<Track>(j, kTrackFields); }
Json Track::toJson() const { return encodeFields(*this, kTrackFields); }
void Track::writeJson(JsonWriter& out) const { writeFields(out, *this, kTrackFields); }

Marker Marker::fromJson(const Json& j) { return decodeFields<Marker>(j, kMarkerFields); }
Json Marker::toJson() const { return encodeFields(*this, kMarkerFields); }
void Marker::writeJson(JsonWriter& out) const { writeFields(out, *this, kMarkerFields); }

// ---- where an item lies -----------------------------------------------------------------

std::optional<OutputRange> TrackItem::outputRange(const Timeline& timeline) const {
  return outputRange(timeline, timeline.durationMs());
}

std::optional<OutputRange> TrackItem::outputRange(const Timeline& timeline, double editDurationMs) const {
  double start = anchor.ms;
  if (anchor.isSource()) {
    auto mapped = timeline.outputMs(anchor.ms);
    // A recording moment that has no place in the edit takes the whole item with it, even one that
    // fills the edit.
    if (!mapped) return std::nullopt;
    start = *mapped;
  }
  const double D = editDurationMs;
  // Written as a negation so that a NaN start is refused too. An item starting exactly at the
  // edit's end does not play.
  if (!(start < D)) return std::nullopt;
  // An item that fills the edit ignores its own durationMs. Otherwise the edit's end cuts it: with
  // D = 10000, a start of 8000 and a duration of 5000 give 8000 to 10000.
  double end = fillsEdit ? D : std::min(start + durationMs, D);
  if (!(end > start)) return std::nullopt;
  return OutputRange{start, end};
}

}  // namespace brevanto
