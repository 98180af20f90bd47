#pragma once
// Thread: main. A before-and-after comparison: the after content underneath in full,
// the before content over it from the leading edge up to the divider, the divider
// with its handle and the "Before" and "After" captions, all in a rounded card.
// Dragging anywhere moves the divider; the arrow keys move it by a tenth.

#include <QWidget>

namespace brevanto {

class WipeCompare : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kAccessibleName = "Before and after";
  static constexpr double kStep = 0.1;
  static constexpr int kRadius = 14;

  // Takes both contents as its children.
  WipeCompare(QWidget* before, QWidget* after, QWidget* parent = nullptr);

  double split() const { return split_; }
  // Kept within 0 to 1 (a value that is not a number leaves it as it was).
  void setSplit(double split);
  // The split a drag at `x` of a view `width` wide sets.
  static double splitAt(double x, double width, double current);
  // What a screen reader says of the split: "50 percent".
  static QString valueText(double split);

  QWidget* before() const { return before_; }
  QWidget* after() const { return after_; }

 signals:
  void splitChanged(double split);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  class Overlay;
  void place();
  QWidget* before_;
  QWidget* after_;
  QWidget* clip_;
  Overlay* overlay_;
  double split_ = 0.5;
};

}  // namespace brevanto
