/*
 * Turns each segment arrangement into a display name; the short form replaces two of the long ones
 * and defers to title for the rest.
 */
#include "model/looks/SegmentLayout.h"

namespace brevanto {

std::string_view title(SegmentLayout layout) {
  switch (layout) {
    case SegmentLayout::pip:
      return "Bubble";
    case SegmentLayout::split:
      return "Side by side";
    case SegmentLayout::camera:
      return "Camera";
    case SegmentLayout::screen:
      return "Screen only";
    case SegmentLayout::stack:
      return "Stacked";
    case SegmentLayout::facecam:
      return "Facecam";
  }
  // Reached only by a value outside the enumerators, which gets an empty view.
  return {};
}

std::string_view shortTitle(SegmentLayout layout) {
  switch (layout) {
    case SegmentLayout::split:
      return "Side";
    case SegmentLayout::screen:
      return "Screen";
    default:
      return title(layout);
  }
}

}  // namespace brevanto
