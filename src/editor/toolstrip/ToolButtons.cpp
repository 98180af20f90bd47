/*
 * Draws one strip entry, a symbol over a short title, and the thin line between groups. ToolStyle
 * turns pressed, hovered and enabled into a backdrop strength, a scale and an opacity; the button
 * gathers those states from Qt's press signals, its hover and enable events and its menu's
 * visibility. When one changes, follow() sends two animated values towards the new look, and their
 * ticks ask for the repaint that paintEvent draws from. Opacity is not animated: painting takes it
 * straight from the target look.
 */
#include "editor/toolstrip/ToolButtons.h"

#include <algorithm>

#include <QEnterEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include "design/DesignTokens.h"
#include "design/PressScale.h"
#include "design/Symbols.h"

namespace brevanto {

QFont ToolStyle::titleFont() {
  QFont font = DesignFont::caption();
  font.setPixelSize(10);
  font.setWeight(QFont::Medium);
  return font;
}

ToolStyle::Look ToolStyle::look(bool pressed, bool hovered, bool enabled) {
  Look look;
  // Press outranks hover, so a held entry under the pointer gets 0.14, not 0.08; hover counts only
  // while enabled.
  look.backdropOpacity = pressed ? kPressedBackdrop : (hovered && enabled ? kHoveredBackdrop : 0);
  look.scale = pressed ? kPressedScale : 1;
  look.opacity = enabled ? 1 : kDisabledOpacity;
  return look;
}

QColor ToolStyle::backdrop(const QPalette& palette) const {
  return isDestructive ? QColor(Qt::red) : DesignColor::primary(palette);
}

ToolEntryButton::ToolEntryButton(QString title, std::string symbol, bool destructive, QWidget* parent)
    : QToolButton(parent), title_(std::move(title)), symbol_(std::move(symbol)) {
  style_.isDestructive = destructive;
  setAttribute(Qt::WA_Hover);
  // Reached with Tab and read by its title; a click leaves the focus where it was.
  setFocusPolicy(Qt::TabFocus);
  setAccessibleName(title_);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(this, &QAbstractButton::pressed, this, [this] { follow(); });
  connect(this, &QAbstractButton::released, this, [this] { follow(); });
}

void ToolEntryButton::setEntry(const QString& title, const std::string& symbol, bool on) {
  if (title == title_ && symbol == symbol_ && on == on_) return;
  // Compared before title_ is overwritten. Only the title's width enters sizeHint(), so a new
  // symbol or on-state repaints without a new layout pass.
  const bool resized = title != title_;
  title_ = title;
  symbol_ = symbol;
  on_ = on;
  if (resized) updateGeometry();
  setAccessibleName(title_);
  update();
}

void ToolEntryButton::setEntryMenu(QMenu* menu) {
  setMenu(menu);
  setPopupMode(QToolButton::InstantPopup);
  // The menu closes without a release: the look comes back from pressed.
  connect(menu, &QMenu::aboutToHide, this, [this] { QTimer::singleShot(0, this, [this] { follow(); }); });
  connect(menu, &QMenu::aboutToShow, this, [this] { follow(); });
}

ToolStyle::Look ToolEntryButton::targetLook() const {
  // An open menu counts as a press, which keeps the button shrunk and tinted for as long as the
  // menu is visible.
  const bool pressed = isDown() || (menu() && menu()->isVisible());
  return ToolStyle::look(pressed, hovered_, isEnabled());
}

void ToolEntryButton::follow(bool instantly) {
  const ToolStyle::Look target = targetLook();
  // The scale differs only between held and not held, so a new scale target means a press or a
  // release, and the backdrop then moves on the press curve; a change of hover alone uses the
  // hover curve.
  const bool pressChange = target.scale != scale_.target();
  const MotionCurve& curve = pressChange ? Motion::press : Motion::hover;
  const bool jump = instantly || ReduceMotion::isOn();
  backdrop_.moveTo(
      target.backdropOpacity, curve, this, [this] { update(); }, jump);
  scale_.moveTo(
      target.scale, Motion::press, this, [this] { update(); }, jump);
}

QSize ToolEntryButton::sizeHint() const {
  const QFontMetrics metrics(ToolStyle::titleFont());
  const int content = std::max(ToolStyle::kSymbolRowHeight, metrics.horizontalAdvance(title_));
  const int height = ToolStyle::kSymbolRowHeight + ToolStyle::kRowGap + metrics.height();
  // A 30-pixel title gives 30 + 12 = 42, raised to the minimum of 44; a 50-pixel title gives 62.
  return {std::max(ToolStyle::kMinimumWidth, content + 2 * ToolStyle::kHorizontalPadding),
          std::max(ToolStyle::kMinimumHeight, height)};
}

void ToolEntryButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds = rect();
  painter.setOpacity(targetLook().opacity);
  // Set before anything is drawn, so backdrop, symbol, title and focus ring shrink together.
  scaleAboutCentre(painter, bounds, scale_.value());

