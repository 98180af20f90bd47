/*
 * Finds a track by kind or appends one, returning a reference into timeline.tracks; name is used
 * only when one is created.
 */
#include "model/timeline/FirstTrack.h"

#include <utility>

namespace brevanto {

Track& firstTrackOfKind(Timeline& timeline, Track::Kind kind, const char* name) {
  for (auto& track : timeline.tracks)
    if (track.kind == kind) return track;
  Track track;
  track.id = timeline.nextTrackID();
  track.kind = kind;
  track.name = name;
  timeline.tracks.push_back(std::move(track));
  return timeline.tracks.back();
}

}  // namespace brevanto
