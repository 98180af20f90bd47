#pragma once
// Thread: main. The floating card of panels and popovers, painted: a rounded
// rectangle of the window's colour (the desktop offers no blur behind windows), a
// faint inner border and a soft shadow below. Its contents margins leave room for
// the shadow and the padding, so children laid out in it sit inside the card.

#include <QWidget>

namespace brevanto {

class MaterialCard : public QWidget {
  Q_OBJECT
 public:
  struct Look {
    double cornerRadius = 16;
    int padding = 12;
    double borderOpacity = 0.1;  // of the primary colour
    double shadowOpacity = 0.12;
    int shadowRadius = 12;
    QPoint shadowOffset{0, 4};
    // A capsule rounds its ends whole, whatever its height.
    bool capsule = false;
    // The window colour's opacity, and a border of its own colour (empty: the
    // primary colour at borderOpacity).
    double fillOpacity = 1;
    QColor borderColor{};
  };

  explicit MaterialCard(QWidget* parent = nullptr) : MaterialCard(Look{}, parent) {}
  MaterialCard(Look look, QWidget* parent = nullptr);

  const Look& look() const { return look_; }
  // The card itself within the widget (the rest is room for the shadow).
  QRectF cardRect() const;
  // The room kept around the card on each side for its shadow.
  QMargins shadowMargins() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Look look_;
};

}  // namespace brevanto