  if (backdrop_.value() > 0.001) {
    QPainterPath shape;
    shape.addRoundedRect(bounds, ToolStyle::kCornerRadius, ToolStyle::kCornerRadius);
    painter.fillPath(shape, DesignColor::withOpacity(style_.backdrop(palette()), backdrop_.value()));
  }

  const QColor ink = on_ ? DesignColor::accent(palette()) : DesignColor::primary(palette());
  const QFont font = ToolStyle::titleFont();
  const QFontMetrics metrics(font);
  const double contentHeight = ToolStyle::kSymbolRowHeight + ToolStyle::kRowGap + metrics.height();
  const double top = (bounds.height() - contentHeight) / 2;
  const QPixmap symbol = Symbols::pixmap(symbol_, ToolStyle::kSymbolSize, ink, devicePixelRatioF());
  // The 15-pixel symbol sits in the middle of its 18-pixel row, 1.5 pixels down; dividing by 2.0
  // keeps the half that integer division would drop.
  const QPointF symbolAt((bounds.width() - ToolStyle::kSymbolSize) / 2,
                         top + (ToolStyle::kSymbolRowHeight - ToolStyle::kSymbolSize) / 2.0);
  painter.drawPixmap(symbolAt, symbol);
  painter.setFont(font);
  painter.setPen(ink);
  const QRectF titleRect(0, top + ToolStyle::kSymbolRowHeight + ToolStyle::kRowGap, bounds.width(), metrics.height());
  painter.drawText(titleRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, title_);
  if (hasFocus()) {
    // The ring ignores the entry's fade. Its 2-pixel pen is centred on a rectangle inset by 1, so
    // the whole stroke stays inside the widget.
    painter.setOpacity(1);
    painter.setPen(QPen(DesignColor::accent(palette()), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(bounds.adjusted(1, 1, -1, -1), ToolStyle::kCornerRadius, ToolStyle::kCornerRadius);
  }
}

void ToolEntryButton::enterEvent(QEnterEvent* event) {
  QToolButton::enterEvent(event);
  hovered_ = true;
  follow();
}

void ToolEntryButton::leaveEvent(QEvent* event) {
  QToolButton::leaveEvent(event);
  hovered_ = false;
  follow();
}

void ToolEntryButton::changeEvent(QEvent* event) {
  QToolButton::changeEvent(event);
  // Jumps to the end of the animations, in step with the opacity, which changes at once.
  if (event->type() == QEvent::EnabledChange) follow(true);
}

ToolDivider::ToolDivider(QWidget* parent) : QWidget(parent) {
  setFixedSize(1 + 2 * 4, 26);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ToolDivider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(QRect(4, 0, 1, height()), DesignColor::withOpacity(DesignColor::primary(palette()), 0.12));
}

}  // namespace brevanto
