/*
 * Draws a capsule-shaped push button whose look follows its enabled, hovered and pressed state.
 * Each change of state ends in follow(), which asks the style for the new appearance and sends the
 * scale and the fill opacity towards it. paintEvent() combines those two moving values with the
 * colours and overall opacity of the current appearance, which apply at once.
 */
#include "app/design/BVButton.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/design/DesignTokens.h"
#include "app/design/PressScale.h"

namespace brevanto {

namespace {

// A radius of half the height makes both ends half circles.
QPainterPath capsule(const QRectF& rect) {
  QPainterPath path;
  const double radius = rect.height() / 2;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

}  // namespace

BVButton::BVButton(const QString& text, BVButtonStyle::Kind kind, QWidget* parent) : QAbstractButton(parent) {
  style_.kind = kind;
  setText(text);
  setFont(DesignFont::headline());
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  connect(this, &QAbstractButton::pressed, this, &BVButton::follow);
  connect(this, &QAbstractButton::released, this, &BVButton::follow);
}

void BVButton::setKind(BVButtonStyle::Kind kind) {
  style_.kind = kind;
  update();
}

BVButtonStyle::State BVButton::state() const { return {isEnabled(), hovering_, isDown()}; }

BVButtonStyle::Appearance BVButton::appearance() const { return style_.appearance(state(), palette()); }

// Call this after the state has changed, since the target is worked out from the state at that
// moment. Reduced motion is read anew each time, so a change of that setting counts from the next
// call.
void BVButton::follow() {
  const auto target = appearance();
  const bool jump = ReduceMotion::isOn();
  const auto repaint = [this] { update(); };
  scale_.moveTo(target.scale, Motion::press, this, repaint, jump);
  fillOpacity_.moveTo(target.fillOpacity, Motion::hover, this, repaint, jump);
  update();
}

QSize BVButton::sizeHint() const {
  const QFontMetrics metrics(font());
  const int width = metrics.horizontalAdvance(text()) + 2 * BVButtonStyle::kHorizontalPadding;
  const int height = std::max(BVButtonStyle::kMinimumHeight, metrics.height() + 2 * BVButtonStyle::kVerticalPadding);
  // Never narrower than high, or the capsule's ends would not fit: a padded width of 20 at a
  // height of 36 gives 36 by 36.
  return {std::max(width, height), height};
}

QSize BVButton::minimumSizeHint() const { return sizeHint(); }

void BVButton::paintEvent(QPaintEvent*) {
  const auto look = appearance();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(look.opacity);
  // Set before anything is drawn, so the fill and the text scale together about the same centre.
  scaleAboutCentre(painter, rect(), scale_.value());
  painter.fillPath(capsule(rect()), DesignColor::withOpacity(look.fill, fillOpacity_.value()));
  painter.setPen(look.text);
  painter.setFont(font());
  painter.drawText(rect(), Qt::AlignCenter, text());
}

void BVButton::enterEvent(QEnterEvent* event) {
  // Set before follow(), which reads it through state().
  hovering_ = true;
  follow();
  QAbstractButton::enterEvent(event);
}

void BVButton::leaveEvent(QEvent* event) {
  hovering_ = false;
  follow();
  QAbstractButton::leaveEvent(event);
}

void BVButton::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange) follow();
  QAbstractButton::changeEvent(event);
}

// Clicks in the corners outside the capsule miss. The full-size shape is tested, not the scaled
// one, so the target stays still while the button moves.
bool BVButton::hitButton(const QPoint& pos) const { return capsule(rect()).contains(pos); }

}  // namespace brevanto
