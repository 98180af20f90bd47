#pragma once
// Thread: main. The background behind the main window: the window colour with two
// soft glows of the accent colour, or of the live colour while a take records.

#include <array>

#include <QColor>
#include <QPalette>
#include <QWidget>

#include "design/Motion.h"

namespace brevanto {

class AmbientBackground : public QWidget {
  Q_OBJECT
 public:
  // One radial glow: from `color` at the centre to clear at `radius` pixels.
  struct Glow {
    QPointF unitCentre;  // in units of the widget's size (0,0 top left)
    double radius = 0;
    QColor color;
  };
  // What the background draws for a tint: the glow below the bottom edge, then the
  // one above the top-left corner at half its strength.
  static std::array<Glow, 2> glows(const QColor& tint, bool dark);
  static double strength(bool dark) { return dark ? 0.16 : 0.10; }

  explicit AmbientBackground(QWidget* parent = nullptr);

  bool isLive() const { return live_; }
  // Eases the tint over 0.6 s, or switches at once under Reduce Motion.
  void setLive(bool live);
  // The tint drawn now.
  QColor tint() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool live_ = false;
  AnimatedValue liveness_{0};  // 0 the accent, 1 the live colour
};

}  // namespace brevanto
