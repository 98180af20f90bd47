#pragma once
// Small builders the timeline writers' tests share: a take's manifest, an edit of
// segments with no backdrop, and a marker.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "model/edit/EditDocument.h"
#include "model/project/Manifest.h"
#include "model/project/ProjectBundle.h"

namespace brevanto::testing {

inline Manifest manifestOf(std::vector<ProjectBundle::Track> tracks, std::int64_t fps = 30) {
  Manifest m;
  m.framesPerSecond = fps;
  m.screenSize = Manifest::Size{1920, 1080};
  m.tracks = std::move(tracks);
  m.duration = 10;
  return m;
}

inline EditDocument editOf(std::vector<Timeline::Segment> segments) {
  EditDocument d;
  d.timeline.segments = std::move(segments);
  d.canvas.backdrop.value = CanvasStyle::Backdrop::None{};
  return d;
}

inline Marker marker(double sourceMs, std::string label) {
  Marker m;
  m.sourceMs = sourceMs;
  m.label = std::move(label);
  return m;
}

}  // namespace brevanto::testing
