#include "editor/timeline/TimelineController.h"

#include <algorithm>
#include <cmath>

#include <QUndoStack>

#include "editor/EditorModel.h"
#include "editor/EditorWindowState.h"
#include "editor/timeline/scene/TrackHeaders.h"

namespace brevanto {

namespace {

const QString kTrimAction = QStringLiteral("Trim");
const QString kRenameMarkerAction = QStringLiteral("Rename Marker");
const QString kRemoveMarkerAction = QStringLiteral("Remove Marker");

}  // namespace

TimelineController::TimelineController(EditorModel& model, EditorWindowState& state, QUndoStack* undo, QObject* parent)
    : QObject(parent), model_(model), state_(state), undo_(undo) {
  connect(&model_, &EditorModel::documentChanged, this, &TimelineController::invalidate);
  connect(&model_, &EditorModel::markersChanged, this, &TimelineController::invalidate);
  connect(&model_, &EditorModel::currentTimeChanged, this, [this] {
    if (model_.isPlaying()) follow(false);
    emit playheadMoved();
  });
  double zoomSeen = state_.timelineZoom();
  connect(&state_, &EditorWindowState::changed, this, [this, zoomSeen]() mutable {
    const bool zoomed = state_.timelineZoom() != zoomSeen;
    zoomSeen = state_.timelineZoom();
    invalidate();
    if (zoomed) {
      emit layoutChanged();
      follow(true);
    }
  });
}

QUndoStack* TimelineController::undo() const { return undo_.data(); }

void TimelineController::invalidate() {
  scene_.reset();
  const double height = lanesHeight();
  if (height != laidOutHeight_) {
    laidOutHeight_ = height;
    emit layoutChanged();
  }
  emit changed();
}

double TimelineController::lanesHeight() const {
  const auto& document = model_.document();
  return metrics_.totalHeight(document ? TimelineLayout::orderedTracks(document->timeline)
                                       : std::vector<const Track*>{});
}

void TimelineController::setWidth(double width) {
  if (width == width_) return;
  width_ = width;
  scene_.reset();
  emit layoutChanged();
  emit changed();
}

TimelineGeometry TimelineController::geometry() const {
  return TimelineGeometry::make(width_, model_.durationMs(), state_.timelineZoom());
}

void TimelineController::setFlagWidth(std::function<double(std::string_view)> measure) {
  flagWidth_ = std::move(measure);
  scene_.reset();
}

const TimelineScene& TimelineController::scene() {
  if (!scene_) {
    const auto& document = model_.document();
    scene_ = TimelineScene::build({document ? &document->timeline : nullptr, geometry(), metrics_,
                                   state_.selectedSegment(), state_.selectedZoom(), state_.selectedItems(),
                                   segmentTrim_, model_.markersMs(), flagWidth_});
  }
  return *scene_;
}

void TimelineController::setScrollX(double x) {
  if (x == scrollX_) return;
  scrollX_ = x;
  emit changed();
}

void TimelineController::follow(bool recenter) {
  const auto g = geometry();
  if (auto to = TimelineLayout::followPlayhead(recenter, zoom(), model_.currentTimeMs(), g.scale, g.durationMs,
                                               visibleWidth(), scrollX_)) {
    emit scrollRequested(*to);
  }
}

void TimelineController::dragHovered(std::optional<double> y) {
  std::optional<std::string> target;
  if (y) {
    const auto& s = scene();
    const Track* track =
        s.timeline ? TimelineLayout::trackAt(*y, TimelineLayout::orderedTracks(*s.timeline), metrics_) : nullptr;
    target = track ? track->id : std::string();
  }
  if (target == dropTrack_) return;
  dropTrack_ = std::move(target);
  emit changed();
}

// ---- selection ------------------------------------------------------------------------

void TimelineController::selectSegment(const std::string& id) {
  state_.setSelectedSegment(id);
  state_.setSelectedZoom(std::nullopt);
  state_.setSelectedItems({});
}

void TimelineController::selectZoom(const std::string& id) {
  state_.setSelectedZoom(id);
  state_.setSelectedSegment(std::nullopt);
  state_.setSelectedItems({});
}

void TimelineController::selectItem(const std::string& id, bool toggle) {
  std::set<std::string> items = state_.selectedItems();
  if (toggle) {
    if (!items.erase(id)) items.insert(id);
  } else {
    items = {id};
  }
  state_.setSelectedItems(std::move(items));
  state_.setSelectedSegment(std::nullopt);
  state_.setSelectedZoom(std::nullopt);
}

// ---- segment trim ---------------------------------------------------------------------

void TimelineController::segmentTrimChanged(double travel, TrimEdge edge, const std::string& segment, double startMs,
                                            double endMs) {
  const double d = travel / geometry().scale;
  double start = startMs, end = endMs;
  // A trim only shortens, never below the shortest segment; one already shorter
  // keeps its bounds rather than being lengthened.
  if (endMs - startMs >= shortestSegmentMs) {
    if (edge == TrimEdge::leading) {
      start = std::min(endMs - shortestSegmentMs, std::max(startMs, startMs + d));
    } else {
      end = std::max(startMs + shortestSegmentMs, std::min(endMs, endMs + d));
    }
  }
  SegmentTrim trim{segment, start, end};
  if (segmentTrim_ == trim) return;
  segmentTrim_ = std::move(trim);
  scene_.reset();
  emit changed();
}

void TimelineController::segmentTrimEnded() {
  if (!segmentTrim_) return;
  const SegmentTrim trim = std::move(*segmentTrim_);
  segmentTrim_.reset();
  scene_.reset();
  model_.apply({EditOp::Trim{trim.id, trim.startMs, trim.endMs}}, kTrimAction, undo());
  emit changed();
}

// ---- track headers ----------------------------------------------------------------------

void TimelineController::rename(const std::string& track) {
  if (renamingTrack_ == track) return;
  renamingTrack_ = track;
  emit renamingChanged();
  emit changed();
}

void TimelineController::commitTrackName(const std::string& name, const std::string& track) {
  renamingTrack_.reset();
  emit renamingChanged();
  emit changed();
  changeTrack(track,
              QString::fromUtf8(TrackHeaderText::renameAction.data(), qsizetype(TrackHeaderText::renameAction.size())),
              [&](Track& t) {
                // Stored as typed: a name of spaces only is a name.
                t.name = name.empty() ? std::string(defaultTrackName(t.kind)) : name;
              });
}

void TimelineController::changeTrack(const std::string& track, const QString& actionName,
                                     const std::function<void(Track&)>& change) {
  model_.edit(actionName, undo(), [&](EditDocument& document) {
    auto& tracks = document.timeline.tracks;
    const auto it = std::find_if(tracks.begin(), tracks.end(), [&](const Track& t) { return t.id == track; });
    if (it != tracks.end()) change(*it);
  });
}

// ---- markers ---------------------------------------------------------------------------------

void TimelineController::setEditingMarker(std::optional<std::string> id) {
  if (id == editingMarker_) return;
  editingMarker_ = std::move(id);
  emit editingMarkerChanged();
}

void TimelineController::renameMarker(const std::string& id, const std::string& label) {
  model_.apply({EditOp::SetMarker{id, label}}, kRenameMarkerAction, undo());
}

void TimelineController::removeMarker(const std::string& id) {
  setEditingMarker(std::nullopt);
  model_.apply({EditOp::RemoveMarker{id}}, kRemoveMarkerAction, undo());
}

// ---- zoom ------------------------------------------------------------------------------------

double TimelineController::zoom() const { return state_.timelineZoom(); }
void TimelineController::setZoom(double zoom) { state_.setTimelineZoom(TimelineZoom::clamp(zoom)); }
void TimelineController::zoomIn() { setZoom(zoom() * TimelineZoom::keyStep); }
void TimelineController::zoomOut() { setZoom(zoom() / TimelineZoom::keyStep); }

void TimelineController::pinchChanged(double magnification) {
  if (auto next = pinch_.changed(magnification, zoom())) setZoom(*next);
}

void TimelineController::pinchEnded() { pinch_.ended(); }

// ---- pointer ----------------------------------------------------------------------------------

void TimelineController::press(double x, double y, bool shift) {
  Press p;
  p.x = x;
  p.y = y;
  p.shift = shift;
  p.hit = scene().hitTest(x, y);
  if (p.hit.kind == TimelineScene::Hit::Kind::segmentHandle) {
    const auto [start, end] = scene().storedRange(p.hit.index);
    p.startMs = start;
    p.endMs = end;
    p.segment = scene().timeline->segments[p.hit.index].id;
  }
  press_ = std::move(p);
}

void TimelineController::move(double x, double) {
  if (!press_) return;
  Press& p = *press_;
  const double travel = x - p.x;
  if (p.hit.kind == TimelineScene::Hit::Kind::segmentHandle) {
    if (!p.dragging && std::abs(travel) < handleDragStart) return;
    p.dragging = true;
    segmentTrimChanged(travel, p.hit.edge, p.segment, p.startMs, p.endMs);
  }
}

void TimelineController::release(double x, double y) {
  if (!press_) return;
  const Press p = std::move(*press_);
  press_.reset();
  using K = TimelineScene::Hit::Kind;
  if (p.hit.kind == K::segmentHandle) {
    if (p.dragging) segmentTrimEnded();
    return;
  }
  if (std::hypot(x - p.x, y - p.y) > clickSlop) return;
  const auto& s = scene();
  if (!s.timeline) return;
  // The edit may have changed while the button was held (an undo by key): the press's
  // indexes hold only if the same block is still under it.
  if (s.hitTest(p.x, p.y) != p.hit) return;
  const Timeline& t = *s.timeline;
  switch (p.hit.kind) {
    case K::markerFlag:
      setEditingMarker(t.markers[p.hit.index].id);
      break;
    case K::segment:
      selectSegment(t.segments[p.hit.index].id);
      break;
    case K::zoom:
      selectZoom(t.zooms[p.hit.index].id);
      break;
    case K::item:
      selectItem(s.lanes[p.hit.lane].track->items[p.hit.index].id, p.shift);
      break;
    default:
      break;
  }
}

}  // namespace brevanto
