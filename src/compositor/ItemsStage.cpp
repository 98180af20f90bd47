// The builder's items stage: the pictures of the video items of visible overlay
// tracks, each on a video track of its own numbered from kFirstOverlayTrackID.
#include <algorithm>

#include "compositor/CompositionBuilder.h"

namespace brevanto {

namespace {

namespace fs = std::filesystem;

MediaTime T(double ms) { return MediaTime::fromMs(ms, 600); }
// Time-mapped pieces are placed finer, so that short pieces keep their lengths.
MediaTime Tfine(double ms) { return MediaTime::fromMs(ms, 60000); }

// Places a time-mapped item piece by piece, each scaled to its edit length. The
// last piece is cut where the item ends, so a map that runs longer than the item
// never plays past it.
void insertMapped(MediaComposition& composition, std::int32_t track, const ItemWindow& window, const Timemap& map,
                  MediaTime mediaStart) {
  MediaTime cursor = Tfine(window.startMs);
  const MediaTime stop = T(window.endMs);
  const MediaTime mediaEnd = window.media.end();
  for (std::size_t k = 1; k < map.points.size() && cursor < stop; ++k) {
    const auto& p = map.points[k - 1];
    const auto& q = map.points[k];
    const MediaTime a = mediaStart + Tfine(p.to);
    const MediaTime whole = Tfine(q.to - p.to);
    MediaTime d = whole;
    double out = q.from - p.from;
    if (a + d > mediaEnd) {
      d = mediaEnd - a;
      if (!(d > MediaTime::zero())) return;
      out = out * d.seconds() / std::max(whole.seconds(), 0.000001);
    }
    MediaTime placed = Tfine(out);
    if (!(d > MediaTime::zero()) || !(placed > MediaTime::zero())) continue;
    if (cursor + placed > stop) {
      // Only the part of the piece that fits before the end, at the piece's speed.
      const MediaTime left = stop - cursor;
      d = d.scaled(left, placed);
      placed = left;
      if (!(d > MediaTime::zero())) return;
    }
    composition.insert(track, window.source, {a, d}, cursor);
    composition.scale(track, {cursor, d}, placed);
    cursor += placed;
  }
}

}  // namespace

std::map<std::string, std::int32_t> insertOverlayVideos(const EditDocument& document, const ProjectBundle& bundle,
                                                        MediaComposition& composition,
                                                        std::vector<fs::path>& mediaAssets, LeftOutItems& leftOut,
                                                        std::map<std::string, std::array<double, 4>>* transforms) {
  std::map<std::string, std::int32_t> result;
  std::int32_t next = kFirstOverlayTrackID;
  const double editMs = document.timeline.durationMs();
  for (const auto& track : document.timeline.tracks) {
    if (track.kind != Track::Kind::overlay || track.isHidden) continue;
    for (const auto& item : track.items) {
      if (item.kind != TrackItem::Kind::video) continue;
      const auto window = itemWindow(item, document.timeline, editMs, bundle, MediaType::video, mediaAssets, leftOut);
      if (!window) continue;
      const auto id = composition.addTrack(MediaType::video, next);
      if (!id) continue;
      ++next;
      const MediaTime mediaStart = window->media.start + T(item.inMs);
      const MediaTime available = window->media.end() - mediaStart;
      if (!(available > MediaTime::zero())) continue;

      if (const auto map = item.timemap(); map && map->points.size() >= 2) {
        insertMapped(composition, *id, *window, *map, mediaStart);
      } else {
        // Filling the edit only lengthens the window; only a loop repeats the picture.
        MediaTime cursor = T(window->startMs);
        const MediaTime stop = T(window->endMs);
        do {
          const MediaTime piece = std::min(available, stop - cursor);
          if (!(piece > MediaTime::zero())) break;
          composition.insert(*id, window->source, {mediaStart, piece}, cursor);
          cursor += piece;
        } while (item.loops && cursor < stop);
      }
      result[item.id] = *id;
      if (transforms && window->transform != std::array<double, 4>{1, 0, 0, 1})
        (*transforms)[item.id] = window->transform;
    }
  }
  return result;
}

}  // namespace brevanto
