/*
 * Works out a column count and width from the space given, then places items row by row. Measuring
 * and placing share arrange: heightForWidth runs it without touching the items, setGeometry runs
 * it again to move them, so the promised height and the real one agree. The layout owns its items
 * until takeAt hands one out.
 */
#include "design/GridLayout.h"

#include <algorithm>
#include <cmath>

namespace brevanto {

int galleryColumnCount(const GalleryColumns& columns, int width) {
  // n columns need n widths and n - 1 gaps, so one spacing is added to both sides of the division:
  // 400 wide with 128 and 8 gives 408 / 136 = 3. The floor of 1 prevents a division by zero.
  const int step = std::max(1, columns.minimumWidth + columns.spacing);
  return std::max(1, (width + columns.spacing) / step);
}

double galleryColumnWidth(const GalleryColumns& columns, int width) {
  const int count = galleryColumnCount(columns, width);
  // The gaps come off first and the rest is shared: 500 wide in 3 columns gives 484 / 3, about
  // 161.33.
  return std::max(0.0, double(width - (count - 1) * columns.spacing) / count);
}

GalleryGridLayout::GalleryGridLayout(GalleryColumns columns, int rowSpacing, QWidget* parent)
    : QLayout(parent), columns_(columns), rowSpacing_(rowSpacing) {
  // arrange uses the whole rectangle and subtracts no margins, so they are kept at zero.
  setContentsMargins(0, 0, 0, 0);
}

GalleryGridLayout::~GalleryGridLayout() {
  for (QLayoutItem* item : items_) delete item;
}

void GalleryGridLayout::setColumns(GalleryColumns columns) {
  if (columns == columns_) return;
  columns_ = columns;
  invalidate();
}

void GalleryGridLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

QLayoutItem* GalleryGridLayout::itemAt(int index) const {
  return index >= 0 && index < count() ? items_[std::size_t(index)] : nullptr;
}

// The caller owns the returned item. Null past the end is what ends a loop that keeps taking index
// 0.
QLayoutItem* GalleryGridLayout::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = items_[std::size_t(index)];
  items_.erase(items_.begin() + index);
  return item;
}

int GalleryGridLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize GalleryGridLayout::sizeHint() const {
  // Exactly wide enough for two columns at their least width: 264 for 128 and 8.
  const int width = columns_.minimumWidth * 2 + columns_.spacing;
  return {width, heightForWidth(width)};
}

QSize GalleryGridLayout::minimumSize() const { return {columns_.minimumWidth, 0}; }

void GalleryGridLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int GalleryGridLayout::arrange(const QRect& rect, bool apply) const {
  const int count = galleryColumnCount(columns_, rect.width());
  const double width = galleryColumnWidth(columns_, rect.width());
  int y = rect.y();
  std::vector<QLayoutItem*> visible;
  // Items of hidden widgets report themselves empty and take no cell, so the later ones close up.
  for (QLayoutItem* item : items_)
    if (!item->isEmpty()) visible.push_back(item);
  for (std::size_t start = 0; start < visible.size(); start += std::size_t(count)) {
    const std::size_t end = std::min(visible.size(), start + std::size_t(count));
    int rowHeight = 0;
    for (std::size_t i = start; i < end; ++i) {
      QLayoutItem* item = visible[i];
      const int h = item->hasHeightForWidth() ? item->heightForWidth(int(width)) : item->sizeHint().height();
      rowHeight = std::max(rowHeight, h);
    }
    if (apply)
      for (std::size_t i = start; i < end; ++i) {
        // Positions are rounded from the exact width so fractions don't pile up: columns of 161.33
        // start at 0, 169 and 339, while each cell is 161 wide.
        const double x = rect.x() + double(i - start) * (width + columns_.spacing);
        QLayoutItem* item = visible[i];
        const int h = item->hasHeightForWidth() ? item->heightForWidth(int(width)) : item->sizeHint().height();
        item->setGeometry(QRect(int(std::lround(x)), y, int(width), h));  // cells align to the top
      }
    // The spacing goes between rows only, so the last row adds none and an empty grid has height
    // 0.
    y += rowHeight + (end < visible.size() ? rowSpacing_ : 0);
  }
  return y - rect.y();
}

}  // namespace brevanto
