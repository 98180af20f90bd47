/*
 * Writes a style's values over the look of an edit in place, leaving every field not assigned here
 * as it was.
 */
#include "model/edit/ApplyStyle.h"

#include <algorithm>

namespace brevanto {

void applyStyle(const EditStyle& style, EditDocument& document, const std::vector<LayoutDesign>& designs,
                bool hasCamera) {
  // The pinned words and words per page are taken from the old captions first, because the
  // assignment below replaces those captions whole.
  CaptionStyle captions = style.captions;
  captions.emphasized = document.captions ? document.captions->emphasized : std::nullopt;
  captions.words = document.captions ? document.captions->words : std::nullopt;
  document.captions = std::move(captions);

  document.palette = style.palette;

  CanvasStyle& canvas = document.canvas;
  canvas.backdrop = style.backdrop;
  canvas.padding = style.padding;
  canvas.cornerRadius = style.cornerRadius;

  if (!document.bubble) document.bubble = BubbleLook{};
  document.bubble->shape = style.bubbleShape;
  document.bubble->size = style.bubbleSize;
  document.bubble->corner = style.bubbleCorner;

  // Cleared first, so a style whose design id is not among `designs` leaves no default design. The
  // default layout goes in that case too; it stays only when the style names no design.
  canvas.defaultDesign.reset();
  if (style.design) {
    const auto found = std::ranges::find(designs, *style.design, &LayoutDesign::id);
    if (found != designs.end()) canvas.defaultDesign = *found;
    canvas.defaultLayout.reset();
  }
  canvas.tallDesign.reset();
  if (hasCamera) canvas.tallDesign = style.tallLayoutDesign(designs);

  document.grade = style.grade;
  document.zoomMotionBlur = style.zoomMotionBlur;
  document.style = style.id;
}

}  // namespace brevanto
