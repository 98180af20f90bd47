/*
 * Draws a row of equal segments and reports the one the mouse is released over. Painting and hit
 * testing both take their rectangles from segmentRect, so what is seen and what reacts stay the
 * same. A release only emits activated; the highlight moves once the owner calls setCurrentIndex.
 */
#include "design/SegmentedControl.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "design/DesignTokens.h"

namespace brevanto {

namespace {

constexpr int kInset = 2;
constexpr int kPadding = 10;
constexpr int kHeight = 24;

}  // namespace

SegmentedControl::SegmentedControl(QStringList labels, QWidget* parent) : QWidget(parent), labels_(std::move(labels)) {
  setFont(DesignFont::caption());
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SegmentedControl::setCurrentIndex(int index) {
  // An index out of range leaves the choice as it was, so with no labels every call is refused.
  if (index == current_ || index < 0 || index >= labels_.size()) return;
  current_ = index;
  update();
}

// All segments take the width of the widest label, so the choice can move without any segment
// changing size.
int SegmentedControl::segmentWidth() const {
  const QFontMetrics metrics(font());
  int widest = 0;
  for (const QString& label : labels_) widest = std::max(widest, metrics.horizontalAdvance(label));
  return widest + 2 * kPadding;
}

QSize SegmentedControl::sizeHint() const {
  return {static_cast<int>(labels_.size()) * segmentWidth() + 2 * kInset, kHeight};
}

QRect SegmentedControl::segmentRect(int index) const {
  // Given more room than its labels need, the segments share it evenly.
  const int count = std::max<int>(1, int(labels_.size()));
  const int inner = std::max(count * segmentWidth(), width() - 2 * kInset);
  // Both edges come from the same product instead of adding up a rounded width, so each right edge
  // is the next left edge and no pixel is lost: three segments over an inner width of 100 break at
  // 0, 33, 66 and 100, before the inset.
  const int left = kInset + index * inner / count;
  const int right = kInset + (index + 1) * inner / count;
  return {left, kInset, right - left, height() - 2 * kInset};
}

int SegmentedControl::segmentAt(const QPoint& point) const {
  for (int i = 0; i < labels_.size(); ++i)
    if (segmentRect(i).contains(point)) return i;
  return -1;
}

void SegmentedControl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPalette& colours = palette();
  QPainterPath track;
  track.addRoundedRect(QRectF(rect()), 7, 7);
  painter.fillPath(track, DesignColor::quaternary(colours));
  QPainterPath chosen;
  chosen.addRoundedRect(QRectF(segmentRect(current_)), 5, 5);
  painter.fillPath(chosen, colours.color(QPalette::Base));
  painter.setPen(QPen(DesignColor::quaternary(colours), 1));
  painter.drawPath(chosen);
  painter.setFont(font());
  for (int i = 0; i < labels_.size(); ++i) {
    painter.setPen(i == current_ ? DesignColor::primary(colours) : DesignColor::secondary(colours));
    painter.drawText(segmentRect(i), Qt::AlignCenter, labels_[i]);
  }
}

void SegmentedControl::mouseReleaseEvent(QMouseEvent* event) {
  const int index = segmentAt(event->position().toPoint());
  // A release on the inset or outside the widget gives -1 and chooses nothing.
  if (index >= 0) emit activated(index);
}

}  // namespace brevanto
