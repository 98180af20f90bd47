#pragma once
// Thread: main. The look every prompter view shares: its eight colours, its motion
// curve and its press style (a button shrinks to 97 % while held, eased out over
// 0.14 s, and takes clicks over its whole rectangle).

#include <functional>
#include <string>
#include <string_view>

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSize>
#include <QString>

class QPainter;

#include "design/DesignTokens.h"
#include "design/Motion.h"

namespace brevanto {

namespace PrompterPalette {

inline QColor background() { return QColor::fromRgbF(0.035f, 0.035f, 0.04f); }
inline QColor violet() { return QColor(155, 110, 252); }
inline QColor green() { return QColor(139, 237, 157); }
inline QColor ink() { return QColor::fromRgbF(1, 1, 1, 0.94f); }
inline QColor faint() { return QColor::fromRgbF(1, 1, 1, 0.28f); }
inline QColor muted() { return QColor::fromRgbF(1, 1, 1, 0.45f); }
inline QColor sky() { return QColor::fromRgbF(0.55f, 0.85f, 1.0f); }
inline QColor coral() { return QColor::fromRgbF(1.0f, 0.48f, 0.42f); }
// The design kit's red of recording controls.
inline QColor recordRed() { return DesignColor::live(); }
using DesignColor::withOpacity;

}  // namespace PrompterPalette

// The prompter's type: the system font (or its monospaced design) at a size in
// pixels, whole pixels at least 1.
QFont prompterFont(double size, QFont::Weight weight, double letterSpacing = 0);
QFont prompterMonoFont(double size, QFont::Weight weight);
// UTF-8 text as Qt's.
inline QString fromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The prompter's motion curve over `seconds`.
constexpr MotionCurve prompterCurve(double seconds) { return MotionCurve::bezierCurve(seconds, 0.23, 1.0, 0.32, 1.0); }

// The press style's scale while held and its easing.
inline constexpr double kPressedScale = 0.97;
inline constexpr MotionCurve kPressCurve = MotionCurve::easeOut(0.14);

// A button in the press style: it draws what `draw` paints in its rectangle,
// scaled about its centre while held, and answers clicks over the whole rectangle.
class PrompterButton : public QAbstractButton {
  Q_OBJECT
 public:
  using Draw = std::function<void(QPainter& painter, const QRectF& rect, const PrompterButton& button)>;
  PrompterButton(QSize size, Draw draw, QWidget* parent = nullptr);
  // Draws a symbol in `symbolColor` and `size` on a circle of `fill` (none: clear).
  static Draw symbolOnCircle(std::function<std::string()> symbol, double size, std::function<QColor()> symbolColor,
                             std::function<QColor()> fill);
  double scale() const { return scale_.value(); }
  QSize sizeHint() const override { return size_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QSize size_;
  Draw draw_;
  AnimatedValue scale_{1};
};

}  // namespace brevanto
