// The editor model's named edits: what each panel changes in the edit, as one step.
#include <cmath>
#include <utility>

#include "editor/EditorModel.h"

namespace brevanto {

namespace {

// A sticker this close to its filmed size is stored as no scale at all, so that
// dragging back to the start leaves the edit as it was.
constexpr double kUnitStickerTolerance = 0.01;

bool isPlayableSpeed(double speed) { return std::isfinite(speed) && speed > 0; }

// A copy of the item with this id, if the edit has it.
std::optional<TrackItem> itemOf(const std::optional<EditDocument>& d, std::string_view id) {
  // A missing document and an unknown id both end as a null pointer, so callers have one case to
  // test. The item is copied because the document is const here: an edit alters the copy and hands
  // it back as a change.
  const TrackItem* item = d ? d->timeline.item(id) : nullptr;
  return item ? std::optional(*item) : std::nullopt;
}

std::optional<Timeline::Segment> segmentOf(const std::optional<EditDocument>& d, std::string_view id) {
  if (!d) return std::nullopt;
  for (const auto& segment : d->timeline.segments)
    if (segment.id == id) return segment;
  return std::nullopt;
}

// A re-timed copy of the item, put back so that the later items keep their distance.
std::vector<DocumentChange> retimed(const std::optional<EditDocument>& d, std::string_view id, double speed,
                                    const std::optional<ClipRamp>& ramp) {
  const auto item = itemOf(d, id);
  if (!item) return {};
  return {DocumentChange::SetItem{item->settingSpeed(speed, ramp), true}};
}

// The canvas with every segment's own layout and design taken away.
std::vector<DocumentChange> withCanvas(const EditDocument& d, CanvasStyle canvas) {
  // The canvas change comes first, then one SetSegment for each segment that carried a layout or
  // design of its own. With three segments of which one has its own layout, the list holds two
  // changes.
  std::vector<DocumentChange> changes{DocumentChange::SetCanvas{std::move(canvas)}};
  for (auto segment : d.timeline.segments) {
    if (!segment.layout && !segment.design) continue;
    segment.layout.reset();
    segment.design.reset();
    changes.push_back(DocumentChange::SetSegment{std::move(segment)});
  }
  return changes;
}

// The camera's rectangle (centre and size) in an arrangement.
std::optional<LayoutDesign::Area> cameraArea(const LayoutDesign::Arrangement& a) {
  if (!a.camera) return std::nullopt;
  const auto& c = *a.camera;
  // A slot keeps its corner, an area its centre, so half the size is added: a slot at x 0.6 with
  // width 0.3 has its centre at 0.75. setSegmentLayout() goes the other way with the same halves.
  return LayoutDesign::Area{c.x + c.w / 2, c.y + c.h / 2, c.w, c.h};
}

}  // namespace

void EditorModel::setClipSpeed(std::string_view itemId, double speed, QUndoStack* undo) {
  if (!isPlayableSpeed(speed)) return;
  edit(EditActions::clipSpeed, undo, retimed(document(), itemId, speed, std::nullopt));
}

void EditorModel::setSlowMotion(std::string_view itemId, double speed, QUndoStack* undo) {
  if (!isPlayableSpeed(speed)) return;
  edit(EditActions::slowMotion, undo, retimed(document(), itemId, speed, std::nullopt));
}

// Speed 1 with no ramp. removeRamp() builds the identical change under another action name, so the
// two differ only in what the undo step is called.
void EditorModel::setNormalSpeed(std::string_view itemId, QUndoStack* undo) {
  edit(EditActions::normalSpeed, undo, retimed(document(), itemId, 1, std::nullopt));
}

void EditorModel::removeRamp(std::string_view itemId, QUndoStack* undo) {
  edit(EditActions::removeRamp, undo, retimed(document(), itemId, 1, std::nullopt));
}

void EditorModel::setSpeedRamp(std::string_view itemId, const ClipRamp& ramp, QUndoStack* undo) {
  // The ramp takes the place of the clip's speed: around it the clip plays at 1×.
  edit(EditActions::speedRamp, undo, retimed(document(), itemId, 1, ramp));
}

void EditorModel::removeColourMatch(std::string_view itemId, QUndoStack* undo) {
  auto item = itemOf(document(), itemId);
  if (!item || !item->grade) return;
  item->grade->match.reset();
  // A grade with nothing left in it is dropped altogether, so the item reads as ungraded rather
  // than as carrying an empty grade. If other adjustments remain, the grade stays with them.
  if (item->grade->isNeutral()) item->grade.reset();
  edit(EditActions::removeColourMatch, undo, {DocumentChange::SetItem{std::move(*item)}});
}

void EditorModel::removeReframe(std::string_view itemId, QUndoStack* undo) {
  auto item = itemOf(document(), itemId);
  if (!item) return;
  item->aerial.reset();
  edit(EditActions::removeReframe, undo, {DocumentChange::SetItem{std::move(*item)}});
}

void EditorModel::chooseDesign(const LayoutDesign& design, QUndoStack* undo) {
  if (!document()) return;
  CanvasStyle canvas = document()->canvas;
  canvas.defaultDesign = design;
  // The tall design goes too; left in place, it would stay on the canvas beside the new default.
  // withCanvas() then clears the segments' own, so only the chosen design remains.
  canvas.tallDesign.reset();
  edit(EditActions::layout, undo, withCanvas(*document(), std::move(canvas)));
}

void EditorModel::chooseLayout(SegmentLayout layout, QUndoStack* undo) {
  if (!document()) return;
  CanvasStyle canvas = document()->canvas;
  // The corner camera is stored as no default layout; any other choice is stored as itself. Both
  // designs are cleared below, or an earlier chooseDesign() would leave its design on the canvas
  // beside the layout.
  canvas.defaultLayout = layout == SegmentLayout::pip ? std::nullopt : std::optional(layout);
  canvas.defaultDesign.reset();
  canvas.tallDesign.reset();
  edit(EditActions::layout, undo, withCanvas(*document(), std::move(canvas)));
}

void EditorModel::setScreenFit(CanvasStyle::ScreenFit fit, QUndoStack* undo) {
  if (!document()) return;
  CanvasStyle canvas = document()->canvas;
  canvas.screenFit = fit;
  edit(EditActions::screenFit, undo, {DocumentChange::SetCanvas{std::move(canvas)}});
}

void EditorModel::setBackground(const CanvasStyle::Backdrop& backdrop, QUndoStack* undo) {
  if (!document()) return;
  // The backdrop puts every design of the edit on its stage too.
  EditDocument changed = *document();
  changed.setCanvas(backdrop);
  // Setting the backdrop can alter more than the canvas, so the change list comes from comparing
  // the two documents instead of being written out by hand.
  edit(EditActions::background, undo, DocumentChange::between(*document(), changed));
}

void EditorModel::setLookFile(const std::string& path, QUndoStack* undo) {
  // Only the copy inside the project travels with it; an outside file would be
  // read from wherever it happens to lie, or be missing on another machine.
  if (!EditDocument::resolveMediaPath(path, project_.url)) return;
  if (!document()) return;
  Grade grade = document()->grade.value_or(Grade{});
  grade.lut = path;
  edit(EditActions::lookFile, undo, {DocumentChange::SetGrade{std::move(grade)}});
}

void EditorModel::setCameraBackground(const CameraBackground& background, QUndoStack* undo) {
  if (!document() || !document()->bubble) return;
  BubbleLook bubble = *document()->bubble;
  bubble.background = background;
  edit(EditActions::cameraBackground, undo, {DocumentChange::SetBubble{std::move(bubble)}});
}

void EditorModel::setCaptionLook(const std::string& preset, QUndoStack* undo) {
  if (!document() || !document()->captions) return;
  // Starts from the present style, so everything but the preset is kept. resetCaptionLook() starts
  // from a default style instead, and so does not ask for existing captions.
  CaptionStyle captions = *document()->captions;
  captions.preset = preset;
  edit(EditActions::captionLook, undo, {DocumentChange::SetCaptions{std::move(captions)}});
}

void EditorModel::resetCaptionLook(const std::string& preset, QUndoStack* undo) {
  CaptionStyle style;
  style.preset = preset;
  edit(EditActions::resetCaptionLook, undo, {DocumentChange::SetCaptions{std::move(style)}});
}

void EditorModel::backToMyEdit(EditDocument kept, QUndoStack* undo) {
  edit(EditActions::backToMyEdit, undo, {DocumentChange::ReplaceEdit{std::move(kept)}});
}

void EditorModel::removeItem(std::string_view itemId, QUndoStack* undo) {
  edit(EditActions::remove, undo, {DocumentChange::RemoveItem{std::string(itemId)}});
}

void EditorModel::clearAnimation(std::string_view itemId, QUndoStack* undo) {
  auto item = itemOf(document(), itemId);
  if (!item) return;
  item->keyframes.reset();
  edit(EditActions::clearAnimation, undo, {DocumentChange::SetItem{std::move(*item)}});
}

void EditorModel::setItemVolumeLive(std::string_view itemId, double volume) {
  // A value that is not finite is dropped before it can reach the document. The live setters take
  // no undo stack: their changes go through updateLive() instead of edit().
  if (!std::isfinite(volume)) return;
  auto item = itemOf(document(), itemId);
  if (!item) return;
  item->volume = volume;
  updateLive({DocumentChange::SetItem{std::move(*item)}});
}

void EditorModel::setItemBoxLive(std::string_view itemId, const Box& box) {
  if (!std::isfinite(box.x) || !std::isfinite(box.y) || !std::isfinite(box.w) || !std::isfinite(box.h)) return;
  auto item = itemOf(document(), itemId);
  if (!item) return;
  item->box = box;
  updateLive({DocumentChange::SetItem{std::move(*item)}});
}

void EditorModel::setStickerSizeLive(std::string_view segmentId, double scale) {
  if (!std::isfinite(scale)) return;
  auto segment = segmentOf(document(), segmentId);
  if (!segment || !segment->callout) return;
  // At 1.005 the difference is 0.005, inside the tolerance, and the scale is cleared; at 1.02 it
  // is 0.02 and the scale is stored.
  if (std::abs(scale - 1) <= kUnitStickerTolerance)
    segment->callout->scale.reset();
  else
    segment->callout->scale = scale;
  updateLive({DocumentChange::SetSegment{std::move(*segment)}});
}

void EditorModel::setCaptionY(double y) {
  if (!std::isfinite(y)) return;
  if (!document() || !document()->captions) return;
  CaptionStyle captions = *document()->captions;
  captions.y = y;
  // A stored position is cleared along with the new height, so the style never holds both after
  // this call. resetCaptionPosition() clears the two together.
  captions.position.reset();
  updateLive({DocumentChange::SetCaptions{std::move(captions)}});
}

void EditorModel::resetCaptionPosition(QUndoStack* undo, const QString& actionName) {
  if (!document() || !document()->captions) return;
  CaptionStyle captions = *document()->captions;
  captions.y.reset();
  captions.position.reset();
  edit(actionName, undo, {DocumentChange::SetCaptions{std::move(captions)}});
}

void EditorModel::setSegmentLayout(LayoutSlot slot, const LayoutDesign::Area& rect, std::ptrdiff_t segment,
                                   double width, double height, double split) {
  if (!document()) return;
  const auto& segments = document()->timeline.segments;
  // The sign is tested before the cast, since a negative index turned into size_t would become a
  // huge number. With no segments, every index is refused.
  if (segment < 0 || static_cast<std::size_t>(segment) >= segments.size()) return;
  const SegmentShown shown = document()->shown(segments[static_cast<std::size_t>(segment)]);

  std::optional<LayoutDesign> design;
  if (const auto* own = shown.design()) {
    design = *own;
  } else {
    // The small corner camera has no design of its own to adjust.
    if (*shown.layout() == SegmentLayout::pip) return;
    design = LayoutDesign::classic(*shown.layout(), width, height, document()->canvas.padding, split);
  }
  if (!design) return;

  const bool wide = width > height;
  // A square or upright frame edits the tall arrangement. A wide frame edits the wide one,
  // starting from the tall when the design has none, and leaves the tall as it was.
  LayoutDesign::Arrangement arrangement = wide ? design->wide.value_or(design->tall) : design->tall;
  // This refers into the local arrangement, so nothing reaches the design until the arrangement is
  // written back below. An arrangement without the asked slot ends the call.
  std::optional<LayoutDesign::Slot>& edited = slot == LayoutSlot::camera ? arrangement.camera : arrangement.screen;
  if (!edited) return;
  const auto cameraBefore = cameraArea(arrangement);
  edited->x = rect.x - rect.w / 2;
  edited->y = rect.y - rect.h / 2;
  edited->w = rect.w;
  edited->h = rect.h;
  const auto cameraAfter = cameraArea(arrangement);
  if (wide)
    design->wide = arrangement;
  else
    design->tall = arrangement;

  EditDocument changed = *document();
  // The overlays are moved from the camera's old and new areas, which is why both were read around
  // the slot's change. When the screen slot is edited the two are equal.
  changed.moveOverlays(cameraBefore, cameraAfter, segment);
  changed.setDesign(*design, segment);
  updateLive(DocumentChange::between(*document(), changed));
}

}  // namespace brevanto
