#pragma once
// Thread: main. The thin strip between the player and the side panel: dragging it
// sideways changes the panel's width, a double click puts it back to the default,
// and assistive tools and the arrow keys (once it has the focus) step it by 40 points. The window owns the width; the
// handle reads and writes it through a binding and keeps it within the window's bounds.

#include <functional>
#include <optional>

#include <QWidget>

#include "design/Motion.h"

namespace brevanto {

class SidebarResizeHandle : public QWidget {
  Q_OBJECT
 public:
  struct Binding {
    std::function<double()> get;
    std::function<void(double)> set;
  };
  static constexpr int kStripWidth = 7;
  static constexpr double kStep = 40;

  // `available`: the width of the editor's content, asked each time it is needed.
  SidebarResizeHandle(Binding width, std::function<double()> available, QWidget* parent = nullptr);

  // The bounds and the three ways the width changes, for `available` points of content.
  static double upperBound(double available);
  static double dragged(double startWidth, double translation, double available);
  static double reset(double available);
  static double stepped(double width, int steps, double available);

  // The width as the window shows it: the stored one within the bounds.
  double sidebarWidth() const;
  double available() const { return available_(); }
  // What the accessible value says: "412 points".
  QString valueText() const;
  // One assistive step up (+1) or down (-1).
  void step(int steps);
  void resetWidth();
  // Any width, held within the bounds.
  void setWidth(double wanted);
  bool hovering() const { return hovering_; }
  bool dragging() const { return startWidth_.has_value(); }
  // How thick the line is drawn now (1 to 2 points, eased).
  double emphasis() const { return look_.value(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void set(double width);
  void follow();  // eases the look towards hovered or not
  Binding width_;
  std::function<double()> available_;
  std::optional<double> startWidth_;
  std::optional<double> pressX_;
  bool hovering_ = false;
  AnimatedValue look_{0};
};

}  // namespace brevanto
