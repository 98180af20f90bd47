#pragma once
// Thread: main. The press feedback of the generate screens' custom buttons: the
// label drawn unchanged, clicks taken in a capsule, and the whole button scaled about
// its centre to 0.97 while held, eased in 0.12 s (whatever Reduce Motion says).

#include <string>

#include <QAbstractButton>
#include <QRectF>

#include "design/Motion.h"

class QPainter;

namespace brevanto {

struct GeneratePress {
  static constexpr double kPressedScale = 0.97;

  // The scale of a button in that pressed state.
  static double scale(bool pressed) { return pressed ? kPressedScale : 1; }
  // Whether `point` falls in the capsule that fills `rect` (the round ends are half
  // circles of the shorter side).
  static bool hits(const QRectF& rect, const QPointF& point);
  // Eases `scale` with `button`'s pressed state and repaints the button on each step;
  // `scale` lives as long as the button.
  static void follow(QAbstractButton* button, AnimatedValue& scale);
  // Makes what the painter draws next `scale` times as large about the centre of `rect`.
  static void apply(QPainter& painter, const QRectF& rect, const AnimatedValue& scale);
};

// A button drawn with GeneratePress: subclasses paint their label in paintLabel, the
// base scales it while pressed and takes clicks in the capsule. The plain button draws
// its text (and icon) at 13 px in the primary colour.
class GeneratePressButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit GeneratePressButton(const QString& text = {}, QWidget* parent = nullptr);

  // The scale drawn now (eases toward GeneratePress::scale(isDown())).
  double pressScale() const { return scale_.value(); }
  QSize sizeHint() const override;

 protected:
  virtual void paintLabel(QPainter& painter, const QRect& rect);
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  AnimatedValue scale_{1};
};

}  // namespace brevanto
