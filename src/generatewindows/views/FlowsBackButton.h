#pragma once
// Thread: main. The "Flows" back button of the screens reached from the flows home:
// primary while hovered, secondary otherwise; shrinks to 0.97 while pressed unless
// Reduce Motion is on.

#include <functional>

#include <QAbstractButton>
#include <QColor>

#include "design/Motion.h"

namespace brevanto {

// How the back button draws in a state.
struct FlowsBackStyle {
  static constexpr double kPressedScale = 0.97;

  bool hovering = false;
  bool reduceMotion = false;

  // The scale while `pressed`: 0.97, or 1 under Reduce Motion.
  double scale(bool pressed) const { return pressed && !reduceMotion ? kPressedScale : 1; }
  // The label's colour: the primary text colour while hovered, else the secondary.
  QColor labelColor(const QPalette& palette) const;
};

class FlowsBackButton : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr const char* kTitle = "Flows";
  static constexpr const char* kToolTip = "Remix, reframe, clean up, product shots and more";
  static constexpr const char* kAccessibleName = "Back to all flows";

  explicit FlowsBackButton(std::function<void()> action, QWidget* parent = nullptr);

  bool hovering() const { return hovering_; }
  FlowsBackStyle style() const { return {hovering_, ReduceMotion::isOn()}; }
  // The scale drawn now (eases toward the style's scale of isDown()).
  double drawnScale() const { return scale_.value(); }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void setHovering(bool hovering);
  void followPress();

  std::function<void()> action_;
  bool hovering_ = false;
  AnimatedValue scale_{1};
  AnimatedValue hover_{0};  // 0 secondary .. 1 primary
};

}  // namespace brevanto
