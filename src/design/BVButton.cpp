/*
 * Draws a capsule text button whose look comes from its style. Input and widget changes end in
 * follow(), which turns the current state into targets for two eased values, scale_ and
 * fillOpacity_. paintEvent() takes those two from the animation but reads colours and overall
 * opacity straight from appearance(), so they switch at the next paint. The symbol is optional,
 * and its room counts in the size hint and the drawing alike.
 */
#include "design/BVButton.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

#include "design/DesignTokens.h"
#include "design/PressScale.h"
#include "design/Symbols.h"

namespace brevanto {

namespace {

// Half the height as radius makes the short ends half circles: a 100 by 32 rect gets a radius of
// 16. Painting and hit testing share this shape.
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
  // isDown() has already changed when these signals arrive, so follow() reads the new pressed
  // state.
  connect(this, &QAbstractButton::pressed, this, &BVButton::follow);
  connect(this, &QAbstractButton::released, this, &BVButton::follow);
}

// The kind affects colours alone, which paintEvent() reads afresh, so a repaint is enough and no
// animation has to be retargeted.
void BVButton::setKind(BVButtonStyle::Kind kind) {
  style_.kind = kind;
  update();
}

BVButtonStyle::State BVButton::state() const { return {isEnabled(), hovering_, isDown()}; }

BVButtonStyle::Appearance BVButton::appearance() const { return style_.appearance(state(), palette()); }

void BVButton::follow() {
  const auto target = appearance();
  const bool jump = ReduceMotion::isOn();
  const auto repaint = [this] { update(); };
  scale_.moveTo(target.scale, Motion::press, this, repaint, jump);
  fillOpacity_.moveTo(target.fillOpacity, Motion::hover, this, repaint, jump);
  // Text colour and overall opacity are not animated, so they need a repaint even if neither eased
  // value has to move.
  update();
}

namespace {
constexpr int kSymbolGap = 6;
}  // namespace

void BVButton::setSymbol(std::string symbol) {
  if (symbol == symbol_) return;
  symbol_ = std::move(symbol);
  updateGeometry();
  update();
}

// The width the symbol takes, with its gap before any text.
int BVButton::symbolRoom() const {
  if (symbol_.empty()) return 0;
  // The symbol is a square as high as the font's line: at a height of 18 it takes 18 alone, or 24
  // with the gap before text.
  const int side = QFontMetrics(font()).height();
  return text().isEmpty() ? side : side + kSymbolGap;
}

QSize BVButton::sizeHint() const {
  const QFontMetrics metrics(font());
  const int width = metrics.horizontalAdvance(text()) + symbolRoom() + 2 * BVButtonStyle::kHorizontalPadding;
  const int height = std::max(BVButtonStyle::kMinimumHeight, metrics.height() + 2 * BVButtonStyle::kVerticalPadding);
  // The width is at least the height, so the capsule cannot become narrower than a circle. With a
  // text 60 wide, a line height of 18 and no symbol, this gives 92 by 34.
  return {std::max(width, height), height};
}

QSize BVButton::minimumSizeHint() const { return sizeHint(); }

void BVButton::paintEvent(QPaintEvent*) {
  const auto look = appearance();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(look.opacity);
  // Scaling touches the painting alone; hitButton() keeps testing the full-size capsule.
  scaleAboutCentre(painter, rect(), scale_.value());
  painter.fillPath(capsule(rect()), DesignColor::withOpacity(look.fill, fillOpacity_.value()));
  painter.setPen(look.text);
  painter.setFont(font());
  if (symbol_.empty()) {
    painter.drawText(rect(), Qt::AlignCenter, text());
    return;
  }
  // Symbol and text centred together.
  const QFontMetrics metrics(font());
  const int side = metrics.height();
  const int width = symbolRoom() + metrics.horizontalAdvance(text());
  // In a button 120 wide with 24 of symbol room and 56 of text, the pair is 80 wide, so it starts
  // at 20 and the text at 44.
  const int left = (rect().width() - width) / 2;
  painter.drawPixmap(QRect(left, (rect().height() - side) / 2, side, side),
                     Symbols::pixmap(symbol_, side, look.text, devicePixelRatioF()));
  painter.drawText(QRect(left + symbolRoom(), 0, rect().width() - left - symbolRoom(), rect().height()),
                   Qt::AlignLeft | Qt::AlignVCenter, text());
}

void BVButton::enterEvent(QEnterEvent* event) {
  // Set before follow(), which reads the flag through state().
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

// Clicks in the corners outside the capsule are not taken, though hovering goes by the whole
// widget rectangle.
bool BVButton::hitButton(const QPoint& pos) const { return capsule(rect()).contains(pos); }

}  // namespace brevanto
