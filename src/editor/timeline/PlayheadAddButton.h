#pragma once
// Thread: main. The small round plus riding on the timeline's playhead: an accent
// circle with a white plus that grows a little under the pointer, and opens the menu
// of what can be added at the playhead. The menu is filled as it opens, by the
// function the window gives, from the project as it is then.

#include <functional>

#include <QAbstractButton>

#include "design/Motion.h"

class QMenu;

namespace brevanto {

class PlayheadAddButton : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kDiameter = 15;
  static constexpr double kHoverScale = 1.15;

  explicit PlayheadAddButton(QWidget* parent = nullptr);

  // Fills the menu as it opens; without it the menu opens empty.
  void setFill(std::function<void(QMenu&)> fill) { fill_ = std::move(fill); }
  QMenu* addMenu() const { return menu_; }
  bool isHovered() const { return hovered_; }
  // Where the plus's scale is heading (the animation ends there).
  double targetScale() const { return scale_.target(); }

  QSize sizeHint() const override { return {kDiameter, kDiameter}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void setHovered(bool hovered);
  void fill();

  QMenu* menu_ = nullptr;
  std::function<void(QMenu&)> fill_;
  bool hovered_ = false;
  bool filled_ = false;  // filled for the opening under way
  AnimatedValue scale_{1};
};

}  // namespace brevanto
