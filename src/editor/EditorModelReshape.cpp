// The editor model's change of the frame's shape.
#include <fmt/format.h>

#include "editor/EditorModel.h"
#include "foundation/Text.h"
#include "layouts/OverlayAspects.h"
#include "log/EditorLog.h"

namespace brevanto {

void EditorModel::changeAspect(CanvasStyle::Aspect aspect, QUndoStack* undo) {
  if (!document() || !manifest()) return;
  const CanvasStyle::Size source{double(manifest()->screenSize.width), double(manifest()->screenSize.height)};
  const std::uint64_t generation = ++aspectGeneration_;
  QPointer<QUndoStack> stack = undo;
  // Measuring reads the overlay files' headers: off the main thread.
  workers_.start([this, generation, timeline = document()->timeline, bundle = project_.url, aspect, source, stack] {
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
          if (generation != aspectGeneration_ || !document()) return;
          EditDocument next = *document();  // edits made while measuring stay
          const CanvasStyle::Size from = next.canvas.renderSize(source);
          next.canvas.aspect = aspect;
          const CanvasStyle::Size to = next.canvas.renderSize(source);
          next.timeline.fitOverlayItems(aspects, from.width, from.height, to.width, to.height);
          edit(QStringLiteral("Shape"), stack, DocumentChange::between(*document(), next));
        },
        Qt::QueuedConnection);
  });
}

}  // namespace brevanto
