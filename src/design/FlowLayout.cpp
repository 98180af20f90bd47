/*
 * Places items either in wrapping rows or, with a minimum column width, in a grid of equal
 * columns. arrange() holds both modes and serves measuring and placing, so heightForWidth() and
 * setGeometry() come to the same height for the same width. Items that report themselves empty,
 * such as hidden widgets, take no place. The layout owns its items until takeAt() hands one over.
 */
#include "design/FlowLayout.h"

#include <algorithm>

#include <QWidget>

namespace brevanto {

FlowLayout::FlowLayout(QWidget* parent, int spacing, int minimumColumn, Sizing sizing)
    : QLayout(parent), gap_(spacing), minimumColumn_(minimumColumn), sizing_(sizing) {
  setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.push_back(item); }
int FlowLayout::count() const { return int(items_.size()); }

QLayoutItem* FlowLayout::itemAt(int index) const {
  // Null past the end is how Qt's loops over a layout know when to stop.
  return index >= 0 && index < count() ? items_[std::size_t(index)] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = items_[std::size_t(index)];
  items_.erase(items_.begin() + index);
  return item;
}

// A dry run: with place false, no item is moved.
int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

QSize FlowLayout::sizeHint() const {
  // In these modes the width decides the arrangement, so the narrowest usable size is given; the
  // single-row width is for natural sizing.
  if (minimumColumn_ > 0 || sizing_ == Sizing::boundedToWidth) return minimumSize();
  std::vector<QSize> sizes;
  for (const QLayoutItem* item : items_)
    if (!item->isEmpty()) sizes.push_back(item->sizeHint());
  const QMargins m = contentsMargins();
  return extent(rows(sizes, QWIDGETSIZE_MAX, gap_)) + QSize(m.left() + m.right(), m.top() + m.bottom());
}

// With widths 40, 50 and 30, a spacing of 10 and a limit of 100, the first two fill the row
// exactly and the third would reach 140, so it starts a new one. An item wider than the limit
// still gets a row, because an empty row accepts any item.
std::vector<FlowLayout::Row> FlowLayout::rows(const std::vector<QSize>& sizes, int maxWidth, int spacing) {
  std::vector<Row> rows(1);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const QSize size = sizes[i];
    if (!rows.back().items.empty() && qint64(rows.back().width) + spacing + size.width() > maxWidth) {
      const Row& last = rows.back();
      Row next;
      // Read through last before push_back(), which may reallocate the vector and leave the
      // reference dangling.
      next.y = last.y + last.height + spacing;
      rows.push_back(next);
    }
    Row& row = rows.back();
    const int x = row.items.empty() ? 0 : row.width + spacing;
    row.items.emplace_back(int(i), x);
    row.width = x + size.width();
    row.height = std::max(row.height, size.height());
  }
  return rows;
}

QSize FlowLayout::extent(const std::vector<Row>& rows) {
  int width = 0;
  for (const Row& row : rows) width = std::max(width, row.width);
  // Rows stack downward, so the last one has the lowest bottom. An empty vector gives an invalid
  // size, but the single empty row that rows() makes for no items gives 0 by 0.
  return rows.empty() ? QSize() : QSize(width, rows.back().y + rows.back().height);
}

QSize FlowLayout::minimumSize() const {
  QSize widest;
  for (const QLayoutItem* item : items_) widest = widest.expandedTo(item->minimumSize());
  if (minimumColumn_ > 0) widest.setWidth(std::max(widest.width(), minimumColumn_));
  return widest;
}

int FlowLayout::columnsFor(int width, int minimumColumn, int spacing) {
  if (minimumColumn <= 0) return 1;
  // n columns have n - 1 gaps, so one gap is added to the width before dividing: 500 with columns
  // of 150 and gaps of 10 gives 510 / 160, or 3.
  return std::max(1, (width + spacing) / (minimumColumn + spacing));
}

int FlowLayout::arrange(const QRect& rect, bool place) const {
  std::vector<QLayoutItem*> shown;
  for (QLayoutItem* item : items_)
    if (!item->isEmpty()) shown.push_back(item);
  if (minimumColumn_ > 0) {
    const int columns = columnsFor(rect.width(), minimumColumn_, gap_);
    // Shares out what the gaps leave: 500 with 3 columns and gaps of 10 gives 160 each. The floor
    // of 1 keeps the width positive in a very narrow rect.
    const int column = std::max(1, (rect.width() - (columns - 1) * gap_) / columns);
    int y = rect.y();
    for (std::size_t start = 0; start < shown.size(); start += std::size_t(columns)) {
      int rowHeight = 0;
      const std::size_t end = std::min(shown.size(), start + std::size_t(columns));
      // The whole row is measured before any of it is placed, since its items all get the height
      // of the tallest.
      for (std::size_t i = start; i < end; ++i) {
        QLayoutItem* item = shown[i];
        rowHeight =
            std::max(rowHeight, item->hasHeightForWidth() ? item->heightForWidth(column) : item->sizeHint().height());
      }
      if (place)
        for (std::size_t i = start; i < end; ++i)
          shown[i]->setGeometry(QRect(rect.x() + int(i - start) * (column + gap_), y, column, rowHeight));
      y += rowHeight + gap_;
    }
    // Takes back the gap added after the last row and the starting offset, leaving the height
    // alone.
    return shown.empty() ? 0 : y - gap_ - rect.y();
  }
  std::vector<QSize> sizes;
  for (QLayoutItem* item : shown)
    sizes.push_back(sizing_ == Sizing::natural ? item->sizeHint()
                                               : item->sizeHint().boundedTo(QSize(rect.width(), QWIDGETSIZE_MAX)));
  // sizes runs parallel to shown, so an index in a row is valid for both.
  const std::vector<Row> placed = rows(sizes, rect.width(), gap_);
  if (place)
    for (const Row& row : placed)
      for (const auto& [index, x] : row.items)
        shown[std::size_t(index)]->setGeometry(
            QRect(QPoint(rect.x() + x, rect.y() + row.y), sizes[std::size_t(index)]));
  // placed holds at least one row, so back() is valid even with nothing shown.
  return shown.empty() ? 0 : placed.back().y + placed.back().height;
}

}  // namespace brevanto
