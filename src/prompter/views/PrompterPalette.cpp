/*
 * Builds the prompter's fonts and its press-style button. A button stores a paint callback and an
 * animated scale: holding it moves the scale, and each repaint applies the scale to the painter
 * before handing it to the callback. symbolOnCircle makes such a callback out of small functions
 * that are asked again at each paint.
 */
#include "prompter/views/PrompterPalette.h"

#include <algorithm>
#include <cmath>

#include <QFontDatabase>

#include <QPainter>

#include "design/PressScale.h"
#include "design/Symbols.h"

namespace brevanto {

QFont prompterFont(double size, QFont::Weight weight, double letterSpacing) {
  QFont font;
  // Rounds to whole pixels with 1 as the floor, since Qt rejects a pixel size of 0 or less: 12.6
  // gives 13, 0.2 gives 1.
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
  font.setWeight(weight);
  if (letterSpacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  return font;
}

QFont prompterMonoFont(double size, QFont::Weight weight) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
  font.setWeight(weight);
  return font;
}

PrompterButton::PrompterButton(QSize size, Draw draw, QWidget* parent)
    : QAbstractButton(parent), size_(size), draw_(std::move(draw)) {
  setFixedSize(size);
  setCursor(Qt::PointingHandCursor);
  // Clicking leaves the keyboard focus where it is, so the window keeps its keys.
  setFocusPolicy(Qt::NoFocus);
  scaleWhilePressed(this, scale_, kPressedScale, kPressCurve);
}

PrompterButton::Draw PrompterButton::symbolOnCircle(std::function<std::string()> symbol, double size,
                                                    std::function<QColor()> symbolColor, std::function<QColor()> fill) {
  return [symbol = std::move(symbol), size, symbolColor = std::move(symbolColor), fill = std::move(fill)](
             QPainter& p, const QRectF& rect, const PrompterButton& button) {
    p.setRenderHint(QPainter::Antialiasing);
    if (fill) {
      p.setPen(Qt::NoPen);
      p.setBrush(fill());
      p.drawEllipse(rect);
    }
    const int side = static_cast<int>(std::lround(size));
    const QPixmap pixmap = Symbols::pixmap(symbol(), side, symbolColor(), button.devicePixelRatioF());
    if (!pixmap.isNull()) p.drawPixmap(QPointF(rect.center().x() - side / 2.0, rect.center().y() - side / 2.0), pixmap);
  };
}

void PrompterButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  scaleAboutCentre(p, QRectF(rect()), scale_.value());
  if (draw_) draw_(p, QRectF(rect()), *this);
}

}  // namespace brevanto
