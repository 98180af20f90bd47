#include "model/timeline/Track.h"

#include "model/timeline/Timeline.h"

namespace brevanto {

bool hasAudio(TrackItem::Kind kind) { return kind == TrackItem::Kind::video || kind == TrackItem::Kind::audio; }

bool accepts(Track::Kind track, TrackItem::Kind item) {
  if (track == Track::Kind::overlay) return item != TrackItem::Kind::audio;
  return item == TrackItem::Kind::audio;
}

// ---- JSON -------------------------------------------------------------------------------

Anchor Anchor::fromJson(const Json& j) {
  if (auto source = readOptional<double>(j, "sourceMs")) return Anchor::source(*source);
  return Anchor::output(readRequired<double>(j, "outputMs"));
}

Json Anchor::toJson() const {
  Json j = Json::object();
  put(j, kind == Kind::source ? "sourceMs" : "outputMs", ms);
  return j;
}

Box Box::fromJson(const Json& j) {
  Box b;
  b.x = readRequired<double>(j, "x");
  b.y = readRequired<double>(j, "y");
  b.w = readRequired<double>(j, "w");
  b.h = readRequired<double>(j, "h");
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
  t.id = readRequired<std::string>(j, "id");
  t.kind = readRequired<Kind>(j, "kind");
  t.file = readRequired<std::string>(j, "file");
  t.assetID = readOptional<std::string>(j, "assetID");
  t.title = readRequired<std::string>(j, "title");
  t.credit = readOptional<std::string>(j, "credit");
  t.anchor = readRequired<Anchor>(j, "anchor");
  t.durationMs = readRequired<double>(j, "durationMs");
  t.inMs = readRequired<double>(j, "inMs");
  t.mediaDurationMs = readOptional<double>(j, "mediaDurationMs");
  t.fillsEdit = readRequired<bool>(j, "fillsEdit");
  t.loops = readRequired<bool>(j, "loops");
  t.box = readRequired<Box>(j, "box");
  t.fit = readRequired<Fit>(j, "fit");
  t.opacity = readRequired<double>(j, "opacity");
  t.volume = readRequired<double>(j, "volume");
  t.ducks = readRequired<bool>(j, "ducks");
  t.duckedVolume = readRequired<double>(j, "duckedVolume");
  t.fadeInMs = readRequired<double>(j, "fadeInMs");
  t.fadeOutMs = readRequired<double>(j, "fadeOutMs");
  t.templateID = readOptional<std::string>(j, "templateID");
  t.variables = readOptional<std::map<std::string, Json>>(j, "variables");
  t.keyframes = readOptional<std::map<std::string, std::vector<KeyPoint>>>(j, "keyframes");
  t.maskStyle = readOptional<MaskStyle>(j, "maskStyle");
  t.grade = readOptional<Grade>(j, "grade");
  t.behindPerson = readOptional<bool>(j, "behindPerson");
  t.behindNear = readOptional<bool>(j, "behindNear");
  t.parallax = readOptional<bool>(j, "parallax");
  t.locked = readOptional<bool>(j, "locked");
  t.device = readOptional<DeviceFrame>(j, "device");
  t.word = readOptional<std::string>(j, "word");
  t.warp = readOptional<Timemap>(j, "warp");
  t.drone = readOptional<DroneInfo>(j, "drone");
  t.speed = readOptional<double>(j, "speed");
  t.ramp = readOptional<ClipRamp>(j, "ramp");
  t.aerial = readOptional<AerialFrame>(j, "aerial");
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
  t.id = readRequired<std::string>(j, "id");
  t.kind = readRequired<Kind>(j, "kind");
  t.name = readRequired<std::string>(j, "name");
  t.items = readRequired<std::vector<TrackItem>>(j, "items");
  t.isMuted = readRequired<bool>(j, "isMuted");
  t.isLocked = readRequired<bool>(j, "isLocked");
  t.isHidden = readRequired<bool>(j, "isHidden");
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
  m.id = readRequired<std::string>(j, "id");
  m.sourceMs = readRequired<double>(j, "sourceMs");
  m.label = readRequired<std::string>(j, "label");
  m.color = readRequired<Color>(j, "color");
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
