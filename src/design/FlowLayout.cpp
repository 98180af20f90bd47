#include "design/FlowLayout.h"

#include <algorithm>

#include <QWidget>

namespace brevanto {

FlowLayout::FlowLayout(QWidget* parent, int spacing, int minimumColumn)
    : QLayout(parent), gap_(spacing), minimumColumn_(minimumColumn) {
  setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.push_back(item); }
int FlowLayout::count() const { return int(items_.size()); }

QLayoutItem* FlowLayout::itemAt(int index) const {
  return index >= 0 && index < count() ? items_[std::size_t(index)] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = items_[std::size_t(index)];
  items_.erase(items_.begin() + index);
  return item;
}

int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

QSize FlowLayout::sizeHint() const { return minimumSize(); }

QSize FlowLayout::minimumSize() const {
  QSize widest;
  for (const QLayoutItem* item : items_) widest = widest.expandedTo(item->minimumSize());
  if (minimumColumn_ > 0) widest.setWidth(std::max(widest.width(), minimumColumn_));
  return widest;
}

int FlowLayout::columnsFor(int width, int minimumColumn, int spacing) {
  if (minimumColumn <= 0) return 1;
  return std::max(1, (width + spacing) / (minimumColumn + spacing));
}

int FlowLayout::arrange(const QRect& rect, bool place) const {
  std::vector<QLayoutItem*> shown;
  for (QLayoutItem* item : items_)
    if (!item->isEmpty()) shown.push_back(item);
  if (minimumColumn_ > 0) {
    const int columns = columnsFor(rect.width(), minimumColumn_, gap_);
    const int column = std::max(1, (rect.width() - (columns - 1) * gap_) / columns);
    int y = rect.y();
    for (std::size_t start = 0; start < shown.size(); start += std::size_t(columns)) {
      int rowHeight = 0;
      const std::size_t end = std::min(shown.size(), start + std::size_t(columns));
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
    return shown.empty() ? 0 : y - gap_ - rect.y();
  }
  int x = rect.x(), y = rect.y(), lineHeight = 0;
  for (QLayoutItem* item : shown) {
    const QSize size = item->sizeHint().boundedTo(QSize(rect.width(), QWIDGETSIZE_MAX));
    if (x > rect.x() && x + size.width() > rect.right() + 1) {
      x = rect.x();
      y += lineHeight + gap_;
      lineHeight = 0;
    }
    if (place) item->setGeometry(QRect(QPoint(x, y), size));
    x += size.width() + gap_;
    lineHeight = std::max(lineHeight, size.height());
  }
  return y + lineHeight - rect.y();
}

}  // namespace brevanto
