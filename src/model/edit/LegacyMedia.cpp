/*
 * Reads the old media lists from JSON and rebuilds their entries as track items. One field table
 * per struct serves both decoding and encoding, so the two agree on the keys. migrateLegacyMedia
 * then appends to the timeline it is given: the music is pinned to edit time, sounds and pictures
 * to moments of the source. It does not look for items already there, so a second run over the
 * same lists would add them again.
 */
#include "model/edit/LegacyMedia.h"

#include <algorithm>

#include "foundation/JsonFields.h"
#include "model/timeline/FirstTrack.h"
#include "model/timeline/Timeline.h"

namespace brevanto {

namespace {

// The quoted keys are the stored format: change one and values saved under the old key no longer
// reach their member.
const auto kMusicBedFields = std::tuple{
    field("assetID", &MusicBed::assetID),     field("file", &MusicBed::file),
    field("title", &MusicBed::title),         field("credit", &MusicBed::credit),
    field("volume", &MusicBed::volume),       field("duckedVolume", &MusicBed::duckedVolume),
    field("ducks", &MusicBed::ducks),         field("fadeInMs", &MusicBed::fadeInMs),
    field("fadeOutMs", &MusicBed::fadeOutMs),
};

const auto kSoundCueFields = std::tuple{
    field("id", &SoundCue::id),         field("assetID", &SoundCue::assetID),   field("file", &SoundCue::file),
    field("title", &SoundCue::title),   field("sourceMs", &SoundCue::sourceMs), field("volume", &SoundCue::volume),
    field("credit", &SoundCue::credit),
};

const auto kImageOverlayFields = std::tuple{
    field("id", &ImageOverlay::id),
    field("assetID", &ImageOverlay::assetID),
    field("file", &ImageOverlay::file),
    field("title", &ImageOverlay::title),
    field("sourceStartMs", &ImageOverlay::sourceStartMs),
    field("sourceEndMs", &ImageOverlay::sourceEndMs),
    field("placement", &ImageOverlay::placement),
    field("size", &ImageOverlay::size),
    field("fadeMs", &ImageOverlay::fadeMs),
    field("credit", &ImageOverlay::credit),
};

}  // namespace

MusicBed MusicBed::fromJson(const Json& j) { return decodeFields<MusicBed>(j, kMusicBedFields); }
Json MusicBed::toJson() const { return encodeFields(*this, kMusicBedFields); }

SoundCue SoundCue::fromJson(const Json& j) { return decodeFields<SoundCue>(j, kSoundCueFields); }
Json SoundCue::toJson() const { return encodeFields(*this, kSoundCueFields); }

ImageOverlay ImageOverlay::fromJson(const Json& j) { return decodeFields<ImageOverlay>(j, kImageOverlayFields); }
Json ImageOverlay::toJson() const { return encodeFields(*this, kImageOverlayFields); }

namespace {

// x and y are the centre of the box, and all values are shares of the frame. Size 0.25 at top left
// in a 16:9 frame gives w = h = 0.25 and m = 0.071, so the centre is at about (0.165, 0.196).
Box overlayBox(const ImageOverlay& o, double aspect) {
  using P = Box::Placement;
  if (o.placement == P::full) return Box::full();
  const double w = std::clamp(o.size, 0.05, 1.0);
  // The height a 16:9 picture of this width would have, whatever the file's own shape: in a square
  // frame, w = 0.5 gives h = 0.281. The cap matters only in frames wider than 16:9.
  const double h = std::min(w * aspect / (16.0 / 9.0), 1.0);
  // The side margin of 0.04 of the width, restated as a share of the height so that both gaps are
  // equally wide on screen.
  const double m = 0.04 * aspect;
  Box b;
  b.w = w;
  b.h = h;
  switch (o.placement) {
    case P::full:
    case P::center:
      b.x = 0.5;
      b.y = 0.5;
      break;
    case P::topLeft:
      b.x = 0.04 + w / 2;
      b.y = m + h / 2;
      break;
    case P::topRight:
      b.x = 0.96 - w / 2;
      b.y = m + h / 2;
      break;
    case P::bottomLeft:
      b.x = 0.04 + w / 2;
      b.y = 1 - m - h / 2;
      break;
    case P::bottomRight:
      b.x = 0.96 - w / 2;
      b.y = 1 - m - h / 2;
      break;
  }
  return b;
}

}  // namespace

void migrateLegacyMedia(Timeline& timeline, const std::optional<MusicBed>& music, const std::vector<SoundCue>& sounds,
                        const std::vector<ImageOverlay>& overlays, double aspect) {
  if (music) {
    Track& track = firstTrackOfKind(timeline, Track::Kind::music, "Music");
    TrackItem item;
    item.id = timeline.nextItemID();
    item.kind = TrackItem::Kind::audio;
    item.file = music->file;
    item.assetID = music->assetID;
    item.title = music->title;
    item.credit = music->credit;
    item.anchor = Anchor::output(0);
    // Only the edit's length at this moment; fillsEdit is what marks the bed as running to the end
    // when that length changes later.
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
    Track& track = firstTrackOfKind(timeline, Track::Kind::sfx, "Sounds");
    for (const auto& cue : sounds) {
      TrackItem item;
      item.id = cue.id;
      item.kind = TrackItem::Kind::audio;
      item.file = cue.file;
      item.assetID = cue.assetID;
      item.title = cue.title;
      item.credit = cue.credit;
      // A source anchor follows its moment through cuts, and has no place in the edit once that
      // moment is cut.
      item.anchor = Anchor::source(cue.sourceMs);
      // A cue stores no length, so each one gets a flat second.
      item.durationMs = 1000;
      item.volume = cue.volume;
      item.ducks = false;
      item.duckedVolume = 0.08;
      track.items.push_back(std::move(item));
    }
  }
  if (!overlays.empty()) {
    Track& track = firstTrackOfKind(timeline, Track::Kind::overlay, "Overlay");
    for (const auto& o : overlays) {
      TrackItem item;
      item.id = o.id;
      item.kind = TrackItem::Kind::image;
      item.file = o.file;
      item.assetID = o.assetID;
      item.title = o.title;
      item.credit = o.credit;
      item.anchor = Anchor::source(o.sourceStartMs);
      // 4900 to 5000 would be 100 ms and becomes 200; an end before the start also gives 200.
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
