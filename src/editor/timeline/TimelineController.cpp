/*
 * Turns pointer gestures and commands on the timeline into selection, seeking and undoable edits,
 * and keeps the laid-out scene the view draws. A press records what was hit, moves update a
 * pending trim, drag or marquee, and the release turns a pending trim or drag into a model edit;
 * until then the document is untouched and the pending values reach the scene only through its
 * inputs. The scene is a cache: changes drop it and the next reader rebuilds it, while item
 * gestures lay out just the track lanes again. Positions are in pixels and times in milliseconds,
 * joined by the geometry's scale in pixels per millisecond.
 */
#include "editor/timeline/TimelineController.h"

#include <algorithm>
#include <cmath>

#include <QUndoStack>

#include "editor/EditorModel.h"
#include "editor/EditorWindowState.h"
#include "editor/timeline/scene/TrackHeaders.h"
#include "foundation/EnumTable.h"
#include "foundation/Formatting.h"

namespace brevanto {

namespace {

const QString kTrimAction = QStringLiteral("Trim");
const QString kRenameMarkerAction = QStringLiteral("Rename Marker");
const QString kRemoveMarkerAction = QStringLiteral("Remove Marker");
const QString kMoveAction = QStringLiteral("Move");
const QString kMoveItemsAction = QStringLiteral("Move Items");
const QString kMoveKeyframeAction = QStringLiteral("Move Keyframe");

// Where an item starts in edit time: an edit anchor directly, a recording anchor
// where that moment plays (none when it was cut).
std::optional<double> anchorStartMs(const Timeline& timeline, const TrackItem& item) {
  if (!item.anchor.isSource()) return item.anchor.ms;
  return timeline.outputMs(item.anchor.ms);
}

const TrackItem* findItem(const Timeline& timeline, const std::string& id, const Track** track = nullptr) {
  // The returned pointers lead into the timeline's own vectors, so they hold only until those
  // change; callers look the item up again by id for each gesture step.
  const auto at = timeline.locateItem(id);
  if (!at) return nullptr;
  if (track) *track = &timeline.tracks[at->track];
  return &timeline.tracks[at->track].items[at->item];
}

}  // namespace

TimelineController::TimelineController(EditorModel& model, EditorWindowState& state, QUndoStack* undo, QObject* parent)
    : QObject(parent), model_(model), state_(state), undo_(undo) {
  connect(&model_, &EditorModel::documentChanged, this, &TimelineController::invalidate);
  connect(&model_, &EditorModel::markersChanged, this, &TimelineController::invalidate);
  // During playback the view is asked to keep the playhead in sight; a seek while paused only
  // moves the mark.
  connect(&model_, &EditorModel::currentTimeChanged, this, [this] {
    if (model_.isPlaying()) follow(false);
    emit playheadMoved();
  });
  // The handler keeps its own copies of the last zoom, segment and chip, since the signal does not
  // say what changed. Comparing them tells a full layout from one of the track lanes alone.
  double zoomSeen = state_.timelineZoom();
  auto segmentSeen = state_.selectedSegment();
  auto chipSeen = state_.selectedZoom();
  connect(&state_, &EditorWindowState::changed, this, [this, zoomSeen, segmentSeen, chipSeen]() mutable {
    const bool zoomed = state_.timelineZoom() != zoomSeen;
    const bool lanes = zoomed || state_.selectedSegment() != segmentSeen || state_.selectedZoom() != chipSeen;
    zoomSeen = state_.timelineZoom();
    segmentSeen = state_.selectedSegment();
    chipSeen = state_.selectedZoom();
    // The items' selection (or nothing of the timeline's) changed: the segments stay as laid out.
    if (!lanes) {
      tracksChanged();
      return;
    }
    invalidate();
    // The new extent is announced before the scroll request, so that a listener can widen its
    // scroll range before it is asked to move within it.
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
  // The height changes as tracks come and go, but most edits leave it alone, so the layout signal
  // is sent only when it differs from the last one announced.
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
  // The scale depends on the width, so a new width makes the whole scene stale, not just its right
  // end.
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

TimelineScene::Inputs TimelineController::sceneInputs() const {
  const auto& document = model_.document();
  TimelineScene::Inputs in;
  // The scene gets a pointer into the document, not a copy, so it must be dropped when the
  // document changes; invalidate() does that.
  in.timeline = document ? &document->timeline : nullptr;
  in.geometry = geometry();
  in.metrics = metrics_;
  in.selectedSegment = state_.selectedSegment();
  in.selectedZoom = state_.selectedZoom();
  in.selectedItems = state_.selectedItems();
  in.segmentTrim = segmentTrim_;
  // Pending gestures are laid over the stored values here. A drag or trim is therefore visible at
  // once, although the model learns of it only on release.
  if (itemDrag_) in.itemShift = ItemShift{itemDrag_->ids, itemDrag_->deltaMs, itemDrag_->trackID};
  if (itemTrim_) in.itemTrim = SegmentTrim{itemTrim_->id, itemTrim_->startMs, itemTrim_->endMs};
  if (keyDrag_) in.keyDrag = std::pair{keyDrag_->from, keyDrag_->to};
  in.markersMs = model_.markersMs();
  in.flagWidth = flagWidth_;
  return in;
}

void TimelineController::tracksChanged() {
  // The segments stay as laid out: only the track lanes follow a drag or trim.
  if (!scene_) {
    // With no scene there are no lanes to lay out again; the plain signal makes the next reader
    // build one with the current inputs.
    emit changed();
    return;
  }
  scene_->layOutTracks(sceneInputs());
  emit trackLanesChanged();
}

const TimelineScene& TimelineController::scene() {
  // Built on first use after a reset. The reference returned lasts only until the next reset, so
  // it should not be kept across a call that may change the model or the state.
  if (!scene_) {
    scene_ = TimelineScene::build(sceneInputs());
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
  // The position is only requested. scrollX_ changes when the new offset comes back through
  // setScrollX().
  if (auto to = TimelineLayout::followPlayhead(recenter, zoom(), model_.currentTimeMs(), g.scale, g.durationMs,
                                               visibleWidth(), scrollX_)) {
    emit scrollRequested(*to);
  }
}

void TimelineController::dragHovered(std::optional<double> y) {
  // Three cases are told apart: no value when nothing hovers, an empty string when the pointer is
  // over no track, and a track's id when it is over one.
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
  // Segment, zoom chip and items exclude each other: selecting one kind clears the other two.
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
    // erase() returns 0 when the id was not selected, and then it is added. With {a, b} selected,
    // toggling b leaves {a} and toggling c gives {a, b, c}.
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
  // The travel is measured from the press and added to the bounds held since then, so steps do not
  // add up and rounding cannot drift. At a scale of 0.1, 50 pixels are 500 ms.
  const double d = travel / geometry().scale;
  double start = startMs, end = endMs;
  // A trim only shortens, never below the shortest segment; one already shorter
  // keeps its bounds rather than being lengthened.
  if (endMs - startMs >= shortestSegmentMs) {
    if (edge == TrimEdge::leading) {
      // The inner max stops the edge at its stored place, the outer min at the shortest length.
      // For a start of 1000, a shift of -300 leaves it at 1000, and one of 500 gives 1500 if the
      // end is far enough away.
      start = std::min(endMs - shortestSegmentMs, std::max(startMs, startMs + d));
    } else {
      end = std::max(startMs + shortestSegmentMs, std::min(endMs, endMs + d));
    }
  }
  SegmentTrim trim{segment, start, end};
  // Moves that the limits reduce to the same bounds cost no new layout.
  if (segmentTrim_ == trim) return;
  segmentTrim_ = std::move(trim);
  scene_.reset();
  emit changed();
}

void TimelineController::segmentTrimEnded() {
  if (!segmentTrim_) return;
  // The pending trim is taken out and cleared before the edit is applied, so a scene built in
  // answer to the edit shows the document's values without the preview on top.
  const SegmentTrim trim = std::move(*segmentTrim_);
  segmentTrim_.reset();
  scene_.reset();
  model_.apply({EditOp::Trim{trim.id, trim.startMs, trim.endMs}}, kTrimAction, undo());
  emit changed();
}

// ---- item drag and trim -----------------------------------------------------------------

void TimelineController::itemDragChanged(double travelX, double pointerY, const std::string& id, bool noSnap) {
  const auto& document = model_.document();
  if (!document) return;
  const Timeline& timeline = document->timeline;
  const Track* own = nullptr;
  const TrackItem* item = findItem(timeline, id, &own);
  // A locked track's items can be pressed but not dragged; returning before any pending drag
  // exists also leaves the selection alone.
  if (!item || own->isLocked) return;
  const double editMs = timeline.durationMs();
  const auto range = item->outputRange(timeline, editMs);
  if (!range) return;
  // Only the first step of a drag touches the selection: an item outside it becomes the whole
  // selection, while one inside it takes the others along.
  if (!itemDrag_) {
    if (!state_.selectedItems().contains(id)) state_.setSelectedItems({id});
    state_.setSelectedSegment(std::nullopt);
    state_.setSelectedZoom(std::nullopt);
  }
  const std::set<std::string> ids = state_.selectedItems().contains(id) ? state_.selectedItems() : std::set{id};
  const double length = range->end - range->start;
  const auto g = geometry();
  // Where the pointer alone would put the start, reckoned from the stored position and not from
  // the last preview.
  const double p = range->start + travelX / g.scale;
  double start = p;
  std::optional<double> guide;
  if (!noSnap) {
    const auto targets = TimelineLayout::snapTargets(timeline, ids, model_.currentTimeMs());
    // Both edges are tried. For a start at 1000 and a length of 2000, a snap of the start to 1010
    // is 10 away and one of the end to 2996 is 4 away; the end wins and the start becomes 996.
    const auto a = g.snap(p, targets);
    const auto b = g.snap(p + length, targets);
    // The nearer edge wins; at equal distance the start does.
    if (a.guideMs && (!b.guideMs || std::abs(b.ms - (p + length)) >= std::abs(a.ms - p))) {
      start = a.ms;
      guide = a.guideMs;
    } else if (b.guideMs) {
      start = b.ms - length;
      guide = b.guideMs;
    }
  }
  std::optional<std::string> target;
  const Track* receiving = own;
  // Only a single item can change track, and only to an unlocked one of the same kind. Several
  // items keep their own tracks, because the drag holds just one target.
  if (ids.size() == 1) {
    const Track* under = TimelineLayout::trackAt(pointerY, TimelineLayout::orderedTracks(timeline), metrics_);
    if (under && under->id != own->id && under->kind == own->kind && !under->isLocked) {
      target = under->id;
      receiving = under;
    }
    if (receiving->kind == Track::Kind::overlay) {
      std::vector<std::pair<double, double>> occupied;
      for (const TrackItem& other : receiving->items) {
        if (other.id == id) continue;
        const auto s0 = anchorStartMs(timeline, other);
        // Items that are cut out or start at or after the edit's end take up no room. Those that
        // remain are clipped to the end: in an edit of 10000 ms, one at 8000 lasting 5000 occupies
        // 8000 to 10000.
        if (!s0 || !(*s0 < editMs)) continue;
        const double e0 = other.fillsEdit ? editMs : std::min(*s0 + other.durationMs, editMs);
        if (e0 > *s0) occupied.emplace_back(*s0, e0);
      }
      const double free = TimelineLayout::freeStart(start, length, occupied, editMs);
      // An item pushed to another place no longer has its edge on the snapped line, so the guide
      // is dropped.
      if (free != start) guide.reset();
      start = free;
    }
  }
  // The shift is relative to the pressed item's stored start, so the same number moves every
  // dragged item and keeps their spacing.
  ItemDrag drag{ids, start - range->start, std::move(target), guide};
  if (itemDrag_ == drag) return;
  itemDrag_ = std::move(drag);
  tracksChanged();
}

void TimelineController::itemDragEnded() {
  if (!itemDrag_) return;
  const ItemDrag drag = std::move(*itemDrag_);
  itemDrag_.reset();
  scene_.reset();
  emit changed();
  const auto& document = model_.document();
  if (!document) return;
  // A shift too small to count makes no edit, unless the item also changed track: that is a move
  // even at the same time.
  if (std::abs(drag.deltaMs) <= stillShiftMs && !drag.trackID) return;
  std::vector<EditOp> ops;
  for (const std::string& id : drag.ids) {
    // Items gone meanwhile (an undo while the button was held) are left out.
    const TrackItem* item = findItem(document->timeline, id);
    if (!item) continue;
    const auto start = anchorStartMs(document->timeline, *item);
    if (!start) continue;
    // The new start is absolute: the item's present start plus the shift. An item stored at 3000
    // with a shift of -500 is sent to 2500.
    ops.push_back(EditOp::Move{id, *start + drag.deltaMs, drag.trackID});
  }
  if (ops.empty()) return;
  // All the moves go in one call, so they share one action name and are applied together.
  model_.apply(ops, drag.ids.size() == 1 ? kMoveAction : kMoveItemsAction, undo());
}

// The range passed in is the one shown at the press. The edge not being dragged stays exactly
// there, and only the other follows the pointer.
void TimelineController::itemTrimChanged(double travel, TrimEdge edge, const std::string& id, double startMs,
                                         double endMs, bool noSnap) {
  const auto& document = model_.document();
  if (!document) return;
  const Timeline& timeline = document->timeline;
  const TrackItem* item = findItem(timeline, id);
  if (!item) return;
  const double editMs = timeline.durationMs();
  const auto stored = item->outputRange(timeline, editMs);
  if (!stored) return;
  const auto g = geometry();
  double p = (edge == TrimEdge::leading ? startMs : endMs) + travel / g.scale;
  std::optional<double> guide;
  // Only the dragged edge is snapped, unlike a move, where either end may catch.
  if (!noSnap) {
    const auto snapped = g.snap(p, TimelineLayout::snapTargets(timeline, {id}, model_.currentTimeMs()));
    if (snapped.guideMs) {
      p = snapped.ms;
      guide = snapped.guideMs;
    }
  }
  // Media items cannot reach before their first frame nor, unless they loop, past
  // their last one.
  double lowest = 0;
  double highest = editMs;
  // For an item stored at 5000 that begins 2000 into a medium of 10000, the start can go back to
  // 3000 and the end up to 13000, or to the edit's end if that comes first.
  if (hasAudio(item->kind)) {
    lowest = std::max(0.0, stored->start - item->inMs);
    if (!item->loops && item->mediaDurationMs) {
      highest = std::min(editMs, stored->start + *item->mediaDurationMs - item->inMs);
    }
  }
  double start = startMs, end = endMs;
  // The edge moves within its limits and keeps 100 ms from the other; where the
  // limits leave no such room it stays where it was stored.
  if (edge == TrimEdge::leading) {
    // std::clamp needs its lower bound not to exceed the upper one, so crossed limits are handled
    // before it is called. With an end at 4000 the start can reach 3900 at most.
    const double hi = std::min(endMs - TrackItem::shortestMs, highest);
    start = hi < lowest ? stored->start : std::clamp(p, lowest, hi);
  } else {
    const double lo = std::max(startMs + TrackItem::shortestMs, lowest);
    end = highest < lo ? stored->end : std::clamp(p, lo, highest);
  }
  ItemTrim trim{id, start, end, guide};
  // The guide is part of the comparison, so a snap line that appears or goes is redrawn even if
  // the edge has not moved.
  if (itemTrim_ == trim) return;
  itemTrim_ = std::move(trim);
  tracksChanged();
}

void TimelineController::itemTrimEnded() {
  if (!itemTrim_) return;
  const ItemTrim trim = std::move(*itemTrim_);
  itemTrim_.reset();
  scene_.reset();
  emit changed();
  const auto& document = model_.document();
  // The trim names its item by id, and nothing is applied if that item has gone since the last
  // move.
  if (!document || !findItem(document->timeline, trim.id)) return;
  model_.apply({EditOp::Trim{trim.id, trim.startMs, trim.endMs}}, kTrimAction, undo());
}

// ---- keyframes ----------------------------------------------------------------------------

std::vector<double> TimelineController::keyframeTimes(const TrackItem& item) {
  // Times are gathered over all properties and each is listed once: keys at 0 and 500 for one and
  // at 500 and 900 for another give 0, 500 and 900. Sorting comes first because std::unique
  // removes only neighbouring equals.
  std::vector<double> times;
  if (!item.keyframes) return times;
  for (const auto& [property, keys] : *item.keyframes) {
    for (const KeyPoint& k : keys) times.push_back(k.t);
  }
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  return times;
}

std::string TimelineController::keyframeHelp(double t) {
  return "Keyframe at " + formatTenths(t) + ". Drag to move it.";
}

// Builds the edit for one property, or none if its name is not known or no key lies at the old
// time. The caller can thus try each property and send only those that change.
std::optional<EditOp> TimelineController::movedKeyframes(const std::string& item, const std::string& property,
                                                         const std::vector<KeyPoint>& keys, double from, double to) {
  const auto kind = fromText<KeyProperty>(property);
  if (!kind) return std::nullopt;
  // Exact comparison of doubles works here because the old time was copied from a key and never
  // recalculated.
  if (std::none_of(keys.begin(), keys.end(), [&](const KeyPoint& k) { return k.t == from; })) return std::nullopt;
  std::vector<KeyPoint> moved = keys;
  for (KeyPoint& k : moved) {
    if (k.t == from) k.t = to;
  }
  return EditOp{EditOp::Keyframes{item, *kind, std::move(moved)}};
}

void TimelineController::keyframeDragChanged(double travel, double t, double startMs, double endMs) {
  // Key times count from the item's start, so the limits are 0 and the item's length. In an item
  // from 2000 to 6000, a key at 1000 dragged 5000 to the right stops at 4000.
  const double to = std::min(endMs - startMs, std::max(0.0, t + travel / geometry().scale));
  KeyDrag drag{t, to};
  if (keyDrag_ == drag) return;
  keyDrag_ = drag;
  tracksChanged();
}

void TimelineController::keyframeDragEnded(const std::string& id) {
  if (!keyDrag_) return;
  const KeyDrag drag = *keyDrag_;
  keyDrag_.reset();
  scene_.reset();
  emit changed();
  const auto& document = model_.document();
  if (!document) return;
  const TrackItem* item = findItem(document->timeline, id);
  if (!item || !item->keyframes) return;
  std::vector<EditOp> ops;
  // One mark may stand for keys of several properties at the same time; all of them move together,
  // in a single call to the model.
  for (const auto& [property, keys] : *item->keyframes) {
    if (auto op = movedKeyframes(id, property, keys, drag.from, drag.to)) ops.push_back(std::move(*op));
  }
  if (ops.empty()) return;
  model_.apply(ops, kMoveKeyframeAction, undo());
}

// ---- track headers ----------------------------------------------------------------------

void TimelineController::rename(const std::string& track) {
  // Asking again for the track already being renamed sends no signals, so a field that is open is
  // not disturbed.
  if (renamingTrack_ == track) return;
  renamingTrack_ = track;
  emit renamingChanged();
  emit changed();
}

void TimelineController::commitTrackName(const std::string& name, const std::string& track) {
  // Renaming ends before the track is changed, and ends even if the track no longer exists and
  // changeTrack() does nothing.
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
  if (!model_.document()) return;
  const auto& tracks = model_.document()->timeline.tracks;
  const auto it = std::find_if(tracks.begin(), tracks.end(), [&](const Track& t) { return t.id == track; });
  if (it == tracks.end()) return;
  // The change is made on a copy and handed to the model as an undoable edit; the document itself
  // is read-only here.
  Track changed = *it;
  change(changed);
  // A track's own values change here; its items stay as they are.
  model_.edit(actionName, undo(), {DocumentChange::SetTrack{std::move(changed)}});
}

// ---- markers ---------------------------------------------------------------------------------

void TimelineController::setEditingMarker(std::optional<std::string> id) {
  // The signal means a real change: setting the same marker, or none when none is open, is silent.
  if (id == editingMarker_) return;
  editingMarker_ = std::move(id);
  emit editingMarkerChanged();
}

void TimelineController::renameMarker(const std::string& id, const std::string& label) {
  model_.apply({EditOp::SetMarker{id, label}}, kRenameMarkerAction, undo());
}

void TimelineController::removeMarker(const std::string& id) {
  // The editor is closed first, so editingMarker_ does not name a marker that has just been
  // removed.
  setEditingMarker(std::nullopt);
  model_.apply({EditOp::RemoveMarker{id}}, kRemoveMarkerAction, undo());
}

// ---- zoom ------------------------------------------------------------------------------------

double TimelineController::zoom() const { return state_.timelineZoom(); }
// The step commands and the pinch set the zoom through here, so they share its limits. The scene
// is not touched directly: the state's change signal leads to the new layout.
void TimelineController::setZoom(double zoom) { state_.setTimelineZoom(TimelineZoom::clamp(zoom)); }
void TimelineController::zoomIn() { setZoom(zoom() * TimelineZoom::keyStep); }
void TimelineController::zoomOut() { setZoom(zoom() / TimelineZoom::keyStep); }

void TimelineController::pinchChanged(double magnification) {
  // The pinch tracker gets the current zoom with each step and may answer with nothing, in which
  // case the zoom stays.
  if (auto next = pinch_.changed(magnification, zoom())) setZoom(*next);
}

void TimelineController::pinchEnded() { pinch_.ended(); }

// ---- marquee and scrubbing ---------------------------------------------------------------

std::vector<std::pair<std::string, TimelineController::Rect>> TimelineController::itemRects() const {
  // Gives the items' stored places, without a pending drag or trim, in the coordinates the marquee
  // uses. At a scale of 0.1, an item from 1000 to 3000 lies at x 100 with a width of 200.
  std::vector<std::pair<std::string, Rect>> rects;
  const auto& document = model_.document();
  if (!document) return rects;
  const Timeline& timeline = document->timeline;
  const double editMs = timeline.durationMs();
  const double scale = geometry().scale;
  double y = metrics_.firstTrackTop();
  for (const Track* track : TimelineLayout::orderedTracks(timeline)) {
    const double h = LaneMetrics::laneHeight(track->kind);
    for (const TrackItem& item : track->items) {
      const auto start = anchorStartMs(timeline, item);
      // A recording anchor whose moment was cut has no start, and so no rectangle the marquee
      // could catch.
      if (!start || !(*start < editMs)) continue;
      const double end = item.fillsEdit ? editMs : std::min(*start + item.durationMs, editMs);
      if (!(end > *start)) continue;
      // Very short items get a minimum width, so at a low zoom they can still be caught.
      rects.emplace_back(item.id,
                         Rect{*start * scale, y, std::max((end - *start) * scale, TimelineScene::narrowestItem), h});
    }
    y += h + metrics_.spacing;
  }
  return rects;
}

void TimelineController::scrub(double x) {
  // Playback is stopped before the seek so that it does not carry the playhead away from the
  // pointer. The check matters because the call is a toggle and would start a paused player.
  if (model_.isPlaying()) model_.togglePlayback();
  const auto g = geometry();
  model_.seek(std::min(g.durationMs, std::max(0.0, x / g.scale)));
}

void TimelineController::marqueeChanged(const Press& p, double x, double y) {
  const double w = x - p.x, h = y - p.y;
  if (std::hypot(w, h) < marqueeStart) return;
  // The rectangle is made positive whichever way the pointer went: a press at x 100 and a pointer
  // at 40 give x 40 and a width of 60.
  const Rect r{std::min(p.x, x), std::min(p.y, y), std::abs(w), std::abs(h)};
  // The starting selection is taken once, as the marquee begins. Each later step starts again from
  // it, so items the rectangle leaves behind are dropped while those held by Shift stay.
  if (!marquee_) marqueeBase_ = p.shift ? state_.selectedItems() : std::set<std::string>{};
  marquee_ = r;
  std::set<std::string> selected = marqueeBase_;
  for (const auto& [id, rect] : itemRects()) {
    // The comparisons are strict, so an item that merely touches the marquee's edge is not
    // selected.
    if (rect.x < r.x + r.width && r.x < rect.x + rect.width && rect.y < r.y + r.height && r.y < rect.y + rect.height) {
      selected.insert(id);
    }
  }
  state_.setSelectedItems(std::move(selected));
  state_.setSelectedSegment(std::nullopt);
  state_.setSelectedZoom(std::nullopt);
  emit gestureMarksMoved();
}

// ---- pointer ----------------------------------------------------------------------------------

void TimelineController::press(double x, double y, bool shift) {
  Press p;
  p.x = x;
  p.y = y;
  p.shift = shift;
  // The hit holds indexes into the scene. What a drag needs later is copied below as ids and
  // times, because the scene is rebuilt and the edit may change while the button is down.
  p.hit = scene().hitTest(x, y);
  if (p.hit.kind == TimelineScene::Hit::Kind::segmentHandle) {
    const auto [start, end] = scene().storedRange(p.hit.index);
    p.startMs = start;
    p.endMs = end;
    p.segment = scene().timeline->segments[p.hit.index].id;
  } else if (p.hit.kind == TimelineScene::Hit::Kind::item || p.hit.kind == TimelineScene::Hit::Kind::itemHandle) {
    p.item = scene().lanes[p.hit.lane].track->items[p.hit.index].id;
    if (p.hit.kind == TimelineScene::Hit::Kind::itemHandle) {
      // Handles belong to the overlay, which names its lane and box. The times come from the box
      // as laid out.
      const auto& overlay = *scene().itemOverlay;
      const auto& box = scene().lanes[overlay.lane].items[overlay.box];
      p.startMs = box.startMs;
      p.endMs = box.endMs;
    }
  } else if (p.hit.kind == TimelineScene::Hit::Kind::keyframe) {
    const auto& overlay = *scene().itemOverlay;
    const auto& lane = scene().lanes[overlay.lane];
    const auto& box = lane.items[overlay.box];
    // Two indexes are in play: overlay.box finds the box in the lane, and box.item finds the item
    // in the track.
    p.item = lane.track->items[box.item].id;
    p.keyMs = overlay.keyTimes[p.hit.index];
    p.startMs = box.startMs;
    p.endMs = box.endMs;
  }
  using K = TimelineScene::Hit::Kind;
  const auto& document = model_.document();
  const bool tracks = document && !document->timeline.tracks.empty();
  const bool bare =
      p.hit.kind == K::trackLane || p.hit.kind == K::dropLane || p.hit.kind == K::none || p.hit.kind == K::ruler;
  if (bare) {
    // The track area begins half a gap above the first lane, so the space between is shared with
    // the lane above. A press inside it waits: it may become a marquee or a plain click.
    p.inTracks = tracks && y >= metrics_.firstTrackTop() - metrics_.spacing / 2;
    // Above the track lanes (or with none) the playhead follows from the press on.
    p.scrubbing = !p.inTracks;
    if (p.scrubbing) scrub(x);
  }
  press_ = std::move(p);
}

// Passes the movement to the gesture chosen at the press. A threshold keeps a shaky click from
// becoming a drag; once passed, the dragging flag holds, so the pointer can come back to its start
// and undo the shift before release.
void TimelineController::move(double x, double y, bool alt) {
  if (!press_) return;
  Press& p = *press_;
  const double travel = x - p.x;
  if (p.hit.kind == TimelineScene::Hit::Kind::segmentHandle) {
    if (!p.dragging && std::abs(travel) < handleDragStart) return;
    p.dragging = true;
    segmentTrimChanged(travel, p.hit.edge, p.segment, p.startMs, p.endMs);
  } else if (p.hit.kind == TimelineScene::Hit::Kind::itemHandle) {
    if (!p.dragging && std::abs(travel) < handleDragStart) return;
    p.dragging = true;
    itemTrimChanged(travel, p.hit.edge, p.item, p.startMs, p.endMs, alt);
  } else if (p.hit.kind == TimelineScene::Hit::Kind::keyframe) {
    if (!p.dragging && std::abs(travel) < handleDragStart) return;
    p.dragging = true;
    keyframeDragChanged(travel, p.keyMs, p.startMs, p.endMs);
  } else if (p.scrubbing) {
    scrub(x);
  } else if (p.inTracks) {
    marqueeChanged(p, x, y);
  } else if (p.hit.kind == TimelineScene::Hit::Kind::segment || p.hit.kind == TimelineScene::Hit::Kind::zoom) {
    // A segment block or zoom chip pressed and moved past a click scrubs.
    if (std::hypot(travel, y - p.y) < clickSlop) return;
    // From here on the press counts as scrubbing: later moves take the branch above, and the
    // release selects nothing.
    p.scrubbing = true;
    scrub(x);
  } else if (p.hit.kind == TimelineScene::Hit::Kind::item) {
    if (!p.dragging && std::hypot(travel, y - p.y) < itemDragStart) return;
    p.dragging = true;
    itemDragChanged(travel, y, p.item, alt);
  }
}

void TimelineController::release(double x, double y) {
  if (!press_) return;
  const Press p = std::move(*press_);
  // The press is taken out first, so any move that arrives while the edits below are applied finds
  // none.
  press_.reset();
  using K = TimelineScene::Hit::Kind;
  if (p.hit.kind == K::segmentHandle) {
    if (p.dragging) segmentTrimEnded();
    return;
  }
  // An item that was not dragged goes on to the click handling below, whereas a handle that was
  // not dragged ends with nothing done.
  if (p.hit.kind == K::item && p.dragging) {
    itemDragEnded();
    return;
  }
  if (p.hit.kind == K::itemHandle) {
    if (p.dragging) itemTrimEnded();
    return;
  }
  if (p.inTracks) {
    // Without a marquee this was a click on an empty part of the tracks: it clears the items'
    // selection and brings the playhead there. After a marquee the selection stands as the last
    // move left it.
    if (!marquee_) {
      state_.setSelectedItems({});
      scrub(x);
    }
    marquee_.reset();
    emit changed();
    return;
  }
  if (p.scrubbing) return;
  if (p.hit.kind == K::keyframe) {
    if (p.dragging) keyframeDragEnded(p.item);
    return;
  }
  // Only a click gets past this point; a pointer let go too far from the press selects nothing.
  if (std::hypot(x - p.x, y - p.y) > clickSlop) return;
  const auto& s = scene();
  if (!s.timeline) return;
  // The edit may have changed while the button was held (an undo by key): the press's
  // indexes hold only if the same block is still under it.
  if (s.hitTest(p.x, p.y) != p.hit) return;
  const Timeline& t = *s.timeline;
  // Here the indexes are known to fit the present scene, so they can be used directly. Shift
  // matters for items alone, where it toggles one and leaves the rest selected.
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
