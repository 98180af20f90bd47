#pragma once
// Thread: main. A flat button whose label is a row of its own widgets: it is as
// large as that row and takes clicks over its whole rectangle.

#include <QLayout>
#include <QPushButton>

namespace brevanto {

class RowButton : public QPushButton {
 public:
  explicit RowButton(QWidget* parent = nullptr) : QPushButton(parent) {
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; }"));
  }
  QSize sizeHint() const override { return layout() != nullptr ? layout()->sizeHint() : QPushButton::sizeHint(); }
  QSize minimumSizeHint() const override { return sizeHint(); }
};

}  // namespace brevanto
