#pragma once
// Thread: main. Items side by side at their preferred sizes, wrapping onto a new line
// as the width runs out (chips, tags), or, with a column width, a grid of as many
// equal columns of at least that width as fit, each row as tall as its tallest item
// (cards). A chip row may instead keep every item at its full preferred width, a
// wider one alone on its row, and tell as its preferred size the one row they make.

#include <utility>
#include <vector>

#include <QLayout>

namespace brevanto {

class FlowLayout : public QLayout {
 public:
  // How items wider than the layout are sized: cut to its width, or kept whole.
  enum class Sizing { boundedToWidth, natural };

  // One row of the wrapping pass: its items (index, left edge from the row's start),
  // the right edge of its last item, its top and its tallest item.
  struct Row {
    std::vector<std::pair<int, int>> items;
    int width = 0;
    int y = 0;
    int height = 0;
  };

  // `minimumColumn` 0: items keep their preferred widths.
  explicit FlowLayout(QWidget* parent, int spacing, int minimumColumn = 0, Sizing sizing = Sizing::boundedToWidth);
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
  // Items of those sizes side by side, a new row whenever the next would pass
  // `maxWidth` (exactly reaching it still fits); always one row to start with.
  static std::vector<Row> rows(const std::vector<QSize>& sizes, int maxWidth, int spacing);
  // What the rows of those sizes take: the widest row, and the last row's bottom.
  static QSize extent(const std::vector<Row>& rows);

 private:
  int arrange(const QRect& rect, bool place) const;

  std::vector<QLayoutItem*> items_;
  int gap_;
  int minimumColumn_;
  Sizing sizing_;
};

}  // namespace brevanto
