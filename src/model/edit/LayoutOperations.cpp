// What each segment shows and the document changes of layouts: storing a design
// where the segment takes it from, the backdrop stage, swapping screen and camera,
// moving the split of stacked bands and the graphics in the open area with it.

#include <algorithm>
#include <cmath>

#include "model/edit/EditDocument.h"

namespace brevanto {

namespace {

using Segment = Timeline::Segment;
using Slot = LayoutDesign::Slot;
using Arrangement = LayoutDesign::Arrangement;

bool isTall(CanvasStyle::Aspect aspect) {
  using A = CanvasStyle::Aspect;
  return aspect == A::vertical || aspect == A::square || aspect == A::portrait;
}

bool followsCanvas(const Segment& s) { return !s.design && !s.layout; }

const Segment* segmentAt(const Timeline& t, std::ptrdiff_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= t.segments.size()) return nullptr;
  return &t.segments[static_cast<std::size_t>(index)];
}

// The design a segment shows, a classic layout turned into its design at this size.
std::optional<LayoutDesign> shownDesign(const SegmentShown& shown, double width, double height, double padding,
                                        double split) {
  if (const auto* design = shown.design()) return *design;
  return LayoutDesign::classic(*shown.layout(), width, height, padding, split);
}

// The two slots trade places, each keeping its own way of fitting the picture.
void swapSlots(Arrangement& a) {
  Slot screen = *a.camera;
  Slot camera = *a.screen;
  screen.fit = a.screen->fit;
  camera.fit = a.camera->fit;
  a.screen = screen;
  a.camera = camera;
  a.cameraOnTop = !a.cameraOnTop;
}

bool hasBoth(const Arrangement& a) { return a.screen && a.camera; }

constexpr double kSameArea = 0.002;

bool sitsIn(const Box& box, const LayoutDesign::Area& area) {
  return std::abs(box.x - area.x) + std::abs(box.y - area.y) + std::abs(box.w - area.w) + std::abs(box.h - area.h) <
         kSameArea;
}

}  // namespace

SegmentShown EditDocument::shown(const Timeline::Segment& segment) const {
  if (segment.design) return SegmentShown::designed(*segment.design);
  if (segment.layout) return SegmentShown::classic(*segment.layout);
  if (canvas.tallDesign && isTall(canvas.aspect)) return SegmentShown::designed(*canvas.tallDesign);
  if (canvas.defaultDesign) return SegmentShown::designed(*canvas.defaultDesign);
  return SegmentShown::classic(canvas.defaultLayout.value_or(SegmentLayout::pip));
}

void EditDocument::setDesign(const LayoutDesign& design, std::ptrdiff_t segment) {
  if (!segmentAt(timeline, segment)) return;
  Segment& s = timeline.segments[static_cast<std::size_t>(segment)];
  if (!followsCanvas(s)) {
    s.design = design;
    s.layout.reset();
  } else if (canvas.tallDesign && isTall(canvas.aspect)) {
    canvas.tallDesign = design;
  } else if (!canvas.defaultDesign) {
    // The first canvas design takes over from the classic default and from a tall
    // design this aspect did not show.
    canvas.defaultDesign = design;
    canvas.defaultLayout.reset();
    canvas.tallDesign.reset();
  } else {
    canvas.defaultDesign = design;
  }
}

void EditDocument::setCanvas(const CanvasStyle::Backdrop& backdrop) {
  canvas.backdrop = backdrop;
  for (auto& s : timeline.segments)
    if (s.design) s.design->stage = LayoutDesign::Stage::backdrop;
  if (canvas.tallDesign) canvas.tallDesign->stage = LayoutDesign::Stage::backdrop;
  if (canvas.defaultDesign) canvas.defaultDesign->stage = LayoutDesign::Stage::backdrop;
}

bool EditDocument::swapScreenAndCamera(std::ptrdiff_t segment, double width, double height, double split) {
  const Segment* s = segmentAt(timeline, segment);
  if (!s) return false;
  auto design = shownDesign(shown(*s), width, height, canvas.padding, split);
  if (!design || !hasBoth(design->arrangement(width, height))) return false;
  // The other arrangement is swapped only when it shows both too: one that shows
  // only the camera would otherwise lose it.
  if (hasBoth(design->tall)) swapSlots(design->tall);
  if (design->wide && hasBoth(*design->wide)) swapSlots(*design->wide);
  setDesign(*design, segment);
  return true;
}

bool EditDocument::setSplit(std::ptrdiff_t segment, double split, double width, double height, double classicSplit) {
  const Segment* s = segmentAt(timeline, segment);
  if (!s || !std::isfinite(split)) return false;
  const SegmentShown current = shown(*s);
  if (const auto* layout = current.layout(); layout && *layout == SegmentLayout::pip) return false;
  auto design = shownDesign(current, width, height, canvas.padding, classicSplit);
  if (!design) return false;
  const auto from = design->splitPosition(width, height);
  if (!from) return false;
  const double to = std::clamp(split, 0.2, 0.8);

  const auto areaBefore = design->stageBox(width, height);
  if (design->tall.screen) design->tall.screen = design->tall.screen->movingSplit(*from, to);
  if (design->tall.camera) design->tall.camera = design->tall.camera->movingSplit(*from, to);
  moveOverlays(areaBefore, design->stageBox(width, height), segment);
  setDesign(*design, segment);
  return true;
}

void EditDocument::moveOverlays(const std::optional<LayoutDesign::Area>& from,
                                const std::optional<LayoutDesign::Area>& to, std::ptrdiff_t segment) {
  if (!from || !to || *from == *to) return;
  const Segment* s = segmentAt(timeline, segment);
  if (!s) return;

  const bool everywhere = followsCanvas(*s);
  const double length = timeline.durationMs();
  double spanStart = 0;
  double spanEnd = 0;
  if (!everywhere) {
    spanStart = timeline.segmentStartsMs()[static_cast<std::size_t>(segment)];
    spanEnd = spanStart + s->outputLengthMs();
  }

  // Whether an item plays at some moment of the segment (touching counts).
  auto playsDuring = [&](const TrackItem& item) {
    double start = item.anchor.ms;
    if (item.anchor.isSource()) {
      const auto mapped = timeline.outputMs(item.anchor.ms);
      if (!mapped) return false;
      start = *mapped;
    }
    if (!(start < length)) return false;
    const double end = item.fillsEdit ? length : std::min(start + item.durationMs, length);
    if (!(end > start)) return false;
    return !(start > spanEnd || end < spanStart);
  };

  for (auto& track : timeline.tracks) {
    if (track.kind != Track::Kind::overlay) continue;
    for (auto& item : track.items) {
      if (!sitsIn(item.box, *from)) continue;
      if (!everywhere && !playsDuring(item)) continue;
      item.box = Box{to->x, to->y, to->w, to->h};
    }
  }
}

}  // namespace brevanto
