#pragma once
// Thread: main. Items side by side at their preferred sizes, wrapping onto a new line
// as the width runs out (chips, tags), or, with a column width, a grid of as many
// equal columns of at least that width as fit, each row as tall as its tallest item
// (cards).

#include <vector>

#include <QLayout>

namespace brevanto {

class FlowLayout : public QLayout {
 public:
  // `minimumColumn` 0: items keep their preferred widths.
  explicit FlowLayout(QWidget* parent, int spacing, int minimumColumn = 0);
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  void setGeometry(const QRect& rect) override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;

  // How many columns a grid of that width has (1 at least).
  static int columnsFor(int width, int minimumColumn, int spacing);

 private:
  int arrange(const QRect& rect, bool place) const;

  std::vector<QLayoutItem*> items_;
  int gap_;
  int minimumColumn_;
};

}  // namespace brevanto
