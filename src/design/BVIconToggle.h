#pragma once
// Thread: main. The round icon button that shows an on or off state: a symbol in a
// 32-pixel circle. The owner decides what a click does and sets the state; the
// look is BVIconToggleStyle.

#include <string>

#include <QAbstractButton>

#include "design/ButtonStyle.h"
#include "design/Motion.h"

namespace brevanto {

class BVIconToggle : public QAbstractButton {
  Q_OBJECT
 public:
  explicit BVIconToggle(std::string symbol, QWidget* parent = nullptr);

  bool isOn() const { return style_.isOn; }
  void setOn(bool on);
  const std::string& symbol() const { return symbol_; }
  void setSymbol(std::string symbol);
  BVIconToggleStyle::Appearance appearance() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  std::string symbol_;
  BVIconToggleStyle style_;
  AnimatedValue scale_{1};
  AnimatedValue on_{0};  // 0 off, 1 on: the circle's fill and border ease between them
};

}  // namespace brevanto
