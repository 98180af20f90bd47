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

// The item with this id, or null.
TrackItem* findItem(Timeline& timeline, std::string_view id) {
  const auto at = timeline.locateItem(id);
  if (!at) return nullptr;
  return &timeline.tracks[at->track].items[at->item];
}

Timeline::Segment* findSegment(Timeline& timeline, std::string_view id) {
  for (auto& segment : timeline.segments)
    if (segment.id == id) return &segment;
  return nullptr;
}

// Puts a re-timed copy of the item back so that the later items keep their distance.
void retime(EditDocument& d, std::string_view id, double speed, const std::optional<ClipRamp>& ramp) {
  const auto at = d.timeline.locateItem(id);
  if (!at) return;
  const TrackItem& item = d.timeline.tracks[at->track].items[at->item];
  d.timeline.replaceItem(item.settingSpeed(speed, ramp));
}

// The camera's rectangle (centre and size) in an arrangement.
std::optional<LayoutDesign::Area> cameraArea(const LayoutDesign::Arrangement& a) {
  if (!a.camera) return std::nullopt;
  const auto& c = *a.camera;
  return LayoutDesign::Area{c.x + c.w / 2, c.y + c.h / 2, c.w, c.h};
}

}  // namespace

void EditorModel::setClipSpeed(std::string_view itemId, double speed, QUndoStack* undo) {
  if (!isPlayableSpeed(speed)) return;
  edit(EditActions::clipSpeed, undo, [&](EditDocument& d) { retime(d, itemId, speed, std::nullopt); });
}

void EditorModel::setSlowMotion(std::string_view itemId, double speed, QUndoStack* undo) {
  if (!isPlayableSpeed(speed)) return;
  edit(EditActions::slowMotion, undo, [&](EditDocument& d) { retime(d, itemId, speed, std::nullopt); });
}

void EditorModel::setNormalSpeed(std::string_view itemId, QUndoStack* undo) {
  edit(EditActions::normalSpeed, undo, [&](EditDocument& d) { retime(d, itemId, 1, std::nullopt); });
}

void EditorModel::removeRamp(std::string_view itemId, QUndoStack* undo) {
  edit(EditActions::removeRamp, undo, [&](EditDocument& d) { retime(d, itemId, 1, std::nullopt); });
}

void EditorModel::setSpeedRamp(std::string_view itemId, const ClipRamp& ramp, QUndoStack* undo) {
  // The ramp takes the place of the clip's speed: around it the clip plays at 1×.
  edit(EditActions::speedRamp, undo, [&](EditDocument& d) { retime(d, itemId, 1, ramp); });
}

void EditorModel::removeColourMatch(std::string_view itemId, QUndoStack* undo) {
  edit(EditActions::removeColourMatch, undo, [&](EditDocument& d) {
    TrackItem* item = findItem(d.timeline, itemId);
    if (!item || !item->grade) return;
    item->grade->match.reset();
    if (item->grade->isNeutral()) item->grade.reset();
  });
}

void EditorModel::removeReframe(std::string_view itemId, QUndoStack* undo) {
  edit(EditActions::removeReframe, undo, [&](EditDocument& d) {
    if (TrackItem* item = findItem(d.timeline, itemId)) item->aerial.reset();
  });
}

void EditorModel::chooseDesign(const LayoutDesign& design, QUndoStack* undo) {
  edit(EditActions::layout, undo, [&](EditDocument& d) {
    d.canvas.defaultDesign = design;
    d.canvas.tallDesign.reset();
    for (auto& segment : d.timeline.segments) {
      segment.layout.reset();
      segment.design.reset();
    }
  });
}

void EditorModel::chooseLayout(SegmentLayout layout, QUndoStack* undo) {
  edit(EditActions::layout, undo, [&](EditDocument& d) {
    d.canvas.defaultLayout = layout == SegmentLayout::pip ? std::nullopt : std::optional(layout);
    d.canvas.defaultDesign.reset();
    d.canvas.tallDesign.reset();
    for (auto& segment : d.timeline.segments) {
      segment.layout.reset();
      segment.design.reset();
    }
  });
}

void EditorModel::setScreenFit(CanvasStyle::ScreenFit fit, QUndoStack* undo) {
  edit(EditActions::screenFit, undo, [&](EditDocument& d) { d.canvas.screenFit = fit; });
}

