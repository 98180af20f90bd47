// The editor model's change of the frame's shape.
#include <fmt/format.h>

#include "compositor/EditorLog.h"
#include "editor/EditorModel.h"
#include "foundation/Text.h"
#include "layouts/OverlayAspects.h"

namespace brevanto {

void EditorModel::changeAspect(CanvasStyle::Aspect aspect, QUndoStack* undo) {
  if (!document_ || !manifest_) return;
  const CanvasStyle::Size source{double(manifest_->screenSize.width), double(manifest_->screenSize.height)};
  const std::uint64_t generation = ++aspectGeneration_;
  QPointer<QUndoStack> stack = undo;
  // Measuring reads the overlay files' headers: off the main thread.
  workers_.start([this, generation, timeline = document_->timeline, bundle = project_.url, aspect, source, stack] {
    Timeline::AspectTable aspects;
    try {
      aspects = overlayAspects(timeline, bundle);
    } catch (const std::exception& e) {
      logEditorError(fmt::format("Measuring the overlay pictures failed: {}", printable(e.what())));
    }
    QMetaObject::invokeMethod(
        this,
        [this, generation, aspects = std::move(aspects), aspect, source, stack] {
          // A later shape, or a closed project, drops this one.
          if (generation != aspectGeneration_ || !document_) return;
          EditDocument next = *document_;  // edits made while measuring stay
          const CanvasStyle::Size from = next.canvas.renderSize(source);
          next.canvas.aspect = aspect;
          const CanvasStyle::Size to = next.canvas.renderSize(source);
          next.timeline.fitOverlayItems(aspects, from.width, from.height, to.width, to.height);
          commit(std::move(next), stack, QStringLiteral("Shape"));
        },
        Qt::QueuedConnection);
  });
}

}  // namespace brevanto
