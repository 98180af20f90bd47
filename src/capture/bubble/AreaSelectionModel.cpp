/*
 * Turns drags, clicks and aspect choices into a rectangle on one display, and at the end into a
 * capture target in that display's pixels. The free functions are pure geometry in points. The
 * overlays write the model's public displayID, rect and aspect and then call notify(), so the
 * model itself checks nothing until confirm(). Confirming settles the rectangle, scales it and
 * passes it to finish; cancelling passes none through the same end().
 */
#include "capture/bubble/AreaSelectionModel.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace brevanto {

namespace {

constexpr double kCornerReach = 12;
constexpr double kMinimumSide = 64;
constexpr double kToolbarGap = 14;
constexpr double kEdgeGap = 8;

// When low exceeds high, as for a box larger than its bounds, the result is high; std::clamp would
// be undefined there.
double clamp(double value, double low, double high) { return std::min(std::max(value, low), high); }

// The smallest rectangle of whole points holding the rectangle.
QRectF integral(const QRectF& r) {
  // Edges are rounded, not the size: left 10.4 and right 20.2 give left 10 and width 11.
  const double left = std::floor(r.left()), top = std::floor(r.top());
  return {left, top, std::ceil(r.right()) - left, std::ceil(r.bottom()) - top};
}

}  // namespace

std::string_view rawValue(AreaAspect aspect) {
  switch (aspect) {
    case AreaAspect::free:
      return "free";
    case AreaAspect::wide:
      return "wide";
    case AreaAspect::tall:
      return "tall";
    case AreaAspect::square:
      return "square";
    case AreaAspect::classic:
      return "classic";
  }
  return "free";
}

// The match is exact and case-sensitive; any other string gives none.
std::optional<AreaAspect> areaAspect(std::string_view raw) {
  for (AreaAspect aspect : kAreaAspects)
    if (rawValue(aspect) == raw) return aspect;
  return std::nullopt;
}

std::optional<double> ratio(AreaAspect aspect) {
  switch (aspect) {
    case AreaAspect::free:
      return std::nullopt;
    case AreaAspect::wide:
      return 16.0 / 9.0;
    case AreaAspect::tall:
      return 9.0 / 16.0;
    case AreaAspect::square:
      return 1.0;
    case AreaAspect::classic:
      return 4.0 / 3.0;
  }
  return std::nullopt;
}

QString label(AreaAspect aspect) {
  switch (aspect) {
    case AreaAspect::free:
      return QStringLiteral("Free");
    case AreaAspect::wide:
      return QStringLiteral("16:9");
    case AreaAspect::tall:
      return QStringLiteral("9:16");
    case AreaAspect::square:
      return QStringLiteral("1:1");
    case AreaAspect::classic:
      return QStringLiteral("4:3");
  }
  return {};
}

// Keeps the width and derives the height, shrinking both when a bound is passed. A 400 x 300
// rectangle made 9:16 wants a height of 711; in bounds 600 high it becomes 337.5 x 600. A free
// aspect returns the rectangle untouched, not even moved inside bounds.
QRectF fit(AreaAspect aspect, const QRectF& rect, const QRectF& bounds) {
  const auto r = ratio(aspect);
  if (!r) return rect;
  double w = rect.width();
  double h = w / *r;
  if (h > bounds.height()) {
    h = bounds.height();
    w = h * *r;
  }
  // This step only lowers the height further, so the height limit above still holds.
  if (w > bounds.width()) {
    w = bounds.width();
    h = w / *r;
  }
  const double x = clamp(rect.center().x() - w / 2, bounds.left(), bounds.right() - w);
  const double y = clamp(rect.center().y() - h / 2, bounds.top(), bounds.bottom() - h);
  return {x, y, w, h};
}

QPointF cornerPoint(AreaCorner corner, const QRectF& rect) {
  switch (corner) {
    case AreaCorner::topLeft:
      return rect.topLeft();
    case AreaCorner::topRight:
      return {rect.right(), rect.top()};
    case AreaCorner::bottomLeft:
      return {rect.left(), rect.bottom()};
    case AreaCorner::bottomRight:
      return {rect.right(), rect.bottom()};
  }
  return rect.topLeft();
}

AreaCorner opposite(AreaCorner corner) {
  switch (corner) {
    case AreaCorner::topLeft:
      return AreaCorner::bottomRight;
    case AreaCorner::topRight:
      return AreaCorner::bottomLeft;
    case AreaCorner::bottomLeft:
      return AreaCorner::topRight;
    case AreaCorner::bottomRight:
      return AreaCorner::topLeft;
  }
  return AreaCorner::topLeft;
}

std::optional<AreaCorner> nearCorner(QPointF point, const QRectF& rect) {
  for (AreaCorner corner : kAreaCorners) {
    const QPointF d = point - cornerPoint(corner, rect);
    // The reach is a circle, edge included: an offset of (9, 8) is 12.04 away and misses.
    if (std::hypot(d.x(), d.y()) <= kCornerReach) return corner;
  }
  return std::nullopt;
}

