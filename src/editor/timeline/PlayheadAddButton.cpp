#include "editor/timeline/PlayheadAddButton.h"

#include <QMenu>
#include <QPainter>

#include "design/DesignTokens.h"

namespace brevanto {

PlayheadAddButton::PlayheadAddButton(QWidget* parent) : QAbstractButton(parent) {
  setObjectName(QStringLiteral("playheadAdd"));
  setToolTip(QStringLiteral("Add something here"));
  setAccessibleName(QStringLiteral("Add something here"));
  // Reached with Tab (Space opens the menu); a click leaves the focus where it was.
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::ArrowCursor);
  setFixedSize(sizeHint());
  menu_ = new QMenu(this);
  menu_->setObjectName(QStringLiteral("menu.playheadAdd"));
  connect(menu_, &QMenu::aboutToShow, this, [this] {
    if (!filled_) fill();
    filled_ = false;
  });
  // Opened above the plus (the timeline lies at the foot of the window), without a
  // nested event loop: the window goes on (playback, tools answering).
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (menu_->isVisible()) return;
    fill();
    filled_ = true;
    const QSize size = menu_->sizeHint();
    menu_->popup(mapToGlobal(QPoint(width() / 2 - size.width() / 2, -size.height() - 2)));
  });
}

void PlayheadAddButton::fill() {
  menu_->clear();
  if (fill_) fill_(*menu_);
}

void PlayheadAddButton::setHovered(bool hovered) {
  hovered_ = hovered;
  scale_.moveTo(
      hovered ? kHoverScale : 1.0, Motion::hover, this, [this] { update(); }, ReduceMotion::isOn());
}

void PlayheadAddButton::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  setHovered(true);
}

void PlayheadAddButton::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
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
  if (hasFocus()) {
    // The keyboard's focus: a dark ring just inside the circle's edge.
    p.setPen(QPen(DesignColor::accent(palette()).darker(170), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(bounds.adjusted(0.75, 0.75, -0.75, -0.75));
  }
}

}  // namespace brevanto
