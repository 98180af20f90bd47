/*
 * Carries the older stored forms of music, sound cues and image overlays over to timeline tracks.
 * Each type reads and writes its own JSON object, and the migration then turns every entry into a
 * track item on the first track of the fitting kind, adding that track if there is none. Items
 * keep the entry's file, title, credit and volume where it has them, and fixed values fill what
 * the old form did not store.
 */
#include "model/project/LegacyMedia.h"

#include <algorithm>

#include "model/timeline/Timeline.h"

namespace brevanto {

MusicBed MusicBed::fromJson(const Json& j) {
  MusicBed m;
  m.assetID = required<std::string>(j, "assetID");
  m.file = required<std::string>(j, "file");
  m.title = required<std::string>(j, "title");
  // The credit alone may be absent here; every other field is read as required.
  m.credit = optional<std::string>(j, "credit");
  m.volume = required<double>(j, "volume");
  m.duckedVolume = required<double>(j, "duckedVolume");
  m.ducks = required<bool>(j, "ducks");
  m.fadeInMs = required<double>(j, "fadeInMs");
  m.fadeOutMs = required<double>(j, "fadeOutMs");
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
  s.id = required<std::string>(j, "id");
  s.assetID = required<std::string>(j, "assetID");
  s.file = required<std::string>(j, "file");
  s.title = required<std::string>(j, "title");
  s.sourceMs = required<double>(j, "sourceMs");
  s.volume = required<double>(j, "volume");
  s.credit = optional<std::string>(j, "credit");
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
  o.id = required<std::string>(j, "id");
  // Unlike music and sound cues, an overlay may lack an asset ID as well as a credit.
  o.assetID = optional<std::string>(j, "assetID");
  o.file = required<std::string>(j, "file");
  o.title = required<std::string>(j, "title");
  o.sourceStartMs = required<double>(j, "sourceStartMs");
  o.sourceEndMs = required<double>(j, "sourceEndMs");
  o.placement = required<Placement>(j, "placement");
  o.size = required<double>(j, "size");
  o.fadeMs = required<double>(j, "fadeMs");
  o.credit = optional<std::string>(j, "credit");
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
  // The reference points into the tracks vector, so it holds only until another track is added.
  // The migration fetches one for each kind of media and finishes with it before asking for the
  // next.
  return timeline.tracks.back();
}

// Places an overlay in fractions of the frame, with x and y as the box's centre. `aspect` is the
// frame's width divided by its height.
Box overlayBox(const ImageOverlay& o, double aspect) {
  using P = Box::Placement;
  if (o.placement == P::full) return Box::full();
  const double w = std::clamp(o.size, 0.05, 1.0);
  // Gives the box a 16:9 shape on screen whatever the frame's shape. A width of 0.3 gives a height
  // of 0.3 in a 16:9 frame but about 0.169 in a square one. A full-width box in a frame wider than
  // 16:9 would exceed 1 and is capped.
  const double h = std::min(w * aspect / (16.0 / 9.0), 1.0);
  // Scaled by the aspect so that the vertical margin is as many pixels as the horizontal 0.04: in
  // a 1920 by 1080 frame both are 76.8.
  const double m = 0.04 * aspect;
  Box b;
  b.w = w;
  b.h = h;
  switch (o.placement) {
    // Full has already returned above, so only the centre placement arrives here.
    case P::full:
    case P::center: b.x = 0.5; b.y = 0.5; break;
    case P::topLeft: b.x = 0.04 + w / 2; b.y = m + h / 2; break;
    // Half the width is taken off the right margin's edge: a width of 0.3 puts the centre at 0.81.
    case P::topRight: b.x = 0.96 - w / 2; b.y = m + h / 2; break;
    case P::bottomLeft: b.x = 0.04 + w / 2; b.y = 1 - m - h / 2; break;
    case P::bottomRight: b.x = 0.96 - w / 2; b.y = 1 - m - h / 2; break;
  }
  return b;
}

}  // namespace

// Appends without looking for items moved earlier, so a second call with the same media would add
// them again. Each part runs only when it has something to move, so no empty track appears, and
// missing tracks are added in the order music, sounds, overlays.
void Timeline::migrateLegacyMedia(const std::optional<MusicBed>& music, const std::vector<SoundCue>& sounds,
                                  const std::vector<ImageOverlay>& overlays, double aspect) {
  if (music) {
    Track& track = trackFor(*this, Track::Kind::music, "Music");
    TrackItem item;
    // The old music bed has no ID of its own, so it takes a fresh one; cues and overlays keep
    // theirs.
    item.id = nextItemID();
    item.kind = TrackItem::Kind::audio;
    item.file = music->file;
    item.assetID = music->assetID;
    item.title = music->title;
    item.credit = music->credit;
    // Music starts at zero of the output, whereas cues and overlays are anchored to times in the
    // source.
    item.anchor = Anchor::output(0);
    item.durationMs = durationMs();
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
    Track& track = trackFor(*this, Track::Kind::sfx, "Sounds");
    for (const auto& cue : sounds) {
      TrackItem item;
      item.id = cue.id;
      item.kind = TrackItem::Kind::audio;
      item.file = cue.file;
      item.assetID = cue.assetID;
      item.title = cue.title;
      item.credit = cue.credit;
      item.anchor = Anchor::source(cue.sourceMs);
      // A cue stores no length, so each one gets a second.
      item.durationMs = 1000;
      item.volume = cue.volume;
      item.ducks = false;
      item.duckedVolume = 0.08;
      track.items.push_back(std::move(item));
    }
  }
  if (!overlays.empty()) {
    Track& track = trackFor(*this, Track::Kind::overlay, "Overlay");
    for (const auto& o : overlays) {
      TrackItem item;
      item.id = o.id;
      item.kind = TrackItem::Kind::image;
      item.file = o.file;
      item.assetID = o.assetID;
      item.title = o.title;
      item.credit = o.credit;
      item.anchor = Anchor::source(o.sourceStartMs);
      // An overlay lasts at least 200 ms: one from 5000 to 5100 gets 200, and so does one whose
      // end lies before its start.
      item.durationMs = std::max(o.sourceEndMs - o.sourceStartMs, 200.0);
      item.box = overlayBox(o, aspect);
      item.volume = 1;
      item.ducks = false;
      item.duckedVolume = 0.08;
      // The old form has a single fade time, which serves both ends.
      item.fadeInMs = o.fadeMs;
      item.fadeOutMs = o.fadeMs;
      track.items.push_back(std::move(item));
    }
  }
}

}  // namespace brevanto