QRectF shapedRect(QPointF anchor, QPointF point, AreaAspect aspect, QSizeF size) {
  double dx = point.x() - anchor.x();
  double dy = point.y() - anchor.y();
  const auto r = ratio(aspect);
  if (r) {
    const auto sign = [](double v) { return v < 0 ? -1.0 : 1.0; };
    // The axis that asks for the larger box wins. At 16:9 a drag of (160, -50) gives 160 / (16/9)
    // = 90, so dy becomes -90; the sign keeps the drag's direction, and zero counts as positive.
    if (std::abs(dx) / *r >= std::abs(dy))
      dy = std::abs(dx) / *r * sign(dy);
    else
      dx = std::abs(dy) * *r * sign(dx);
  }
  // A drag left or up has negative sides, which normalized() turns round before the cut.
  const QRectF drawn = QRectF(anchor.x(), anchor.y(), dx, dy).normalized();
  const QRectF display(QPointF(0, 0), size);
  const QRectF cut = drawn.intersected(display);
  const bool none = cut.width() <= 0 || cut.height() <= 0;
  if (!r || none || (cut.width() == drawn.width() && cut.height() == drawn.height()))
    return none ? QRectF(0, 0, 0, 0) : cut;
  // The side that lost the larger share sets the scale. A square drawn 200 to the left and down
  // from (100, 100) keeps 100 of its 200 width, so s is 0.5 and the result is (0, 100, 100, 100),
  // still touching the anchor.
  const double s = std::min(cut.width() / drawn.width(), cut.height() / drawn.height());
  const double w = drawn.width() * s;
  const double h = drawn.width() * s / *r;
  const double x = drawn.left() < anchor.x() ? anchor.x() - w : anchor.x();
  const double y = drawn.top() < anchor.y() ? anchor.y() - h : anchor.y();
  return {x, y, w, h};
}

QPointF toolbarPosition(const QRectF& rect, const QRectF& screen, QSizeF toolbarSize) {
  const double w = toolbarSize.width(), h = toolbarSize.height();
  // y is the toolbar's centre. With a 40 high toolbar, a 1080 high screen and a selection from 10
  // to 1050, below gives 1084 and above gives -24, both past the edge gap, so it lands inside at
  // 1016.
  double y = rect.bottom() + kToolbarGap + h / 2;
  if (y + h / 2 > screen.bottom() - kEdgeGap) y = rect.top() - kToolbarGap - h / 2;
  if (y - h / 2 < screen.top() + kEdgeGap) y = rect.bottom() - kToolbarGap - h / 2;
  const double x = std::min(std::max(rect.center().x(), kEdgeGap + w / 2), screen.right() - w / 2 - kEdgeGap);
  return {x, y};
}

QString pixelSizeText(const QRectF& rect, double pixelsPerPoint) {
  return QStringLiteral("%1 \u00d7 %2")
      .arg(std::lround(rect.width() * pixelsPerPoint))
      .arg(std::lround(rect.height() * pixelsPerPoint));
}

AreaSelectionModel::AreaSelectionModel(std::vector<Display> displays, std::vector<QRectF> windows)
    : displays_(std::move(displays)), windows_(std::move(windows)) {}

const AreaSelectionModel::Display* AreaSelectionModel::display(std::uint32_t id) const {
  for (const Display& d : displays_)
    if (d.id == id) return &d;
  return nullptr;
}

void AreaSelectionModel::end(std::optional<AreaSelection> selection) {
  // finish is emptied before the call, so a second end, even one made from inside the callback,
  // does nothing.
  auto done = std::exchange(finish, nullptr);
  if (done) done(std::move(selection));
}

void AreaSelectionModel::cancel() { end(std::nullopt); }

void AreaSelectionModel::confirm(bool recordNow) {
  if (!displayID || !rect) return;
  const Display* d = display(*displayID);
  if (d == nullptr) return;
  // Settling comes before scaling, so the 64 minimum is in points: at 2 pixels per point the
  // smallest area is 128 x 128 pixels.
  const QRectF r = settled(*rect, QRectF(QPointF(0, 0), d->bounds.size()));
  // The capture names an area in the display's pixels.
  const double ppp = d->pixelsPerPoint;
  CaptureTarget::Area area{*displayID, {r.x() * ppp, r.y() * ppp, r.width() * ppp, r.height() * ppp}};
  end(AreaSelection{CaptureTarget{area}, recordNow});
}

std::optional<QRectF> AreaSelectionModel::windowFrame(QPointF point, std::uint32_t onDisplay) const {
  const Display* d = display(onDisplay);
  if (d == nullptr) return std::nullopt;
  const QPointF origin = d->bounds.topLeft();
  const QPointF global = point + origin;
  // The first hit wins, so windows_ must be ordered front to back.
  for (const QRectF& frame : windows_) {
    if (!frame.contains(global)) continue;
    // Frames are global and the result is local: on a display starting at x 1920, a frame from
    // 1900 to 2200 becomes -20 to 280 and is cut to 0 to 280.
    const QRectF local = frame.translated(-origin).intersected(QRectF(QPointF(0, 0), d->bounds.size()));
    if (local.isEmpty()) return std::nullopt;
    return local;
  }
  return std::nullopt;
}

QRectF AreaSelectionModel::settled(const QRectF& rect, const QRectF& bounds) {
  QRectF r = integral(rect).intersected(bounds);
  const double w = std::max(kMinimumSide, r.width());
  const double h = std::max(kMinimumSide, r.height());
  // A side raised to the minimum may pass the far edge, so the box is moved back: 30 wide at x 970
  // in bounds 1000 wide becomes 64 wide at x 936.
  const double x = std::min(std::max(r.x(), bounds.left()), bounds.right() - w);
  const double y = std::min(std::max(r.y(), bounds.top()), bounds.bottom() - h);
  return {x, y, w, h};
}

std::vector<QRectF> AreaSelectionModel::visibleWindowFrames(const std::vector<ShareableContent::Window>& windows,
                                                            std::int32_t ownProcess) {
  std::vector<QRectF> frames;
  for (const auto& w : windows) {
    if (w.type != ShareableContent::WindowType::normal) continue;
    // An ownProcess of 0 switches this filter off.
    if (ownProcess != 0 && w.processID == ownProcess) continue;
    if (w.frame.width < 80 || w.frame.height < 60) continue;
    frames.emplace_back(w.frame.x, w.frame.y, w.frame.width, w.frame.height);
  }
  return frames;
}

}  // namespace brevanto
