#pragma once
// Thread: any (pure functions of their arguments). The geometry the compositor's
// stages share: placing a picture into a canvas rectangle, the part of the screen
// a zoom shows, where the screen and the camera sit on the canvas, whether the
// camera fills it, and the largest rectangle of a shape inside another.
//
// Layout rectangles are top-left (origin at the top-left corner, y down), as the
// edit stores them; pictures have their origin at the bottom left. A top-left
// rectangle (x, y, w, h) on a canvas of height H is the picture rectangle
// (x, H - y - h, w, h).

#include <optional>

#include "compositor/CompositionPlan.h"
#include "model/looks/LayoutDesign.h"
#include "picture/Picture.h"

namespace brevanto {

using LayoutRect = CanvasStyle::Rect;

picture::Rect pictureRect(const LayoutRect& r, double canvasHeight);

// The picture scaled to cover (fill) or fit inside (contain) the rectangle,
// centred on it, clipped to it (contain: to the picture's own placed extent) with
// rounded corners of the radius, faded by the opacity. The empty picture for an
// empty picture, a side of the rectangle of 1 or less, or an opacity of 0 or less.
picture::Picture placeImage(const picture::Picture& image, bool fill, const LayoutRect& rect, double radius,
                            double opacity, double canvasHeight);

// placeImage() in two steps: the picture scaled and centred, cropped to where it
// shows (the clip), and then its corners rounded and its fade. A picture that holds
// its place can keep the first step's pixels and draw only the second each frame.
struct PlacedPixels {
  picture::Picture pixels;
  picture::Rect clip;
};
std::optional<PlacedPixels> placedPixels(const picture::Picture& image, bool fill, const LayoutRect& rect,
                                         double canvasHeight);
picture::Picture roundedAndFaded(const PlacedPixels& placed, double radius, double opacity);

// The part of a picture of the given size that the zoom at a source time shows.
struct ZoomWindow {
  double scale = 1;
  LayoutRect window;                         // top-left, in the picture
  std::optional<CursorTrack::Point> center;  // the point the zoom centres on, when zoomed
};
ZoomWindow zoomWindow(const CompositionPlan& plan, double atSourceMs, CanvasStyle::Size size);

// Where the screen is drawn on the canvas, in which the picture-in-picture bubble sits.
LayoutRect screenArea(const CompositionPlan& plan);

// The camera's rectangle on the canvas at an edit time (picture coordinates), or
// nothing when the edit shows no camera there.
std::optional<picture::Rect> cameraRect(const CompositionPlan& plan, double atMs);

// The top of a camera band along the whole bottom edge, as a share of the height
// from the top, when the caption style leaves the position to the layout.
std::optional<double> cameraBandTop(const CompositionPlan& plan, const std::optional<CaptionStyle>& style, double atMs);

bool cameraFillsCanvas(const SegmentShown& shown, double width, double height);

// The largest rectangle of the aspect (width / height) centred in the rectangle.
LayoutRect fitRect(double aspect, const LayoutRect& in);

}  // namespace brevanto
