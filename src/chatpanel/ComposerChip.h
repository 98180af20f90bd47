#pragma once
// Thread: main. The chat composer's chip: a small capsule with an optional symbol
// and a label in the caption type, drawn as chosen (tinted with the accent) or not.

#include <string>

#include <QAbstractButton>

#include "design/Motion.h"

namespace brevanto {

class ComposerChip : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kHeight = 24;
  static constexpr int kPadding = 10;
  static constexpr int kSymbolSize = 12;
  static constexpr int kGap = 5;

  // The chip's colours for its state.
  struct Look {
    QColor fill;
    QColor text;
  };
  static Look look(bool isOn, bool pressed, bool hovering, const QPalette& palette);

  explicit ComposerChip(const QString& text, std::string symbol = {}, QWidget* parent = nullptr);

  bool isOn() const { return isOn_; }
  void setOn(bool on);
  const std::string& symbol() const { return symbol_; }
  void setSymbol(std::string symbol);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  std::string symbol_;
  bool isOn_ = false;
  bool hovering_ = false;
  AnimatedValue scale_{1};
};

// The press style: a borderless button whose symbol only shrinks a little while
// pressed.
class PressButton : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr double kPressedScale = 0.9;

  // The symbol drawn in a square of `symbolSize` pixels, centred in `side`.
  PressButton(std::string symbol, int symbolSize, int side, QWidget* parent = nullptr);

  QSize sizeHint() const override { return {side_, side_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string symbol_;
  int symbolSize_;
  int side_;
  AnimatedValue scale_{1};
};

}  // namespace brevanto