void EditorModel::setBackground(const CanvasStyle::Backdrop& backdrop, QUndoStack* undo) {
  edit(EditActions::background, undo, [&](EditDocument& d) { d.setCanvas(backdrop); });
}

void EditorModel::setLookFile(const std::string& path, QUndoStack* undo) {
  // Only the copy inside the project travels with it; an outside file would be
  // read from wherever it happens to lie, or be missing on another machine.
  if (!EditDocument::resolveMediaPath(path, project_.url)) return;
  edit(EditActions::lookFile, undo, [&](EditDocument& d) {
    if (!d.grade) d.grade = Grade{};
    d.grade->lut = path;
  });
}

void EditorModel::setCameraBackground(const CameraBackground& background, QUndoStack* undo) {
  edit(EditActions::cameraBackground, undo, [&](EditDocument& d) {
    if (d.bubble) d.bubble->background = background;
  });
}

void EditorModel::setCaptionLook(const std::string& preset, QUndoStack* undo) {
  edit(EditActions::captionLook, undo, [&](EditDocument& d) {
    if (d.captions) d.captions->preset = preset;
  });
}

void EditorModel::resetCaptionLook(const std::string& preset, QUndoStack* undo) {
  edit(EditActions::resetCaptionLook, undo, [&](EditDocument& d) {
    CaptionStyle style;
    style.preset = preset;
    d.captions = std::move(style);
  });
}

void EditorModel::backToMyEdit(EditDocument kept, QUndoStack* undo) {
  commit(std::move(kept), undo, EditActions::backToMyEdit);
}

void EditorModel::removeItem(std::string_view itemId, QUndoStack* undo) {
  edit(EditActions::remove, undo, [&](EditDocument& d) {
    const auto at = d.timeline.locateItem(itemId);
    if (!at) return;
    auto& items = d.timeline.tracks[at->track].items;
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(at->item));
  });
}

void EditorModel::clearAnimation(std::string_view itemId, QUndoStack* undo) {
  edit(EditActions::clearAnimation, undo, [&](EditDocument& d) {
    if (TrackItem* item = findItem(d.timeline, itemId)) item->keyframes.reset();
  });
}

void EditorModel::setItemVolumeLive(std::string_view itemId, double volume) {
  if (!std::isfinite(volume)) return;
  updateLive([&](EditDocument& d) {
    if (TrackItem* item = findItem(d.timeline, itemId)) item->volume = volume;
  });
}

void EditorModel::setItemBoxLive(std::string_view itemId, const Box& box) {
  if (!std::isfinite(box.x) || !std::isfinite(box.y) || !std::isfinite(box.w) || !std::isfinite(box.h)) return;
  updateLive([&](EditDocument& d) {
    if (TrackItem* item = findItem(d.timeline, itemId)) item->box = box;
  });
}

void EditorModel::setStickerSizeLive(std::string_view segmentId, double scale) {
  if (!std::isfinite(scale)) return;
  updateLive([&](EditDocument& d) {
    Timeline::Segment* segment = findSegment(d.timeline, segmentId);
    if (!segment || !segment->callout) return;
    if (std::abs(scale - 1) <= kUnitStickerTolerance)
      segment->callout->scale.reset();
    else
      segment->callout->scale = scale;
  });
}

void EditorModel::setCaptionY(double y) {
  if (!std::isfinite(y)) return;
  updateLive([&](EditDocument& d) {
    if (!d.captions) return;
    d.captions->y = y;
    d.captions->position.reset();
  });
}

void EditorModel::resetCaptionPosition(QUndoStack* undo, const QString& actionName) {
  edit(actionName, undo, [](EditDocument& d) {
    if (!d.captions) return;
    d.captions->y.reset();
    d.captions->position.reset();
  });
}

void EditorModel::setSegmentLayout(LayoutSlot slot, const LayoutDesign::Area& rect, std::ptrdiff_t segment,
                                   double width, double height, double split) {
  if (!document()) return;
  const auto& segments = document()->timeline.segments;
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
  LayoutDesign::Arrangement arrangement = wide ? design->wide.value_or(design->tall) : design->tall;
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

  updateLive([&](EditDocument& d) {
    d.moveOverlays(cameraBefore, cameraAfter, segment);
    d.setDesign(*design, segment);
  });
}

}  // namespace brevanto
