#include "editor/timeline/PlayheadAddButton.h"

#include <QMenu>
#include <QPainter>

#include "design/DesignTokens.h"

namespace brevanto {

PlayheadAddButton::PlayheadAddButton(QWidget* parent) : QToolButton(parent) {
  setObjectName(QStringLiteral("playheadAdd"));
  setToolTip(QStringLiteral("Add something here"));
  setAccessibleName(QStringLiteral("Add something here"));
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::ArrowCursor);
  setFixedSize(sizeHint());
  menu_ = new QMenu(this);
  menu_->setObjectName(QStringLiteral("menu.playheadAdd"));
  connect(menu_, &QMenu::aboutToShow, this, [this] {
    menu_->clear();
    if (fill_) fill_(*menu_);
  });
  setMenu(menu_);
  setPopupMode(QToolButton::InstantPopup);
}

void PlayheadAddButton::setHovered(bool hovered) {
  hovered_ = hovered;
  scale_.moveTo(
      hovered ? kHoverScale : 1.0, Motion::hover, this, [this] { update(); }, ReduceMotion::isOn());
}

void PlayheadAddButton::enterEvent(QEnterEvent* event) {
  QToolButton::enterEvent(event);
  setHovered(true);
}

void PlayheadAddButton::leaveEvent(QEvent* event) {
  QToolButton::leaveEvent(event);
  setHovered(false);
}

void PlayheadAddButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
  p.setPen(Qt::NoPen);
  p.setBrush(DesignColor::accent(palette()));
  p.drawEllipse(bounds);
  // The plus, heavy and white, grows about the centre under the pointer.
  const QPointF centre = bounds.center();
  const double arm = 4.5 * scale_.value() - 0.75;
  QPen pen(Qt::white, 2 * std::min(scale_.value(), kHoverScale), Qt::SolidLine, Qt::RoundCap);
  p.setPen(pen);
  p.drawLine(QPointF(centre.x() - arm, centre.y()), QPointF(centre.x() + arm, centre.y()));
  p.drawLine(QPointF(centre.x(), centre.y() - arm), QPointF(centre.x(), centre.y() + arm));
}

}  // namespace brevanto
