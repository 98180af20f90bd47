#pragma once
// Thread: main. The program's text button (primary, secondary or record): draws
// its style's appearance and eases between states. Its logic is BVButtonStyle.

#include <string>

#include <QAbstractButton>

#include "design/ButtonStyle.h"
#include "design/Motion.h"

namespace brevanto {

class BVButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit BVButton(const QString& text, BVButtonStyle::Kind kind = BVButtonStyle::Kind::primary,
                    QWidget* parent = nullptr);

  BVButtonStyle::Kind kind() const { return style_.kind; }
  void setKind(BVButtonStyle::Kind kind);
  bool isHovering() const { return hovering_; }
  // A symbol drawn before the text (or alone); empty: none.
  const std::string& symbol() const { return symbol_; }
  void setSymbol(std::string symbol);
  // What the button shows now (the state's targets; the drawing eases toward them).
  BVButtonStyle::Appearance appearance() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  void follow();
  BVButtonStyle::State state() const;

  int symbolRoom() const;

  BVButtonStyle style_;
  std::string symbol_;
  bool hovering_ = false;
  AnimatedValue scale_{1};
  AnimatedValue fillOpacity_{1};
};

}  // namespace brevanto
