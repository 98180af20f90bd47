/*
 * Turns a shot's framing into a small picture, a symbol name or a spoken label. For the picture, a
 * shot size picks a scale, the scale gives a silhouette larger or smaller than the frame, and
 * clipping to the frame does the cropping. The drawing functions keep no state and work from the
 * area they are given; the widget holds the current size and source and passes them on at each
 * paint. The symbol look-ups compare whole words and end in a fallback, so an unknown word still
 * yields a symbol.
 */
#include "director/views/ShotGlyph.h"

#include <QPainter>

#include "design/DesignTokens.h"

namespace brevanto {

namespace ShotSizeGlyph {

std::string_view sourceSymbol(std::string_view source) {
  if (source == "screen") return "macwindow";
  if (source == "graphic") return "sparkles.rectangle.stack";
  if (source == "generate") return "wand.and.stars";
  if (source == "drone") return "airplane";
  if (source == "broll") return "film";
  return "video";
}

std::string_view angleSymbol(const std::optional<std::string>& angle) {
  // The view borrows the argument's text for this call only; what is returned points at literals,
  // so it outlives the argument.
  const std::string_view a = angle ? std::string_view(*angle) : std::string_view();
  if (a == "slightly-low") return "arrow.up.forward";
  if (a == "high") return "arrow.down.forward";
  if (a == "profile") return "person.crop.square.filled.and.at.rectangle";
  if (a == "three-quarter") return "rotate.3d";
  if (a == "ots") return "person.2";
  if (a == "pov") return "eye";
  if (a == "top-down") return "arrow.down.to.line";
  return "arrow.right";
}

std::string_view movementSymbol(const std::optional<std::string>& movement) {
  const std::string_view m = movement ? std::string_view(*movement) : std::string_view();
  if (m == "handheld") return "hand.raised";
  if (m == "walk-lead" || m == "walk-follow" || m == "walk-side" || m == "selfie-walk") return "figure.walk";
  if (m == "push-in") return "arrow.down.right.and.arrow.up.left";
  if (m == "pull-out") return "arrow.up.left.and.arrow.down.right";
  if (m == "pan") return "arrow.left.and.right";
  if (m == "tilt") return "arrow.up.and.down";
  if (m == "orbit") return "arrow.trianglehead.2.clockwise.rotate.90";
  if (m == "rise-reveal") return "arrow.up.circle";
  if (m == "push-reveal") return "arrow.forward.circle";
  if (m == "dronie") return "arrow.up.backward.circle";
  if (m == "top-down") return "arrow.down.to.line";
  if (m == "tracking") return "arrow.right.circle";
  return "pause";
}

std::string label(std::optional<ShotSize> size, std::string_view source) {
  return size ? std::string(shotSizeLabel(*size)) : shotSourceLabel(source);
}

namespace {

// The glyph's frame: a rectangle with small rounded corners.
QPainterPath continuousRect(const QRectF& rect, double radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

// The two modes of `figure` run opposite ways: when dividing, a smaller number makes a larger
// person. 0.2 divided gives 5 frame heights, 2 multiplied gives 2.
struct Scale {
  double figure;  // the figure's height as a multiple of the frame's
  bool divide;    // figure = height / factor instead of height * factor
  double top;     // where the head starts, in frame heights from the top
};

Scale scaleOf(ShotSize size) {
  switch (size) {
    case ShotSize::ecu:
      return {0.09, true, -0.35};
    case ShotSize::cu:
      return {0.2, true, 0.12};
    case ShotSize::mcu:
      return {0.3, true, 0.14};
    case ShotSize::ms:
      return {2, false, 0.13};
    case ShotSize::mws:
      return {0.75, true, 0.12};
    case ShotSize::ws:
      return {0.82, false, 0.12};
    case ShotSize::ews:
      return {0.34, false, 0.36};
  }
  // Reached only by a value that no case takes: a figure exactly as high as the frame.
  return {1, false, 0};
}

}  // namespace

QPainterPath figurePath(ShotSize size, const QRectF& r) {
  const Scale s = scaleOf(size);
  // S is the whole figure's height, mostly outside the frame in close sizes. For `cu` in a frame
  // 100 high, S is 500, the head 65 high from 12 to 77, and the torso starts near 86, so only its
  // top shows.
  const double S = s.divide ? r.height() / s.figure : r.height() * s.figure;
  const double c = r.center().x();
  const double top = r.top() + s.top * r.height();
  const double d = 0.13 * S, b = 0.25 * S;
  QPainterPath path;
  // Torso and lower body overlap by 0.04 S. Winding fill keeps that band solid, where the default
  // odd-even rule would leave a hole.
  path.setFillRule(Qt::WindingFill);
  path.addEllipse(QRectF(c - 0.4 * d, top, 0.8 * d, d));
  const double neck = top + 0.98 * d;
  path.addRoundedRect(QRectF(c - 0.5 * b, neck + 0.02 * S, b, 0.42 * S), 0.32 * b, 0.32 * b);
  path.addRoundedRect(QRectF(c - 0.36 * b, neck + 0.4 * S, 0.72 * b, 0.48 * S), 0.12 * b, 0.12 * b);
  return path;
}

// The inset leaves room for the outline: half of its 1.2 pen, 0.6, falls outside this rectangle
// and still fits in the 0.75.
QRectF frameRect(const QSizeF& area) { return QRectF(QPointF(0, 0), area).adjusted(0.75, 0.75, -0.75, -0.75); }

void draw(QPainter& painter, const QSizeF& area, std::optional<ShotSize> size, std::string_view source,
          const QColor& tint) {
  const QRectF F = frameRect(area);
  const QPainterPath frame = continuousRect(F, 4);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(frame, DesignColor::withOpacity(tint, 0.06));
  const bool framed = source == "camera" || source == "broll" || source == "drone";
  if (framed && size) {
    // This inner save confines the clip to the figure and horizon. Without its restore, the
    // outline below would lose its outer half.
    painter.save();
    painter.setClipPath(frame);
    painter.fillPath(figurePath(*size, F), DesignColor::withOpacity(tint, 0.55));
    if (*size == ShotSize::ews) {
      // The horizon crosses the figure's lower body, which spans about 0.54 to 0.70 of the frame's
      // height at this size.
      const double y = F.top() + 0.62 * F.height();
      painter.setPen(QPen(DesignColor::withOpacity(tint, 0.3), 1));
      painter.drawLine(QPointF(F.left(), y), QPointF(F.right(), y));
    }
    painter.restore();
  }
  painter.setPen(QPen(DesignColor::withOpacity(tint, 0.35), 1.2));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(frame);
  painter.restore();
}

}  // namespace ShotSizeGlyph

ShotGlyphView::ShotGlyphView(QSize size, QWidget* parent) : QWidget(parent), size_(size) {
  setFixedSize(size);
  setAccessibleName(QString::fromStdString(ShotSizeGlyph::label(shotSize_, source_)));
}

// Changes the framing, not the visibility; this name hides QWidget::show() for calls made through
// this class.
void ShotGlyphView::show(std::optional<ShotSize> size, std::string source) {
  shotSize_ = size;
  source_ = std::move(source);
  setAccessibleName(QString::fromStdString(ShotSizeGlyph::label(shotSize_, source_)));
  update();
}

void ShotGlyphView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  ShotSizeGlyph::draw(painter, QSizeF(size()), shotSize_, source_, DesignColor::primary(palette()));
}

}  // namespace brevanto
