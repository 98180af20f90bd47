/*
 * Decides which boxes and which seam can be dragged on the player, and turns drags into live
 * changes of the edit. targets() and seam() read the model afresh at each call. The first drag
 * call stores the start and opens an interaction on the model; each call then works out a step
 * with the overlay geometry, keeps its guides and writes the result. The matching end call must
 * follow, as it clears the start and closes the interaction under one undo title.
 */
#include "editor/inspector/PlayerOverlayEditor.h"

#include <algorithm>

#include "editor/EditorModel.h"

namespace brevanto {

// Holds its own copy of the design, so one stored in the document and one built on the spot from a
// classic layout are returned alike.
struct PlayerOverlayEditor::Shown {
  std::ptrdiff_t segment = 0;
  LayoutDesign design;
};

QString PlayerOverlayEditor::title(const Target& target) {
  if (std::holds_alternative<Item>(target)) return QStringLiteral("Move Box");
  if (const auto* slot = std::get_if<Slot>(&target))
    return slot->camera ? QStringLiteral("Move Camera") : QStringLiteral("Move Screen");
  return QStringLiteral("Resize Halves");
}

std::optional<PlayerOverlayEditor::Shown> PlayerOverlayEditor::shownAtPlayhead(QSizeF canvas) const {
  // Slots and the seam are offered only while paused, and only when the manifest lists a camera
  // track.
  if (!model_ || !model_->document() || model_->isPlaying()) return std::nullopt;
  const auto& manifest = model_->manifest();
  if (!manifest || std::find(manifest->tracks.begin(), manifest->tracks.end(), ProjectBundle::Track::camera) ==
                       manifest->tracks.end())
    return std::nullopt;
  const EditDocument& d = *model_->document();
  const auto at = d.timeline.sourcePosition(model_->currentTimeMs());
  // The playhead is in edited time and has to map to a segment; the index is checked before it is
  // used below.
  if (!at || at->segmentIndex >= d.timeline.segments.size()) return std::nullopt;
  const SegmentShown shown = d.shown(d.timeline.segments[at->segmentIndex]);
  const auto segment = static_cast<std::ptrdiff_t>(at->segmentIndex);
  // A design of the segment's own comes first, and only without one is the named layout turned
  // into a design.
  if (const auto* design = shown.design()) return Shown{segment, *design};
  // The small corner camera is moved by its own controls, not here.
  if (*shown.layout() == SegmentLayout::pip) return std::nullopt;
  auto design =
      LayoutDesign::classic(*shown.layout(), canvas.width(), canvas.height(), d.canvas.padding, splitFraction);
  if (!design) return std::nullopt;
  return Shown{segment, std::move(*design)};
}

std::vector<PlayerOverlayEditor::Entry> PlayerOverlayEditor::targets(QSizeF canvas) const {
  if (!model_ || !model_->document()) return {};
  const EditDocument& d = *model_->document();
  // The selection decides what is offered: one item gives that item's box, several give nothing,
  // and none gives the layout slots.
  if (selected_.size() == 1) {
    const std::string& id = *selected_.begin();
    const auto at = d.timeline.locateItem(id);
    if (!at) return {};
    const Track& track = d.timeline.tracks[at->track];
    const TrackItem& item = track.items[at->item];
    if (track.isLocked || item.kind == TrackItem::Kind::audio) return {};
    // An item without an output range has no place in the edited video. Both ends count as inside,
    // so the box stays while the playhead rests exactly on the item's end.
    const auto span = item.outputRange(d.timeline);
    const double t = model_->currentTimeMs();
    if (!span || t < span->start || t > span->end) return {};
    return {Entry{Item{id}, item.box}};
  }
  if (!selected_.empty()) return {};
  const auto shown = shownAtPlayhead(canvas);
  if (!shown) return {};
  const auto& arrangement = shown->design.arrangement(canvas.width(), canvas.height());
  std::vector<Entry> entries;
  for (const bool camera : {false, true}) {
    const auto& slot = camera ? arrangement.camera : arrangement.screen;
    // The area is a product of shares, so a slot covering the whole frame counts as 1. The screen
    // is listed before the camera.
    if (!slot || slot->w * slot->h > kLargestSlotArea) continue;
    entries.push_back({Slot{camera, shown->segment}, slotBox(*slot, canvas)});
  }
  return entries;
}

std::optional<PlayerOverlayEditor::SeamAt> PlayerOverlayEditor::seam(QSizeF canvas) const {
  if (!model_ || !model_->document() || !selected_.empty()) return std::nullopt;
  const auto shown = shownAtPlayhead(canvas);
  if (!shown) return std::nullopt;
  const auto position = shown->design.splitPosition(canvas.width(), canvas.height());
  // A design without a split has no seam to drag.
  if (!position) return std::nullopt;
  return SeamAt{shown->segment, *position};
}

// Returns a copy, so later changes to the document do not reach what the caller holds.
std::optional<TrackItem> PlayerOverlayEditor::compositionItem(const std::string& id) const {
  if (!model_ || !model_->document()) return std::nullopt;
  const Timeline& timeline = model_->document()->timeline;
  const auto at = timeline.locateItem(id);
  if (!at) return std::nullopt;
  const TrackItem& item = timeline.tracks[at->track].items[at->item];
  if (item.kind != TrackItem::Kind::composition) return std::nullopt;
  return item;
}

Box PlayerOverlayEditor::beginBoxDrag(const Box& current) {
  // Later calls ignore `current`, which the drag itself has already moved. Starting at 0.3 with
  // translations of 0.1 and then 0.2 must end at 0.5; adding the second to the moved box would
  // give 0.6.
  if (!dragStart_) {
    dragStart_ = current;
    if (model_) model_->beginInteraction();
  }
  return *dragStart_;
}

void PlayerOverlayEditor::writeBox(const Target& target, const Box& box, QSizeF canvas) {
  if (!model_) return;
  if (const auto* item = std::get_if<Item>(&target)) {
    // An item may leave the picture, partly or wholly.
    model_->setItemBoxLive(item->id, box);
  } else if (const auto* slot = std::get_if<Slot>(&target)) {
    // Clamping comes after the snap, so a slot stays inside the frame even when the pointer leaves
    // it. A seam target matches neither branch and writes nothing here.
    const Box kept = clampSlotBox(box);
    model_->setSegmentLayout(slot->camera ? EditorModel::LayoutSlot::camera : EditorModel::LayoutSlot::screen,
                             {kept.x, kept.y, kept.w, kept.h}, slot->segment, canvas.width(), canvas.height(),
                             splitFraction);
  }
}

void PlayerOverlayEditor::dragBox(QPointF translation, const Target& target, const Box& current, const QRectF& picture,
                                  QSizeF canvas, bool snapping) {
  const Box start = beginBoxDrag(current);
  const BoxStep step = boxAfterMove(start, translation, picture, snapping);
  guides_ = step.guides;
  writeBox(target, step.box, canvas);
}

void PlayerOverlayEditor::dragCorner(QPointF translation, const Target& target, const Box& current, Corner corner,
                                     const QRectF& picture, QSizeF canvas, bool snapping, bool keepAspect) {
  const Box start = beginBoxDrag(current);
  const BoxStep step = boxAfterResize(start, corner, translation, picture, keepAspect, snapping);
  guides_ = step.guides;
  writeBox(target, step.box, canvas);
}

void PlayerOverlayEditor::endBoxDrag(const Target& target) {
  // Without this reset the next drag would start from the old box and would not open an
  // interaction.
  dragStart_.reset();
  guides_ = {};
  if (model_) model_->endInteraction(title(target), undo_);
}

void PlayerOverlayEditor::dragSeam(double translationY, std::ptrdiff_t segment, double shownPosition,
                                   const QRectF& picture, QSizeF canvas, bool snapping) {
  if (!seamStart_) {
    // Kept for the whole drag for the same reason as the box start: translationY counts from the
    // press, not from the last step.
    seamStart_ = shownPosition;
    if (model_) model_->beginInteraction();
  }
  const SeamStep step = seamAfterDrag(*seamStart_, translationY, picture.height(), snapping);
  // A seam moves only up and down, so just the horizontal guide can be set.
  guides_ = {std::nullopt, step.guide};
  if (!model_) return;
  if (!model_->document()) return;
  // The document's seam setter keeps the seam within its bounds.
  EditDocument changed = *model_->document();
  // The seam is set on a copy, and only the difference from the current document is sent to the
  // model as a live change.
  changed.setSplit(segment, step.position, canvas.width(), canvas.height(), splitFraction);
  model_->updateLive(DocumentChange::between(*model_->document(), changed));
}

void PlayerOverlayEditor::endSeamDrag() {
  seamStart_.reset();
  guides_ = {};
  // Any Seam value gives the same title, so an empty one is enough.
  if (model_) model_->endInteraction(title(Seam{}), undo_);
}

}  // namespace brevanto
