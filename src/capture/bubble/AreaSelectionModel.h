#pragma once
// Thread: main. Choosing a screen area to record. One AreaSelectionModel holds one
// choice while its overlays (one per display, AreaSelector) are open; the geometry
// here is pure so that the overlays' views and the tests share it. Rectangles are in
// points with y growing downward: display-local (origin at the display's top left)
// unless said to be global (the root window's space).

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <QPointF>
#include <QRectF>
#include <QString>

#include "capture/screen/CaptureTarget.h"
#include "capture/screen/ShareableContent.h"

namespace brevanto {

struct AreaSelection {
  CaptureTarget target;    // always an area: display and rectangle in the display's pixels
  bool recordNow = false;  // the person asked to record at once
};

enum class AreaAspect { free, wide, tall, square, classic };
inline constexpr std::array<AreaAspect, 5> kAreaAspects{AreaAspect::free, AreaAspect::wide, AreaAspect::tall,
                                                        AreaAspect::square, AreaAspect::classic};
std::string_view rawValue(AreaAspect aspect);
std::optional<AreaAspect> areaAspect(std::string_view raw);
std::optional<double> ratio(AreaAspect aspect);  // width over height; none when free
QString label(AreaAspect aspect);
// The rectangle reshaped to the aspect around its centre, kept inside bounds.
QRectF fit(AreaAspect aspect, const QRectF& rect, const QRectF& bounds);

enum class AreaCorner { topLeft, topRight, bottomLeft, bottomRight };
inline constexpr std::array<AreaCorner, 4> kAreaCorners{AreaCorner::topLeft, AreaCorner::topRight,
                                                        AreaCorner::bottomLeft, AreaCorner::bottomRight};
QPointF cornerPoint(AreaCorner corner, const QRectF& rect);
AreaCorner opposite(AreaCorner corner);
// The first corner (in declaration order) within 12 points of the point.
std::optional<AreaCorner> nearCorner(QPointF point, const QRectF& rect);

// The rectangle a drag from anchor to point draws under the aspect, cut to the display
// (0, 0, size); a fixed aspect cut by an edge shrinks toward the anchor, keeping its ratio.
QRectF shapedRect(QPointF anchor, QPointF point, AreaAspect aspect, QSizeF size);
// Where the toolbar's centre goes for a selection: below it, else above, else inside
// along its bottom edge; never within 8 points of the display's sides.
QPointF toolbarPosition(const QRectF& rect, const QRectF& screen, QSizeF toolbarSize);
// The size read-out: the selection in the display's pixels.
QString pixelSizeText(const QRectF& rect, double pixelsPerPoint);

class AreaSelectionModel {
 public:
  struct Display {
    std::uint32_t id = 0;         // the RandR id the capture targets use
    QRectF bounds;                // global
    double pixelsPerPoint = 1.0;  // the display's pixels per point
  };

  AreaSelectionModel(std::vector<Display> displays, std::vector<QRectF> windows);

  std::optional<std::uint32_t> displayID;  // where the selection lies; none until drawn
  std::optional<QRectF> rect;              // the selection, local to displayID
  AreaAspect aspect = AreaAspect::free;
  std::optional<QRectF> hoveredWindow;  // a candidate window while nothing is selected
  std::optional<std::uint32_t> hoverDisplayID;
  std::function<void(std::optional<AreaSelection>)> finish;  // called at most once
  std::function<void()> changed;                             // the overlays repaint

  const std::vector<QRectF>& windows() const { return windows_; }
  const std::vector<Display>& displays() const { return displays_; }
  const Display* display(std::uint32_t id) const;

  void cancel();
  // Ends with the settled selection; does nothing while nothing is selected.
  void confirm(bool recordNow);
  // The frame (local, cut to the display) of the frontmost window under a local point.
  std::optional<QRectF> windowFrame(QPointF point, std::uint32_t display) const;
  void notify() const {
    if (changed) changed();
  }

  // Whole points, inside bounds, at least 64 x 64.
  static QRectF settled(const QRectF& rect, const QRectF& bounds);
  // The frames (global) of other programs' normal windows, front to back, big enough
  // to be worth a click.
  static std::vector<QRectF> visibleWindowFrames(const std::vector<ShareableContent::Window>& windows,
                                                 std::int32_t ownProcess);

 private:
  void end(std::optional<AreaSelection> selection);

  std::vector<Display> displays_;
  std::vector<QRectF> windows_;
};

}  // namespace brevanto
