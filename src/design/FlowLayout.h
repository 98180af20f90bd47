#pragma once
// Thread: main. A layout of items side by side, wrapping onto new lines as the
// width runs out (chips of the chat and of the gallery).

#include <algorithm>
#include <vector>

#include <QLayout>
#include <QWidget>

namespace brevanto {

class FlowLayout : public QLayout {
 public:
  explicit FlowLayout(QWidget* parent, int spacing) : QLayout(parent), gap_(spacing) { setContentsMargins(0, 0, 0, 0); }
  ~FlowLayout() override {
    while (QLayoutItem* item = takeAt(0)) delete item;
  }
  void addItem(QLayoutItem* item) override { items_.push_back(item); }
  int count() const override { return int(items_.size()); }
  QLayoutItem* itemAt(int index) const override {
    return index >= 0 && index < count() ? items_[std::size_t(index)] : nullptr;
  }
  QLayoutItem* takeAt(int index) override {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[std::size_t(index)];
    items_.erase(items_.begin() + index);
    return item;
  }
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
  void setGeometry(const QRect& rect) override {
    QLayout::setGeometry(rect);
    arrange(rect, true);
  }
  QSize sizeHint() const override { return minimumSize(); }
  QSize minimumSize() const override {
    QSize widest;
    for (const QLayoutItem* item : items_) widest = widest.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return widest.isEmpty() ? widest : widest.grownBy(m);
  }

 private:
  // Lays the items out in `outer` (margins included); the height they take.
  int arrange(const QRect& outer, bool place) const {
    const QMargins m = contentsMargins();
    const QRect rect = outer.marginsRemoved(m);
    int x = rect.x(), y = rect.y(), lineHeight = 0;
    for (QLayoutItem* item : items_) {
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
    return y + lineHeight - rect.y() + m.top() + m.bottom();
  }

  std::vector<QLayoutItem*> items_;
  int gap_;
};

}  // namespace brevanto
