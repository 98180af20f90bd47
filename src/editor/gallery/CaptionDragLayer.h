#pragma once
// Thread: main. Moving the captions up or down on the player: a band where they sit
// (shown while hovered or dragged), a drag that stores their place by hand with
// snapping to the top, middle and bottom places, and a double-click that gives the
// place back to their look. Every drag step is written live; the whole drag is one
// undo step "Move Captions".

#include <optional>

#include <QPointer>
#include <QRectF>
#include <QSizeF>

class QUndoStack;

namespace brevanto {

class EditorModel;

class CaptionDragLayer {
 public:
  static constexpr const char* kMoveCaptions = "Move Captions";
  static constexpr const char* kResetPosition = "Reset Caption Position";
  static constexpr const char* kHint = "Drag to move captions \u00B7 double-click to reset";
  static constexpr const char* kDraggingHint = "Captions";
  static constexpr const char* kHelp = "Drag to move the captions up or down";
  // How far (view points) the pointer moves before a press becomes a drag.
  static constexpr double kDragDistance = 2;

  CaptionDragLayer(EditorModel& model, QUndoStack* undo) : model_(&model), undo_(undo) {}

  // Whether there is anything to grab: a built edit with captions on.
  bool isShown() const;
  // Where the captions sit at the playhead (share of the picture's height): the
  // layout's own place for them when it gives one, else their look's.
  std::optional<double> currentY() const;
  // The band in a view of `view` points, at the drag's place while one runs.
  std::optional<QRectF> band(QSizeF view) const;
  std::optional<QRectF> picture(QSizeF view) const;

  bool handleShown() const { return hovering_ || liveY_.has_value(); }
  bool dragging() const { return liveY_.has_value(); }
  bool hovering() const { return hovering_; }
  void setHovering(bool hovering) { hovering_ = hovering; }
  const std::optional<double>& liveY() const { return liveY_; }
  const std::optional<double>& guide() const { return guide_; }

  // One step of a drag `translationY` points from where it started.
  void dragStep(double translationY, QSizeF view, bool snapping);
  void endDrag();
  // The double-click: one step, none when nothing changes.
  void resetPosition();

 private:
  QPointer<EditorModel> model_;
  QPointer<QUndoStack> undo_;
  bool hovering_ = false;
  std::optional<double> startY_, liveY_, guide_;
};

}  // namespace brevanto
