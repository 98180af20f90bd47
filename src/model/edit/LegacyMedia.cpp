#include "model/edit/LegacyMedia.h"

#include <algorithm>

#include "model/timeline/Timeline.h"

namespace brevanto {

MusicBed MusicBed::fromJson(const Json& j) {
  MusicBed m;
  m.assetID = readRequired<std::string>(j, "assetID");
  m.file = readRequired<std::string>(j, "file");
  m.title = readRequired<std::string>(j, "title");
  m.credit = readOptional<std::string>(j, "credit");
  m.volume = readRequired<double>(j, "volume");
  m.duckedVolume = readRequired<double>(j, "duckedVolume");
  m.ducks = readRequired<bool>(j, "ducks");
  m.fadeInMs = readRequired<double>(j, "fadeInMs");
  m.fadeOutMs = readRequired<double>(j, "fadeOutMs");
  return m;
}

Json MusicBed::toJson() const {
  Json j = Json::object();
  put(j, "assetID", assetID);
  put(j, "file", file);
  put(j, "title", title);
  putOptional(j, "credit", credit);
  put(j, "volume", volume);
  put(j, "duckedVolume", duckedVolume);
  put(j, "ducks", ducks);
  put(j, "fadeInMs", fadeInMs);
  put(j, "fadeOutMs", fadeOutMs);
  return j;
}

SoundCue SoundCue::fromJson(const Json& j) {
  SoundCue s;
  s.id = readRequired<std::string>(j, "id");
  s.assetID = readRequired<std::string>(j, "assetID");
  s.file = readRequired<std::string>(j, "file");
  s.title = readRequired<std::string>(j, "title");
  s.sourceMs = readRequired<double>(j, "sourceMs");
  s.volume = readRequired<double>(j, "volume");
  s.credit = readOptional<std::string>(j, "credit");
  return s;
}

Json SoundCue::toJson() const {
  Json j = Json::object();
  put(j, "id", id);
  put(j, "assetID", assetID);
  put(j, "file", file);
  put(j, "title", title);
  put(j, "sourceMs", sourceMs);
  put(j, "volume", volume);
  putOptional(j, "credit", credit);
  return j;
}

ImageOverlay ImageOverlay::fromJson(const Json& j) {
  ImageOverlay o;
  o.id = readRequired<std::string>(j, "id");
  o.assetID = readOptional<std::string>(j, "assetID");
  o.file = readRequired<std::string>(j, "file");
  o.title = readRequired<std::string>(j, "title");
  o.sourceStartMs = readRequired<double>(j, "sourceStartMs");
  o.sourceEndMs = readRequired<double>(j, "sourceEndMs");
  o.placement = readRequired<Placement>(j, "placement");
  o.size = readRequired<double>(j, "size");
  o.fadeMs = readRequired<double>(j, "fadeMs");
  o.credit = readOptional<std::string>(j, "credit");
  return o;
}

Json ImageOverlay::toJson() const {
  Json j = Json::object();
  put(j, "id", id);
  putOptional(j, "assetID", assetID);
  put(j, "file", file);
  put(j, "title", title);
  put(j, "sourceStartMs", sourceStartMs);
  put(j, "sourceEndMs", sourceEndMs);
  put(j, "placement", placement);
  put(j, "size", size);
  put(j, "fadeMs", fadeMs);
  putOptional(j, "credit", credit);
  return j;
}

namespace {

// The first track of the kind, or a new one with that name at the end.
Track& trackFor(Timeline& timeline, Track::Kind kind, const char* name) {
  for (auto& track : timeline.tracks)
    if (track.kind == kind) return track;
  Track track;
  track.id = timeline.nextTrackID();
  track.kind = kind;
  track.name = name;
  timeline.tracks.push_back(std::move(track));
  return timeline.tracks.back();
}

Box overlayBox(const ImageOverlay& o, double aspect) {
  using P = Box::Placement;
  if (o.placement == P::full) return Box::full();
  const double w = std::clamp(o.size, 0.05, 1.0);
  const double h = std::min(w * aspect / (16.0 / 9.0), 1.0);
  const double m = 0.04 * aspect;
  Box b;
  b.w = w;
  b.h = h;
  switch (o.placement) {
    case P::full:
    case P::center: b.x = 0.5; b.y = 0.5; break;
    case P::topLeft: b.x = 0.04 + w / 2; b.y = m + h / 2; break;
    case P::topRight: b.x = 0.96 - w / 2; b.y = m + h / 2; break;
    case P::bottomLeft: b.x = 0.04 + w / 2; b.y = 1 - m - h / 2; break;
    case P::bottomRight: b.x = 0.96 - w / 2; b.y = 1 - m - h / 2; break;
  }
  return b;
}

}  // namespace

void migrateLegacyMedia(Timeline& timeline, const std::optional<MusicBed>& music,
                        const std::vector<SoundCue>& sounds, const std::vector<ImageOverlay>& overlays,
                        double aspect) {
  if (music) {
    Track& track = trackFor(timeline, Track::Kind::music, "Music");
    TrackItem item;
    item.id = timeline.nextItemID();
    item.kind = TrackItem::Kind::audio;
    item.file = music->file;
    item.assetID = music->assetID;
    item.title = music->title;
    item.credit = music->credit;
    item.anchor = Anchor::output(0);
    item.durationMs = timeline.durationMs();
    item.fillsEdit = true;
    item.loops = true;
    item.volume = music->volume;
    item.ducks = music->ducks;
    item.duckedVolume = music->duckedVolume;
    item.fadeInMs = music->fadeInMs;
    item.fadeOutMs = music->fadeOutMs;
    track.items.push_back(std::move(item));
  }
  if (!sounds.empty()) {
    Track& track = trackFor(timeline, Track::Kind::sfx, "Sounds");
    for (const auto& cue : sounds) {
      TrackItem item;
      item.id = cue.id;
      item.kind = TrackItem::Kind::audio;
      item.file = cue.file;
      item.assetID = cue.assetID;
      item.title = cue.title;
      item.credit = cue.credit;
      item.anchor = Anchor::source(cue.sourceMs);
      item.durationMs = 1000;
      item.volume = cue.volume;
      item.ducks = false;
      item.duckedVolume = 0.08;
      track.items.push_back(std::move(item));
    }
  }
  if (!overlays.empty()) {
    Track& track = trackFor(timeline, Track::Kind::overlay, "Overlay");
    for (const auto& o : overlays) {
      TrackItem item;
      item.id = o.id;
      item.kind = TrackItem::Kind::image;
      item.file = o.file;
      item.assetID = o.assetID;
      item.title = o.title;
      item.credit = o.credit;
      item.anchor = Anchor::source(o.sourceStartMs);
      item.durationMs = std::max(o.sourceEndMs - o.sourceStartMs, 200.0);
      item.box = overlayBox(o, aspect);
      item.volume = 1;
      item.ducks = false;
      item.duckedVolume = 0.08;
      item.fadeInMs = o.fadeMs;
      item.fadeOutMs = o.fadeMs;
      track.items.push_back(std::move(item));
    }
  }
}

}  // namespace brevanto
