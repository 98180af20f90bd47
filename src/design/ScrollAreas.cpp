#include "design/ScrollAreas.h"

#include <QScrollBar>
#include <QWheelEvent>

#include "design/DesignTokens.h"

namespace brevanto {

ClearScrollArea::ClearScrollArea(Qt::Orientation orientation, QWidget* parent)
    : QScrollArea(parent), orientation_(orientation) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  viewport()->setAutoFillBackground(false);
  setAttribute(Qt::WA_TranslucentBackground);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  if (orientation == Qt::Horizontal) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return;
  }
  const QColor handle = DesignColor::tertiary(palette());
  verticalScrollBar()->setStyleSheet(
      QStringLiteral("QScrollBar:vertical { width: 6px; background: transparent; margin: 2px 0 2px 0; }"
                     "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 24px; }"
                     "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                     "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
          .arg(handle.name(QColor::HexArgb)));
}

void ClearScrollArea::wheelEvent(QWheelEvent* event) {
  if (orientation_ == Qt::Horizontal && event->angleDelta().x() == 0) {
    QScrollBar* bar = horizontalScrollBar();
    bar->setValue(bar->value() - event->angleDelta().y() / 2);
    event->accept();
    return;
  }
  QScrollArea::wheelEvent(event);
}

}  // namespace brevanto
