/*
 * Turns a vertical drag over the player into live caption positions grouped as one undo step. The
 * first dragStep opens the model's interaction and endDrag must follow to close it and clear the
 * drag's state. Places are shares of the picture's height, measured in the canvas as fitted into
 * the view.
 */
#include "editor/gallery/CaptionDragLayer.h"

#include "compositor/CompositionPlan.h"
#include "compositor/LayoutGeometry.h"
#include "editor/EditorModel.h"
#include "editor/inspector/OverlayGeometry.h"

namespace brevanto {

bool CaptionDragLayer::isShown() const {
  return model_ && model_->plan() && model_->document() && model_->document()->captions;
}

std::optional<double> CaptionDragLayer::currentY() const {
  if (!isShown()) return std::nullopt;
  const CaptionStyle& style = *model_->document()->captions;
  if (const auto y = cameraBandTop(*model_->plan(), style, model_->currentTimeMs())) return y;
  return style.look().verticalPosition;
}

std::optional<QRectF> CaptionDragLayer::picture(QSizeF view) const {
  if (!isShown()) return std::nullopt;
  const auto& canvas = model_->plan()->canvasSize;
  return aspectFitRect(QSizeF(canvas.width, canvas.height), view);
}

std::optional<QRectF> CaptionDragLayer::band(QSizeF view) const {
  const auto frame = picture(view);
  const auto y = liveY_ ? liveY_ : currentY();
  if (!frame || !y) return std::nullopt;
  return captionBand(*frame, *y);
}

void CaptionDragLayer::dragStep(double translationY, QSizeF view, bool snapping) {
  const auto frame = picture(view);
  if (!frame) return;
  // Only the first step reads the place; later ones apply the whole translation to that same
  // start, so movement is not added twice.
  if (!startY_) {
    startY_ = currentY();
    if (!startY_) return;
    model_->beginInteraction();
  }
  const CaptionStep step = captionAfterDrag(*startY_, translationY, frame->height(), snapping);
  guide_ = step.guide;
  liveY_ = step.y;
  model_->setCaptionY(step.y);
}

void CaptionDragLayer::endDrag() {
  // Without a start no interaction was opened, so there is none to end.
  if (model_ && startY_) model_->endInteraction(kMoveCaptions, undo_);
  startY_.reset();
  liveY_.reset();
  guide_.reset();
}

void CaptionDragLayer::resetPosition() {
  if (model_) model_->resetCaptionPosition(undo_, kResetPosition);
}

}  // namespace brevanto
