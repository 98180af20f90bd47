#pragma once
// Thread: main. Scroll areas that suit floating cards and strips: they draw no frame
// or background of their own, show a thin rounded scroll bar without arrows, and a
// horizontal strip scrolls with the ordinary (vertical) wheel too. A vertical one
// scrolls past the controls it holds (scrollWheelPastControls).

#include <QScrollArea>

namespace brevanto {

// Keeps the wheel for scrolling inside `area`: over a slider, spin box or menu
// button that does not have the keyboard focus, a wheel turn scrolls the area
// instead of changing the control's value, and never gives the control the focus.
// Once clicked or tabbed to, the control takes wheel turns as usual.
void scrollWheelPastControls(QAbstractScrollArea* area);

class ClearScrollArea : public QScrollArea {
  Q_OBJECT
 public:
  // Vertical: the content scrolls up and down with a thin bar when it overflows.
  // Horizontal: a strip one row high that scrolls sideways, without a bar.
  explicit ClearScrollArea(Qt::Orientation orientation, QWidget* parent = nullptr);

  Qt::Orientation orientation() const { return orientation_; }

 protected:
  void wheelEvent(QWheelEvent* event) override;

 private:
  Qt::Orientation orientation_;
};

}  // namespace brevanto
