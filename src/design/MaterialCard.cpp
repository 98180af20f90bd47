/*
 * Paints a rounded card with a shadow inside a widget larger than the card. shadowMargins is the
 * one source for that difference: the constructor adds the padding to it for the children's
 * margins, and cardRect takes it off for painting. paintEvent works from back to front: shadow,
 * fill, border.
 */
#include "design/MaterialCard.h"

#include <cmath>

#include <QPainter>
#include <QPainterPath>

#include "design/DesignTokens.h"

namespace brevanto {

MaterialCard::MaterialCard(Look look, QWidget* parent) : QWidget(parent), look_(look) {
  setAttribute(Qt::WA_TranslucentBackground);
  const QMargins room = shadowMargins();
  // With the default look the shadow needs 12, 8, 12 and 16 (left, top, right, bottom), so the
  // contents start at 24, 20, 24 and 28.
  setContentsMargins(room.left() + look_.padding, room.top() + look_.padding, room.right() + look_.padding,
                     room.bottom() + look_.padding);
}

QMargins MaterialCard::shadowMargins() const {
  const int r = look_.shadowRadius;
  const QPoint o = look_.shadowOffset;
  // The offset moves room from one side to the other; an offset beyond the radius would make a
  // side negative, hence the floor of 0.
  return {std::max(0, r - o.x()), std::max(0, r - o.y()), std::max(0, r + o.x()), std::max(0, r + o.y())};
}

QRectF MaterialCard::cardRect() const { return QRectF(rect()).marginsRemoved(shadowMargins().toMarginsF()); }

void MaterialCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF card = cardRect();
  const double radius = look_.capsule ? card.height() / 2 : look_.cornerRadius;

  // The shadow: rings growing outward with falling strength, a cheap stand-in for a
  // Gaussian blur of the card's shape.
  const int rings = std::max(1, look_.shadowRadius);
  const QRectF shadow = card.translated(look_.shadowOffset);
  painter.setPen(Qt::NoPen);
  for (int i = rings; i >= 1; --i) {
    const double t = static_cast<double>(i) / rings;
    // Each ring is a filled shape, so the strengths add up towards the card. The outermost adds 0;
    // ring 6 of 12 at opacity 0.12 adds 0.12 * 0.25 * 2.2 / 12 = 0.0055.
    const double strength = look_.shadowOpacity * (1 - t) * (1 - t) * 2.2 / rings;
    QPainterPath ring;
    ring.addRoundedRect(shadow.adjusted(-i, -i, i, i), radius + i, radius + i);
    painter.fillPath(ring, QColor::fromRgbF(0, 0, 0, static_cast<float>(strength)));
  }

  QPainterPath shape;
  shape.addRoundedRect(card, radius, radius);
  const QPalette& colours = palette();
  QColor fill = colours.color(QPalette::Window);
  fill = DesignColor::isDark(colours) ? fill.lighter(115) : fill.lighter(104);
  painter.fillPath(shape, DesignColor::withOpacity(fill, look_.fillOpacity));
  const QColor border = look_.borderColor.isValid()
                            ? look_.borderColor
                            : DesignColor::withOpacity(DesignColor::primary(colours), look_.borderOpacity);
  painter.setPen(QPen(border, 1));
  painter.setBrush(Qt::NoBrush);
  // The inset of half the pen's width keeps the whole line inside the card, and the smaller radius
  // keeps it parallel to the edge.
  painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
}

}  // namespace brevanto
