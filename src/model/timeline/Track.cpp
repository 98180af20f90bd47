#include "model/timeline/Track.h"

#include "model/timeline/Timeline.h"

namespace brevanto {

std::string_view title(SegmentLayout layout) {
  switch (layout) {
    case SegmentLayout::pip: return "Bubble";
    case SegmentLayout::split: return "Side by side";
    case SegmentLayout::camera: return "Camera";
    case SegmentLayout::screen: return "Screen only";
    case SegmentLayout::stack: return "Stacked";
    case SegmentLayout::facecam: return "Facecam";
  }
  return {};
}

std::string_view shortTitle(SegmentLayout layout) {
  switch (layout) {
    case SegmentLayout::split: return "Side";
    case SegmentLayout::screen: return "Screen";
    default: return title(layout);
  }
}

bool hasAudio(TrackItem::Kind kind) { return kind == TrackItem::Kind::video || kind == TrackItem::Kind::audio; }

bool accepts(Track::Kind track, TrackItem::Kind item) {
  if (track == Track::Kind::overlay) return item != TrackItem::Kind::audio;
  return item == TrackItem::Kind::audio;
}

// ---- JSON -------------------------------------------------------------------------------

Anchor Anchor::fromJson(const Json& j) {
  if (auto source = optional<double>(j, "sourceMs")) return Anchor::source(*source);
  return Anchor::output(required<double>(j, "outputMs"));
}

Json Anchor::toJson() const {
  Json j = Json::object();
  put(j, kind == Kind::source ? "sourceMs" : "outputMs", ms);
  return j;
}

Box Box::fromJson(const Json& j) {
  Box b;
  b.x = required<double>(j, "x");
  b.y = required<double>(j, "y");
  b.w = required<double>(j, "w");
  b.h = required<double>(j, "h");
  return b;
}

Json Box::toJson() const {
  Json j = Json::object();
  put(j, "x", x);
  put(j, "y", y);
  put(j, "w", w);
  put(j, "h", h);
  return j;
}

TrackItem TrackItem::fromJson(const Json& j) {
  TrackItem t;
  t.id = required<std::string>(j, "id");
  t.kind = required<Kind>(j, "kind");
  t.file = required<std::string>(j, "file");
  t.assetID = optional<std::string>(j, "assetID");
  t.title = required<std::string>(j, "title");
  t.credit = optional<std::string>(j, "credit");
  t.anchor = required<Anchor>(j, "anchor");
  t.durationMs = required<double>(j, "durationMs");
  t.inMs = required<double>(j, "inMs");
  t.mediaDurationMs = optional<double>(j, "mediaDurationMs");
  t.fillsEdit = required<bool>(j, "fillsEdit");
  t.loops = required<bool>(j, "loops");
  t.box = required<Box>(j, "box");
  t.fit = required<Fit>(j, "fit");
  t.opacity = required<double>(j, "opacity");
  t.volume = required<double>(j, "volume");
  t.ducks = required<bool>(j, "ducks");
  t.duckedVolume = required<double>(j, "duckedVolume");
  t.fadeInMs = required<double>(j, "fadeInMs");
  t.fadeOutMs = required<double>(j, "fadeOutMs");
  t.templateID = optional<std::string>(j, "templateID");
  t.variables = optional<std::map<std::string, JSONValue>>(j, "variables");
  t.keyframes = optional<std::map<std::string, std::vector<KeyPoint>>>(j, "keyframes");
  t.maskStyle = optional<MaskStyle>(j, "maskStyle");
  t.grade = optional<Grade>(j, "grade");
  t.behindPerson = optional<bool>(j, "behindPerson");
  t.behindNear = optional<bool>(j, "behindNear");
  t.parallax = optional<bool>(j, "parallax");
  t.locked = optional<bool>(j, "locked");
  t.device = optional<DeviceFrame>(j, "device");
  t.word = optional<std::string>(j, "word");
  t.warp = optional<Timemap>(j, "warp");
  t.drone = optional<DroneInfo>(j, "drone");
  t.speed = optional<double>(j, "speed");
  t.ramp = optional<ClipRamp>(j, "ramp");
  t.aerial = optional<AerialFrame>(j, "aerial");
  return t;
}

Json TrackItem::toJson() const {
  Json j = Json::object();
  put(j, "id", id);
  put(j, "kind", kind);
  put(j, "file", file);
  putOptional(j, "assetID", assetID);
  put(j, "title", title);
  putOptional(j, "credit", credit);
  put(j, "anchor", anchor);
  put(j, "durationMs", durationMs);
  put(j, "inMs", inMs);
  putOptional(j, "mediaDurationMs", mediaDurationMs);
  put(j, "fillsEdit", fillsEdit);
  put(j, "loops", loops);
  put(j, "box", box);
  put(j, "fit", fit);
  put(j, "opacity", opacity);
  put(j, "volume", volume);
  put(j, "ducks", ducks);
  put(j, "duckedVolume", duckedVolume);
  put(j, "fadeInMs", fadeInMs);
  put(j, "fadeOutMs", fadeOutMs);
  putOptional(j, "templateID", templateID);
  putOptional(j, "variables", variables);
  putOptional(j, "keyframes", keyframes);
  putOptional(j, "maskStyle", maskStyle);
  putOptional(j, "grade", grade);
  putOptional(j, "behindPerson", behindPerson);
  putOptional(j, "behindNear", behindNear);
  putOptional(j, "parallax", parallax);
  putOptional(j, "locked", locked);
  putOptional(j, "device", device);
  putOptional(j, "word", word);
  putOptional(j, "warp", warp);
  putOptional(j, "drone", drone);
  putOptional(j, "speed", speed);
  putOptional(j, "ramp", ramp);
  putOptional(j, "aerial", aerial);
  return j;
}

Track Track::fromJson(const Json& j) {
  Track t;
  t.id = required<std::string>(j, "id");
  t.kind = required<Kind>(j, "kind");
  t.name = required<std::string>(j, "name");
  t.items = required<std::vector<TrackItem>>(j, "items");
  t.isMuted = required<bool>(j, "isMuted");
  t.isLocked = required<bool>(j, "isLocked");
  t.isHidden = required<bool>(j, "isHidden");
  return t;
}

Json Track::toJson() const {
  Json j = Json::object();
  put(j, "id", id);
  put(j, "kind", kind);
  put(j, "name", name);
  put(j, "items", items);
  put(j, "isMuted", isMuted);
  put(j, "isLocked", isLocked);
  put(j, "isHidden", isHidden);
  return j;
}

Marker Marker::fromJson(const Json& j) {
  Marker m;
  m.id = required<std::string>(j, "id");
  m.sourceMs = required<double>(j, "sourceMs");
  m.label = required<std::string>(j, "label");
  m.color = required<Color>(j, "color");
  return m;
}

Json Marker::toJson() const {
  Json j = Json::object();
  put(j, "id", id);
  put(j, "sourceMs", sourceMs);
  put(j, "label", label);
  put(j, "color", color);
  return j;
}

// ---- where an item lies -----------------------------------------------------------------

std::optional<OutputRange> TrackItem::outputRange(const Timeline& timeline) const {
  return outputRange(timeline, timeline.durationMs());
}

std::optional<OutputRange> TrackItem::outputRange(const Timeline& timeline, double editDurationMs) const {
  double start = anchor.ms;
  if (anchor.isSource()) {
    auto mapped = timeline.outputMs(anchor.ms);
    if (!mapped) return std::nullopt;
    start = *mapped;
  }
  const double D = editDurationMs;
  if (!(start < D)) return std::nullopt;
  double end = fillsEdit ? D : std::min(start + durationMs, D);
  if (!(end > start)) return std::nullopt;
  return OutputRange{start, end};
}

}  // namespace brevanto
