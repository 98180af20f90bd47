#pragma once
// Thread: main. The gallery's toggle chip: a capsule with a symbol and a title,
// filled with the accent (white ink) while on, calling its action when clicked; and the tile
// press style, under which a tile's face shrinks to 0.97 about its centre while
// held.

#include <functional>
#include <string>

#include <QAbstractButton>

#include "design/Motion.h"

namespace brevanto {

// The scale a pressed tile shrinks to, eased with Motion::press.
inline constexpr double kTilePressScale = 0.97;
// Gives `button` the tile press style; `scale` lives as long as the button.
void tilePressStyle(QAbstractButton* button, AnimatedValue& scale);

class GalleryChip : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kHeight = 26;
  static constexpr int kPadding = 10;
  static constexpr int kSymbolSize = 12;
  static constexpr int kGap = 4;

  GalleryChip(const QString& title, std::string symbol, bool isOn, std::function<void()> action,
              QWidget* parent = nullptr);

  bool isOn() const { return isOn_; }
  void setOn(bool on);
  const std::string& symbol() const { return symbol_; }
  void setSymbol(std::string symbol);
  void setAction(std::function<void()> action) { action_ = std::move(action); }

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
  std::function<void()> action_;
  AnimatedValue scale_{1};
};

}  // namespace brevanto
