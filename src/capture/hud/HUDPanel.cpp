/*
 * Wraps one HUDView in a window that keeps the view's size: contentResized leads to followContent,
 * its resize to resizeEvent, and that on to onResized. A drag moves the window, and moveEvent
 * passes each new position to onMoved, whether the drag or other code caused it.
 */
#include "capture/hud/HUDPanel.h"

#include <QMouseEvent>
#include <QPainterPath>
#include <QRegion>
#include <QVBoxLayout>

#include "capture/hud/HUDView.h"
#include "design/Compositing.h"

namespace brevanto {

HUDPanel::HUDPanel(HUDView* content, bool translucent)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::NoDropShadowWindowHint),
      content_(content) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TranslucentBackground, translucent);
  setFocusPolicy(Qt::NoFocus);
  setWindowTitle(QStringLiteral("Take controls"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSizeConstraint(QLayout::SetFixedSize);
  // The panel becomes the view's parent, so the view is destroyed with it.
  content_->setParent(this);
  content_->setTranslucent(translucent);
  column->addWidget(content_);
  connect(content_, &HUDView::contentResized, this, &HUDPanel::followContent);
  resize(content_->sizeHint());
}

void HUDPanel::followContent() {
  const QSize wanted = content_->sizeHint();
  if (size() == wanted) return;
  resize(wanted);
}

void HUDPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Without a compositing manager the window cannot be see-through: it is cut to
  // the capsule instead, so no box shows around it.
  if (!testAttribute(Qt::WA_TranslucentBackground)) {
    // The same inset rectangle that HUDView::paintEvent fills; the two must stay in step or the
    // mask would cut into the drawing.
    const QRectF capsule =
        QRectF(rect()).adjusted(HUDView::kMargin, HUDView::kMargin, -HUDView::kMargin, -HUDView::kMargin);
    QPainterPath outline;
    outline.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
  }
  if (onResized) onResized();
}

void HUDPanel::keepAboveEverywhere() {
  Compositing::showOnEveryDesktop(*this);
  Compositing::setWindowStates(*this, true, {"_NET_WM_STATE_STICKY", "_NET_WM_STATE_ABOVE"});
}

void HUDPanel::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  if (onMoved) onMoved(pos());
}

void HUDPanel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) grab_ = event->position().toPoint();
}

void HUDPanel::mouseMoveEvent(QMouseEvent* event) {
  // Global pointer less the grab offset gives the top-left corner: grabbed at (20, 10) with the
  // pointer now at (520, 310), the panel goes to (500, 300).
  if (grab_) move(event->globalPosition().toPoint() - *grab_);
}

void HUDPanel::mouseReleaseEvent(QMouseEvent*) { grab_.reset(); }

}  // namespace brevanto
